// The byte-level text primitives every part writer shares: escaping, A1 references, the
// cell-text length cut, absolute references of defined names and number text. The writer
// has no XML library; parts are built by appending to one growing buffer, so these
// primitives append where they can and never fail.
//
// No control character reaches a part raw (a raw one makes the part ill-formed): cell and
// shared-string text carries them as _xHHHH_ escapes, which spreadsheet applications decode;
// attribute values carry tab, line feed and carriage return as character references and
// drop the other C0 controls. U+FFFE and U+FFFF, which XML does not allow, are written as
// _xFFFE_ and _xFFFF_ everywhere, never dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/grid.hpp"
#include "base/number_text.hpp"

namespace belvo::write {

// Appends `text` escaped for element content (attribute_mode false: '&', '<', '>' become
// entities, tab, line feed and carriage return are kept, other C0 controls dropped) or for
// a double-quoted attribute value (also '"' as &quot;, and tab, line feed and carriage
// return as character references).
void escape_xml(std::string& out, std::string_view text, bool attribute_mode);

// Appends cell or shared-string text for a `t` element: escaped as escape_xml's text mode,
// but C0 controls other than tab and line feed (carriage return too, which XML would read
// back as a line feed), U+FFFE and U+FFFF become _xHHHH_ escapes, and a literal "_x" + four
// hex digits + "_" has its '_' escaped as _x005F_, so the text reads back unchanged.
void escape_cell_text(std::string& out, std::string_view text);

// Appends a double-quoted attribute value that is read back with its _xHHHH_ escapes decoded
// (sheet and defined names): escape_xml's attribute mode, and a literal "_x" + four hex
// digits + "_" has its '_' escaped as _x005F_.
void escape_xstring_attr(std::string& out, std::string_view text);

// Appends a double-quoted attribute value that holds a cell's text and is read back with its
// _xHHHH_ escapes decoded (a table column's name): escaped as escape_cell_text escapes the
// cell, tab, line feed and carriage return as character references.
void escape_cell_text_attr(std::string& out, std::string_view text);

// Appends element content or a double-quoted attribute value of a part whose reader does not
// decode _xHHHH_ escapes (threaded comments): '&', '<', '>' and '"' as entities, C0 controls
// as _xHHHH_ (tab and line feed kept in content; in an attribute tab, line feed and carriage
// return as character references), a literal "_x" + four hex digits + "_" left unchanged so
// that the text reads back as written.
void escape_xstring(std::string& out, std::string_view text, bool attribute_mode);

// escape_xml in attribute mode into a new text.
[[nodiscard]] std::string escape_attr_text(std::string_view text);

// Column letters of `col` (none for 0) then the decimal row.
void write_cell_ref(std::string& out, std::uint32_t row, std::uint32_t col);
// "A1:B2"; both corners always written (A1:A1).
[[nodiscard]] std::string write_range_ref(std::uint32_t first_row, std::uint32_t first_col,
                                          std::uint32_t last_row, std::uint32_t last_col);

// `text` cut after its first kMaxCellChars UTF-16 units; a pair the cut would split is left out.
[[nodiscard]] std::string_view truncate_cell_text(std::string_view text);

[[nodiscard]] std::string strip_dollar_signs(std::string_view text);
// "b3" -> "$B$3", "C" -> "$C$1": any '$' dropped first, a row that does not read is 1.
[[nodiscard]] std::string absolute_cell_ref(std::string_view cell);
// A text already holding a '$' is kept as given; otherwise each corner is made absolute.
[[nodiscard]] std::string absolute_range_ref(std::string_view range);

// One reference token of the editor's reference fix-up.
struct AnchoredCell {
    std::uint32_t row = 0;  // 1-based
    std::uint32_t col = 0;  // 1-based; 0 for none
    std::uint8_t row_absolute = 0;
    std::uint8_t col_absolute = 0;
};
struct AnchoredRow {  // one end of a whole-row reference such as 5:7
    std::uint32_t row = 0;
    std::uint8_t absolute = 0;
};
struct AnchoredColumn {  // one end of a whole-column reference such as A:C
    std::uint32_t col = 0;
    std::uint8_t absolute = 0;
};
using AnchoredRef = std::variant<AnchoredCell, AnchoredRow, AnchoredColumn>;

[[nodiscard]] std::string format_anchored_cell_ref(const AnchoredRef& ref);

// Number text as every part writes it (1.0, 0.1, 1e16, -0.0, inf, NaN).
inline void write_number_text(std::string& out, double v) {
    append_xml_number(out, v);
}
// The same with whole numbers up to 2^53 written without a fraction (45, -90).
inline void write_number_text_integral(std::string& out, double v) {
    append_xml_number_integral(out, v);
}

// A decimal unsigned integer (rows, ids, counts).
void write_decimal(std::string& out, std::uint64_t v);

}  // namespace belvo::write
