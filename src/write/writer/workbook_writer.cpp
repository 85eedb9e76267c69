// The in-memory workbook writer. One sheet or a grid is rendered on the calling thread (a
// large one in blocks of rows on the pool) and compressed as it is produced, a batch of
// pieces at a time on the pool, so its text is never held whole; two or more are rendered
// and deflated on the worker pool, in batches whose estimated size fits the write budget,
// each job compressing its sheet as it renders it. The calling thread appends the finished
// entries in sheet order, so the archive does not depend on which worker finished first.
#include "write/writer/workbook_writer.hpp"

#include <cstdlib>
#include <limits>
#include <system_error>

#include "base/internal_error.hpp"
#include "base/pool.hpp"
#include "package/zip_writer.hpp"
#include "write/sheet/worksheet.hpp"
#include "write/writer/file_output.hpp"
#include "write/writer/theme.hpp"
#include "write/writer/write_plan.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::write {

namespace {

using package::PreparedEntry;
using package::ZipArchiveWriter;

constexpr std::uint64_t kDefaultBudget = std::uint64_t{256} << 20;
constexpr std::uint64_t kUnlimitedBudgetMb = std::uint64_t{1} << 44;
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// A rough upper bound of the memory one sheet's job holds: its text and compressed copy.
constexpr std::uint64_t kBytesPerCellEstimate = 24;
constexpr std::uint64_t kBytesPerSheetEstimate = 4096;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > kNoLimit - b ? kNoLimit : a + b;
}

std::uint64_t sheet_estimate(const SheetSpec& sheet) {
    std::uint64_t cells = 0;
    for (const RowSpec& row : sheet.rows)
        cells += row.cells.size();
    const std::uint64_t bytes =
        cells > kNoLimit / kBytesPerCellEstimate ? kNoLimit : cells * kBytesPerCellEstimate;
    return saturating_add(bytes, kBytesPerSheetEstimate);
}

// [first, last) ranges of sheet positions; each holds at least one sheet.
std::vector<std::pair<std::size_t, std::size_t>> plan_batches(
    const std::vector<const SheetSpec*>& sheets, std::uint64_t budget) {
    std::vector<std::pair<std::size_t, std::size_t>> batches;
    std::size_t first = 0;
    std::uint64_t used = 0;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::uint64_t estimate = sheet_estimate(*sheets[i]);
        if (i > first && saturating_add(used, estimate) > budget) {
            batches.emplace_back(first, i);
            first = i;
            used = 0;
        }
        used = saturating_add(used, estimate);
    }
    batches.emplace_back(first, sheets.size());
    return batches;
}

PreparedEntry prepare_entry(std::string name, std::string&& bytes) {
    PreparedEntry entry;
    entry.name = std::move(name);
    entry.uncompressed_size = bytes.size();
    entry.crc32 = package::zip_crc32(bytes);
    package::DeflateResult deflated =
        package::deflate_part_owned(std::move(bytes), package::kZipWriterLevel);
    entry.data = std::move(deflated.bytes);
    entry.method = deflated.method;
    return entry;
}

// Media is stored: its formats are compressed already.
PreparedEntry stored_entry(const MediaPart& part) {
    PreparedEntry entry;
    entry.name = part.name;
    entry.data = *part.data;
    entry.uncompressed_size = entry.data.size();
    entry.crc32 = package::zip_crc32(entry.data);
    entry.method = 0;
    return entry;
}

struct SheetJobOutput {
    std::vector<PreparedEntry> entries;  // archive order
    std::vector<PartOverride> overrides;
    bool has_vml = false;
};

struct SheetJobContext {
    const WorkbookSpec& spec;
    const WritePlan& plan;
    SharedStringTable& table;  // complete; only read
    std::span<const SheetPartCounters> counters;
};

void collect_parts(SheetRenderOutput& rendered, std::vector<PartOverride>& overrides,
                   bool& has_vml) {
    for (const PackagePart& part : rendered.parts) {
        if (part.name.ends_with(".vml")) has_vml = true;
        if (part.content_type) overrides.push_back({"/" + part.name, *part.content_type});
    }
}

