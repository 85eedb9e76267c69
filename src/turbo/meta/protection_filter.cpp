// Attributes are read from start tags only, never from bodies, so an attribute of a child
// element is never taken for one of its parent. A missing closing tag lets an element run to
// the end of the range that holds it.
#include "turbo/meta/protection_filter.hpp"

#include <array>

#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "turbo/meta/attrs.hpp"

namespace belvo::turbo {

namespace {

constexpr std::size_t npos = std::string_view::npos;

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

// The `val` of every `<filter>` of the list `content[list_begin, list_end)`. A filter's start
// tag may run past the list's end (its '>' is searched in the whole column content); such a
// filter is the last one read.
void read_filter_values(std::string_view content, std::size_t list_begin, std::size_t list_end,
                        std::vector<std::string>& values) {
    const std::string_view list = content.substr(0, list_end);
    std::size_t from = list_begin;
    while (from < list_end) {
        const std::size_t at = find_open_text(list, from, "<filter ");
        if (at == npos) return;
        const std::size_t gt = package::tag_end(content, at);
        if (gt == npos) {
            from = at + 1;
            continue;
        }
        if (auto val = package::attr_text(content.substr(at, gt - at), "val"))
            values.push_back(std::move(*val));
        if (gt >= list_end) return;
        from = gt + 1;
    }
}

void read_filters(std::string_view content, FilterColumn& column) {
    const std::size_t at = package::find_markup_text(content, 0, "<filters");
    if (at == npos) return;
    const std::size_t gt = package::tag_end(content, at);
    if (gt == npos) return;
    column.blank = package::attr_bool(content.substr(at, gt - at), "blank");
    if (content[gt - 1] == '/') return;
    std::size_t end = package::find_markup_text(content, gt + 1, "</filters>");
    if (end == npos) end = content.size();
    read_filter_values(content, gt + 1, end, column.values);
}

}  // namespace

std::optional<SheetProtection> parse_sheet_protection(std::string_view tail) {
    const auto element = locate_element(tail, "<sheetProtection", "</sheetProtection>", true);
    if (!element) return std::nullopt;
    const std::string_view tag = element->start_tag;
    SheetProtection p;
    for (const FlagAttr& flag : kProtectionFlags)
        if (auto value = package::attr_bool(tag, flag.name)) p.*flag.field = *value;
    p.password = package::attr_text(tag, "password");
    p.algorithm_name = package::attr_text(tag, "algorithmName");
    p.hash_value = package::attr_text(tag, "hashValue");
    p.salt_value = package::attr_text(tag, "saltValue");
    p.spin_count = package::attr_u32(tag, "spinCount");
    return p;
}

std::optional<AutoFilter> parse_auto_filter(std::string_view tail) {
    const auto element = locate_element(tail, "<autoFilter", "</autoFilter>", true);
    if (!element) return std::nullopt;
    const auto ref = package::attr_text(element->start_tag, "ref");
    if (!ref) return std::nullopt;
    AutoFilter filter{package::parse_ref_range(*ref), {}};
    if (element->self_closing) return filter;

    const std::string_view body = element->body;
    std::size_t from = 0;
    while (from < body.size()) {
        const std::size_t at = find_open_text(body, from, "<filterColumn ");
        if (at == npos) break;
        const std::size_t gt = package::tag_end(body, at);
        const std::string_view tag = body.substr(at, (gt == npos ? body.size() : gt) - at);
        FilterColumn column;
        column.col_id = package::attr_u32(tag, "colId").value_or(0);
        column.hidden_button = package::attr_bool(tag, "hiddenButton").value_or(false);
        column.show_button = package::attr_bool(tag, "showButton").value_or(true);
        if (gt == npos) {
            filter.columns.push_back(std::move(column));
            break;
        }
        if (body[gt - 1] == '/') {
            filter.columns.push_back(std::move(column));
            from = gt + 1;
            continue;
        }
        const std::size_t close = package::find_markup_text(body, gt + 1, "</filterColumn>");
        const std::size_t end = close == npos ? body.size() : close;
        read_filters(body.substr(gt + 1, end - gt - 1), column);
        filter.columns.push_back(std::move(column));
        if (close == npos) break;
        from = close + 1;
    }
    return filter;
}

}  // namespace belvo::turbo
