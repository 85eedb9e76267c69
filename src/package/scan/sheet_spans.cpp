// Row numbers and cell columns as the span walk reads them (see sheet_spans.hpp).
#include "package/scan/sheet_spans.hpp"

#include "base/grid.hpp"

namespace belvo::package {

namespace {
constexpr RowNumberRules kSpanRows{.trim_space = true, .plus_sign = true};
}  // namespace

std::optional<std::uint32_t> span_row_number(std::string_view r) {
    const auto row = parse_row_attribute(r, {});
    if (!row) return std::nullopt;
    return *row;
}

std::optional<std::uint32_t> span_cell_column(std::string_view r, std::uint32_t row) {
    // Nearly every cell is written the plain way ("B12"), read in one go: a walk meets it
    // millions of times. What it says is what the general reading below says of it.
    if (CellCoord cell; plain_reference(r, cell)) return plain_span_column(cell, row);
    while (!r.empty() && is_xml_space(r.front()))
        r.remove_prefix(1);
    const CellRefParts parts = parse_cell_ref(r, kSpanRows);
    if (!parts.column || *parts.column >= kMaxCols || !parts.row || *parts.row != row)
        return std::nullopt;
    return *parts.column + 1;
}

}  // namespace belvo::package
