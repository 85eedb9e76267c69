// One pass over the stored rows in the selection's bounds; see column_cells.hpp.
#include "frame/column_cells.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "base/internal_error.hpp"
#include "base/pool.hpp"

namespace belvo {

namespace {

// A dense walk asks every selected stored row for every column, present or not; it is
// chosen while that is at most this many times the cells that exist.
constexpr std::uint64_t kDenseFactor = 4;
// Stored rows read by one task of the parallel first pass, at least; and tasks per thread.
constexpr std::size_t kRowsPerBlock = std::size_t{1} << 14;
constexpr std::size_t kBlocksPerThread = 4;

}  // namespace

ColumnCells::ColumnCells(const reader::Range& range, std::span<const std::uint64_t> columns,
                         const RowSelection& rows)
    : range_(&range) {
    // Distinct range columns, each with its slot; a narrow range gets a direct table.
    const std::uint64_t width = range.width();
    constexpr std::uint64_t kDirectLimit = 1u << 16;
    std::vector<std::int32_t> direct(std::min(width, kDirectLimit), -1);
    std::unordered_map<std::uint64_t, std::int32_t> spread;
    slot_of_.reserve(columns.size());
    for (std::uint64_t col : columns) {
        std::int32_t* slot = nullptr;
        if (col < direct.size())
            slot = &direct[col];
        else if (col < width)
            slot = &spread.try_emplace(col, -1).first->second;
        if (slot && *slot < 0) {
            *slot = static_cast<std::int32_t>(slot_column_.size());
            slot_column_.push_back(col);
        }
        if (slot) {
            slot_of_.push_back(static_cast<std::size_t>(*slot));
        } else {
            // Outside the range: a slot of its own that never gets a cell.
            slot_of_.push_back(slot_column_.size());
            slot_column_.push_back(width);
        }
    }
    counts_.assign(slot_column_.size(), 0);
    if (rows.size() == 0 || range.stored_row_count() == 0 || slot_column_.empty()) return;

    auto find_slot = [&](std::uint64_t col) -> std::int32_t {
        if (col < direct.size()) return direct[col];
        auto it = spread.find(col);
        return it == spread.end() ? -1 : it->second;
    };
    ensure(range.stored_row_count() <= std::numeric_limits<std::uint32_t>::max(),
           "range has more stored rows than a column index can address");

    // The selected stored rows and the cells of the asked columns in them.
    std::size_t lo = 0, hi = range.stored_row_count();
    const std::uint64_t first = rows.first_row();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (range.stored_row(mid).row() < first)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The stored rows from `lo` on are read in blocks on the pool when there are many.
    const std::uint64_t end = rows.end_row();
    const std::size_t candidates = range.stored_row_count() - lo;
    const std::size_t blocks =
        candidates >= 2 * kRowsPerBlock
            ? std::min<std::size_t>(candidates / kRowsPerBlock, kBlocksPerThread * pool_size())
            : 1;
    struct Found {
        std::vector<SelectedRow> rows;
        std::vector<std::size_t> counts;
        std::uint64_t cells = 0;
    };
    std::vector<Found> found(blocks);
    auto read_block = [&](std::size_t b) {
        Found& out = found[b];
        out.counts.assign(slot_column_.size(), 0);
        const std::size_t from = lo + candidates * b / blocks;
        const std::size_t to = lo + candidates * (b + 1) / blocks;
        for (std::size_t i = from; i < to; ++i) {
            const reader::RowView row = range.stored_row(i);
            if (row.row() >= end) break;
            const auto position = rows.position_of(row.row());
            if (!position) continue;
            out.rows.push_back(
                {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(*position)});
            for (std::size_t k = 0; k < row.size(); ++k) {
                const std::int32_t slot = find_slot(row.column(k));
                if (slot < 0) continue;
                ++out.counts[static_cast<std::size_t>(slot)];
                ++out.cells;
            }
        }
    };
    if (blocks > 1)
        parallel_for(blocks, read_block);
    else
        read_block(0);
    std::uint64_t cells = 0;
    std::size_t selected = 0;
    for (const Found& f : found)
        selected += f.rows.size();
    rows_.reserve(selected);
    for (Found& f : found) {
        rows_.insert(rows_.end(), f.rows.begin(), f.rows.end());
        for (std::size_t s = 0; s < counts_.size(); ++s)
            counts_[s] += f.counts[s];
        cells += f.cells;
        f = Found();
    }
    const std::uint64_t walk = rows_.size() * std::uint64_t{slot_column_.size()};
    if (walk <= kDenseFactor * cells) return;

    indexed_ = true;
    entries_.resize(slot_column_.size());
    for (std::size_t s = 0; s < entries_.size(); ++s)
        entries_[s].reserve(counts_[s]);
    for (const SelectedRow& r : rows_) {
        const reader::RowView row = range.stored_row(r.stored_row);
        for (std::size_t k = 0; k < row.size(); ++k) {
            const std::int32_t slot = find_slot(row.column(k));
            if (slot < 0) continue;
            entries_[static_cast<std::size_t>(slot)].push_back(
                {r.position, r.stored_row, static_cast<std::uint32_t>(k)});
        }
    }
    rows_.clear();
    rows_.shrink_to_fit();
}

}  // namespace belvo
