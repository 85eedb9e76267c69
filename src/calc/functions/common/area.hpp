// Where a reference argument lies, without reading its cells: the area of an argument written
// as a local or sheet-qualified reference (its place and size through `area_box` of refs.hpp).
// OFFSET, ROW, COLUMN, ROWS, COLUMNS, CELL and the like look at the reference itself, not at
// its values; INDEX and OFFSET give references on the same sheet as one they were given.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "calc/eval.hpp"

namespace belvo::calc {

// The area of an argument written as A1:B2 or Sheet!A1:B2 (with its sheet name, empty for a
// local area); none for a value or any other kind of reference.
struct ArgArea {
    const A1Area* area = nullptr;
    std::string_view sheet;  // empty: the formula's own sheet
    bool qualified = false;
};
std::optional<ArgArea> argument_area(const Arg& arg);

// A place for `area` on the sheet of `like`.
Place place_beside(const ArgArea& like, const A1Area& area);

}  // namespace belvo::calc
