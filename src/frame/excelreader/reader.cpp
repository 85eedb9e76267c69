// Opening, lookup and the load flows of the workbook handle.
#include "frame/excelreader/reader.hpp"

#include <limits>

#include "frame/excelsheet/columns.hpp"
#include "frame/excelsheet/window.hpp"
#include "base/strcat.hpp"
#include "base/utf8.hpp"

namespace belvo {

namespace {

constexpr const char* kTablesOnlyXlsx = "Currently only XLSX files are supported for tables";

}  // namespace

ModuleError from_platform(const reader::PlatformError& error) {
    return ModuleError::tessaron(error);
}

ModuleResult<ExcelReader> open_excel_reader_from_path(std::string path) {
    auto workbook = reader::Workbook::open_path(path);
    if (!workbook)
        return std::unexpected(from_platform(workbook.error())
                                   .with_context(cat("Could not open workbook at ", path))
                                   .with_context(cat("could not load excel file at ", path)));
    std::vector<reader::SheetInfo> sheets = workbook->sheets();
    return ExcelReader{std::move(path), std::move(sheets), std::move(*workbook)};
}

ModuleResult<ExcelReader> open_excel_reader_from_bytes(std::vector<std::uint8_t> bytes) {
    auto workbook = reader::Workbook::open_bytes(std::move(bytes));
    if (!workbook)
        return std::unexpected(from_platform(workbook.error())
                                   .with_context("Could not open workbook from bytes")
                                   .with_context("could not load excel file for those bytes"));
    std::vector<reader::SheetInfo> sheets = workbook->sheets();
    return ExcelReader{"bytes", std::move(sheets), std::move(*workbook)};
}

ModuleResult<const reader::SheetInfo*> find_sheet(const std::vector<reader::SheetInfo>& sheets,
                                                  const IdxOrName& designator) {
    if (designator.is_index()) {
        if (designator.index() < sheets.size()) return &sheets[designator.index()];
        return std::unexpected(
            ModuleError::sheet_not_found(designator)
                .with_context(cat("Sheet index ", designator.index(), " is out of range. File has ",
                                  sheets.size(), " sheets.")));
    }
    for (const auto& sheet : sheets)
        if (sheet.name == designator.name()) return &sheet;
    return std::unexpected(
        ModuleError::sheet_not_found(designator)
            .with_context(
                cat("Sheet \"", designator.name(), "\" not found in file. Available sheets: ",
                    join(sheets, ", ", [](const reader::SheetInfo& s) { return s.name; }), ".")));
}

reader::HeaderRowSetting header_row_setting(const LoadOptions& options) {
    const bool default_header = !options.header_row || *options.header_row == 0;
    if (options.skip_rows.is_leading_empty_rows() && default_header)
        return reader::HeaderRowSetting::first_filled_row();
    const std::uint64_t row = options.header_row.value_or(0);
    constexpr std::uint64_t kLast = std::numeric_limits<std::uint32_t>::max();
    return reader::HeaderRowSetting::at_row(static_cast<std::uint32_t>(std::min(row, kLast)));
}

ModuleResult<ExcelSheet> load_excel_sheet(reader::Workbook& workbook,
                                          const reader::SheetInfo& sheet, LoadOptions options) {
    const reader::HeaderRowSetting header_row = header_row_setting(options);
    // An XLSX range refers to the workbook's shared strings rather than copying them: the
    // table is immutable and shared, so the sheet still owns everything it reads.
    auto range = workbook.is_xlsx() ? workbook.worksheet_range_ref(sheet.name, header_row)
                                    : workbook.worksheet_range(sheet.name, header_row);
    if (!range)
        return std::unexpected(from_platform(range.error())
                                   .with_context(cat("Error while loading sheet ", sheet.name)));
    HeaderSpec header = sheet_header_spec(options);
    auto data = BELVO_TRY(build_loaded_range(std::move(*range), std::move(header),
                                             std::move(options), SkipCheck::AfterColumns));
    return ExcelSheet{sheet.name, sheet.visibility, std::move(data)};
}

ModuleResult<arrow::RecordBatch> load_sheet_batch_by_reference(reader::Workbook& workbook,
                                                               const reader::SheetInfo& sheet,
                                                               LoadOptions options,
                                                               DtypeWarnings& warnings) {
    auto range = workbook.worksheet_range_ref(sheet.name, header_row_setting(options));
    if (!range) return std::unexpected(from_platform(range.error()));
    HeaderSpec header = sheet_header_spec(options);
    auto data = BELVO_TRY(build_loaded_range(std::move(*range), std::move(header),
                                             std::move(options), SkipCheck::First));
    return data.to_batch(warnings);
}

ModuleResult<ExcelTable> load_excel_table(reader::Workbook& workbook, const std::string& name,
                                          LoadOptions options) {
    if (!workbook.is_xlsx()) return std::unexpected(ModuleError::generic(kTablesOnlyXlsx));
    auto table = workbook.table_by_name(name);
    if (!table) return std::unexpected(from_platform(table.error()));
    BELVO_CHECK(check_skip_count(table->data, options.skip_rows));

    HeaderSpec header;
    const auto& selection = options.selected_columns.value;
    const bool listed = std::holds_alternative<UseColumnsSpec::Listed>(selection) ||
                        std::holds_alternative<UseColumnsSpec::ByLetterRanges>(selection);
    if (!options.column_names && !options.header_row && listed) {
        auto resolved = BELVO_TRY(
            resolve_table_selection(table->columns, table->data, options.selected_columns));
        header = std::move(resolved.header);
        options = with_selected_columns(std::move(options), std::move(resolved.selection));
    } else {
        header = table_header_spec(options, table->columns);
    }
    auto data = BELVO_TRY(build_loaded_range(std::move(table->data), std::move(header),
                                             std::move(options), SkipCheck::First));
    return ExcelTable{std::move(table->name), std::move(table->sheet_name), std::move(data)};
}

ModuleResult<std::vector<std::string>> excel_table_names(
    reader::Workbook& workbook, const std::optional<std::string>& sheet_name) {
    if (!workbook.is_xlsx()) return std::unexpected(ModuleError::generic(kTablesOnlyXlsx));
    std::optional<std::string_view> on_sheet;
    if (sheet_name) on_sheet = *sheet_name;
    auto names = workbook.table_names(on_sheet);
    if (!names) return std::unexpected(from_platform(names.error()));
    return std::move(*names);
}

std::string defined_name_repr(const reader::DefinedName& name) {
    const std::string& f = name.formula;
    constexpr std::size_t kShown = 10;
    const bool cut = f.size() == kShown ||
                     (f.size() > kShown && !is_utf8_continuation(f[kShown]));
    return cat("DefinedName<", name.name, " (", cut ? std::string_view(f).substr(0, kShown) : f,
               cut ? "..." : "", ")>");
}

}  // namespace belvo
