// Whether a formula's text is a shape's text filled to another cell: the cells named in the
// moving references of the shape's text, read once at the spans the parser gives, and the
// check that a text is the shape's with those cells moved. A formula found this way shares
// its shape without being parsed.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "calc/expr.hpp"

namespace belvo::calc {

// A cell named in a moving reference of a shape's text: its bytes there and what they say.
struct CellPart {
    std::uint32_t begin = 0;
    std::uint32_t digits = 0;  // where the row's digits begin
    std::uint32_t end = 0;
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    bool row_absolute = false;
    bool col_absolute = false;
    bool lower = false;       // the letters are lower case
    std::int32_t other = -1;  // on a range's first corner in the text: the second's index
};

// How the text of a shape's formula reads once filled elsewhere: its bytes with the cells of
// its moving references rewritten. A formula whose text is exactly that is the shape's formula
// moved, so it shares the shape without being parsed. The parts are checked against the tree
// when the shape is made; a shape whose text reads any other way is never matched like this.
struct MovingText {
    bool usable = false;
    std::vector<CellPart> parts;  // ascending
};

// The parts of the moving references of `tree`, parsed from `text` at the node spans.
MovingText moving_text_of(const Expr& tree, std::string_view text);

// Whether `text` is the shape's text (`anchor`) with its moving cells moved by (dr, dc); a
// range must keep the order of its corners, which the parser would otherwise swap.
bool is_moved_text(std::string_view text, std::string_view anchor, const MovingText& moving,
                   std::int64_t dr, std::int64_t dc);

}  // namespace belvo::calc
