// A loaded cell range: a rectangle of sheet coordinates with its cells stored sparsely.
//
// Sheets are often huge and sometimes absurdly sparse (one cell at A1, one at XFD1048576),
// so storage follows the cells, never the rectangle: non-empty rows are kept as a sorted list
// of row numbers, each pointing at its run of (column, cell) pairs sorted by column. Lookups
// by (row, column) are a row lookup (a dense row index when the range is dense enough to
// afford one, binary search otherwise) followed by a direct hit for dense rows or a binary
// search within the row. Cells live in blocks, each with its text arena: a range read in
// parallel chunks keeps each chunk's storage as it was filled rather than copying it into
// one, and a row never spans two blocks. By-reference ranges find their text in the
// workbook's shared-string table, which the range keeps alive.
//
// The per-cell accessors are inline: the conversion to columns calls them once per cell.
//
// Coordinates: `start_row()`/`start_col()`/`end_row()`/`end_col()` are 0-based sheet
// coordinates (column A is 0), end inclusive. Everything else — `get`, `RowView::row`,
// `RowView::column` — counts inside the range, row 0 being the range's first row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "reader/cell.hpp"
#include "package/scan/shared_strings.hpp"

namespace belvo::reader {

// Where a worksheet range begins: at the first row that holds a cell, or at a fixed 0-based
// sheet row (empty rows from there on included).
struct HeaderRowSetting {
    enum class Mode : std::uint8_t { FirstFilledRow, Row };
    Mode mode = Mode::FirstFilledRow;
    std::uint32_t row = 0;

    static HeaderRowSetting first_filled_row() { return {}; }
    static HeaderRowSetting at_row(std::uint32_t n) { return {Mode::Row, n}; }
    bool operator==(const HeaderRowSetting&) const = default;
};

namespace detail {

// A cell as stored: 16 bytes, text by (offset, length) into the arena or by shared index.
// Trivial, so that storage sized ahead of a bulk copy is not zeroed first; a cell made on its
// own is value-initialised (`StoredCell{}`), all zeros being an empty cell.
struct StoredCell {
    CellKind kind;
    DateTimeKind dt_kind;
    bool is_1904;
    CellErrorType error;
    // Text length in the arena, or the shared-string index of a `SharedText` cell.
    std::uint32_t aux;
    union {
        std::int64_t i;
        double f;
        std::uint64_t text_offset;
    };
};
static_assert(sizeof(StoredCell) == 16);
static_assert(std::is_trivially_default_constructible_v<StoredCell>);
static_assert(CellKind{} == CellKind::Empty);

// An allocator that default-initialises: `resize` leaves new elements of trivial types
// unwritten, so bulk storage is touched once, by the copy that fills it, and a buffer sized
// on a generous estimate costs no memory where it stays unused.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
template <class T>
using UninitVector = std::vector<T, UninitAllocator<T>>;

// Cells in (row, column) order with the text their `String`-like cells point into.
struct CellBlock {
    UninitVector<std::uint32_t> cols;  // sheet column of each cell
    UninitVector<StoredCell> cells;
    std::string text;
};

}  // namespace detail

class Range;

// The cells of one non-empty row, in column order.
class RowView {
  public:
    // Row inside the range.
    std::uint64_t row() const;
    std::size_t size() const { return end_ - begin_; }
    // Column inside the range of the k-th stored cell.
    std::uint64_t column(std::size_t k) const;
    Cell cell(std::size_t k) const;
    // The cell at a column inside the range; `Empty` when the row has none there.
    Cell get(std::uint64_t col) const;

  private:
    friend class Range;
    RowView(const Range* r, std::size_t stored_row, const detail::CellBlock* block,
            std::size_t b, std::size_t e)
        : range_(r), block_(block), stored_row_(stored_row), begin_(b), end_(e) {}
    const Range* range_;
    const detail::CellBlock* block_;
    std::size_t stored_row_;
    std::size_t begin_, end_;
};

class Range {
  public:
    // The empty range: no cells, height and width 0.
    Range() = default;

