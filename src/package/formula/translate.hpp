// Moves the relative A1 references of formula text by a row and a column distance, as a
// shared formula's master text is moved onto each cell of its range (and a moved cell's
// formula onto its new place). One mapping of the reference walk (`ref_walk.hpp`), which reads
// the text as the formula parser does, and reads every text: every reference (optionally
// sheet-qualified, a range, or whole rows or columns) is shifted; '$'-anchored parts stay; a
// reference moved off the grid (before A1, beyond column XFD or row 1,048,576) becomes
// #REF!. Text already beyond the grid, such as XFE1, is a name rather than a reference and is
// copied unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace belvo::package {

// The translated text; invalid UTF-8 in the result is replaced by U+FFFD.
std::string translate_formula(std::string_view formula, std::int64_t row_delta,
                              std::int64_t col_delta);

// The translation of formula text as a part stores it (XML-escaped): the moved numbers are
// spliced into the stored bytes, every other byte stays as stored, invalid UTF-8 aside.
std::string translate_stored_formula(std::string_view stored, std::int64_t row_delta,
                                     std::int64_t col_delta);

// Appends the translated bytes to `out`, which callers reuse from cell to cell.
void translate_formula_into(std::string& out, std::string_view formula, std::int64_t row_delta,
                            std::int64_t col_delta);

}  // namespace belvo::package
