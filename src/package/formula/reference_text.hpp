// What the text of one operand of a formula reads as: an A1 area (with its sheet qualifier),
// an area beyond the grid, a table (structured) reference, a reference into another
// workbook, or a name. The formula parser reads each Name token (and each "X : Y" it may
// join) through it, and the reference walk reads the same operands through it, so the two
// agree on which text is a reference and where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package/error.hpp"
#include "package/formula/lexical.hpp"
#include "package/formula/tokens.hpp"

namespace belvo::package {

// An A1 area: one cell, or two sides of one shape (cells, whole rows, whole columns) around
// the first ':'. White space around the text and around each side is allowed.
struct A1AreaText {
    enum class Reading : std::uint8_t {
        Area,
        OutOfGrid,  // A1-shaped, but a side lies beyond the grid
        NotA1,
    };
    Reading reading = Reading::NotA1;
    RefSide first;  // offsets into the text read
    RefSide last;   // shape Invalid for one cell
    bool is_range() const { return last.side.shape != A1Shape::Invalid; }
};
A1AreaText read_a1_area(std::string_view text);

enum class StructuredItem : std::uint8_t { All, Data, Headers, Totals, ThisRow };

struct ColumnSpec {
    std::string first;
    std::optional<std::string> last;  // a column range [A]:[B]
    bool operator==(const ColumnSpec&) const = default;
};

struct StructuredText {
    std::string table;
    std::vector<StructuredItem> items;
    std::vector<ColumnSpec> columns;
};

// Table[...] text: the table, its special items and its columns; none when malformed.
std::optional<StructuredText> read_structured_reference(std::string_view text);

struct ReferenceText {
    enum class Kind : std::uint8_t {
        Area,        // `qualifier` (None, Sheet or SheetSpan) and `area`
        OutOfGrid,   // an area beyond the grid: the #REF! error
        Structured,  // `structured`, qualified or not
        External,    // `sheet` (the qualifier unquoted: "[1]Sheet1"), `rest`, and `area`
                     // when the rest reads as one
        Name,        // `rest`, qualified by `sheet` when `qualifier` is a Sheet: a defined
                     // name if it is a valid one
        None,
    };
    Kind kind = Kind::None;
    RefQualifier qualifier;  // as written, trimmed
    std::string sheet;       // the qualifier unquoted and trimmed
    std::string_view rest;   // the text after the qualifier, trimmed
    A1AreaText area;         // offsets into the text read
    std::optional<StructuredText> structured;

    // Whether the parser takes "X : Y" whose text this is as one operand.
    bool joins() const { return kind != Kind::Name && kind != Kind::None; }
    // The two ends of a SheetSpan qualifier ("Jan", "Dec"), trimmed.
    std::pair<std::string_view, std::string_view> sheet_span() const;
};

ReferenceText read_reference_text(std::string_view text);

// One operand of a formula as the formula parser takes it, left to right: "X : Y" whose
// whole text `joins` (white space around the ':' inside it), else a name alone; or the name
// before a call's '('. Numbers alone are literals and no operand here.
struct FormulaOperand {
    std::size_t begin = 0;  // its bytes in the text, without white space around
    std::size_t end = 0;
    bool call = false;  // a called name; `reading` is then empty
    // Written against the token before it, a number or the name #N and '/': rewritten, it
    // could read as one token with them (1D1 as 1E1, #N/b4 as #N/A4). Such text is no
    // formula the parser reads.
    bool glued = false;
    ReferenceText reading;
};

// Calls `visit` on each operand of `text` (leading white space and one '=' after it are no
// part of it). Fails with a format error naming what the token stream refuses and where;
// under the lenient policy it never fails.
[[nodiscard]] PackageResult<void> for_each_operand(
    std::string_view text, const std::function<void(const FormulaOperand&)>& visit,
    FormulaTokenPolicy policy = FormulaTokenPolicy::Strict);

}  // namespace belvo::package
