// The formula cells indexed by row and by column (see CellIndex in dependency_graph.hpp).
#include <algorithm>

#include "base/internal_error.hpp"
#include "calc/graph/dependency_graph.hpp"
#include "calc/store/chunks.hpp"

namespace belvo::calc {

namespace {

// Keys packed so that integer order is CellKey order (row-major) or column order; rows are
// below 2^20 and sheets below 2^28 in any workbook the grid admits.
constexpr unsigned kRowBits = 20;
constexpr unsigned kSheetShift = 36;

std::uint64_t row_major(std::uint64_t sheet, std::uint64_t row, std::uint64_t col) {
    return (sheet << kSheetShift) | (row << 16) | col;
}
std::uint64_t col_major(std::uint64_t sheet, std::uint64_t row, std::uint64_t col) {
    return (sheet << kSheetShift) | (col << kRowBits) | row;
}
void check_packable(const CellKey& k) {
    ensure(k.row < (1u << kRowBits) && k.sheet < (1u << 28), "cell beyond the grid in a formula");
}

// The first position not below `key`, searched outward from `near` in growing steps: a key
// close to `near` costs a few steps, any other a binary search.
std::size_t lower_bound_near(const std::vector<std::uint64_t>& keys, std::uint64_t key,
                             std::size_t near) {
    const std::size_t n = keys.size();
    if (n == 0) return 0;
    near = std::min(near, n - 1);
    std::size_t lo = 0, hi = n;
    if (keys[near] < key) {
        std::size_t step = 1;
        lo = near + 1;
        while (lo + step - 1 < n && keys[lo + step - 1] < key) {
            lo += step;
            step *= 2;
        }
        hi = std::min(n, lo + step - 1);
    } else {
        std::size_t step = 1;
        hi = near;
        while (hi >= step && keys[hi - step] >= key) {
            hi -= step;
            step *= 2;
        }
        lo = hi >= step ? hi - step + 1 : 0;
    }
    return static_cast<std::size_t>(std::lower_bound(keys.begin() + lo, keys.begin() + hi, key) -
                                    keys.begin());
}

// The node at a position of a key list: its own list's entry, or the position itself where
// the list is empty (the formula cells in row order, whose node numbers are their ranks).
struct NodesOf {
    const std::vector<FormulaId>& nodes;
    FormulaId operator[](std::size_t i) const {
        return nodes.empty() ? static_cast<FormulaId>(i) : nodes[i];
    }
};

void take(const std::vector<std::uint64_t>& keys, NodesOf nodes, std::uint64_t lo, std::uint64_t hi,
          std::vector<FormulaId>& out) {
    auto it = std::lower_bound(keys.begin(), keys.end(), lo);
    for (; it != keys.end() && *it <= hi; ++it)
        out.push_back(nodes[static_cast<std::size_t>(it - keys.begin())]);
}

// The nodes whose packed key (major, minor) has major in [major_lo, major_hi] and minor in
// [minor_lo, minor_hi], on one sheet: one binary search for every major value that holds
// keys in range, jumping over the rest.
void walk_lines(const std::vector<std::uint64_t>& keys, NodesOf nodes, std::uint64_t sheet,
                std::uint64_t major_lo, std::uint64_t major_hi, std::uint64_t minor_lo,
                std::uint64_t minor_hi, unsigned minor_bits, std::vector<FormulaId>& out) {
    const std::uint64_t minor_mask = (std::uint64_t{1} << minor_bits) - 1;
    const std::uint64_t base = sheet << kSheetShift;
    auto pack = [&](std::uint64_t major, std::uint64_t minor) {
        return base | (major << minor_bits) | minor;
    };
    const std::uint64_t end = pack(major_hi, minor_hi);
    auto it = std::lower_bound(keys.begin(), keys.end(), pack(major_lo, minor_lo));
    while (it != keys.end() && *it <= end) {
        const std::uint64_t major = (*it - base) >> minor_bits;
        const std::uint64_t minor = *it & minor_mask;
        if (minor < minor_lo) {
            it = std::lower_bound(it, keys.end(), pack(major, minor_lo));
        } else if (minor > minor_hi) {
            if (major >= major_hi) break;
            it = std::lower_bound(it, keys.end(), pack(major + 1, minor_lo));
        } else {
            out.push_back(nodes[static_cast<std::size_t>(it - keys.begin())]);
            ++it;
        }
    }
}

}  // namespace

void CellIndex::widen(const CellKey& k) {
    if (bounds_.size() <= k.sheet) bounds_.resize(std::size_t{k.sheet} + 1);
    Bounds& b = bounds_[k.sheet];
    b.min_row = std::min(b.min_row, k.row);
    b.max_row = std::max(b.max_row, k.row);
    b.min_col = std::min(b.min_col, k.col);
    b.max_col = std::max(b.max_col, k.col);
}

CellIndex::CellIndex(std::vector<std::pair<CellKey, FormulaId>> cells) {
    std::vector<std::pair<std::uint64_t, FormulaId>> by_row, by_col;
    by_row.reserve(cells.size());
    by_col.reserve(cells.size());
    for (const auto& [k, id] : cells) {
        check_packable(k);
        widen(k);
        by_row.emplace_back(row_major(k.sheet, k.row, k.col), id);
        by_col.emplace_back(col_major(k.sheet, k.row, k.col), id);
    }
    std::ranges::sort(by_row);
    std::ranges::sort(by_col);
    for (const auto& [key, id] : by_row) {
        row_keys_.push_back(key);
        row_nodes_.push_back(id);
    }
    for (const auto& [key, id] : by_col) {
        col_keys_.push_back(key);
        col_nodes_.push_back(id);
    }
}

CellIndex CellIndex::of_nodes(std::span<const FormulaNode> nodes, bool parallel) {
    CellIndex index;
    const std::size_t n = nodes.size();
    constexpr std::size_t kChunk = 1 << 16;
    // Each sheet's run of nodes (they are in key order) and the columns it spans.
    struct Run {
        std::size_t from, to;
        std::uint16_t min_col, max_col;
    };
    std::vector<Run> runs;
    for (std::size_t from = 0; from < n;) {
        const std::uint32_t sheet = nodes[from].key.sheet;
        const std::size_t to = static_cast<std::size_t>(
            std::ranges::partition_point(
                nodes.subspan(from), [&](const FormulaNode& f) { return f.key.sheet == sheet; }) -
            nodes.begin());
        const std::size_t chunks = (to - from + kChunk - 1) / kChunk;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> spans(chunks, {UINT16_MAX, 0});
        run_chunks(chunks, parallel, [&](std::size_t c) {
            for (std::size_t i = from + c * kChunk; i < std::min(to, from + (c + 1) * kChunk);
                 ++i) {
                spans[c].first = std::min(spans[c].first, nodes[i].key.col);
                spans[c].second = std::max(spans[c].second, nodes[i].key.col);
            }
        });
        Run run{from, to, UINT16_MAX, 0};
        for (const auto& [lo, hi] : spans) {
            run.min_col = std::min(run.min_col, lo);
            run.max_col = std::max(run.max_col, hi);
        }
        // The run's first and last cells bound its rows.
        index.widen({sheet, nodes[from].key.row, run.min_col});
        index.widen({sheet, nodes[to - 1].key.row, run.max_col});
        runs.push_back(run);
        from = to;
    }
    index.row_keys_.resize(n);
    run_chunks((n + kChunk - 1) / kChunk, parallel, [&](std::size_t c) {
        for (std::size_t i = c * kChunk; i < std::min(n, (c + 1) * kChunk); ++i) {
            const CellKey& k = nodes[i].key;
            check_packable(k);
            index.row_keys_[i] = row_major(k.sheet, k.row, k.col);
        }
    });
    // Column order, needed only where some sheet's formula cells lie in several columns (a
    // sheet in one column is searched in row order): within each sheet's run, a stable
    // counting sort by column keeps the rows of a column ascending. The searches read the
    // whole list, so a run in one column still fills its slots, in row order.
    if (std::ranges::all_of(runs, [](const Run& r) { return r.min_col == r.max_col; }))
        return index;
    index.col_keys_.resize(n);
    index.col_nodes_.resize(n);
    std::vector<std::uint32_t> starts;
    for (const Run& run : runs) {
        if (run.min_col == run.max_col) {
            run_chunks((run.to - run.from + kChunk - 1) / kChunk, parallel, [&](std::size_t c) {
                for (std::size_t i = run.from + c * kChunk;
                     i < std::min(run.to, run.from + (c + 1) * kChunk); ++i) {
                    const CellKey& k = nodes[i].key;
                    index.col_keys_[i] = col_major(k.sheet, k.row, k.col);
                    index.col_nodes_[i] = static_cast<FormulaId>(i);
                }
            });
            continue;
        }
        starts.assign(std::size_t{run.max_col} + 2, 0);
        for (std::size_t i = run.from; i < run.to; ++i)
            ++starts[nodes[i].key.col + 1];
        for (std::size_t c = 0; c + 1 < starts.size(); ++c)
            starts[c + 1] += starts[c];
        for (std::size_t i = run.from; i < run.to; ++i) {
            const CellKey& k = nodes[i].key;
            const std::size_t at = run.from + starts[k.col]++;
            index.col_keys_[at] = col_major(k.sheet, k.row, k.col);
            index.col_nodes_[at] = static_cast<FormulaId>(i);
        }
    }
    return index;
}

void CellIndex::nodes_in_span(const RefSpan& span, std::vector<FormulaId>& out,
                              std::size_t near) const {
    if (span.sheet_first > span.sheet_last) return;
    if (span.sheet_first == span.sheet_last) {
        if (span.sheet_first >= bounds_.size()) return;
        const Bounds& b = bounds_[span.sheet_first];
        if (b.min_row > b.max_row || span.row_min > b.max_row || span.col_min > b.max_col ||
            (span.row_max && *span.row_max < b.min_row) ||
            (span.col_max && *span.col_max < b.min_col))
            return;
    }
    if (span.sheet_first == span.sheet_last && span.row_max && span.col_max &&
        *span.row_max == span.row_min && *span.col_max == span.col_min) {
        const std::uint64_t key = row_major(span.sheet_first, span.row_min, span.col_min);
        if (span.row_min >= (1u << kRowBits) || span.sheet_first >= (1u << 28)) return;
        const std::size_t at = lower_bound_near(row_keys_, key, near);
        if (at < row_keys_.size() && row_keys_[at] == key) out.push_back(NodesOf{row_nodes_}[at]);
        return;
    }
    constexpr std::uint64_t kLastRow = (1u << kRowBits) - 1;
    constexpr std::uint64_t kLastCol = 0xFFFF;
    for (std::uint64_t s = span.sheet_first; s <= span.sheet_last && s < (1u << 28); ++s) {
        bool by_column = true;
        if (span.row_max && span.col_max) {
            const std::uint64_t r =
                *span.row_max >= span.row_min ? *span.row_max - span.row_min + 1 : 1;
            const std::uint64_t c =
                *span.col_max >= span.col_min ? *span.col_max - span.col_min + 1 : 1;
            by_column = c <= r;
        } else if (!span.col_max && span.row_max) {
            by_column = false;
        }
        const std::uint64_t row_lo = span.row_min;
        const std::uint64_t row_hi =
            span.row_max ? std::min<std::uint64_t>(*span.row_max, kLastRow) : kLastRow;
        const std::uint64_t col_lo = span.col_min;
        const std::uint64_t col_hi = span.col_max ? *span.col_max : kLastCol;
        if (row_lo > row_hi || col_lo > col_hi) continue;
        if (s < bounds_.size() && bounds_[s].min_col == bounds_[s].max_col) {
            // The sheet's cells lie in one column, whose order is the row order.
            const std::uint64_t col = bounds_[s].min_col;
            if (col >= col_lo && col <= col_hi)
                take(row_keys_, NodesOf{row_nodes_}, row_major(s, row_lo, col),
                     row_major(s, row_hi, col), out);
            continue;
        }
        if (by_column) {
            if (col_lo == col_hi) {
                take(col_keys_, NodesOf{col_nodes_}, col_major(s, row_lo, col_lo),
                     col_major(s, row_hi, col_lo), out);
            } else {
                walk_lines(col_keys_, NodesOf{col_nodes_}, s, col_lo, col_hi, row_lo, row_hi,
                           kRowBits, out);
            }
        } else if (row_lo == row_hi) {
            take(row_keys_, NodesOf{row_nodes_}, row_major(s, row_lo, col_lo),
                 row_major(s, row_lo, col_hi), out);
        } else {
            walk_lines(row_keys_, NodesOf{row_nodes_}, s, row_lo, row_hi, col_lo, col_hi, 16, out);
        }
    }
}

}  // namespace belvo::calc
