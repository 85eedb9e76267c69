// The preparation both whole-workbook writers share, and the parts that close a package.
#include "write/writer/write_plan.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/strcat.hpp"
#include "package/vocab/content_types.hpp"
#include "package/vocab/namespaces.hpp"
#include "package/vocab/relationship_types.hpp"
#include "write/sheet/worksheet.hpp"
#include "write/structural/cell_metadata.hpp"
#include "write/structural/doc_props.hpp"
#include "write/structural/workbook_part.hpp"
#include "write/style_engine/style_registry.hpp"
#include "write/style_engine/styles_xml.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::write {

namespace {

WriteFeatures settle_features(const WorkbookSpec& spec) {
    if (!has_optional_content(spec)) return spec.features;
    return spec.features | content_write_features(spec);
}

bool needs_styles(const WorkbookSpec& spec, WriteFeatures features) {
    if (spec.named_styles_given || (features & (feature::kStyles | feature::kCfDv)) != 0 ||
        !spec.named_styles.empty()) {
        return true;
    }
    return std::ranges::any_of(spec.sheets, [](const SheetSpec& s) {
        return s.has_style_input || !s.conditional_formats.empty() || !s.data_validations.empty() ||
               !s.row_styles.empty() || !s.col_dim_styles.empty();
    });
}

// The sheet as the plan holds it. With a donor (the same sheet, given up by the caller) its
// rows are taken rather than copied, the bulk of a sheet by far.
SheetSpec planned_copy(const SheetSpec& sheet, SheetSpec* donor) {
    if (donor == nullptr) return sheet;
    std::vector<RowSpec> rows = std::exchange(donor->rows, {});
    SheetSpec copy = *donor;
    copy.rows = std::move(rows);
    return copy;
}

// Fills plan.sheets and plan.styles_xml. Copies are made only when styles must be interned
// (every sheet) or a sheet's rows are out of order or repeated (that sheet). `donors` is
// null or the workbook's own sheets, whose rows may then be taken.
void settle_sheets(const WorkbookSpec& spec, std::vector<SheetSpec>* donors, WritePlan& plan) {
    StyleRegistry registry = new_style_registry();
    auto donor = [&](std::size_t i) { return donors ? &(*donors)[i] : nullptr; };
    if (needs_styles(spec, plan.features)) {
        plan.owned.reserve(spec.sheets.size());
        for (std::size_t i = 0; i < spec.sheets.size(); ++i)
            plan.owned.push_back(planned_copy(spec.sheets[i], donor(i)));
        for (SheetSpec& sheet : plan.owned)
            normalize_sheet_rows(sheet);
        for (const NamedStyleSpec& named : spec.named_styles)
            register_named_style(registry, named.name, named.style, named.builtin_id);
        intern_sheet_cell_styles(registry, plan.owned);
        intern_cf_dxfs(registry, plan.owned);
        // Row styles of rows that held no record arrive as new rows at the end.
        for (SheetSpec& sheet : plan.owned)
            normalize_sheet_rows(sheet);
        for (const SheetSpec& sheet : plan.owned)
            plan.sheets.push_back(&sheet);
    } else {
        // One pass over the cells of each sheet: on a large sheet it costs as much as a
        // fair part of rendering it.
        std::vector<bool> normalized;
        normalized.reserve(spec.sheets.size());
        for (const SheetSpec& sheet : spec.sheets)
            normalized.push_back(sheet_rows_normalized(sheet));
        plan.owned.reserve(static_cast<std::size_t>(std::ranges::count(normalized, false)));
        for (std::size_t i = 0; i < spec.sheets.size(); ++i) {
            const SheetSpec& sheet = spec.sheets[i];
            if (normalized[i]) {
                plan.sheets.push_back(&sheet);
                continue;
            }
            normalize_sheet_rows(plan.owned.emplace_back(planned_copy(sheet, donor(i))));
            plan.sheets.push_back(&plan.owned.back());
        }
    }
    plan.styles_xml = write_styles_xml(registry);
}

void settle_doc_props(const WorkbookSpec& spec, WritePlan& plan) {
    std::vector<std::string_view> titles;
    if (spec.grid) {
        titles.push_back(spec.grid->sheet_name);
    } else {
        for (const SheetSpec& sheet : spec.sheets)
            titles.push_back(sheet.name);
    }
    const bool with_props = (plan.features & feature::kProps) != 0;
    if (with_props || spec.props.core.creator) {
        plan.core_xml = write_core_xml(spec.props, spec.creator);
    } else {
        plan.core_xml = write_core_xml(package::DocumentProperties{}, spec.creator);
    }
    plan.app_xml = write_app_xml(spec.props, titles);
    if (with_props && !spec.props.custom.empty()) {
        plan.custom_xml = write_custom_props_xml(spec.props.custom);
        plan.overrides.push_back(
            {"/docProps/custom.xml", std::string(package::content_type::kCustomProperties)});
    }
}

bool writes_dynamic_array(const SheetSpec& sheet) {
    for (const RowSpec& row : sheet.rows)
        for (const SheetCell& cell : row.cells)
            if (const cell::Formula* f = formula_if(&cell.value))
                if (dynamic_array_range(*f) != nullptr) return true;
    return false;
}

void append_numbered(std::string& out, std::string_view prefix, std::size_t n,
                     std::string_view suffix) {
    out.append(prefix);
    write_decimal(out, n);
    out.append(suffix);
}

}  // namespace

