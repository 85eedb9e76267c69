// Formula text translation: the reference walk, reading every text, with a mapping that adds
// the two distances to every part not anchored by '$'.
#include "package/formula/translate.hpp"

#include <algorithm>
#include <cstdint>

#include "base/grid.hpp"
#include "base/utf8.hpp"
#include "package/formula/ref_walk.hpp"

namespace belvo::package {

namespace {

struct Distances {
    std::int64_t rows;
    std::int64_t cols;
};

// A distance beyond the grid's size moves every relative part off it; clamping keeps the
// sums inside 64 bits.
std::int64_t clamp_distance(std::int64_t d) {
    constexpr std::int64_t kFar = std::int64_t{1} << 32;
    return std::clamp(d, -kFar, kFar);
}

// A relative part is written anew even where it lands where it was: letters in upper case.
bool move_side(const A1Side& s, const Distances& d, SideEdit& edit) {
    if (s.shape != A1Shape::Row && !s.col_absolute) {
        const std::int64_t n = std::int64_t{s.col} + d.cols;
        if (n < 1 || n > kMaxCols) return false;
        edit.col = static_cast<std::uint32_t>(n);
    }
    if (s.shape != A1Shape::Column && !s.row_absolute) {
        const std::int64_t n = std::int64_t{s.row} + d.rows;
        if (n < 1 || n > kMaxRows) return false;
        edit.row = static_cast<std::uint32_t>(n);
    }
    return true;
}

AreaEdit translate_area(const RefArea& area, const Distances& d) {
    AreaEdit edit;
    edit.action = AreaEdit::Action::Write;
    if (!move_side(area.first.side, d, edit.first) ||
        (area.is_range() && !move_side(area.last.side, d, edit.last))) {
        edit.action = AreaEdit::Action::RefError;
    }
    return edit;
}

}  // namespace

void translate_formula_into(std::string& out, std::string_view formula, std::int64_t row_delta,
                            std::int64_t col_delta) {
    const Distances d{clamp_distance(row_delta), clamp_distance(col_delta)};
    const auto map = [&](const RefArea& area) { return translate_area(area, d); };
    if (!rewrite_any_formula_refs(formula, map, out)) out.append(formula);
}

std::string translate_formula(std::string_view formula, std::int64_t row_delta,
                              std::int64_t col_delta) {
    std::string out;
    out.reserve(formula.size() + 8);
    translate_formula_into(out, formula, row_delta, col_delta);
    make_utf8(out);
    return out;
}

std::string translate_stored_formula(std::string_view stored, std::int64_t row_delta,
                                     std::int64_t col_delta) {
    const Distances d{clamp_distance(row_delta), clamp_distance(col_delta)};
    std::string out;
    const auto map = [&](const RefArea& area) { return translate_area(area, d); };
    if (!rewrite_any_stored_formula_refs(stored, map, out)) out.assign(stored);
    make_utf8(out);
    return out;
}

}  // namespace belvo::package