SheetJobOutput render_sheet_job(const SheetJobContext& context, std::size_t position) {
    SheetJobOutput out;
    SheetRenderOutput rendered;
    SheetPartCounters counters = context.counters[position];
    std::string buffer;
    // Compressed as it is produced, so that a job holds a batch of its sheet's text, not all.
    package::ZipPartBuilder part(package::kZipWriterLevel);
    render_worksheet_part(rendered, part, *context.plan.sheets[position],
                          row_write_options(context.spec, context.plan, true), context.table,
                          counters, context.plan.features, buffer, &context.plan.media);
    collect_parts(rendered, out.overrides, out.has_vml);
    out.entries.push_back(std::move(part).finish(worksheet_part_name(position + 1)));
    if (rendered.relationships) {
        out.entries.push_back(prepare_entry(worksheet_rels_part_name(position + 1),
                                            std::move(*rendered.relationships)));
    }
    for (PackagePart& part : rendered.parts)
        out.entries.push_back(prepare_entry(std::move(part.name), std::move(part.data)));
    return out;
}

void intern_all_texts(const WritePlan& plan, SharedStringTable& table) {
    for (const SheetSpec* sheet : plan.sheets) {
        for (const RowSpec& row : sheet->rows) {
            for (const SheetCell& cell : row.cells) {
                if (const auto* text = std::get_if<cell::Text>(&cell.value))
                    intern_shared_string(table, truncate_cell_text(text->text));
            }
        }
    }
}

// Sheets of the parallel path; returns whether a VML part was written.
bool write_sheets_parallel(const WorkbookSpec& spec, WritePlan& plan, SharedStringTable& table,
                           ZipArchiveWriter& archive) {
    if (plan.shared_strings) intern_all_texts(plan, table);
    const std::vector<SheetPartCounters> counters =
        starting_part_counters(plan.sheets, plan.features);
    const SheetJobContext context{spec, plan, table, counters};
    bool has_vml = false;
    for (const auto& [first, last] : plan_batches(plan.sheets, write_budget_bytes())) {
        std::vector<SheetJobOutput> outputs(last - first);
        parallel_for(outputs.size(),
                     [&](std::size_t i) { outputs[i] = render_sheet_job(context, first + i); });
        for (SheetJobOutput& output : outputs) {
            for (PartOverride& o : output.overrides)
                plan.overrides.push_back(std::move(o));
            for (PreparedEntry& entry : output.entries)
                package::push_zip_entry(archive, std::move(entry));
            has_vml = has_vml || output.has_vml;
        }
    }
    broadcast([](std::size_t) { package::trim_thread_zip_buffer(); });
    return has_vml;
}

bool write_single_sheet(const WorkbookSpec& spec, WritePlan& plan, SharedStringTable& table,
                        ZipArchiveWriter& archive, std::string& buffer) {
    SheetRenderOutput rendered;
    SheetPartCounters counters;
    package::ZipPartBuilder part(archive.level);
    render_worksheet_part(rendered, part, *plan.sheets.front(),
                          row_write_options(spec, plan, false), table, counters, plan.features,
                          buffer, &plan.media);
    bool has_vml = false;
    collect_parts(rendered, plan.overrides, has_vml);
    package::push_zip_entry(archive, std::move(part).finish(worksheet_part_name(1)));
    if (rendered.relationships) {
        package::add_zip_part_owned(archive, worksheet_rels_part_name(1),
                                    std::move(*rendered.relationships));
    }
    for (PackagePart& part : rendered.parts)
        package::add_zip_part_owned(archive, part.name, std::move(part.data));
    return has_vml;
}

std::optional<std::string_view> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string_view(value);
}

}  // namespace

