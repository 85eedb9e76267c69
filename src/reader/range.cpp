// Sparse range storage and its builder. See range.hpp for the layout and why it is sparse.
#include "reader/range.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include "base/internal_error.hpp"
#include "base/pool.hpp"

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

Cell Range::lookup_slow(const detail::CellBlock& block, std::size_t b, std::size_t e,
                        std::uint32_t abs_col) const {
    auto first = block.cols.begin() + static_cast<std::ptrdiff_t>(b);
    auto last = block.cols.begin() + static_cast<std::ptrdiff_t>(e);
    auto it = std::lower_bound(first, last, abs_col);
    if (it == last || *it != abs_col) return Cell::empty();
    return view(block, static_cast<std::size_t>(it - block.cols.begin()));
}

void Range::bad_stored_row() {
    internal_failure("stored row index out of range");
}

Cell Range::get(std::uint64_t row, std::uint64_t col) const {
    if (!contains(row, col)) return Cell::empty();
    const std::size_t sr = find_row(row);
    if (sr == std::string_view::npos) return Cell::empty();
    const RowPlace& place = rows_[sr];
    return lookup(blocks_[place.block], place.begin, place.begin + place.size,
                  static_cast<std::uint32_t>(first_col_ + col));
}

// --- RangeBuilder ------------------------------------------------------------------------

std::size_t RangeBuilder::size() const {
    std::size_t n = cells_.size();
    for (const RangeBuilder& part : held_)
        n += part.cells_.size();
    return n;
}

void RangeBuilder::add(std::uint32_t row, std::uint32_t col, const Cell& cell) {
    join_held();
    detail::StoredCell s{};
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
    if (runs_.empty() || row != runs_.back().row) {
        if (!runs_.empty() && row < runs_.back().row) sorted_ = false;
        runs_.push_back({row, cells_.size()});
    } else if (col <= cols_.back()) {
        sorted_ = false;
    }
    min_col_ = std::min(min_col_, col);
    max_col_ = std::max(max_col_, col);
    cols_.push_back(col);
    cells_.push_back(s);
}

void RangeBuilder::reserve(std::size_t cells) {
    join_held();
    cols_.reserve(cols_.size() + cells);
    cells_.reserve(cells_.size() + cells);
}

void RangeBuilder::append(std::vector<RangeBuilder> parts) {
    for (RangeBuilder& part : parts) {
        ensure(part.shared_ == shared_, "range part made for another shared-string table");
        part.join_held();
    }
    if (parts.size() == 1 && cells_.empty() && text_.empty() && held_.empty()) {
        // Nothing to join: the part's storage becomes this builder's.
        *this = std::move(parts[0]);
        return;
    }
    // Into an empty builder, sorted parts whose rows follow on from one part to the next
    // are kept as they are: each becomes a block of the range, and nothing is copied.
    bool whole = cells_.empty() && text_.empty() && held_.empty();
    std::uint32_t min_col = min_col_, max_col = max_col_;
    bool any = false;
    std::uint32_t last_row = 0;
    for (const RangeBuilder& part : parts) {
        if (!whole) break;
        if (part.cells_.empty()) continue;
        if (!part.sorted_ || (any && part.runs_.front().row <= last_row)) whole = false;
        any = true;
        last_row = part.runs_.back().row;
        min_col = std::min(min_col, part.min_col_);
        max_col = std::max(max_col, part.max_col_);
    }
    if (whole) {
        min_col_ = min_col;
        max_col_ = max_col;
        for (RangeBuilder& part : parts)
            if (!part.cells_.empty()) held_.push_back(std::move(part));
        return;
    }
    join_held();
    copy_in(std::move(parts));
}

void RangeBuilder::join_held() {
    if (held_.empty()) return;
    std::vector<RangeBuilder> held = std::move(held_);
    held_.clear();
    copy_in(std::move(held));
}

