// A loaded cell range: a rectangle of sheet coordinates with its cells stored sparsely.
//
// Sheets are often huge and sometimes absurdly sparse (one cell at A1, one at XFD1048576),
// so storage follows the cells, never the rectangle: non-empty rows are kept as a sorted list
// of row numbers, each pointing at its run of (column, cell) pairs sorted by column. Lookups
// by (row, column) are a row lookup (a dense row index when the range is dense enough to
// afford one, binary search otherwise) followed by a direct hit for dense rows or a binary
// search within the row. Text lives in one arena per range, or, for by-reference ranges, in
// the workbook's shared-string table, which the range keeps alive.
//
// Coordinates: `start_row()`/`start_col()`/`end_row()`/`end_col()` are 0-based sheet
// coordinates (column A is 0), end inclusive. Everything else — `get`, `RowView::row`,
// `RowView::column` — counts inside the range, row 0 being the range's first row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reader/cell.hpp"

namespace belvo::turbo {
struct SharedStrings;
}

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
struct StoredCell {
    CellKind kind = CellKind::Empty;
    DateTimeKind dt_kind = DateTimeKind::DateTime;
    bool is_1904 = false;
    CellErrorType error = CellErrorType::Value;
    // Text length in the arena, or the shared-string index of a `SharedText` cell.
    std::uint32_t aux = 0;
    union {
        std::int64_t i = 0;
        double f;
        std::uint64_t text_offset;
    };
};
static_assert(sizeof(StoredCell) == 16);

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
    RowView(const Range* r, std::size_t stored_row, std::size_t b, std::size_t e)
        : range_(r), stored_row_(stored_row), begin_(b), end_(e) {}
    const Range* range_;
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
    std::size_t cell_count() const { return cells_.size(); }

    // True when the range refers to a shared-string table (cells of kind `SharedText`).
    bool is_by_reference() const { return shared_ != nullptr; }

  private:
    friend class RowView;
    friend class RangeBuilder;

    Cell view(std::size_t k) const;
    // Index of the stored row for a row inside the range, or npos.
    std::size_t find_row(std::uint64_t row) const;
    Cell lookup(std::size_t stored_row, std::uint32_t abs_col) const;

    bool empty_ = true;
    std::uint32_t first_row_ = 0, first_col_ = 0, last_row_ = 0, last_col_ = 0;
    std::vector<std::uint32_t> row_ids_;     // sheet row of each stored row, ascending
    std::vector<std::size_t> row_starts_;    // stored row i owns cells [row_starts_[i], [i+1])
    std::vector<std::uint32_t> dense_rows_;  // row inside range -> stored row + 1 (0: none)
    std::vector<std::uint32_t> cols_;        // sheet column of each cell
    std::vector<detail::StoredCell> cells_;
    std::string text_;
    std::shared_ptr<const turbo::SharedStrings> shared_;
};

// Collects cells in any order and turns them into a `Range`. Readers feed it as they scan; so
// can tests. Coordinates given to `add` are 0-based sheet coordinates.
class RangeBuilder {
  public:
    RangeBuilder() = default;
    // For by-reference ranges: `SharedText` cells are resolved through this table.
    explicit RangeBuilder(std::shared_ptr<const turbo::SharedStrings> shared)
        : shared_(std::move(shared)) {}

    // Empty cells are ignored; text is copied (a `SharedText` cell keeps only its index and
    // needs a builder made with the table). When a coordinate is added twice, the later wins.
    void add(std::uint32_t row, std::uint32_t col, const Cell& cell);
    std::size_t size() const { return cells_.size(); }
    // Room for `cells` more cells, so a reader that can estimate its count grows once.
    void reserve(std::size_t cells);

    // A worksheet range: rows as the setting says; columns from the leftmost to the
    // rightmost cell of the sheet; the last row is the last row holding a cell.
    Range finish(HeaderRowSetting setting = {}) &&;
    // A fixed area (corners inclusive, in any order); cells outside it are dropped.
    Range finish_area(std::uint32_t row_a, std::uint32_t col_a, std::uint32_t row_b,
                      std::uint32_t col_b) &&;

  private:
    void sort_and_dedupe();
    Range build(bool empty, std::uint32_t r0, std::uint32_t c0, std::uint32_t r1, std::uint32_t c1);

    std::vector<std::uint32_t> rows_, cols_;
    std::vector<detail::StoredCell> cells_;
    std::string text_;
    std::shared_ptr<const turbo::SharedStrings> shared_;
    bool sorted_ = true;
};

}  // namespace belvo::reader
