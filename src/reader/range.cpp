// Sparse range storage and its builder. See range.hpp for the layout and why it is sparse.
#include "reader/range.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include "turbo/scan/shared_strings.hpp"
#include "util/internal_error.hpp"

namespace belvo::reader {

namespace {

// A dense row index costs 4 bytes per row of the range; it is built when that stays within a
// small multiple of the stored rows (plus a fixed allowance), so sparse ranges never pay for
// their height.
constexpr std::uint64_t kDenseRowsPerStoredRow = 4;
constexpr std::uint64_t kDenseRowsAllowance = 4096;
// Unused builder capacity up to this many cells (beyond double the used size) is kept.
constexpr std::size_t kSlackCells = 1 << 16;

}  // namespace

// --- Range -------------------------------------------------------------------------------

Cell Range::view(std::size_t k) const {
    const detail::StoredCell& s = cells_[k];
    switch (s.kind) {
        case CellKind::Empty:
            return Cell::empty();
        case CellKind::Int:
            return Cell::from_int(s.i);
        case CellKind::Float:
            return Cell::from_float(s.f);
        case CellKind::Bool:
            return Cell::from_bool(s.i != 0);
        case CellKind::DateTime:
            return Cell::from_datetime({s.f, s.dt_kind, s.is_1904});
        case CellKind::Error:
            return Cell::from_error(s.error);
        case CellKind::String:
            return Cell::from_string(std::string_view(text_).substr(s.text_offset, s.aux));
        case CellKind::IsoDateTime:
            return Cell::from_iso_datetime(std::string_view(text_).substr(s.text_offset, s.aux));
        case CellKind::IsoDuration:
            return Cell::from_iso_duration(std::string_view(text_).substr(s.text_offset, s.aux));
        case CellKind::SharedText:
            return Cell::from_shared_text(s.aux, shared_->get(s.aux).value_or(std::string_view{}));
    }
    return Cell::empty();
}

std::size_t Range::find_row(std::uint64_t row) const {
    if (!dense_rows_.empty()) {
        const std::uint32_t v = dense_rows_[row];
        return v == 0 ? std::string_view::npos : v - 1;
    }
    const std::uint64_t abs = first_row_ + row;
    auto it = std::lower_bound(row_ids_.begin(), row_ids_.end(), abs);
    if (it == row_ids_.end() || *it != abs) return std::string_view::npos;
    return static_cast<std::size_t>(it - row_ids_.begin());
}

Cell Range::lookup(std::size_t stored_row, std::uint32_t abs_col) const {
    const std::size_t b = row_starts_[stored_row];
    const std::size_t e = row_starts_[stored_row + 1];
    // Rows are usually gap-free from their first cell on: try the direct position first.
    if (cols_[b] <= abs_col) {
        const std::size_t k = b + (abs_col - cols_[b]);
        if (k < e && cols_[k] == abs_col) return view(k);
    }
    auto first = cols_.begin() + static_cast<std::ptrdiff_t>(b);
    auto last = cols_.begin() + static_cast<std::ptrdiff_t>(e);
    auto it = std::lower_bound(first, last, abs_col);
    if (it == last || *it != abs_col) return Cell::empty();
    return view(static_cast<std::size_t>(it - cols_.begin()));
}

Cell Range::get(std::uint64_t row, std::uint64_t col) const {
    if (!contains(row, col)) return Cell::empty();
    const std::size_t sr = find_row(row);
    if (sr == std::string_view::npos) return Cell::empty();
    return lookup(sr, static_cast<std::uint32_t>(first_col_ + col));
}

RowView Range::stored_row(std::size_t i) const {
    ensure(i < row_ids_.size(), "stored row index out of range");
    return RowView(this, i, row_starts_[i], row_starts_[i + 1]);
}

std::uint64_t RowView::row() const {
    return range_->row_ids_[stored_row_] - range_->first_row_;
}

std::uint64_t RowView::column(std::size_t k) const {
    return range_->cols_[begin_ + k] - range_->first_col_;
}

Cell RowView::cell(std::size_t k) const {
    return range_->view(begin_ + k);
}

Cell RowView::get(std::uint64_t col) const {
    if (col >= range_->width()) return Cell::empty();
    return range_->lookup(stored_row_, static_cast<std::uint32_t>(range_->first_col_ + col));
}

// --- RangeBuilder ------------------------------------------------------------------------

void RangeBuilder::add(std::uint32_t row, std::uint32_t col, const Cell& cell) {
    detail::StoredCell s;
    s.kind = cell.kind();
    switch (cell.kind()) {
        case CellKind::Empty:
            return;
        case CellKind::Int:
            s.i = cell.get_int();
            break;
        case CellKind::Bool:
            s.i = cell.get_bool() ? 1 : 0;
            break;
        case CellKind::Float:
            s.f = cell.get_float();
            break;
        case CellKind::DateTime: {
            const ExcelDateTime dt = cell.get_datetime();
            s.f = dt.serial;
            s.dt_kind = dt.kind;
            s.is_1904 = dt.is_1904;
            break;
        }
        case CellKind::Error:
            s.error = cell.get_error();
            break;
        case CellKind::String:
        case CellKind::IsoDateTime:
        case CellKind::IsoDuration: {
            const std::string_view t = cell.get_text();
            ensure(t.size() <= std::numeric_limits<std::uint32_t>::max(), "cell text too long");
            s.text_offset = text_.size();
            s.aux = static_cast<std::uint32_t>(t.size());
            text_.append(t);
            break;
        }
        case CellKind::SharedText:
            ensure(shared_ != nullptr, "shared-text cell added to a range without shared strings");
            ensure(cell.shared_index() < shared_->size(), "shared-string index out of range");
            s.aux = cell.shared_index();
            break;
    }
    if (!rows_.empty() && sorted_ &&
        (row < rows_.back() || (row == rows_.back() && col <= cols_.back()))) {
        sorted_ = false;
    }
    rows_.push_back(row);
    cols_.push_back(col);
    cells_.push_back(s);
}

void RangeBuilder::reserve(std::size_t cells) {
    rows_.reserve(rows_.size() + cells);
    cols_.reserve(cols_.size() + cells);
    cells_.reserve(cells_.size() + cells);
}

void RangeBuilder::sort_and_dedupe() {
    if (sorted_) return;
    std::vector<std::size_t> order(cells_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return rows_[a] != rows_[b] ? rows_[a] < rows_[b] : cols_[a] < cols_[b];
    });
    std::vector<std::uint32_t> rows, cols;
    std::vector<detail::StoredCell> cells;
    rows.reserve(order.size());
    cols.reserve(order.size());
    cells.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::size_t k = order[i];
        // Of equal coordinates the stable sort keeps arrival order: the last one wins.
        if (i + 1 < order.size() && rows_[order[i + 1]] == rows_[k] &&
            cols_[order[i + 1]] == cols_[k]) {
            continue;
        }
        rows.push_back(rows_[k]);
        cols.push_back(cols_[k]);
        cells.push_back(cells_[k]);
    }
    rows_ = std::move(rows);
    cols_ = std::move(cols);
    cells_ = std::move(cells);
    sorted_ = true;
}

