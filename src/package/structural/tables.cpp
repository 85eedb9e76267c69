// Table-part readers. Elements are found by their literal name followed by XML white space
// (so containers such as `tableParts` and prefixed names never match), none inside a comment,
// CDATA section or instruction, and start tags end at their first '>' outside quotes.
#include "package/structural/tables.hpp"

#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Offset of the next `<name` followed by XML white space, at or after `from`.
std::size_t find_element(std::string_view in, std::size_t from, std::string_view open) {
    while (true) {
        const std::size_t at = find_markup_text(in, from, open);
        if (at == npos) return npos;
        const std::size_t after = at + open.size();
        if (after < in.size() && is_xml_space(in[after])) return at;
        from = at + 1;
    }
}

// The columns of a `tableColumns` region, in document order.
std::vector<TableColumnDef> read_columns(std::string_view region) {
    std::vector<TableColumnDef> columns;
    std::size_t pos = 0;
    while (true) {
        const std::size_t lt = find_element(region, pos, "<tableColumn");
        if (lt == npos) break;
        const std::size_t gt = tag_end(region, lt);
        const std::string_view tag = region.substr(lt, gt == npos ? npos : gt - lt);
        TableColumnDef col;
        col.name = attr_text(tag, "name").value_or(std::string());
        col.totals_row_function = attr_text(tag, "totalsRowFunction");
        col.totals_row_label = attr_text(tag, "totalsRowLabel");
        if (gt != npos && region[gt - 1] != '/') {
            const std::size_t body = gt + 1;
            std::size_t end = find_markup_text(region, body, "</tableColumn>");
            if (end == npos) end = region.size();
            const std::string_view element = region.substr(body, end - body);
            const std::size_t f = find_markup_text(element, 0, "<calculatedColumnFormula");
            if (f != npos) {
                const std::size_t f_gt = tag_end(element, f);
                if (f_gt != npos) {
                    std::size_t f_end =
                        find_markup_text(element, f_gt + 1, "</calculatedColumnFormula>");
                    if (f_end == npos) f_end = element.size();
                    col.calculated_column_formula = character_data_text(element, f_gt + 1, f_end);
                }
            }
        }
        columns.push_back(std::move(col));
        if (gt == npos) break;
        pos = gt + 1;
    }
    return columns;
}

}  // namespace

std::vector<std::string> read_table_parts(std::string_view worksheet) {
    std::vector<std::string> ids;
    std::size_t pos = 0;
    while (true) {
        const std::size_t lt = find_element(worksheet, pos, "<tablePart");
        if (lt == npos) break;
        const std::size_t gt = tag_end(worksheet, lt);
        const std::string_view tag = worksheet.substr(lt, gt == npos ? npos : gt - lt);
        if (auto id = attr_text(tag, "r:id")) ids.push_back(std::move(*id));
        if (gt == npos) break;
        pos = gt + 1;
    }
    return ids;
}

std::optional<TableDef> read_table_part(std::string_view part, std::uint32_t sheet_index) {
    const std::size_t lt = find_element(part, 0, "<table");
    if (lt == npos) return std::nullopt;
    const std::size_t gt = tag_end(part, lt);
    if (gt == npos) return std::nullopt;
    const std::string_view tag = part.substr(lt, gt - lt);

    TableDef def;
    def.display_name = attr_text(tag, "displayName").value_or(std::string());
    def.name = attr_text(tag, "name").value_or(def.display_name);
    if (const auto ref = attr_text(tag, "ref")) def.ref = parse_ref_range(*ref);
    // A count that does not read takes its default, as one left out does.
    def.header_row_count = attr_u32(tag, "headerRowCount").value_or(1);
    def.totals_row_count = attr_u32(tag, "totalsRowCount").value_or(0);

    const std::size_t cols = find_markup_text(part, 0, "<tableColumns");
    if (cols != npos) {
        std::size_t end = find_markup_text(part, cols, "</tableColumns>");
        if (end == npos) end = part.size();
        def.columns = read_columns(part.substr(cols, end - cols));
    }

    const std::size_t style = find_markup_text(part, 0, "<tableStyleInfo");
    if (style != npos) {
        TableStyleInfo info;
        const std::size_t style_gt = tag_end(part, style);
        if (style_gt != npos) {
            const std::string_view stag = part.substr(style, style_gt - style);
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