namespace {

WritePlan plan_write(const WorkbookSpec& spec, std::vector<SheetSpec>* donors) {
    WritePlan plan;
    plan.features = settle_features(spec);
    plan.shared_strings = resolve_string_mode(spec) == StringMode::Shared;
    if (!spec.grid)
        settle_sheets(spec, donors, plan);
    else
        plan.styles_xml = write_styles_xml(new_style_registry());
    plan.worksheet_count = spec.grid ? 1 : std::max<std::size_t>(plan.sheets.size(), 1);
    plan.dynamic_arrays = std::ranges::any_of(
        plan.sheets, [](const SheetSpec* s) { return writes_dynamic_array(*s); });
    if (plan.dynamic_arrays)
        plan.overrides.push_back(
            {cat("/", kCellMetadataPart), std::string(package::content_type::kSheetMetadata)});
    settle_doc_props(spec, plan);
    plan.media = collect_media(plan.sheets, plan.features);
    return plan;
}

}  // namespace

WritePlan plan_workbook_write(const WorkbookSpec& spec) {
    return plan_write(spec, nullptr);
}

WritePlan plan_workbook_write_taking_rows(WorkbookSpec& spec) {
    return plan_write(spec, &spec.sheets);
}

RowWriteOptions row_write_options(const WorkbookSpec& spec, const WritePlan& plan,
                                  bool lookup_only) {
    return RowWriteOptions{.shared_strings = plan.shared_strings,
                           .emit_cached_values = spec.emit_cached_values,
                           .lookup_only = lookup_only,
                           .date1904 = spec.date1904};
}

std::string worksheet_part_name(std::size_t n) {
    std::string name;
    append_numbered(name, "xl/worksheets/sheet", n, ".xml");
    return name;
}

std::string worksheet_rels_part_name(std::size_t n) {
    std::string name;
    append_numbered(name, "xl/worksheets/_rels/sheet", n, ".xml.rels");
    return name;
}

std::vector<NamedPart> chartsheet_parts(const WorkbookSpec& spec, WritePlan& plan) {
    std::vector<NamedPart> parts;
    if ((plan.features & feature::kCharts) == 0) return parts;
    SheetPartCounters counters;
    for (const SheetSpec* sheet : plan.sheets)
        advance_part_counters(counters, *sheet, plan.features);
    for (std::size_t k = 1; k <= spec.chartsheets.size(); ++k) {
        ChartsheetTexts texts = emit_chart_parts(spec.chartsheets[k - 1].charts, counters);
        NamedPart sheet, rels;
        append_numbered(sheet.name, "xl/chartsheets/sheet", k, ".xml");
        sheet.data = std::move(texts.sheet);
        append_numbered(rels.name, "xl/chartsheets/_rels/sheet", k, ".xml.rels");
        rels.data = std::move(texts.relationships);
        parts.push_back(std::move(sheet));
        parts.push_back(std::move(rels));
        for (PackagePart& part : texts.parts) {
            if (part.content_type)
                plan.overrides.push_back({"/" + part.name, std::move(*part.content_type)});
            parts.push_back({std::move(part.name), std::move(part.data)});
        }
    }
    return parts;
}

