// The sheet grid: its size, the text one cell holds, and its column letters. Every reader,
// writer and parser checks rows and columns against these limits and reads column letters
// through these functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace belvo {

// Rows 1..kMaxRows, columns 1..kMaxCols (A..XFD).
inline constexpr std::uint32_t kMaxRows = 1048576;
inline constexpr std::uint32_t kMaxCols = 16384;

// The most characters one cell's text holds, counted in UTF-16 units as LEN counts them: the
// writer cuts a longer text there, and a formula's longer text is refused.
inline constexpr std::size_t kMaxCellChars = 32767;

// One cell of the grid, 0-based: A1 is row 0, column 0. 1-based numbers and A1 text exist
// only where text is read or written.
struct CellCoord {
    std::uint32_t row = 0;
    std::uint32_t col = 0;

    friend bool operator==(const CellCoord&, const CellCoord&) = default;
};

// A rectangle of cells, 0-based. Text read from a file keeps its corners as written, so
// first may exceed last; what a parser that orders its result gives never does.
struct CellRange {
    std::uint32_t first_row = 0;
    std::uint32_t first_col = 0;
    std::uint32_t last_row = 0;
    std::uint32_t last_col = 0;

    friend bool operator==(const CellRange&, const CellRange&) = default;
};

// Whether two ordered rectangles share a cell.
constexpr bool ranges_overlap(const CellRange& a, const CellRange& b) {
    return a.first_row <= b.last_row && b.first_row <= a.last_row && a.first_col <= b.last_col &&
           b.first_col <= a.last_col;
}

// Whether the ordered rectangle holds the 0-based cell (row, col); any 64-bit position reads.
constexpr bool range_holds(const CellRange& r, std::int64_t row, std::int64_t col) {
    return row >= r.first_row && row <= r.last_row && col >= r.first_col && col <= r.last_col;
}

// Whether the ordered rectangle `inner` lies wholly inside the ordered `outer`.
constexpr bool range_within(const CellRange& inner, const CellRange& outer) {
    return inner.first_row >= outer.first_row && inner.last_row <= outer.last_row &&
           inner.first_col >= outer.first_col && inner.last_col <= outer.last_col;
}

// Bijective base-26 letters of a 1-based column ("A" for 1, "XFD" for 16384); "" for 0.
std::string column_letters(std::uint32_t column);

// The 1-based column of letters in either case ("A" is 1, "xfd" 16384), without the grid's
// bound, for references that may lie past XFD: none for an empty text, a character that is
// not an ASCII letter, or a value past 64 bits.
std::optional<std::uint64_t> column_number_unbounded(std::string_view letters);

// Which letters a reading accepts.
enum class LetterCase : std::uint8_t { UpperOnly, Either };

// The 0-based column of letters ("A" is 0) with no grid bound, read from the right end so
// that a text stops at its last bad character: the error is the index of the first
// character, counting from the right, that is not a letter of the accepted case or whose
// place value carries the column past 64 bits. Work is bounded however long the text is:
// a 15th letter always carries past 64 bits. Precondition: `letters` is not empty.
Expected<std::uint64_t, std::size_t> column_index_from_right(std::string_view letters,
                                                             LetterCase accepted);
Expected<std::uint64_t, std::size_t> column_index_from_right(std::u32string_view letters,
                                                             LetterCase accepted);

}  // namespace belvo
