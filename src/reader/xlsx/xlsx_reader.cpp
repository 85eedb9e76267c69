// XLSX/XLSM reader: package navigation (relationships from the package root to the workbook,
// its sheets, shared strings, styles and each sheet's table parts) over the in-memory ZIP
// reader, with the cells read by the sheet-data scanner (in parallel row chunks when the
// sheet is large).
#include "reader/xlsx/xlsx_reader.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "reader/xlsx/sheet_data.hpp"
#include "package/decode/xml.hpp"
#include "package/part_names.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/shared_strings.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/workbook.hpp"
#include "package/structural/worksheets.hpp"
#include "base/pool.hpp"
#include "base/strcat.hpp"

namespace belvo::reader {

// Opening fills the list of sheets and, at the same index, the list of their part paths, along
// with the defined names and the date system. Range calls go through load_range, which has the
// shared strings and styles loaded before it scans cells. Table calls first make sure the table
// list exists, and reading one table's rows then needs the same shared strings and styles. Each of
// these deferred loads is marked done only after it has fully succeeded, so a failed one is tried
// again on the next call.
OpenedReader open_xlsx(SharedBytes bytes) {
    return open_as<xlsx::XlsxReader>(std::move(bytes));
}

}  // namespace belvo::reader

namespace belvo::reader::xlsx {

namespace {

// Freeing a worksheet of hundreds of megabytes hands its pages back one by one on the
// freeing thread, which costs as much as a tenth of the scan. The pages are handed back in
// parallel slices first (the bytes are dead: only the free follows), so the free itself
// finds little left to do. Small parts are simply freed.
constexpr std::size_t kReleaseSlices = 64;
// 32 MiB, compared with the string's capacity rather than its size, because the capacity is what
// the allocation occupies.
constexpr std::size_t kReleaseMinBytes = std::size_t{32} << 20;

void release_part(std::string& part) {
#if defined(MADV_DONTNEED)
    if (part.capacity() >= kReleaseMinBytes) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const auto base = reinterpret_cast<std::uintptr_t>(part.data());
        // Rounds inward to whole pages, since the pages at either edge may also hold other heap
        // data, which MADV_DONTNEED would discard. With 4096-byte pages, a buffer spanning
        // addresses 10000 to 50000 gives first = 12288 and last = 49152.
        const std::uintptr_t first = (base + page - 1) / page * page;
        const std::uintptr_t last = (base + part.capacity()) / page * page;
        if (last > first) {
            const std::size_t span = last - first;
            // The slice is rounded up to whole pages because madvise needs a page-aligned start. A
            // span of 10250 pages gives 161 pages per slice and 64 slices, the last one cut to the
            // remaining 107 pages by the min below.
            const std::size_t step = (span / kReleaseSlices + page - 1) / page * page;
            parallel_for((span + step - 1) / step, [&](std::size_t i) {
                const std::size_t at = i * step;
                madvise(reinterpret_cast<void*>(first + at), std::min(step, span - at),
                        MADV_DONTNEED);
            });
        }
    }
#endif
    // Swapping with a temporary gives the allocation up at the end of this statement; clear()
    // would keep the capacity.
    std::string().swap(part);
}

}  // namespace

// opener_ is built from the archive inside parts_, so parts_ has to stay declared before opener_
// in the class.
XlsxReader::XlsxReader(SharedBytes bytes)
    : parts_(std::move(bytes), PlatformError::Kind::Xlsx),
      opener_(package::archive_parts(parts_.archive())) {}