std::vector<NamedPart> external_link_parts(const WorkbookSpec& spec, WritePlan& plan) {
    const std::string link_text =
        cat("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><externalLink xmlns=\"",
            package::xmlns::kSpreadsheetMain, "\" xmlns:r=\"", package::xmlns::kOfficeRelationships,
            "\"><externalBook xmlns:r=\"", package::xmlns::kOfficeRelationships,
            "\" r:id=\"rId1\"><sheetNames><sheetName val=\"Sheet1\"/></sheetNames><sheetDataSet>"
            "<sheetData sheetId=\"0\"/></sheetDataSet></externalBook></externalLink>");
    std::vector<NamedPart> parts;
    for (std::size_t k = 1; k <= spec.external_links.size(); ++k) {
        NamedPart link;
        append_numbered(link.name, "xl/externalLinks/externalLink", k, ".xml");
        link.data = link_text;
        plan.overrides.push_back(
            {"/" + link.name, std::string(package::content_type::kExternalLink)});
        NamedPart rels;
        append_numbered(rels.name, "xl/externalLinks/_rels/externalLink", k, ".xml.rels");
        rels.data = cat("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"",
                        package::xmlns::kPackageRelationships, "\"><Relationship Type=\"",
                        package::relationship_type::office(
                            package::relationship_type::kExternalLinkPath),
                        "\" Target=\"");
        rels.data.append(escape_attr_text(spec.external_links[k - 1]));
        rels.data.append("\" TargetMode=\"External\" Id=\"rId1\"/></Relationships>");
        parts.push_back(std::move(link));
        parts.push_back(std::move(rels));
    }
    return parts;
}

std::vector<MediaPart> media_parts(const WritePlan& plan) {
    std::vector<MediaPart> parts;
    for (std::size_t i = 0; i < plan.media.entries.size(); ++i)
        parts.push_back({media_part_name(plan.media, i), plan.media.entries[i].data});
    return parts;
}

std::vector<NamedPart> closing_parts(const WorkbookSpec& spec, const WritePlan& plan,
                                     const SharedStringTable& table, bool has_vml) {
    std::vector<NamedPart> parts;
    const bool with_sst = plan.shared_strings && !table.strings.empty();
    if (with_sst) parts.push_back({"xl/sharedStrings.xml", write_shared_strings_xml(table)});
    if (plan.dynamic_arrays)
        parts.push_back({std::string(kCellMetadataPart), write_cell_metadata_xml()});
    std::vector<WorksheetEntry> worksheets;
    if (spec.grid) {
        worksheets.push_back({spec.grid->sheet_name, package::SheetState::Visible});
    } else {
        for (const SheetSpec& sheet : spec.sheets)
            worksheets.push_back({sheet.name, sheet.visibility});
    }
    std::vector<std::string> chartsheets;
    if ((plan.features & feature::kCharts) != 0)
        for (const ChartsheetSpec& chartsheet : spec.chartsheets)
            chartsheets.push_back(chartsheet.name);
    const std::vector<PivotCacheBinding> pivots =
        spec.grid ? std::vector<PivotCacheBinding>()
                  : written_pivot_bindings(plan.sheets, plan.features);
    std::vector<std::string> pivot_rids;
    for (std::size_t k = 0; k < pivots.size(); ++k)
        pivot_rids.push_back(cat("rId", plan.worksheet_count + chartsheets.size() +
                                            spec.external_links.size() + 2 + (with_sst ? 1 : 0) +
                                            1 + k));
    parts.push_back({"xl/workbook.xml",
                     write_workbook_xml(spec, worksheets, chartsheets, pivots, pivot_rids)});
    parts.push_back({"xl/_rels/workbook.xml.rels",
                     write_workbook_rels_xml(plan.worksheet_count, chartsheets.size(),
                                             spec.external_links.size(), with_sst, pivots,
                                             pivot_rids, plan.dynamic_arrays)});
    parts.push_back({"_rels/.rels", write_root_rels_xml(!plan.custom_xml.empty())});
    parts.push_back({"[Content_Types].xml",
                     write_content_types_xml(plan.worksheet_count, chartsheets.size(), with_sst,
                                             spec.macro_enabled, has_vml, plan.overrides,
                                             media_content_defaults(plan.media))});
    return parts;
}

}  // namespace belvo::write