void RangeBuilder::copy_in(std::vector<RangeBuilder> parts) {
    const std::size_t n = parts.size();
    // Where each part's cells, text and runs land, and whether the whole stays in (row,
    // column) order: it does when every part does and each part begins after the cells
    // before it. A part that begins in the row the cells before it end in continues that
    // row's run instead of opening one.
    std::vector<std::size_t> cell_at(n + 1), text_at(n + 1), run_at(n + 1);
    std::vector<std::uint8_t> continues(n, 0);
    cell_at[0] = cells_.size();
    text_at[0] = text_.size();
    run_at[0] = runs_.size();
    bool sorted = sorted_;
    bool any = !cells_.empty();
    std::uint32_t last_row = any ? runs_.back().row : 0, last_col = any ? cols_.back() : 0;
    for (std::size_t k = 0; k < n; ++k) {
        const RangeBuilder& part = parts[k];
        cell_at[k + 1] = cell_at[k] + part.cells_.size();
        text_at[k + 1] = text_at[k] + part.text_.size();
        run_at[k + 1] = run_at[k] + part.runs_.size();
        if (part.cells_.empty()) continue;
        const std::uint32_t row = part.runs_.front().row, col = part.cols_.front();
        if (!part.sorted_ || (any && (row < last_row || (row == last_row && col <= last_col)))) {
            sorted = false;
        }
        if (any && row == last_row) {
            continues[k] = 1;
            --run_at[k + 1];
        }
        any = true;
        last_row = part.runs_.back().row;
        last_col = part.cols_.back();
        min_col_ = std::min(min_col_, part.min_col_);
        max_col_ = std::max(max_col_, part.max_col_);
    }
    cols_.resize(cell_at[n]);
    cells_.resize(cell_at[n]);
    runs_.resize(run_at[n]);
    // The callback may be offered more room than asked for; only text_at[n] bytes are filled.
    text_.resize_and_overwrite(text_at[n], [&](char* text, std::size_t) {
        parallel_for(n, [&](std::size_t k) {
            RangeBuilder& part = parts[k];
            const std::size_t at = cell_at[k];
            auto run = runs_.begin() + static_cast<std::ptrdiff_t>(run_at[k]);
            for (auto it = part.runs_.begin() + continues[k]; it != part.runs_.end(); ++it)
                *run++ = {it->row, it->start + at};
            std::copy(part.cols_.begin(), part.cols_.end(),
                      cols_.begin() + static_cast<std::ptrdiff_t>(at));
            auto out = cells_.begin() + static_cast<std::ptrdiff_t>(at);
            if (part.text_.empty()) {
                // No cell of the part points into an arena (or only at an empty text).
                std::copy(part.cells_.begin(), part.cells_.end(), out);
            } else {
                for (detail::StoredCell cell : part.cells_) {
                    if (cell.kind == CellKind::String || cell.kind == CellKind::IsoDateTime ||
                        cell.kind == CellKind::IsoDuration) {
                        cell.text_offset += text_at[k];
                    }
                    *out++ = cell;
                }
                std::copy(part.text_.begin(), part.text_.end(), text + text_at[k]);
            }
            // Copied: its memory can serve the copies still to come.
            part = RangeBuilder();
        });
        return text_at[n];
    });
    sorted_ = sorted;
}

void RangeBuilder::shift_rows(std::uint32_t rows) {
    join_held();
    for (Run& run : runs_)
        run.row += rows;
}

void RangeBuilder::sort_and_dedupe() {
    if (sorted_) return;
    const std::size_t count = cells_.size();
    std::vector<std::uint32_t> rows(count);
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        const std::size_t end = r + 1 < runs_.size() ? runs_[r + 1].start : count;
        std::fill(rows.begin() + static_cast<std::ptrdiff_t>(runs_[r].start),
                  rows.begin() + static_cast<std::ptrdiff_t>(end), runs_[r].row);
    }
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return rows[a] != rows[b] ? rows[a] < rows[b] : cols_[a] < cols_[b];
    });
    detail::UninitVector<std::uint32_t> cols;
    detail::UninitVector<detail::StoredCell> cells;
    std::vector<Run> runs;
    cols.reserve(count);
    cells.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t k = order[i];
        // Of equal coordinates the stable sort keeps arrival order: the last one wins.
        if (i + 1 < count && rows[order[i + 1]] == rows[k] && cols_[order[i + 1]] == cols_[k]) {
            continue;
        }
        if (runs.empty() || runs.back().row != rows[k]) runs.push_back({rows[k], cells.size()});
        cols.push_back(cols_[k]);
        cells.push_back(cells_[k]);
    }
    cols_ = std::move(cols);
    cells_ = std::move(cells);
    runs_ = std::move(runs);
    sorted_ = true;
}

void RangeBuilder::drop_rows_before(std::uint32_t row) {
    const auto cut_run = std::lower_bound(
        runs_.begin(), runs_.end(), row, [](const Run& r, std::uint32_t at) { return r.row < at; });
    if (cut_run == runs_.begin()) return;
    const std::size_t cut = cut_run == runs_.end() ? cells_.size() : cut_run->start;
    runs_.erase(runs_.begin(), cut_run);
    for (Run& r : runs_)
        r.start -= cut;
    cols_.erase(cols_.begin(), cols_.begin() + static_cast<std::ptrdiff_t>(cut));
    cells_.erase(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(cut));
}