    bool empty() const { return empty_; }
    // Sheet coordinates of the corners; 0 for an empty range.
    std::uint32_t start_row() const { return first_row_; }
    std::uint32_t start_col() const { return first_col_; }
    std::uint32_t end_row() const { return last_row_; }
    std::uint32_t end_col() const { return last_col_; }
    std::uint64_t height() const { return empty_ ? 0 : std::uint64_t{last_row_} - first_row_ + 1; }
    std::uint64_t width() const { return empty_ ? 0 : std::uint64_t{last_col_} - first_col_ + 1; }

    // Whether (row, col), counted inside the range, lies inside it.
    bool contains(std::uint64_t row, std::uint64_t col) const {
        return row < height() && col < width();
    }
    // The cell at (row, col) inside the range; `Empty` for a missing cell or outside the range.
    Cell get(std::uint64_t row, std::uint64_t col) const;

    // Non-empty rows only, ascending.
    std::size_t stored_row_count() const { return row_ids_.size(); }
    RowView stored_row(std::size_t i) const;
    // Number of non-empty cells.
    std::size_t cell_count() const { return cell_count_; }

    // True when the range refers to a shared-string table (cells of kind `SharedText`).
    bool is_by_reference() const { return shared_ != nullptr; }

  private:
    friend class RowView;
    friend class RangeBuilder;

    // Where a stored row's cells are: `size` cells of block `block` from `begin` on.
    struct RowPlace {
        std::size_t begin;
        std::uint32_t block;
        std::uint32_t size;
    };

    Cell view(const detail::CellBlock& block, std::size_t k) const;
    // Index of the stored row for a row inside the range, or npos.
    std::size_t find_row(std::uint64_t row) const;
    Cell lookup(const detail::CellBlock& block, std::size_t b, std::size_t e,
                std::uint32_t abs_col) const;
    Cell lookup_slow(const detail::CellBlock& block, std::size_t b, std::size_t e,
                     std::uint32_t abs_col) const;
    [[noreturn]] static void bad_stored_row();

    bool empty_ = true;
    std::uint32_t first_row_ = 0, first_col_ = 0, last_row_ = 0, last_col_ = 0;
    detail::UninitVector<std::uint32_t> row_ids_;  // sheet row of each stored row, ascending
    detail::UninitVector<RowPlace> rows_;          // where each stored row's cells are
    std::vector<std::uint32_t> dense_rows_;  // row inside range -> stored row + 1 (0: none)
    std::vector<detail::CellBlock> blocks_;
    std::size_t cell_count_ = 0;
    std::shared_ptr<const package::SharedStrings> shared_;
};

// Collects cells in any order and turns them into a `Range`. Readers feed it as they scan; so
// can tests. Coordinates given to `add` are 0-based sheet coordinates.
class RangeBuilder {
  public:
    RangeBuilder() = default;
    // For by-reference ranges: `SharedText` cells are resolved through this table.
    explicit RangeBuilder(std::shared_ptr<const package::SharedStrings> shared)
        : shared_(std::move(shared)) {}

    // Empty cells are ignored; text is copied (a `SharedText` cell keeps only its index and
    // needs a builder made with the table). When a coordinate is added twice, the later wins.
    void add(std::uint32_t row, std::uint32_t col, const Cell& cell);
    std::size_t size() const;
    // Room for `cells` more cells, so a reader that can estimate its count grows once.
    void reserve(std::size_t cells);

    // An empty builder with the same shared-string table, to collect one part of a read
    // that runs in parallel.
    RangeBuilder part() const { return RangeBuilder(shared_); }
    // Adds the cells of `parts` after those already here, as if each part's cells had been
    // added here in order. Every part must share this builder's table (see `part`). Into an
    // empty builder, parts in (row, column) order whose rows do not overlap are kept as they
    // are, to become the range's blocks; otherwise the storage grows at most once and the
    // copies run on the worker pool.
    void append(std::vector<RangeBuilder> parts);
    // Moves every cell added so far `rows` rows down: a part read before the row it starts at
    // was known. The caller keeps the rows inside the grid.
    void shift_rows(std::uint32_t rows);

