// Row numbers and cell columns as the span walk reads them (see sheet_spans.hpp).
#include "package/scan/sheet_spans.hpp"

#include "base/grid.hpp"
#include "base/text.hpp"

namespace belvo::package {

namespace {
constexpr RowNumberRules kSpanRows{.trim_space = true, .plus_sign = true};
}  // namespace

std::optional<std::uint32_t> span_row_number(std::string_view r) {
    const auto row = parse_row_number(r, kSpanRows);
    if (!row) return std::nullopt;
    return *row;
}

std::optional<std::uint32_t> span_cell_column(std::string_view r, std::uint32_t row) {
    // The shape nearly every cell is written in, one to three letters and up to seven digits
    // alone ("B12"), is read in one go: a walk meets it millions of times. What it says is what
    // the general reading below says of it.
    const std::size_t letters = ref_letters(r);
    if (letters >= 1 && letters <= 3 && r.size() > letters && r.size() - letters <= 7) {
        std::uint32_t number = 0;
        std::size_t i = letters;
        for (; i < r.size() && is_ascii_digit(r[i]); ++i)
            number = number * 10 + static_cast<std::uint32_t>(r[i] - '0');
        if (i == r.size()) {
            const std::uint32_t col = *ref_column(r);
            if (number == 0 || number > kMaxRows || col >= kMaxCols || number != row)
                return std::nullopt;
            return col + 1;
        }
    }
    while (!r.empty() && is_xml_space(r.front()))
        r.remove_prefix(1);
    const CellRefParts parts = parse_cell_ref(r, kSpanRows);
    if (!parts.column || *parts.column >= kMaxCols || !parts.row || *parts.row != row)
        return std::nullopt;
    return *parts.column + 1;
}

}  // namespace belvo::package