PlatformResult<std::unique_ptr<XlsxReader>> XlsxReader::open(SharedBytes bytes) {
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<XlsxReader> r(new XlsxReader(std::move(bytes)));
    package::WorkbookOpener& opener = r->opener_;

    const std::string workbook_path = BELVO_TRY(
        r->parts_.opened(package::kRootRelationshipsPart, opener.workbook_path()));
    package::PartTextRef workbook;
    // Any other name ending leaves workbook null, and that null is what workbook_part_fault then
    // receives. The dereference below relies on a fault having been returned in that case.
    if (package::part_name_ends_with(workbook_path, ".xml"))
        workbook = BELVO_TRY(r->parts_.opened(workbook_path, opener.workbook()));
    if (auto fault = package::workbook_part_fault(workbook_path, workbook.get()))
        return std::unexpected(PlatformError::xlsx(std::move(*fault)));
    // A view into the text owned by workbook, which must stay alive until the date system is read
    // at the end.
    const std::string_view wb = *workbook;

    const std::string rels_path = rels_path_of(workbook_path);
    for (const auto& sheet : *BELVO_TRY(r->parts_.opened(rels_path, opener.sheets()))) {
        r->sheets_.push_back({sheet.name, sheet.state});
        // A sheet without a path is still listed, so both vectors stay the same length; load_range
        // reports it by name and load_tables passes over it.
        r->sheet_parts_.push_back(sheet.path.value_or(""));
    }
    // Read with the sheets: it cannot fail now.
    const package::WorkbookPartInfo& info =
        *BELVO_TRY(r->parts_.opened(workbook_path, opener.workbook_info()));
    for (const auto& name : info.defined_names)
        r->names_.push_back({name.name, name.value});
    r->date1904_ = package::read_date1904(wb);
    return r;
}

PlatformResult<void> XlsxReader::load_shared_parts() {
    if (shared_parts_loaded_) return {};
    // The workbook's parts were located when it opened.
    const package::WorkbookParts& located = **opener_.parts();
    shared_strings_ =
        BELVO_TRY(parts_.opened(located.shared_strings, opener_.shared_strings_or_empty()));
    // Without a styles part, format_classes_ simply stays empty.
    if (located.styles) {
        const auto styles = BELVO_TRY(parts_.opened(*located.styles, opener_.styles_index()));
        format_classes_ = read_cell_format_classes(styles->index);
    }
    shared_parts_loaded_ = true;
    return {};
}

PlatformResult<Range> XlsxReader::load_range(std::string_view sheet_name,
                                             HeaderRowSetting header_row, bool by_reference) {
    auto index = BELVO_TRY(sheet_index(sheet_name));
    const std::string& path = sheet_parts_[index];
    if (path.empty()) {
        return std::unexpected(
            PlatformError::xlsx(package::sheet_without_part_message(sheet_name)));
    }
    // The callback fills shared_strings_ and format_classes_, which the builder and the options
    // below read, so neither may be set up before this call.
    auto xml = BELVO_TRY(
        parts_.read_worksheet_beside(path, sheet_name, [this] { return load_shared_parts(); }));

    RangeBuilder builder = by_reference ? RangeBuilder(shared_strings_) : RangeBuilder();
    SheetDataOptions options;
    options.shared_strings = shared_strings_.get();
    options.shared_by_reference = by_reference;
    options.format_classes = &format_classes_;
    options.date1904 = date1904_;
    options.part = path;
    // The text is moved into the scan and comes back as read.text, which lets it be released here
    // as soon as the cells are parsed.
    auto read = scan_sheet_data(std::move(xml), options, builder);
    auto& parts = read.read;
    if (!parts) return std::unexpected(std::move(parts.error()).within_worksheet(sheet_name));
    // The sheet's bytes go before the cells are joined, so the two never add up.
    release_part(read.text);
    builder.append(std::move(*parts));
    return std::move(builder).finish(header_row);
}

PlatformResult<Range> XlsxReader::worksheet_range(std::string_view sheet_name,
                                                  HeaderRowSetting header_row) {
    return load_range(sheet_name, header_row, false);
}

PlatformResult<Range> XlsxReader::worksheet_range_ref(std::string_view sheet_name,
                                                      HeaderRowSetting header_row) {
    return load_range(sheet_name, header_row, true);
}

// Results gather in a local vector and reach tables_ only at the end, so an early error return
// leaves tables_loaded() false. A workbook without tables ends with an engaged but empty vector
// and is not searched again. Unresolved ids and absent parts are skipped, while a failed read ends
// the load.
PlatformResult<void> XlsxReader::load_tables() {
    if (tables_) return {};
    std::vector<LoadedTable> tables;
    const package::HoldsPart holds = parts_.holds();
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
        const std::string& path = sheet_parts_[i];
        if (path.empty()) continue;
        auto rels_xml = BELVO_TRY(parts_.read_text(rels_path_of(path)));
        if (!rels_xml) continue;
        const package::RelationshipMap rels = package::read_relationships(*rels_xml);
        // Only sheets that relate to a table part are worth inflating.
        const bool has_tables = std::any_of(rels.begin(), rels.end(), [](const auto& entry) {
            return entry.second.kind == package::RelationshipKind::Table;
        });
        if (!has_tables) continue;
        auto xml = BELVO_TRY(parts_.read_text(path));
        if (!xml) continue;
        // Only the text after the cell data is searched for table references, which spares a pass
        // over the cells.
        for (const std::string& id : package::read_table_parts(after_sheet_data(*xml))) {
            const package::Relationship* rel = rels.find(id);
            if (rel == nullptr) continue;
            const auto table_path = package::related_part(*rel, folder_of(path), holds);
            if (!table_path) continue;
            auto part = BELVO_TRY(parts_.read_text(*table_path));
            if (!part) continue;
            if (auto def = package::read_table_part(*part, static_cast<std::uint32_t>(i))) {
                tables.push_back({std::move(*def), i});
            }
        }
    }
    tables_ = std::move(tables);
    return {};
}

