// Table references resolved against a table's range: the rows of the parts asked for, then
// the columns by name.
#include "calc/tables.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/text.hpp"

namespace belvo::calc {

namespace {

// A column name as a reference writes it, with each `'` escape taken off.
std::string unescaped(std::string_view written) {
    std::string out;
    out.reserve(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\'' && i + 1 < written.size()) ++i;
        out += written[i];
    }
    return out;
}

std::optional<std::uint32_t> column_at(const package::TableDef& table, std::string_view written) {
    const std::string name = unescaped(trim_white_space(written));
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        if (equals_ignoring_case(table.columns[i].name, name)) return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

struct Rows {
    std::uint32_t first;
    std::uint32_t last;
};

// The rows of the parts asked for: the data rows when none is named.
Expected<Rows, ErrorKind> part_rows(const CellRange& range, std::uint32_t headers,
                                    std::uint32_t totals, const StructuredRef& ref,
                                    std::optional<std::uint32_t> row) {
    const auto has = [&](StructuredItem item) {
        return std::ranges::find(ref.items, item) != ref.items.end();
    };
    const std::uint64_t height = std::uint64_t{range.last_row} - range.first_row + 1;
    if (std::uint64_t{headers} + totals >= height) return std::unexpected(ErrorKind::Ref);
    const Rows data{range.first_row + headers, range.last_row - totals};
    if (has(StructuredItem::ThisRow)) {
        if (ref.items.size() != 1) return std::unexpected(ErrorKind::Ref);
        if (!row) return data;
        if (*row < data.first || *row > data.last) return std::unexpected(ErrorKind::Value);
        return Rows{*row, *row};
    }
    if (has(StructuredItem::All)) return Rows{range.first_row, range.last_row};
    const bool head = has(StructuredItem::Headers);
    const bool foot = has(StructuredItem::Totals);
    const bool body = has(StructuredItem::Data) || (!head && !foot);
    if (head && foot) return std::unexpected(ErrorKind::Ref);
    if ((head && headers == 0) || (foot && totals == 0)) return std::unexpected(ErrorKind::Ref);
    Rows out = body ? data : Rows{range.first_row, range.first_row + headers - 1};
    if (head) out.first = range.first_row;
    if (foot) {
        if (!body) out.first = data.last + 1;
        out.last = range.last_row;
    }
    return out;
}

}  // namespace

Expected<CellRange, ErrorKind> structured_cells(const package::TableDef& table,
                                                const StructuredRef& ref,
                                                std::optional<std::uint32_t> row) {
    const CellRange range{std::min(table.ref.first_row, table.ref.last_row),
                          std::min(table.ref.first_col, table.ref.last_col),
                          std::max(table.ref.first_row, table.ref.last_row),
                          std::max(table.ref.first_col, table.ref.last_col)};
    const Rows rows = BELVO_TRY(
        part_rows(range, table.header_row_count, table.totals_row_count, ref, row));
    std::uint32_t first_col = range.first_col;
    std::uint32_t last_col = range.last_col;
    if (ref.columns.size() > 1) return std::unexpected(ErrorKind::Ref);
    if (ref.columns.size() == 1) {
        const ColumnSpec& spec = ref.columns.front();
        const auto a = column_at(table, spec.first);
        const auto b = spec.last ? column_at(table, *spec.last) : a;
        if (!a || !b) return std::unexpected(ErrorKind::Ref);
        first_col = range.first_col + std::min(*a, *b);
        last_col = range.first_col + std::max(*a, *b);
        if (last_col > range.last_col) return std::unexpected(ErrorKind::Ref);
    }
    return CellRange{rows.first, first_col, rows.last, last_col};
}

}  // namespace belvo::calc
