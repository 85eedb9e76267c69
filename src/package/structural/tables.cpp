// Table-part readers. Elements are found by local name (any prefix the readers know) as a
// reader meets them: none inside a comment, CDATA section, instruction or foreign element, one
// branch of each `mc:AlternateContent`; start tags end at their first '>' outside quotes and
// elements where element_end says.
#include "package/structural/tables.hpp"

#include "package/decode/element.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The columns of a `tableColumns` element's content, in document order.
std::vector<TableColumnDef> read_columns(std::string_view region) {
    std::vector<TableColumnDef> columns;
    TagWalk walk(region);
    while (const auto found = walk.next_start("tableColumn")) {
        const std::string_view tag = found->bytes(region);
        TableColumnDef& col = columns.emplace_back();
        col.name = attr_text(tag, "name").value_or(std::string());
        col.totals_row_function = attr_text(tag, "totalsRowFunction");
        col.totals_row_label = attr_text(tag, "totalsRowLabel");
        if (!found->ended) break;
        if (found->self_closing(region)) continue;
        const Element element = element_from(region, found->lt);
        const std::string_view content = element.content(region);
        if (const auto f = chosen_element(content, 0, "calculatedColumnFormula");
            f && f->gt != npos) {
            const std::string_view text = f->content(content);
            col.calculated_column_formula = character_data_text(text, 0, text.size());
        }
        walk.resume_at(element.end);
    }
    return columns;
}

}  // namespace

std::vector<std::string> read_table_parts(std::string_view worksheet) {
    std::vector<std::string> ids;
    TagWalk walk(worksheet);
    while (const auto found = walk.next_start("tablePart")) {
        if (auto id = attr_text(found->bytes(worksheet), "r:id")) ids.push_back(std::move(*id));
        if (!found->ended) break;
    }
    return ids;
}

std::optional<TableDef> read_table_part(std::string_view part, std::uint32_t sheet_index) {
    const auto table = TagWalk(part).next_start("table");
    if (!table || !table->ended) return std::nullopt;
    const std::string_view tag = table->bytes(part);

    TableDef def;
    def.display_name = attr_text(tag, "displayName").value_or(std::string());
    def.name = attr_text(tag, "name").value_or(def.display_name);
    if (const auto ref = attr_text(tag, "ref")) def.ref = parse_ref_range(*ref);
    // A count that does not read takes its default, as one left out does.
    def.header_row_count = attr_u32(tag, "headerRowCount").value_or(1);
    def.totals_row_count = attr_u32(tag, "totalsRowCount").value_or(0);

    if (const auto cols = chosen_element(part, 0, "tableColumns"))
        def.columns = read_columns(cols->content(part));

    if (const auto style = TagWalk(part).next_start("tableStyleInfo")) {
        TableStyleInfo info;
        if (style->ended) {
            const std::string_view stag = style->bytes(part);
            info.name = attr_text(stag, "name").value_or(std::string());
            info.show_first_column = attr_flag(stag, "showFirstColumn");
            info.show_last_column = attr_flag(stag, "showLastColumn");
            info.show_row_stripes = attr_flag(stag, "showRowStripes");
            info.show_column_stripes = attr_flag(stag, "showColumnStripes");
        }
        def.style = std::move(info);
    }
    def.sheet_index = sheet_index;
    return def;
}

}  // namespace belvo::package
