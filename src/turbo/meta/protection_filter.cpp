// Attributes are read from start tags only, never from bodies, so an attribute of a child
// element is never taken for one of its parent. A missing closing tag lets an element run to
// the end of the range that holds it. An element whose start tag has no '>' is none, but for
// a `filterColumn`: its attributes are read from what its tag holds, and it holds no filters.
#include "turbo/meta/protection_filter.hpp"

#include <array>

#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "turbo/meta/attrs.hpp"

namespace belvo::turbo {

namespace {

struct FlagAttr {
    std::string_view name;
    bool SheetProtection::*field;
};

constexpr std::array<FlagAttr, 16> kProtectionFlags = {{
    {"sheet", &SheetProtection::sheet},
    {"objects", &SheetProtection::objects},
    {"scenarios", &SheetProtection::scenarios},
    {"formatCells", &SheetProtection::format_cells},
    {"formatColumns", &SheetProtection::format_columns},
    {"formatRows", &SheetProtection::format_rows},
    {"insertColumns", &SheetProtection::insert_columns},
    {"insertRows", &SheetProtection::insert_rows},
    {"insertHyperlinks", &SheetProtection::insert_hyperlinks},
    {"deleteColumns", &SheetProtection::delete_columns},
    {"deleteRows", &SheetProtection::delete_rows},
    {"selectLockedCells", &SheetProtection::select_locked_cells},
    {"selectUnlockedCells", &SheetProtection::select_unlocked_cells},
    {"sort", &SheetProtection::sort},
    {"autoFilter", &SheetProtection::auto_filter},
    {"pivotTables", &SheetProtection::pivot_tables},
}};

// The `val` of each `filter` of the first `filters` of a column's content, and its `blank`.
void read_filters(std::string_view content, FilterColumn& column) {
    const auto filters = first_child(content, "filters");
    if (!filters || filters->gt == package::Element::npos) return;
    column.blank = package::attr_bool(filters->start_tag(content), "blank");
    const std::string_view list = filters->content(content);
    for_each_child(list, "filter", [&](const package::Element& filter) {
        if (filter.gt == package::Element::npos) return;
        if (auto val = package::attr_text(filter.start_tag(list), "val"))
            column.values.push_back(std::move(*val));
    });
}

}  // namespace

std::optional<SheetProtection> parse_sheet_protection(const ChildList& tail) {
    const auto tag = tail.first_start_tag("sheetProtection");
    if (!tag) return std::nullopt;
    SheetProtection p;
    for (const FlagAttr& flag : kProtectionFlags)
        if (auto value = package::attr_bool(*tag, flag.name)) p.*flag.field = *value;
    p.password = package::attr_text(*tag, "password");
    p.algorithm_name = package::attr_text(*tag, "algorithmName");
    p.hash_value = package::attr_text(*tag, "hashValue");
    p.salt_value = package::attr_text(*tag, "saltValue");
    p.spin_count = package::attr_u32(*tag, "spinCount");
    return p;
}

std::optional<AutoFilter> parse_auto_filter(const ChildList& tail) {
    const auto element = tail.first("autoFilter");
    if (!element || element->gt == package::Element::npos) return std::nullopt;
    const auto ref = package::attr_text(element->start_tag(tail.in()), "ref");
    if (!ref) return std::nullopt;
    AutoFilter filter{package::parse_ref_range(*ref), {}};
    const std::string_view body = element->content(tail.in());
    for_each_child(body, "filterColumn", [&](const package::Element& e) {
        const std::string_view tag = e.start_tag(body);
        FilterColumn column;
        column.col_id = package::attr_u32(tag, "colId").value_or(0);
        column.hidden_button = package::attr_bool(tag, "hiddenButton").value_or(false);
        column.show_button = package::attr_bool(tag, "showButton").value_or(true);
        read_filters(e.content(body), column);
        filter.columns.push_back(std::move(column));
    });
    return filter;
}

}  // namespace belvo::turbo