    // A worksheet range: rows as the setting says; columns from the leftmost to the
    // rightmost cell of the sheet; the last row is the last row holding a cell.
    Range finish(HeaderRowSetting setting = {}) &&;
    // A fixed area (corners inclusive, in any order); cells outside it are dropped.
    Range finish_area(std::uint32_t row_a, std::uint32_t col_a, std::uint32_t row_b,
                      std::uint32_t col_b) &&;

  private:
    // Parts kept whole by `append` copied into this builder's own storage, for the
    // operations that need it in one piece.
    void join_held();
    void copy_in(std::vector<RangeBuilder> parts);
    // Drops the cells of rows before `row` (storage sorted).
    void drop_rows_before(std::uint32_t row);
    void sort_and_dedupe();
    Range build(bool empty, std::uint32_t r0, std::uint32_t c0, std::uint32_t r1, std::uint32_t c1);

    // Cells arrive row by row, so rows are kept per run of cells added in one row, not per
    // cell: a sorted builder's runs are the range's stored rows as they are.
    struct Run {
        std::uint32_t row;
        std::size_t start;  // index of the run's first cell
    };

    std::vector<Run> runs_;  // consecutive runs have different rows
    detail::UninitVector<std::uint32_t> cols_;
    detail::UninitVector<detail::StoredCell> cells_;
    std::string text_;
    std::shared_ptr<const package::SharedStrings> shared_;
    // Sorted parts with rows ascending from one to the next, each the storage of one block
    // of the range; while there are any, this builder's own storage is empty.
    std::vector<RangeBuilder> held_;
    bool sorted_ = true;
    // Over every cell added, duplicates and rows later cut off included.
    std::uint32_t min_col_ = std::numeric_limits<std::uint32_t>::max(), max_col_ = 0;
};

// --- Inline accessors: the conversion to columns asks for every cell through these. ---

inline Cell Range::view(const detail::CellBlock& block, std::size_t k) const {
    const detail::StoredCell& s = block.cells[k];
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
            return Cell::from_string(std::string_view(block.text).substr(s.text_offset, s.aux));
        case CellKind::IsoDateTime:
            return Cell::from_iso_datetime(
                std::string_view(block.text).substr(s.text_offset, s.aux));
        case CellKind::IsoDuration:
            return Cell::from_iso_duration(
                std::string_view(block.text).substr(s.text_offset, s.aux));
        case CellKind::SharedText:
            return Cell::from_shared_text(s.aux, shared_->get(s.aux).value_or(std::string_view{}));
    }
    return Cell::empty();
}

inline Cell Range::lookup(const detail::CellBlock& block, std::size_t b, std::size_t e,
                          std::uint32_t abs_col) const {
    // Rows are usually gap-free from their first cell on: try the direct position first.
    const std::uint32_t first = block.cols[b];
    if (first <= abs_col) {
        const std::size_t k = b + (abs_col - first);
        if (k < e && block.cols[k] == abs_col) return view(block, k);
    }
    return lookup_slow(block, b, e, abs_col);
}

inline RowView Range::stored_row(std::size_t i) const {
    if (i >= row_ids_.size()) bad_stored_row();
    const RowPlace& place = rows_[i];
    return RowView(this, i, &blocks_[place.block], place.begin, place.begin + place.size);
}

inline std::uint64_t RowView::row() const {
    return range_->row_ids_[stored_row_] - range_->first_row_;
}

inline std::uint64_t RowView::column(std::size_t k) const {
    return block_->cols[begin_ + k] - range_->first_col_;
}

inline Cell RowView::cell(std::size_t k) const {
    return range_->view(*block_, begin_ + k);
}

inline Cell RowView::get(std::uint64_t col) const {
    if (col >= range_->width()) return Cell::empty();
    return range_->lookup(*block_, begin_, end_,
                          static_cast<std::uint32_t>(range_->first_col_ + col));
}

}  // namespace belvo::reader
