// Table-part readers. Elements are found by their literal name followed by XML white space
// (so containers such as `tableParts` and prefixed names never match), start tags end at
// their first '>' outside quotes, and every value is entity-decoded into one scratch buffer per
// call.
#include "package/structural/tables.hpp"

#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Offset of the next `<name` followed by XML white space, at or after `from`.
std::size_t find_element(std::string_view in, std::size_t from, std::string_view open) {
    while (true) {
        const std::size_t at = find_bytes(in, from, open);
        if (at == npos) return npos;
        const std::size_t after = at + open.size();
        if (after < in.size() && is_xml_space(in[after])) return at;
        from = at + 1;
    }
}

std::optional<std::string> decoded_attr(std::string_view tag, std::string_view name,
                                        std::string& scratch) {
    return attr_text(tag, name);
}

std::uint32_t unsigned_attr(std::string_view tag, std::string_view name, std::uint32_t fallback) {
    const auto raw = find_attr_value(tag, name);
    if (!raw) return fallback;
    return read_xml_u32(*raw).value_or(fallback);
}

// The columns of a `tableColumns` region, in document order.
std::vector<TableColumnDef> read_columns(std::string_view region, std::string& scratch) {
    std::vector<TableColumnDef> columns;
    std::size_t pos = 0;
    while (true) {
        const std::size_t lt = find_element(region, pos, "<tableColumn");
        if (lt == npos) break;
        const std::size_t gt = tag_end(region, lt);
        const std::string_view tag = region.substr(lt, gt == npos ? npos : gt - lt);
        TableColumnDef col;
        col.name = decoded_attr(tag, "name", scratch).value_or(std::string());
        col.totals_row_function = decoded_attr(tag, "totalsRowFunction", scratch);
        col.totals_row_label = decoded_attr(tag, "totalsRowLabel", scratch);
        if (gt != npos && region[gt - 1] != '/') {
            const std::size_t body = gt + 1;
            std::size_t end = find_bytes(region, body, "</tableColumn>");
            if (end == npos) end = region.size();
            const std::string_view element = region.substr(body, end - body);
            const std::size_t f = find_bytes(element, 0, "<calculatedColumnFormula");
            if (f != npos) {
                const std::size_t f_gt = tag_end(element, f);
                if (f_gt != npos) {
                    std::size_t f_end = find_bytes(element, f_gt + 1, "</calculatedColumnFormula>");
                    if (f_end == npos) f_end = element.size();
                    const std::string_view raw = element.substr(f_gt + 1, f_end - (f_gt + 1));
                    col.calculated_column_formula = utf8_lossy(decode_xml_text(raw, scratch));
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
        if (const auto id = find_attr_value(tag, "r:id")) ids.push_back(utf8_lossy(*id));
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

    std::string scratch;
    TableDef def;
    def.display_name = decoded_attr(tag, "displayName", scratch).value_or(std::string());
    def.name = decoded_attr(tag, "name", scratch).value_or(def.display_name);
    if (const auto ref = find_attr_value(tag, "ref")) def.ref = parse_ref_range(*ref);
    def.header_row_count = unsigned_attr(tag, "headerRowCount", 1);
    def.totals_row_count = unsigned_attr(tag, "totalsRowCount", 0);

    const std::size_t cols = find_bytes(part, 0, "<tableColumns");
    if (cols != npos) {
        std::size_t end = find_bytes(part, cols, "</tableColumns>");
        if (end == npos) end = part.size();
        def.columns = read_columns(part.substr(cols, end - cols), scratch);
    }

    const std::size_t style = find_bytes(part, 0, "<tableStyleInfo");
    if (style != npos) {
        TableStyleInfo info;
        const std::size_t style_gt = tag_end(part, style);
        if (style_gt != npos) {
            const std::string_view stag = part.substr(style, style_gt - style);
            info.name = decoded_attr(stag, "name", scratch).value_or(std::string());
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
