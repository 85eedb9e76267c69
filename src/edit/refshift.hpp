// The editor's reference shifts over the formula walk of package/formula: where a row or
// column insert or delete moves the references of a formula (any sheet's cells, validations,
// conditional formats, defined names, chart series, hyperlink locations), and where a range
// move carries the range texts that lie wholly inside its source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/grid.hpp"
#include "package/error.hpp"

namespace belvo::edit {

// A row or column insert or delete: `first` is the first row or column (0-based) that the
// insert goes before or the delete removes; `delta` +n inserts n, −n deletes the band
// first .. first + n − 1.
struct AxisEdit {
    bool is_column = false;
    std::uint32_t first = 0;
    std::int64_t delta = 0;
};

// Where a span [first, last] (0-based, first <= last) of the edit's axis lands. An insert
// moves every value at or after the edit's first; a delete moves values past the band back
// and, as one range, sends a first value inside the band to the band's first and a last one
// to the row or column before it. A span wholly inside the band is `Deleted`; one whose first
// value an insert pushes past the last row or column is `PastGrid`, and one whose last value
// alone it pushes past keeps that end on the grid's edge.
struct SpanShift {
    enum class Fate : std::uint8_t { Unchanged, Moved, Deleted, PastGrid };
    Fate fate = Fate::Unchanged;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};
SpanShift shift_span(std::uint32_t first, std::uint32_t last, const AxisEdit& edit);

// Whether the span [first, last] runs over every row (or column) of the edit's axis: a range
// written `A1:A1048576` is a whole column to a row edit, which leaves it as it leaves `A:A`.
bool spans_axis(std::uint32_t first, std::uint32_t last, const AxisEdit& edit);

// The formula with every reference to the edited sheet's moved rows (or columns) moved:
// references qualified with the edited sheet's name (compared without regard to case), and
// unqualified ones when the formula lives on that sheet (`formula_sheet`; none for text of
// no sheet, such as a workbook-wide defined name). A '$' does not stop a move. A range over
// the axis's whole length stays; one an insert pushes past the grid's edge keeps its end
// there. A cell wholly deleted or pushed past the grid, and a range wholly deleted or whose
// start an insert pushes past it, become #REF!. String literals, structured,
// 3-D and external references stay. `formula` is the text itself (XML entities decoded).
// None when nothing changed; a format error, naming what the formula lexer refuses and
// where, for text it cannot read (the caller refuses the edit, naming sheet and cell).
[[nodiscard]] package::PackageResult<std::optional<std::string>> shift_formula_refs(
    std::string_view formula, std::optional<std::string_view> formula_sheet,
    std::string_view edited_sheet, const AxisEdit& edit);

// As `shift_formula_refs`, for the text as a part stores it (XML-escaped, element content or
// an attribute value): the moved numbers are spliced into the stored bytes and every other
// byte stays as stored, so the result goes back in place unescaped.
[[nodiscard]] package::PackageResult<std::optional<std::string>> shift_stored_formula_refs(
    std::string_view stored, std::optional<std::string_view> formula_sheet,
    std::string_view edited_sheet, const AxisEdit& edit);

// A range move's source rectangle (0-based) and its distances.
struct RangeMove {
    CellRange source;
    std::int64_t rows = 0;
    std::int64_t cols = 0;
};

// A reference (one cell or two corners, '$' allowed) lying wholly inside the move's source,
// written moved and without '$'; none when the text is no such reference or comes out as it
// was written. The move's destination must lie inside the grid.
std::optional<std::string> translate_ref_if_inside(std::string_view ref, const RangeMove& move);

// A space-separated list of references (an `sqref`), each through translate_ref_if_inside;
// when one moved, the list joined by single spaces, else none.
std::optional<std::string> translate_sqref_if_inside(std::string_view list, const RangeMove& move);

}  // namespace belvo::edit