std::uint64_t parse_write_budget(std::optional<std::string_view> text) {
    if (!text || text->empty()) return kDefaultBudget;
    std::string_view digits = *text;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return kDefaultBudget;
    std::uint64_t mb = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return kDefaultBudget;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (mb > (kNoLimit - d) / 10) return kDefaultBudget;
        mb = mb * 10 + d;
    }
    if (mb == 0) return kDefaultBudget;
    if (mb >= kUnlimitedBudgetMb) return kNoLimit;
    return mb << 20;
}

std::uint64_t write_budget_bytes() {
    return parse_write_budget(env_text("BELVO_WRITE_BUDGET_MB"));
}

namespace {

WriteResult<std::string> bytes_from_plan(const WorkbookSpec& spec, WritePlan& plan) {
    ZipArchiveWriter archive(package::kZipWriterLevel);
    SharedStringTable table;
    package::add_zip_part_owned(archive, "docProps/core.xml", std::move(plan.core_xml));
    package::add_zip_part_owned(archive, "docProps/app.xml", std::move(plan.app_xml));
    if (!plan.custom_xml.empty())
        package::add_zip_part_from_slice(archive, "docProps/custom.xml", plan.custom_xml);
    package::add_zip_part_from_slice(archive, "xl/theme/theme1.xml", theme_xml());
    package::add_zip_part_owned(archive, "xl/styles.xml", std::move(plan.styles_xml));

    std::string buffer = package::take_pooled_buffer(0);
    bool has_vml = false;
    if (spec.grid) {
        package::ZipPartBuilder part(archive.level);
        render_grid_part(part, *spec.grid, buffer);
        package::push_zip_entry(archive, std::move(part).finish(worksheet_part_name(1)));
    } else if (plan.sheets.size() == 1) {
        has_vml = write_single_sheet(spec, plan, table, archive, buffer);
    } else {
        has_vml = write_sheets_parallel(spec, plan, table, archive);
    }
    package::return_pooled_buffer(std::move(buffer));

    for (NamedPart& part : chartsheet_parts(spec, plan))
        package::add_zip_part_owned(archive, part.name, std::move(part.data));
    for (const MediaPart& part : media_parts(plan))
        package::push_zip_entry(archive, stored_entry(part));
    for (NamedPart& part : external_link_parts(spec, plan))
        package::add_zip_part_owned(archive, part.name, std::move(part.data));
    for (NamedPart& part : closing_parts(spec, plan, table, has_vml))
        package::add_zip_part_owned(archive, part.name, std::move(part.data));
    auto bytes = package::finish_zip_archive(std::move(archive));
    package::trim_thread_zip_buffer();
    return bytes;
}

WriteResult<void> bytes_to_file(const WriteResult<std::string>& bytes,
                                const std::filesystem::path& path) {
    BELVO_CHECK(bytes);
    return replace_file(path,
                        [&](package::SeekableFile file) -> WriteResult<package::SeekableFile> {
                            BELVO_CHECK(file.write(*bytes));
                            return file;
                        });
}

}  // namespace

WriteResult<std::string> write_workbook_to_bytes(const WorkbookSpec& spec) {
    ensure(spec.grid || !spec.sheets.empty(), "a workbook to write has no sheet");
    WritePlan plan = plan_workbook_write(spec);
    return bytes_from_plan(spec, plan);
}

WriteResult<std::string> write_workbook_to_bytes(WorkbookSpec&& spec) {
    ensure(spec.grid || !spec.sheets.empty(), "a workbook to write has no sheet");
    WritePlan plan = plan_workbook_write_taking_rows(spec);
    return bytes_from_plan(spec, plan);
}

WriteResult<void> write_workbook_file(const WorkbookSpec& spec, const std::filesystem::path& path) {
    return bytes_to_file(write_workbook_to_bytes(spec), path);
}

WriteResult<void> write_workbook_file(WorkbookSpec&& spec, const std::filesystem::path& path) {
    return bytes_to_file(write_workbook_to_bytes(std::move(spec)), path);
}

}  // namespace belvo::write