// Names come in sheet order. Without a sheet name every table is listed; a sheet name that matches
// nothing gives an empty list, not an error.
PlatformResult<std::vector<std::string>> XlsxReader::table_names(
    std::optional<std::string_view> sheet_name) {
    BELVO_CHECK(load_tables());
    std::vector<std::string> names;
    for (const LoadedTable& t : *tables_) {
        if (!sheet_name || sheets_[t.sheet].name == *sheet_name) names.push_back(t.def.name);
    }
    return names;
}

PlatformResult<Table> XlsxReader::table_by_name(std::string_view table_name) {
    BELVO_CHECK(load_tables());
    // The comparison is exact, and if two tables share a name the first in sheet order wins.
    const auto it = std::find_if(tables_->begin(), tables_->end(),
                                 [&](const LoadedTable& t) { return t.def.name == table_name; });
    if (it == tables_->end()) {
        return std::unexpected(PlatformError::xlsx(cat("table \"", table_name, "\" not found")));
    }
    const package::TableDef& def = it->def;
    if (!package::within_grid(def.ref)) {
        return std::unexpected(PlatformError::xlsx(cat("table \"", table_name, "\" has the range ",
                                                       package::a1_range_text(def.ref),
                                                       " beyond the last row or column")));
    }
    Table table;
    table.name = def.name;
    table.sheet_name = sheets_[it->sheet].name;
    for (const auto& column : def.columns)
        table.columns.push_back(column.name);

    // The data rows: the area without its header and totals rows.
    const std::uint32_t r0 = std::min(def.ref.first_row, def.ref.last_row);
    const std::uint32_t r1 = std::max(def.ref.first_row, def.ref.last_row);
    const std::uint32_t c0 = std::min(def.ref.first_col, def.ref.last_col);
    const std::uint32_t c1 = std::max(def.ref.first_col, def.ref.last_col);
    // Signed 64-bit arithmetic keeps the subtraction from wrapping. Rows 1 to 9 with one header
    // and one totals row give 2 to 8; a lone row 0 with one totals row gives last = -1, which the
    // next check catches.
    const std::int64_t first = std::int64_t{r0} + def.header_row_count;
    const std::int64_t last = std::int64_t{r1} - def.totals_row_count;
    // A table with no data rows still returns its name, sheet and columns, and its worksheet is
    // not read.
    if (first > last) return table;

    const std::string& path = sheet_parts_[it->sheet];
    auto xml = BELVO_TRY(parts_.read_text(path));
    if (!xml) {
        return std::unexpected(PlatformError::xlsx(
            cat("missing part ", path, " of worksheet \"", table.sheet_name, "\"")));
    }
    // Must come before the options below, which take a raw pointer to the shared strings.
    BELVO_CHECK(load_shared_parts());
    const auto first_row = static_cast<std::uint32_t>(first);
    const auto last_row = static_cast<std::uint32_t>(last);
    RangeBuilder builder;
    SheetDataOptions options;
    options.shared_strings = shared_strings_.get();
    options.format_classes = &format_classes_;
    options.date1904 = date1904_;
    // Limits the scan to the table's data rows and columns; finish_area is later given the same
    // four bounds.
    options.keep = CellRange{first_row, c0, last_row, c1};
    options.part = path;
    if (auto read = read_sheet_data(*xml, options, builder); !read)
        return std::unexpected(std::move(read.error()).within_worksheet(table.sheet_name));
    table.data = std::move(builder).finish_area(first_row, c0, last_row, c1);
    return table;
}

}  // namespace belvo::reader::xlsx
