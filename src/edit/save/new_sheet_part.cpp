// The worksheet part a save writes for a sheet whose part the package lacks (see
// new_sheet_part.hpp).
#include "edit/save/new_sheet_part.hpp"

#include "base/text.hpp"
#include "write/sheet/worksheet.hpp"
#include "write/structural/shared_strings.hpp"

namespace belvo::edit {

bool valid_part_name(std::string_view name) {
    // The outer slashes are refused first, so in the loop a '/' or the end of the name always has
    // a character before it.
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    std::size_t segment = 0;
    // Runs one step past the last character so that the final segment is checked like the others.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/') {
            // A separator standing where its segment began means an empty segment: in "xl//a" the
            // second '/' is at 3, where the segment starts. The '.' test also refuses "." and
            // "..".
            if (i == segment || name[i - 1] == '.') return false;
            segment = i + 1;
            continue;
        }
        const char c = name[i];
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '-' && c != '.' && c != '_' &&
            c != '~') {
            return false;
        }
    }
    return true;
}

std::string new_sheet_part(const std::string& name, const SheetEdits& edits, bool date1904,
                           std::uint32_t dynamic_array_cm, StyleMerge* styles) {
    write::SheetSpec spec = write::new_sheet_spec(name);
    // The writer numbers rows and columns as `r` writes them, from 1.
    for (const auto& [row, cells] : edits) {
        write::RowSpec r;
        r.row = row + 1;
        for (const auto& [col, edit] : cells) {
            write::SheetCell cell;
            cell.col = col + 1;
            // An edit without a value still yields a cell, which then carries its style alone.
            if (edit.value) cell.value = *edit.value;
            std::uint32_t xf = edit.xf.value_or(0);
            if (const auto* date = std::get_if<write::cell::DateSerial>(&cell.value)) {
                // The format already asked for goes in, so the date's style is derived from it.
                // Without `styles` the date keeps the index it had.
                if (styles) xf = styles->date_xf(xf, *date);
            }
            // Index 0 is the default format, so the cell names no style.
            if (xf != 0) cell.style = xf;
            r.cells.push_back(std::move(cell));
        }
        spec.rows.push_back(std::move(r));
    }
    // The renderer takes a table in every case, but with shared strings off the text stays in the
    // sheet and the workbook's own table needs no change.
    write::SharedStringTable unused;
    write::SheetRenderOutput output;
    write::SheetPartCounters counters;
    std::string part;
    write::render_worksheet(output, spec,
                            write::RowWriteOptions{.shared_strings = false,
                                                   .emit_cached_values = true,
                                                   .lookup_only = false,
                                                   .date1904 = date1904,
                                                   .dynamic_array_cm = dynamic_array_cm},
                            unused, counters, write::feature::kAll, part);
    return part;
}

}  // namespace belvo::edit
