// The stored cells of some columns of a range, restricted to the selected rows.
//
// Reading a column by asking the range for each (row, column) costs the rectangle: a
// sheet with a cell at A1 and one at XFD1048576 would take 17 billion lookups. Here the
// stored rows in the selection are walked once, and every later pass over a column
// (inference, conversion, the full-column check) touches only what exists:
//
// - dense selections (the rows times the columns asked for stay within a small multiple of
//   the stored cells) keep just the selected stored rows, and a column pass asks each of
//   them for its cell, a direct hit in a gap-free row;
// - sparse selections file each cell under its column once, so a column pass walks only
//   its own cells, whatever the width and height around them.
//
// Missing cells are empty by definition and are never visited.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "reader/range.hpp"
#include "frame/excelsheet/window.hpp"

namespace belvo {

class ColumnCells {
  public:
    // `columns` are columns inside the range (repeats allowed); columns outside it have no
    // cells. Only rows of `rows` are taken.
    ColumnCells(const reader::Range& range, std::span<const std::uint64_t> columns,
                const RowSelection& rows);

    // Number of requested columns.
    std::size_t column_count() const { return slot_of_.size(); }

    // Calls f(position, cell) for the stored cells of requested column j, ascending by
    // position (the row's place in the selection).
    template <class F>
    void for_each(std::size_t j, F&& f) const {
        const std::size_t slot = slot_of_[j];
        if (indexed_) {
            for (const Entry& e : entries_[slot])
                f(std::uint64_t{e.position}, range_->stored_row(e.stored_row).cell(e.k));
            return;
        }
        if (counts_[slot] == 0) return;
        const std::uint64_t column = slot_column_[slot];
        for (const SelectedRow& r : rows_) {
            const reader::Cell cell = range_->stored_row(r.stored_row).get(column);
            if (!cell.is_empty()) f(std::uint64_t{r.position}, cell);
        }
    }

    // `for_each` over the cells at positions [from, to) only, so that blocks of one column
    // can be read apart.
    template <class F>
    void for_each_in(std::size_t j, std::uint64_t from, std::uint64_t to, F&& f) const {
        const std::size_t slot = slot_of_[j];
        if (indexed_) {
            const std::vector<Entry>& entries = entries_[slot];
            auto it = std::lower_bound(
                entries.begin(), entries.end(), from,
                [](const Entry& e, std::uint64_t p) { return std::uint64_t{e.position} < p; });
            for (; it != entries.end() && it->position < to; ++it)
                f(std::uint64_t{it->position}, range_->stored_row(it->stored_row).cell(it->k));
            return;
        }
        if (counts_[slot] == 0) return;
        const std::uint64_t column = slot_column_[slot];
        auto it = std::lower_bound(
            rows_.begin(), rows_.end(), from,
            [](const SelectedRow& r, std::uint64_t p) { return std::uint64_t{r.position} < p; });
        for (; it != rows_.end() && it->position < to; ++it) {
            const reader::Cell cell = range_->stored_row(it->stored_row).get(column);
            if (!cell.is_empty()) f(std::uint64_t{it->position}, cell);
        }
    }

    // Number of stored cells of requested column j.
    std::size_t count(std::size_t j) const { return counts_[slot_of_[j]]; }

  private:
    struct Entry {
        std::uint32_t position;
        std::uint32_t stored_row;
        std::uint32_t k;
    };
    struct SelectedRow {
        std::uint32_t stored_row;
        std::uint32_t position;
    };

    const reader::Range* range_;
    bool indexed_ = false;
    std::vector<std::size_t> slot_of_;         // requested column -> distinct column slot
    std::vector<std::uint64_t> slot_column_;   // distinct column slot -> range column
    std::vector<std::size_t> counts_;          // per slot
    std::vector<SelectedRow> rows_;            // dense mode
    std::vector<std::vector<Entry>> entries_;  // indexed mode, per slot
};

}  // namespace belvo
