// The streaming workbook writer: every part goes into its archive entry in the order of the
// in-memory writer, sheets one at a time (a large one's rows in blocks on the pool, handed
// over in order), so that besides the input only the open entry, the current sheet's
// satellites and the shared strings are held. Shared strings are interned as the sheets
// are written (a large sheet's just before its rows), in the order the in-memory writer
// interns them up front, so both packages number them alike.
#include "write/writer/workbook_writer.hpp"

#include "base/internal_error.hpp"
#include "write/sheet/worksheet.hpp"
#include "write/writer/file_output.hpp"
#include "write/writer/theme.hpp"
#include "write/writer/write_plan.hpp"

namespace belvo::write {

namespace {

using package::StreamingZipWriter;

WriteResult<void> stream_sheets(const WorkbookSpec& spec, WritePlan& plan, SharedStringTable& table,
                                StreamingZipWriter& zip, std::string& buffer, bool& has_vml) {
    if (spec.grid) {
        BELVO_CHECK(zip.start_stream_entry(worksheet_part_name(1), 8));
        BELVO_CHECK(render_minimal_worksheet(zip, *spec.grid, buffer));
        return zip.finish_stream_entry();
    }
    SheetPartCounters counters;
    const RowWriteOptions options = row_write_options(spec, plan, false);
    for (std::size_t n = 1; n <= plan.sheets.size(); ++n) {
        SheetRenderOutput rendered;
        BELVO_CHECK(stream_worksheet(rendered, zip, worksheet_part_name(n), *plan.sheets[n - 1],
                                     options, table, counters, plan.features, buffer, &plan.media));
        for (const PackagePart& part : rendered.parts) {
            if (part.name.size() >= 4 && part.name.ends_with(".vml")) has_vml = true;
            if (part.content_type) plan.overrides.push_back({"/" + part.name, *part.content_type});
        }
        if (rendered.relationships)
            BELVO_CHECK(
                zip.write_stream_part(worksheet_rels_part_name(n), *rendered.relationships));
        for (const PackagePart& part : rendered.parts)
            BELVO_CHECK(zip.write_stream_part(part.name, part.data));
    }
    return {};
}

WriteResult<void> stream_parts(const WorkbookSpec& spec, WritePlan& plan, StreamingZipWriter& zip) {
    SharedStringTable table;
    BELVO_CHECK(zip.write_stream_part("docProps/core.xml", plan.core_xml));
    BELVO_CHECK(zip.write_stream_part("docProps/app.xml", plan.app_xml));
    if (!plan.custom_xml.empty())
        BELVO_CHECK(zip.write_stream_part("docProps/custom.xml", plan.custom_xml));
    BELVO_CHECK(zip.write_stream_part("xl/theme/theme1.xml", theme_xml()));
    BELVO_CHECK(zip.write_stream_part("xl/styles.xml", plan.styles_xml));

    std::string buffer = package::take_pooled_buffer(0);
    bool has_vml = false;
    auto sheets = stream_sheets(spec, plan, table, zip, buffer, has_vml);
    package::return_pooled_buffer(std::move(buffer));
    if (!sheets) return sheets;

    for (const NamedPart& part : chartsheet_parts(spec, plan))
        BELVO_CHECK(zip.write_stream_part(part.name, part.data));
    for (const MediaPart& part : media_parts(plan))
        BELVO_CHECK(zip.write_stream_part_stored(part.name, *part.data));
    for (const NamedPart& part : external_link_parts(spec, plan))
        BELVO_CHECK(zip.write_stream_part(part.name, part.data));
    for (const NamedPart& part : closing_parts(spec, plan, table, has_vml))
        BELVO_CHECK(zip.write_stream_part(part.name, part.data));
    return {};
}

WriteResult<package::SeekableFile> stream_plan_to_file(const WorkbookSpec& spec, WritePlan& plan,
                                                       package::SeekableFile file) {
    StreamingZipWriter zip(std::move(file), package::kZipWriterLevel);
    // On an error the writer, and with it the file, is destroyed here, closing the file.
    BELVO_CHECK(stream_parts(spec, plan, zip));
    auto finished = std::move(zip).finish_stream_archive();
    package::trim_thread_zip_buffer();
    return finished;
}

}  // namespace

WriteResult<package::SeekableFile> stream_workbook_to_file(const WorkbookSpec& spec,
                                                           package::SeekableFile file) {
    ensure(spec.grid || !spec.sheets.empty(), "a workbook to write has no sheet");
    WritePlan plan = plan_workbook_write(spec);
    return stream_plan_to_file(spec, plan, std::move(file));
}

WriteResult<void> stream_workbook_file(const std::filesystem::path& path,
                                       const WorkbookSpec& spec) {
    return replace_file(path, [&](package::SeekableFile file) {
        return stream_workbook_to_file(spec, std::move(file));
    });
}

WriteResult<void> stream_workbook_file(const std::filesystem::path& path, WorkbookSpec&& spec) {
    ensure(spec.grid || !spec.sheets.empty(), "a workbook to write has no sheet");
    WritePlan plan = plan_workbook_write_taking_rows(spec);
    return replace_file(path, [&](package::SeekableFile file) {
        return stream_plan_to_file(spec, plan, std::move(file));
    });
}

}  // namespace belvo::write