Range RangeBuilder::finish(HeaderRowSetting setting) && {
    sort_and_dedupe();
    if (cells_.empty()) return build(true, 0, 0, 0, 0);
    const auto [min_col, max_col] = std::minmax_element(cols_.begin(), cols_.end());
    const std::uint32_t c0 = *min_col, c1 = *max_col;
    const std::uint32_t last = rows_.back();
    const std::uint32_t start =
        setting.mode == HeaderRowSetting::Mode::FirstFilledRow ? rows_.front() : setting.row;
    if (start > last) return build(true, 0, 0, 0, 0);
    if (rows_.front() < start) {
        const auto cut = static_cast<std::ptrdiff_t>(
            std::lower_bound(rows_.begin(), rows_.end(), start) - rows_.begin());
        rows_.erase(rows_.begin(), rows_.begin() + cut);
        cols_.erase(cols_.begin(), cols_.begin() + cut);
        cells_.erase(cells_.begin(), cells_.begin() + cut);
    }
    return build(false, start, c0, last, c1);
}

Range RangeBuilder::finish_area(std::uint32_t row_a, std::uint32_t col_a, std::uint32_t row_b,
                                std::uint32_t col_b) && {
    sort_and_dedupe();
    const std::uint32_t r0 = std::min(row_a, row_b), r1 = std::max(row_a, row_b);
    const std::uint32_t c0 = std::min(col_a, col_b), c1 = std::max(col_a, col_b);
    std::size_t out = 0;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (rows_[i] < r0 || rows_[i] > r1 || cols_[i] < c0 || cols_[i] > c1) continue;
        rows_[out] = rows_[i];
        cols_[out] = cols_[i];
        cells_[out] = cells_[i];
        ++out;
    }
    rows_.resize(out);
    cols_.resize(out);
    cells_.resize(out);
    return build(false, r0, c0, r1, c1);
}

Range RangeBuilder::build(bool empty, std::uint32_t r0, std::uint32_t c0, std::uint32_t r1,
                          std::uint32_t c1) {
    Range r;
    r.shared_ = std::move(shared_);
    if (empty) return r;
    r.empty_ = false;
    r.first_row_ = r0;
    r.first_col_ = c0;
    r.last_row_ = r1;
    r.last_col_ = c1;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (i == 0 || rows_[i] != rows_[i - 1]) {
            r.row_ids_.push_back(rows_[i]);
            r.row_starts_.push_back(i);
        }
    }
    r.row_starts_.push_back(rows_.size());
    const std::uint64_t height = r.height();
    if (height <= kDenseRowsPerStoredRow * r.row_ids_.size() + kDenseRowsAllowance) {
        r.dense_rows_.assign(height, 0);
        for (std::size_t i = 0; i < r.row_ids_.size(); ++i) {
            r.dense_rows_[r.row_ids_[i] - r0] = static_cast<std::uint32_t>(i + 1);
        }
    }
    std::vector<std::uint32_t>().swap(rows_);
    // Capacity reserved on an estimate must not outlive the build when it went unused.
    if (cells_.capacity() > 2 * cells_.size() + kSlackCells) {
        cols_.shrink_to_fit();
        cells_.shrink_to_fit();
    }
    r.cols_ = std::move(cols_);
    r.cells_ = std::move(cells_);
    r.text_ = std::move(text_);
    return r;
}

}  // namespace belvo::reader
