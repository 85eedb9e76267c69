// Constructors of the sheet model and the feature bits its content needs.

#include <algorithm>
#include <utility>

#include "write/model/sheet_spec.hpp"
#include "write/model/workbook_spec.hpp"

namespace belvo::write {

SheetSpec new_sheet_spec(const std::string& name) {
    SheetSpec sheet;
    sheet.name = name;
    return sheet;
}

SheetSpec new_sheet_spec_from_str(std::string_view name) {
    SheetSpec sheet;
    sheet.name.assign(name);
    return sheet;
}

SheetSpec new_sheet_spec_moved(std::string&& name) {
    SheetSpec sheet;
    sheet.name = std::move(name);
    return sheet;
}

namespace {

bool sheet_has_optional_content(const SheetSpec& s) {
    return !s.merges.empty() || !s.hyperlinks.links.empty() || !s.comments.comments.empty() ||
           !s.tables.empty() || s.protection || s.auto_filter || s.tab_color || s.print_area ||
           s.page_setup || s.page_margins || !s.charts.empty() || !s.images.empty() ||
           !s.pivots.empty();
}

// Whatever core property is given is written, each on its own.
bool has_core_property(const package::CoreProperties& core) {
    return core.title || core.creator || core.description || core.subject ||
           core.last_modified_by || core.created || core.modified || core.category ||
           core.keywords || core.revision || core.version;
}

// Every element the 0x10 bit stands for.
bool sheet_has_extras(const SheetSpec& s) {
    return !s.merges.empty() || s.protection || !s.scenarios.empty() || s.auto_filter ||
           s.print_options || s.page_margins || s.page_setup || s.header_footer ||
           !s.row_breaks.empty() || !s.col_breaks.empty() || s.tab_color;
}

}  // namespace

bool has_optional_content(const WorkbookSpec& spec) {
    if (std::ranges::any_of(spec.sheets, sheet_has_optional_content)) return true;
    return !spec.defined_names.empty() || !spec.chartsheets.empty() ||
           !spec.external_links.empty() || !spec.props.custom.empty() || spec.lock_structure ||
           has_core_property(spec.props.core);
}

void derive_write_features(WorkbookSpec& spec) {
    spec.features |= content_write_features(spec);
}

WriteFeatures content_write_features(const WorkbookSpec& spec) {
    WriteFeatures f = 0;
    if (has_core_property(spec.props.core) || !spec.props.custom.empty() || spec.lock_structure) {
        f |= feature::kProps;
    }
    if (!spec.defined_names.empty() || std::ranges::any_of(spec.sheets, [](const SheetSpec& s) {
            return s.print_area || s.print_titles || s.auto_filter;
        })) {
        f |= feature::kDefinedNames;
    }
    if (!spec.external_links.empty()) f |= feature::kProps;
    if (!spec.chartsheets.empty()) f |= feature::kCharts;
    for (const SheetSpec& s : spec.sheets) {
        if (sheet_has_extras(s)) f |= feature::kMerges;
        if (!s.hyperlinks.links.empty()) f |= feature::kHyperlinks;
        if (!s.comments.comments.empty()) f |= feature::kComments;
        if (!s.tables.empty()) f |= feature::kTables;
        if (!s.charts.empty()) f |= feature::kCharts;
        if (!s.images.empty()) f |= feature::kImages;
        if (!s.pivots.empty()) f |= feature::kPivots;
    }
    return f;
}

WorkbookSpec default_workbook_spec() {
    WorkbookSpec spec;
    spec.sheets.push_back(new_sheet_spec_from_str("Sheet"));
    return spec;
}

}  // namespace belvo::write
