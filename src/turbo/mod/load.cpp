// The turbo workbook load: the workbook-level steps in their fixed order, then the value
// steps of the selected worksheet. Parts are looked up by exact name and inflated only when
// a requested step needs them; a lookup or inflation error fails the whole load.
#include "turbo/mod/load.hpp"

#include <system_error>

#include "base/pool.hpp"
#include "base/strcat.hpp"
#include "package/crypto/cfb.hpp"
#include "package/file_read.hpp"
#include "package/part_text.hpp"
#include "package/scan/shared_strings.hpp"
#include "package/structural/cell_metadata.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/workbook_opener.hpp"
#include "package/structural/worksheets.hpp"
#include "package/zip_file_parts.hpp"
#include "package/zipmin.hpp"
#include "turbo/meta/attrs.hpp"
#include "turbo/mod/sheet_context.hpp"
#include "turbo/scan/sheet_scan.hpp"

namespace belvo::turbo {

using package::PackageError;
using package::PackageResult;

const FeatureName kFeatureNames[17] = {
    {"values", Features::kValues},
    {"styles", Features::kStyles},
    {"formulas", Features::kFormulas},
    {"merges", Features::kMerges},
    {"defined_names", Features::kDefinedNames},
    {"tables", Features::kTables},
    {"hyperlinks", Features::kHyperlinks},
    {"comments", Features::kComments},
    {"sheet_meta", Features::kSheetMeta},
    {"page_setup", Features::kPageSetup},
    {"workbook_meta", Features::kWorkbookMeta},
    {"validations", Features::kValidations},
    {"cond_format", Features::kCondFormat},
    {"charts", Features::kCharts},
    {"pivots", Features::kPivots},
    {"vba", Features::kVba},
    {"images", Features::kImages},
};

ScanFlags Features::scan_flags() const {
    ScanFlags f;
    if (has(kStyles)) f.bits |= ScanFlags::kStyles;
    if (has(kFormulas)) f.bits |= ScanFlags::kFormulas;
    if (has(kSheetMeta)) f.bits |= ScanFlags::kSheetMeta;
    return f;
}

namespace {

// The workbook's sheets as its part lists them; the workbook part is the one the opener finds,
// and a package without it fails. The parts the workbook relates to are located first, so
// that a relationships part that does not read fails every road alike.
PackageResult<package::WorkbookPartInfo> workbook_sheets(package::WorkbookOpener& opener,
                                                         package::PartTextRef& workbook_xml) {
    BELVO_CHECK(opener.parts());
    workbook_xml = BELVO_TRY(opener.workbook());
    if (!workbook_xml)
        return std::unexpected(PackageError::missing_part(BELVO_TRY(opener.workbook_path())));
    return *BELVO_TRY(opener.workbook_info());
}

std::vector<std::string> sheet_names_of(package::WorkbookPartInfo& info) {
    std::vector<std::string> names;
    for (auto& s : info.sheets)
        names.push_back(std::move(s.name));
    return names;
}

// The sheet names read from the few parts that hold them, without reading the file whole;
// nullopt sends the caller to the whole-file road, which also gives every error its text.
std::optional<std::vector<std::string>> sheet_names_from_parts(package::ZipFileParts& parts) {
    if (!parts.fetch_head(8) || package::has_cfb_signature(parts.view())) return std::nullopt;
    auto read = [&](std::string_view name) -> PackageResult<package::PartTextRef> {
        if (!parts.fetch_entry(name)) return std::unexpected(PackageError::format("not placed"));
        return package::shared_part_text(package::read_part_text(parts.view(), name));
    };
    // Each read has placed the central directory that the lookups walk.
    package::WorkbookOpener opener({read, package::archive_holds(parts.view()), {}});
    package::PartTextRef xml;
    auto info = workbook_sheets(opener, xml);
    if (!info) return std::nullopt;
    return sheet_names_of(*info);
}

// Where a worksheet's <sheetData> stands: its start tag's '<' and its body.
struct SheetDataAt {
    std::size_t lt = 0;
    ByteRange body;
};

// The scan of a worksheet part (none without a readable <sheetData>). Of a part whose names are
// left as written, what says how it reads settled goes to `names`: the declarations before the
// body are looked at first, as they say which <sheetData> readers take, and end the scan when
// one binds otherwise; the scan's walk looks at those on the tags it reads; the rest of the part
// the settle searches (a part whose scan fails or that has no <sheetData> whole, rarely enough
// to cost nothing).
struct WorksheetScan {
    package::PackageResult<std::optional<SheetScan>> scan = std::nullopt;
    std::size_t lt = 0;  // the <sheetData> start tag's '<'
};

WorksheetScan scan_values(std::string_view xml, std::string_view name,
                          const package::SharedStrings* shared, Features features, bool date1904,
                          package::NamesCheck* names) {
    WorksheetScan out;
    const auto start = find_sheet_data_start(xml);
    if (!start) return out;
    out.lt = start->lt;
    if (names && !names->as_written_before(start->start)) return out;
    out.scan =
        scan_sheet_from(xml, *start, pool_size(), shared, features.scan_flags(), date1904, name);
    if (names && out.scan)
        names->walked(start->start, (*out.scan)->body.end, (*out.scan)->names_as_written);
    return out;
}

// Where <sheetData> stands when the worksheet has one; without it the sheet keeps its initial
// record and no feature step runs. `read` is the scan of the part's settled text.
PackageResult<std::optional<SheetDataAt>> take_values(WorksheetScan read,
                                                      const package::DynamicArrayCells& dynamic,
                                                      Features features, TurboSheetData& sheet) {
    // A part without a readable <sheetData> has no values.
    auto found = BELVO_TRY(std::move(read.scan));
    if (!found) return std::nullopt;
    SheetScan& scan = *found;
    ChunkScan& s = scan.cells;
    sheet.nrows = s.row_count;
    sheet.ncols = s.column_count;
    sheet.cell_errors = std::move(s.errors);
    if (features.has(Features::kStyles)) sheet.style_indices = std::move(s.style_columns);
    if (features.has(Features::kFormulas)) {
        resolve_masters(s.formulas);
        resolve_dynamic_arrays(s.formulas, dynamic);
        sheet.formulas = std::move(s.formulas);
    }
    if (features.has(Features::kSheetMeta)) sheet.row_dimensions = std::move(s.row_attributes);
    s.formulas = {};
    s.style_columns = {};
    s.row_attributes = {};
    sheet.values = std::move(s);
    return SheetDataAt{read.lt, scan.body};
}

PackageResult<std::optional<StyleTable>> read_styles(package::WorkbookOpener& opener,
                                                     Features features) {
    if (!features.has(Features::kStyles) && !features.has(Features::kCondFormat))
        return std::nullopt;
    const auto styles = BELVO_TRY(opener.styles_index());
    return parse_styles_xml(*styles->text, styles->index);
}

// Read only for formulas: the cell metadata says which array formulas are dynamic.
PackageResult<std::shared_ptr<const package::DynamicArrayCells>> read_cell_metadata(
    package::WorkbookOpener& opener, Features features) {
    if (!features.has(Features::kFormulas))
        return std::make_shared<const package::DynamicArrayCells>();
    return opener.dynamic_arrays();
}

// Everything of a load before the scan: the workbook-level steps, the selected sheet's
// record and, for a worksheet, its inflated part.
struct WorkbookSteps {
    TurboWorkbook workbook;
    TurboSheetData sheet;
    std::string part_name;  // a worksheet's
    std::optional<package::NamesLeftText> sheet_xml;
};

PackageResult<WorkbookSteps> workbook_steps(std::string_view package,
                                            package::WorkbookOpener& opener, Features features,
                                            std::uint64_t sheet_index) {
    package::PartTextRef workbook_text;
    auto info = BELVO_TRY(workbook_sheets(opener, workbook_text));
    const std::string_view workbook_xml = *workbook_text;
    const WorkbookProps props = parse_workbook_pr(workbook_xml);

    const package::RelationshipMap& rels = *BELVO_TRY(opener.relationships());
    const std::string& folder = BELVO_TRY(opener.parts())->folder;

    WorkbookSteps steps;
    TurboWorkbook& wb = steps.workbook;
    wb.date1904 = props.date1904;
    auto structure =
        BELVO_TRY(read_workbook_structure(package, workbook_xml, rels, folder, features));
    wb.structure = std::move(structure);
    if (features.has(Features::kDefinedNames)) wb.defined_names = std::move(info.defined_names);
    if (features.has(Features::kWorkbookMeta)) {
        WorkbookPropsRecord record{props, {}, {}};
        auto core = BELVO_TRY(package::read_part_text(package, "docProps/core.xml"));
        if (core) record.core = parse_core_props(*core);
        auto app = BELVO_TRY(package::read_part_text(package, "docProps/app.xml"));
        if (app) record.app = parse_app_props(*app);
        wb.workbook_props = std::move(record);
    }

    const auto count = info.sheets.size();
    if (sheet_index >= count)
        return std::unexpected(PackageError::format("sheet index " + std::to_string(sheet_index) +
                                                    " out of range (" + std::to_string(count) +
                                                    " sheets)"));
    const package::WorkbookSheet& info_sheet = info.sheets[sheet_index];
    TurboSheetData& sheet = steps.sheet;
    sheet.name = info_sheet.name;
    sheet.state = info_sheet.state;
    sheet.structure = new_structure_slots(features);
    sheet.layout = new_layout_slots(features);
    if (features.has(Features::kSheetMeta)) sheet.row_dimensions.emplace();
    sheet.rules = new_rules_slots(features);
    package::WorkbookSheetPart part_of = (*BELVO_TRY(opener.sheets()))[sheet_index];
    if (part_of.kind == package::RelationshipKind::Chartsheet) sheet.kind = SheetKind::Chartsheet;
    if (!part_of.path)
        return std::unexpected(
            PackageError::format(package::sheet_without_part_message(sheet.name)));
    steps.part_name = std::move(*part_of.path);
    if (sheet.kind == SheetKind::Worksheet) {
        // Its names are settled as its scan reads it (scan_values).
        auto part = BELVO_TRY(package::read_names_left_text(package, steps.part_name));
        if (!part) return std::unexpected(PackageError::missing_part(steps.part_name));
        steps.sheet_xml = std::move(*part);
    }
    return steps;
}

}  // namespace

PackageResult<std::string> read_workbook_file(const std::string& path) {
    auto bytes = package::read_regular_file(path);
    if (!bytes) return bytes;
    if (auto refusal = package::compound_file_refusal(*bytes)) return std::unexpected(*refusal);
    return bytes;
}

PackageResult<std::vector<std::string>> read_turbo_sheet_names(const std::string& path) {
    {
        auto parts = BELVO_TRY(package::ZipFileParts::open(path));
        if (auto names = sheet_names_from_parts(parts)) return std::move(*names);
    }
    auto bytes = BELVO_TRY(read_workbook_file(path));
    package::WorkbookOpener opener(package::archive_parts(bytes));
    package::PartTextRef xml;
    auto info = BELVO_TRY(workbook_sheets(opener, xml));
    return sheet_names_of(info);
}

PackageResult<TurboWorkbook> load_turbo_workbook(const std::string& path, Features features,
                                                 std::uint64_t sheet_index) {
    auto bytes = BELVO_TRY(read_workbook_file(path));
    return load_turbo_workbook_bytes(bytes, features, sheet_index);
}

PackageResult<TurboWorkbook> load_turbo_workbook_bytes(std::string_view package, Features features,
                                                       std::uint64_t sheet_index) {
    features.bits = (features.bits | Features::kValues) & Features::kAll;
    if (auto refusal = package::compound_file_refusal(package)) return std::unexpected(*refusal);

    package::WorkbookOpener opener(package::archive_parts(package));
    BELVO_CHECK(opener.parts());
    // The shared strings are read beside the workbook steps and the sheet part's inflation,
    // which take the most time; their errors are still reported in the steps' order.
    PackageResult<std::shared_ptr<const package::SharedStrings>> shared = nullptr;
    PackageResult<std::optional<StyleTable>> styles = std::nullopt;
    PackageResult<std::shared_ptr<const package::DynamicArrayCells>> cell_metadata = nullptr;
    PackageResult<WorkbookSteps> steps = WorkbookSteps{};
    // The steps keep the calling thread, so the sheet part's inflate may use the whole pool.
    run_beside(
        [&] {
            shared = opener.shared_strings();
            if (shared) styles = read_styles(opener, features);
            if (styles) cell_metadata = read_cell_metadata(opener, features);
        },
        [&] { steps = workbook_steps(package, opener, features, sheet_index); });
    BELVO_CHECK(shared);
    BELVO_CHECK(styles);
    BELVO_CHECK(cell_metadata);
    BELVO_CHECK(steps);
    TurboWorkbook& wb = steps->workbook;
    wb.styles = std::move(*styles);
    TurboSheetData& sheet = steps->sheet;

    SheetContext ctx;
    ctx.package = package;
    ctx.part_name = steps->part_name;
    ctx.sheet_index = static_cast<std::uint32_t>(sheet_index);
    ctx.features = features;
    ctx.kind = sheet.kind;
    ctx.styles = wb.styles ? &*wb.styles : nullptr;
    bool run_steps = sheet.kind == SheetKind::Chartsheet;
    // The worksheet's settled text, which the feature steps read around <sheetData>.
    std::string xml;
    if (steps->sheet_xml) {
        auto read = std::move(*steps->sheet_xml)
                        .read_settled([&](std::string_view text, package::NamesCheck* names) {
                            return scan_values(text, steps->part_name, shared->get(), features,
                                               wb.date1904, names);
                        });
        xml = std::move(read.text);
        auto data = BELVO_TRY(take_values(std::move(read.read), **cell_metadata, features, sheet));
        if (data) {
            run_steps = true;
            const std::string_view part(xml);
            ctx.head = LazyChildList(root_children(part.substr(0, data->lt)));
            ctx.tail = LazyChildList(part.substr(data->body.end));
        }
    }
    if (run_steps) {
        BELVO_CHECK(run_structure_steps(ctx, wb.structure, sheet.structure));
        if (sheet.kind == SheetKind::Worksheet) {
            run_layout_steps(ctx, sheet.layout);
            run_rules_steps(ctx, sheet.rules);
        }
    }
    wb.sheets.push_back(std::move(sheet));
    return std::move(wb);
}

}  // namespace belvo::turbo
