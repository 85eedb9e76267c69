// Column definitions and rows. The row writer decides per cell what the whole-workbook
// writers write (empty cells only with a style, shared-string references, cached values)
// and leaves the cell grammar to cell_xml.
#include "write/sheet/sheet_data.hpp"

#include "write/sheet/cell_xml.hpp"
#include "write/xml/xml_element.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::write {

void write_cols_xml(std::string& out, std::span<const package::ColumnDimension> col_dims) {
    if (col_dims.empty()) return;
    out.append("<cols>");
    for (const package::ColumnDimension& c : col_dims) {
        out.append("<col");
        attr_unsigned(out, "min", c.min);
        attr_unsigned(out, "max", c.max);
        if (c.width) {
            attr_number(out, "width", *c.width);
            if (c.custom_width) attr_flag(out, "customWidth", true);
        }
        if (c.hidden) attr_flag(out, "hidden", true);
        if (c.style && *c.style != 0) attr_unsigned(out, "style", *c.style);
        if (c.best_fit) attr_flag(out, "bestFit", true);
        if (c.outline_level != 0) attr_unsigned(out, "outlineLevel", c.outline_level);
        out.append("/>");
    }
    out.append("</cols>");
}

namespace {

void write_row_start(std::string& out, const RowSpec& row) {
    out.append("<row");
    attr_unsigned(out, "r", row.row);
    if (row.height) {
        attr_number(out, "ht", *row.height);
        if (row.custom_height) attr_flag(out, "customHeight", true);
    }
    if (row.hidden) attr_flag(out, "hidden", true);
    if (row.style && *row.style != 0) {
        attr_unsigned(out, "s", *row.style);
        attr_flag(out, "customFormat", true);
    }
    out.push_back('>');
}

}  // namespace

void write_row_xml(std::string& out, const RowSpec& row, const RowWriteOptions& options,
                   SharedStringTable& table) {
    if (!row.height && !row.hidden && !row.style && row.cells.empty()) return;
    write_row_start(out, row);
    const CellTextOptions text_options{.emit_cached_values = options.emit_cached_values,
                                       .cut_cached_text = true,
                                       .date1904 = options.date1904,
                                       .dynamic_array_cm = options.dynamic_array_cm};
    for (const SheetCell& cell : row.cells) {
        const bool styled = cell.style && *cell.style != 0;
        if (!styled && cell_writes_empty(cell.value)) continue;
        write_cell_start(out, row.row, cell.col);
        if (styled) attr_unsigned(out, "s", *cell.style);
        const auto* text = std::get_if<cell::Text>(&cell.value);
        if (text && options.shared_strings) {
            const std::string_view cut = truncate_cell_text(text->text);
            const std::uint32_t index = options.lookup_only ? shared_string_index(table, cut)
                                                            : intern_shared_string(table, cut);
            out.append(" t=\"s\"><v>");
            write_decimal(out, index);
            out.append("</v></c>");
        } else {
            write_cell_rest(out, cell.value, text_options);
        }
    }
    out.append("</row>");
}

}  // namespace belvo::write