Range RangeBuilder::finish(HeaderRowSetting setting) && {
    sort_and_dedupe();
    if (cells_.empty() && held_.empty()) return build(true, 0, 0, 0, 0);
    const RangeBuilder& head = held_.empty() ? *this : held_.front();
    const RangeBuilder& tail = held_.empty() ? *this : held_.back();
    const std::uint32_t first = head.runs_.front().row, last = tail.runs_.back().row;
    const std::uint32_t start =
        setting.mode == HeaderRowSetting::Mode::FirstFilledRow ? first : setting.row;
    if (start > last) return build(true, 0, 0, 0, 0);
    // Columns span every cell of the sheet, the rows above the start included.
    const std::uint32_t c0 = min_col_, c1 = max_col_;
    if (first < start) {
        if (held_.empty()) {
            drop_rows_before(start);
        } else {
            for (RangeBuilder& part : held_)
                part.drop_rows_before(start);
            std::erase_if(held_, [](const RangeBuilder& part) { return part.cells_.empty(); });
        }
    }
    return build(false, start, c0, last, c1);
}

Range RangeBuilder::finish_area(std::uint32_t row_a, std::uint32_t col_a, std::uint32_t row_b,
                                std::uint32_t col_b) && {
    join_held();
    sort_and_dedupe();
    const std::uint32_t r0 = std::min(row_a, row_b), r1 = std::max(row_a, row_b);
    const std::uint32_t c0 = std::min(col_a, col_b), c1 = std::max(col_a, col_b);
    std::size_t out = 0, kept_runs = 0;
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        const Run run = runs_[r];
        const std::size_t end = r + 1 < runs_.size() ? runs_[r + 1].start : cells_.size();
        if (run.row < r0 || run.row > r1) continue;
        const std::size_t begin_out = out;
        for (std::size_t i = run.start; i < end; ++i) {
            if (cols_[i] < c0 || cols_[i] > c1) continue;
            cols_[out] = cols_[i];
            cells_[out] = cells_[i];
            ++out;
        }
        if (out > begin_out) runs_[kept_runs++] = {run.row, begin_out};
    }
    runs_.resize(kept_runs);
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
    std::vector<RangeBuilder> parts = std::move(held_);
    if (parts.empty()) {
        parts.emplace_back();
        parts[0].runs_ = std::move(runs_);
        parts[0].cols_ = std::move(cols_);
        parts[0].cells_ = std::move(cells_);
        parts[0].text_ = std::move(text_);
    }
    // Each part's rows land after those of the parts before it; the parts are placed in
    // parallel. Sorted, each run is one row, and no row spans two parts.
    const std::size_t n = parts.size();
    std::vector<std::size_t> row_at(n + 1, 0);
    for (std::size_t k = 0; k < n; ++k) {
        row_at[k + 1] = row_at[k] + parts[k].runs_.size();
        r.cell_count_ += parts[k].cells_.size();
    }
    r.row_ids_.resize(row_at[n]);
    r.rows_.resize(row_at[n]);
    r.blocks_.resize(n);
    const std::uint64_t height = r.height();
    const bool dense = height <= kDenseRowsPerStoredRow * row_at[n] + kDenseRowsAllowance;
    if (dense) r.dense_rows_.assign(height, 0);
    auto place = [&](std::size_t k) {
        RangeBuilder& part = parts[k];
        const std::size_t count = part.cells_.size();
        const auto block = static_cast<std::uint32_t>(k);
        for (std::size_t i = 0; i < part.runs_.size(); ++i) {
            const std::size_t begin = part.runs_[i].start;
            const std::size_t end = i + 1 < part.runs_.size() ? part.runs_[i + 1].start : count;
            const std::size_t at = row_at[k] + i;
            r.row_ids_[at] = part.runs_[i].row;
            r.rows_[at] = {begin, block, static_cast<std::uint32_t>(end - begin)};
            if (dense) r.dense_rows_[part.runs_[i].row - r0] = static_cast<std::uint32_t>(at + 1);
        }
        // Capacity reserved on an estimate must not outlive the build when it went unused.
        if (part.cells_.capacity() > 2 * count + kSlackCells) {
            part.cols_.shrink_to_fit();
            part.cells_.shrink_to_fit();
        }
        r.blocks_[k] = {std::move(part.cols_), std::move(part.cells_), std::move(part.text_)};
        part = RangeBuilder();
    };
    if (n > 1)
        parallel_for(n, place);
    else if (n == 1)
        place(0);
    return r;
}

}  // namespace belvo::reader
