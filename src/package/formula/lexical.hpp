// The lowest pieces of formula text, below the token stream: one side of an A1 area read as
// its letters and digits, the ends of a quoted run and of a bracketed run, a byte searched
// outside them, and what a sheet qualifier names. They know no tokens, so the token stream,
// the operand reader and the reference walk all stand on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace belvo::package {

// One side of an A1 area as formula text writes it: `[$]letters[$]digits` (a cell),
// `[$]digits` (a whole row) or `[$]letters` (a whole column), nothing around it.
enum class A1Shape : std::uint8_t { Invalid, Cell, Row, Column };

struct A1Side {
    A1Shape shape = A1Shape::Invalid;
    // False when the shape holds but the row lies past 1,048,576 or the column past XFD
    // (the formula lexer reads such text as #REF!, the translation as a name).
    bool in_grid = false;
    bool col_absolute = false;  // a '$' before the letters
    bool row_absolute = false;  // a '$' before the digits
    std::uint32_t col = 0;      // 1-based; 0 for a whole row or outside the grid
    std::uint32_t row = 0;      // 1-based; 0 for a whole column or outside the grid
    // Byte offsets into the text read: the letters and the digits (empty when absent).
    std::size_t letters_at = 0, letters_end = 0;
    std::size_t digits_at = 0, digits_end = 0;
};

// Letters are 1 to 3 ASCII letters of either case, digits a decimal without a leading zero;
// a whole row may carry a '$' before its digits, a whole column before its letters, never
// after them. More letters, a leading zero or digits past 64 bits give `Invalid`.
A1Side read_a1_side(std::string_view text);

// End (exclusive) of the literal or quoted name opening with the quote at `open`, a doubled
// quote staying inside; npos when it is never closed.
std::size_t formula_quoted_end(std::string_view text, std::size_t open);

// End (exclusive) of the bracketed run opening at `open`, nested brackets counted; npos when
// it is never closed.
std::size_t formula_bracket_end(std::string_view text, std::size_t open);

// The first (or, with `last`, the last) `wanted` byte of `text` outside quoted names and
// brackets, or npos.
std::size_t find_outside_quotes(std::string_view text, char wanted, bool last = false);

// What the qualifier before '!' names.
enum class SheetKind : std::uint8_t {
    None,       // unqualified: the formula's own sheet
    Sheet,      // one sheet of this workbook
    SheetSpan,  // a 3-D span of sheets (Jan:Dec!, 'Jan:Dec'!)
    External,   // a sheet or name of another workbook ([1]Sheet1!)
};

struct RefQualifier {
    SheetKind kind = SheetKind::None;
    std::string_view written;  // as written, quotes kept, without the '!'
};

// The text between a pair of quotes, each doubled `quote` made one.
std::string undouble_quotes(std::string_view inner, char quote);

// The sheet name a qualifier writes: quotes removed, a doubled quote made one.
std::string unquote_sheet_name(std::string_view written);

// One side of an area and where its text starts in the formula.
struct RefSide {
    A1Side side;
    std::size_t at = 0;
};

}  // namespace belvo::package
