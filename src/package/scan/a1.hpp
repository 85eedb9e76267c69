// A1 cell and range text: writing it, and two parsers with different contracts. The lenient
// parser reads whatever a spreadsheet application wrote inside a part and never fails; the
// strict parser checks text a user gave and answers "no" to anything outside the grid.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/grid.hpp"

namespace belvo::package {

// "B3" for row 2, column 1 (both 0-based); no '$'.
std::string a1_cell_text(std::uint32_t row, std::uint32_t col);

// "A1" for a single cell, otherwise "first:last" with the corners as stored.
std::string a1_range_text(const CellRange& range);

// Leading 1-3 letters give the column, the rest (optional '+', digits) the row; what does not
// read gives 0. No upper bound.
CellCoord parse_cell_ref_lenient(std::string_view text);

// Splits at the first ':' and reads each side leniently; non-UTF-8 bytes read as "". Never
// fails and does not order the corners.
CellRange parse_ref_range(std::string_view bytes);

// parse_ref_range for references read from a file: no result when a corner lies beyond the
// grid, so a reader refuses it before sizing anything by it.
std::optional<CellRange> parse_ref_range_checked(std::string_view bytes);

// True when both corners lie inside the grid.
bool within_grid(const CellRange& range);

// `[$]letters[$]digits` with the column in A..XFD and the row in 1..1048576.
std::optional<CellCoord> parse_cell_ref_strict(std::string_view text);

// One strict cell or two joined by a single ':'; the result is ordered.
std::optional<CellRange> parse_a1_reference(std::string_view text);

// --- Row numbers and cell references as worksheet markup writes them ----------------------
// One parser for every road that reads sheet XML; the roads differ in what they forgive, so
// that is a parameter, and each road words its own message from the fault.

enum class RowFault : std::uint8_t {
    Malformed,  // not a row number at all
    Beyond,     // digits naming a row past the grid's last
};

struct RowNumberRules {
    bool trim_space = false;     // XML white space around the number is ignored
    bool plus_sign = false;      // one leading '+' is allowed
    bool zero = false;           // row 0 reads as 0 rather than as malformed
    std::size_t max_digits = 0;  // more digits than this are malformed (0: no limit)
    // Rows past the grid and columns past XFD keep their numbers while these fit 32 bits (a
    // row is Beyond only past 4,294,967,295, a column of any length reads while its number
    // does), for a road that reports such a reference rather than refusing it.
    bool past_grid = false;
};

// A 1-based row number, at most 1,048,576 (4,294,967,295 past the grid; 0 only when the rules
// allow it).
Expected<std::uint32_t, RowFault> parse_row_number(std::string_view text,
                                                   RowNumberRules rules);

// A row's `r` attribute, an unsigned integer as XML Schema reads one (white space around it
// ignored, a leading '+' allowed) on every road; `rules` say only what a road forgives of the
// number itself (zero, its digits, rows past the grid).
Expected<std::uint32_t, RowFault> parse_row_attribute(std::string_view text, RowNumberRules rules);

// A cell reference's parts: its leading ASCII letters and the row number after them.
struct CellRefParts {
    std::size_t letters = 0;
    // 0-based, from 1 to 3 letters (ZZZ is 18277, past the grid: callers decide); none for
    // no letters or more than three (past the grid: any letters whose number fits 32 bits).
    std::optional<std::uint32_t> column;
    std::expected<std::uint32_t, RowFault> row = std::unexpected(RowFault::Malformed);
};

CellRefParts parse_cell_ref(std::string_view text, RowNumberRules row_rules);

}  // namespace belvo::package
