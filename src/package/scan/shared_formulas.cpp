// Shared-formula texts kept once per group (see shared_formulas.hpp).
#include "package/scan/shared_formulas.hpp"

#include <algorithm>

#include "package/formula/ref_walk.hpp"
#include "package/formula/tokens.hpp"
#include "package/formula/translate.hpp"

namespace belvo::package {

namespace {

using Master = SharedFormulaTexts::Master;

void count_moving_parts(const RefArea& area, Master& m) {
    bool moving = false;
    const auto count = [&](const A1Side& s) {
        if (s.shape != A1Shape::Column && !s.row_absolute) {
            ++m.moving_rows;
            moving = true;
        }
        if (s.shape != A1Shape::Row && !s.col_absolute) {
            ++m.moving_cols;
            moving = true;
        }
    };
    count(area.first.side);
    if (area.is_range()) count(area.last.side);
    if (moving) ++m.moving_areas;
}

// How many more characters a row (base 10) or column (base 26) may take once `distance` is
// added to it: no more than the distance itself takes in that base (a sum has at most one
// place more than the larger of its terms), nor than `most`.
std::uint64_t growth(std::uint64_t distance, std::uint64_t base, std::uint64_t most) {
    std::uint64_t places = 0;
    for (std::uint64_t power = 1; distance >= power && places < most; power *= base)
        ++places;
    return places;
}

}  // namespace

std::uint64_t Master::member_size_bound(std::uint32_t r, std::uint32_t c) const {
    const std::int64_t dr = std::int64_t{r} - row;
    const std::int64_t dc = std::int64_t{c} - col;
    std::uint64_t size = text.size();
    // A row of 1 to 7 digits, a column of 1 to 3 letters; moved back they only shorten.
    if (dr > 0) size += moving_rows * growth(static_cast<std::uint64_t>(dr), 10, 6);
    if (dc > 0) size += moving_cols * growth(static_cast<std::uint64_t>(dc), 26, 2);
    // "#REF!" in place of the shortest area, "A1".
    if (dr != 0 || dc != 0) size += moving_areas * 3;
    return size;
}

void SharedFormulaTexts::measure() {
    for (Master& m : masters_) {
        m.moving_rows = m.moving_cols = m.moving_areas = 0;
        std::string_view text = m.text;
        if (text.starts_with('=')) text.remove_prefix(1);
        (void)for_each_area(
            text, [&](const RefArea& area) { count_moving_parts(area, m); },
            FormulaTokenPolicy::Lenient);
    }
}

bool SharedFormulaTexts::offer_master(std::uint32_t group, std::string text, std::uint32_t row,
                                      std::uint32_t col) {
    if (!groups_.offer_master(group, static_cast<std::uint32_t>(masters_.size()))) return false;
    masters_.push_back(Master{std::move(text), row, col});
    return true;
}

const SharedFormulaTexts::Master* SharedFormulaTexts::master(std::uint32_t group) const {
    const auto m = groups_.master(group);
    return m ? &masters_[*m] : nullptr;
}

bool SharedFormulaTexts::append_member_text(std::string& out, std::uint32_t group,
                                            std::uint32_t row, std::uint32_t col) const {
    const Master* m = master(group);
    if (m == nullptr) return false;
    std::string_view text = m->text;
    if (text.starts_with('=')) {
        out.push_back('=');
        text.remove_prefix(1);
    }
    // Rows and columns are within the grid, so the distances fit in 32 bits.
    translate_formula_into(out, text, std::int64_t{row} - m->row, std::int64_t{col} - m->col);
    return true;
}

std::optional<std::string> SharedFormulaTexts::member_text(std::uint32_t group, std::uint32_t row,
                                                           std::uint32_t col) const {
    std::string out;
    if (!append_member_text(out, group, row, col)) return std::nullopt;
    return out;
}

}  // namespace belvo::package
