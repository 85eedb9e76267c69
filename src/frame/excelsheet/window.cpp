// Window arithmetic over a loaded range. Everything here reads only the range's shape and,
// for the blank tail, its stored cells from the bottom up, so a sparse range of a million
// rows costs what its cells cost.
#include "frame/excelsheet/window.hpp"

#include <algorithm>

#include "base/strcat.hpp"
#include "base/text.hpp"

namespace belvo {

std::uint64_t HeaderSpec::header_rows() const {
    if (const auto* at = std::get_if<AtRow>(&value)) return saturating_add(at->row, 1);
    return 0;
}

HeaderSpec sheet_header_spec(const LoadOptions& options) {
    if (options.column_names) return {HeaderSpec::Names{*options.column_names}};
    if (options.header_row) return {HeaderSpec::AtRow{0}};
    return {HeaderSpec::Absent{}};
}

HeaderSpec table_header_spec(const LoadOptions& options,
                             const std::vector<std::string>& table_columns) {
    if (options.column_names) return {HeaderSpec::Names{*options.column_names}};
    if (options.header_row) return {HeaderSpec::AtRow{*options.header_row}};
    return {HeaderSpec::Names{table_columns}};
}

ModuleResult<void> check_skip_count(const reader::Range& range, const RowSkipSpec& skip_rows) {
    const auto* count = std::get_if<RowSkipSpec::Count>(&skip_rows.value);
    if (count && count->n > range.height())
        return std::unexpected(ModuleError::invalid_parameters(
            cat("Too many rows skipped. Max height is ", range.height())));
    return {};
}

std::uint64_t window_offset(const HeaderSpec& header, const RowSkipSpec& skip_rows) {
    return saturating_add(header.header_rows(), skip_rows.skip_count());
}

Window compute_window(const reader::Range& range, const HeaderSpec& header,
                      const LoadOptions& options) {
    Window w;
    w.offset = window_offset(header, options.skip_rows);
    std::uint64_t usable = range.height();
    if (options.skip_whitespace_tail_rows) {
        if (auto trimmed = height_without_blank_tail(range)) usable = *trimmed;
    }
    w.limit = options.n_rows ? std::min(saturating_add(w.offset, *options.n_rows), usable) : usable;
    w.sample_end = options.schema_sample_rows
                       ? std::min(w.limit, saturating_add(w.offset, *options.schema_sample_rows))
                       : w.limit;
    return w;
}

std::optional<std::uint64_t> height_without_blank_tail(const reader::Range& range) {
    if (range.width() == 0) return std::nullopt;
    const std::uint64_t height = range.height();
    if (height <= 1) return height;
    // The tallest column extent is one past the lowest row (below row 0) holding a cell
    // that is not blank; missing cells are blank, so only stored rows can end the walk.
    for (std::size_t i = range.stored_row_count(); i-- > 0;) {
        const reader::RowView row = range.stored_row(i);
        if (row.row() == 0) break;
        for (std::size_t k = 0; k < row.size(); ++k) {
            const reader::Cell cell = row.cell(k);
            const bool blank =
                cell.is_empty() || (cell.is_text() && is_whitespace_only(cell.get_text()));
            if (!blank) return row.row() + 1;
        }
    }
    return 1;
}

std::uint64_t RowSelection::size() const {
    if (const auto* span = std::get_if<Span>(&value))
        return span->limit > span->offset ? span->limit - span->offset : 0;
    return std::get<Rows>(value).rows.size();
}

std::optional<std::uint64_t> RowSelection::position_of(std::uint64_t row) const {
    if (const auto* span = std::get_if<Span>(&value)) {
        if (row < span->offset || row >= span->limit) return std::nullopt;
        return row - span->offset;
    }
    const auto& rows = std::get<Rows>(value).rows;
    auto it = std::lower_bound(rows.begin(), rows.end(), row);
    if (it == rows.end() || *it != row) return std::nullopt;
    return static_cast<std::uint64_t>(it - rows.begin());
}

std::uint64_t RowSelection::row_at(std::uint64_t position) const {
    if (const auto* span = std::get_if<Span>(&value)) return span->offset + position;
    return std::get<Rows>(value).rows.at(position);
}

std::uint64_t RowSelection::first_row() const {
    if (const auto* span = std::get_if<Span>(&value)) return span->offset;
    const auto& rows = std::get<Rows>(value).rows;
    return rows.empty() ? 0 : rows.front();
}

std::uint64_t RowSelection::end_row() const {
    if (const auto* span = std::get_if<Span>(&value)) return std::max(span->offset, span->limit);
    const auto& rows = std::get<Rows>(value).rows;
    return rows.empty() ? 0 : rows.back() + 1;
}

ModuleResult<RowSelection> select_rows(const RowSkipSpec& skip_rows, std::uint64_t offset,
                                       std::uint64_t limit) {
    const bool by_row = std::holds_alternative<RowSkipSpec::Indices>(skip_rows.value) ||
                        std::holds_alternative<RowSkipSpec::RowCallable>(skip_rows.value);
    if (!by_row) return RowSelection{RowSelection::Span{offset, limit}};
    RowSelection::Rows kept;
    for (std::uint64_t r = offset; r < limit; ++r) {
        auto skipped = BELVO_TRY(row_is_skipped(skip_rows, r - offset));
        if (!skipped) kept.rows.push_back(r);
    }
    return RowSelection{std::move(kept)};
}

std::uint64_t total_height(const reader::Range& range, const HeaderSpec& header) {
    const std::uint64_t h = range.height(), header_rows = header.header_rows();
    return header_rows > h ? 0 : h - header_rows;
}

ModuleResult<std::uint64_t> window_height(const RowSkipSpec& skip_rows, std::uint64_t offset,
                                          std::uint64_t limit) {
    auto selection = BELVO_TRY(select_rows(skip_rows, offset, limit));
    return selection.size();
}

}  // namespace belvo
