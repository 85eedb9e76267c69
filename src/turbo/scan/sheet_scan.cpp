// Locating <sheetData>, cutting it into row chunks, and merging the chunk scans.
//
// The merge walks the chunks in document order and writes each segment by position: a
// relative segment starts where the previous chunk's last data row ended, an absolute one at
// its own first row. A segment that starts at or past a column's end is appended in bulk (the
// common case); one that overlaps rows already written is written cell by cell, a present
// value replacing what is there and a missing one replacing nothing, which is exactly what a
// single serial scan of the same rows does. Columns never share state, so a large segment's
// columns are merged on the pool, one task per column, and a column's first segment is
// taken over whole rather than copied.
//
// A cut is a guess: a "<row" may sit in a comment or inside a cell that lacks its "</c>".
// So a chunk whose scan stopped a search at its end is scanned again over the next chunk's
// bytes too (see RowChunk::clean), and the result is the serial scan's whatever the cut.
// The body's end is a guess of the same kind when the scan locates it itself (see
// scan_sheet_from), checked by the chunks and corrected by a second scan.
#include "turbo/scan/sheet_scan.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/grid.hpp"
#include "base/pool.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/shared_strings.hpp"
#include "package/scan/sheet_walk.hpp"
#include "package/scan/sheet_xml.hpp"
#include "turbo/scan/row_chunk.hpp"

namespace belvo::turbo {

namespace {

constexpr std::size_t npos = std::string_view::npos;

using package::PackageError;

// Below this many cells a segment's columns merge faster on the calling thread than the pool
// can be woken.
constexpr std::uint64_t kParallelMergeCells = 1 << 16;

// Appends (bulk) or writes (overlap) `src`'s rows at `offset` of `dst`, string ids through
// `remap`. Columns are never padded past their own last entry: memory follows the data.
// `rows_hint` is about the sheet's rows: a bulk append makes room for that many at once, so
// that a column is copied once rather than at every doubling (room never written is never
// paged in).
void merge_column(ScanColumn& dst, ScanColumn& src, std::uint64_t offset, std::uint64_t rows,
                  const std::vector<std::uint32_t>& remap, bool identity,
                  std::uint64_t rows_hint) {
    using Kind = ScanColumn::Kind;
    src.settle();
    const std::size_t n = std::min<std::uint64_t>(rows, src.size());
    if (src.kind == Kind::Empty || n == 0) return;
    // The first segment of a column is taken over whole when its ids need no renumbering.
    if (dst.kind == Kind::Empty && offset == 0 && n == src.size() &&
        (identity || src.kind == Kind::Number)) {
        dst = std::move(src);
        return;
    }
    // Missing and shared-string ids stay as they are until the sheet's pool is made.
    const auto id_of = [&](std::uint32_t id) { return id & kSharedIdBit ? id : remap[id]; };
    // In bulk only between dense columns, and only when the rows padded in before the segment
    // are no more than the segment's own: a far-off segment is written cell by cell, which
    // lets the column turn sparse.
    if (dst.size() <= offset && (dst.kind == src.kind || dst.kind == Kind::Empty) &&
        !dst.sparse && !src.sparse && offset - dst.size() <= n) {
        dst.kind = src.kind;
        dst.written += src.written;
        const std::size_t room = std::max<std::uint64_t>(offset + n, rows_hint);
        switch (src.kind) {
            case Kind::Number:
                if (dst.numbers.capacity() < offset + n) {
                    reserve_column(dst.numbers, room);
                    dst.validity.reserve(room / 64 + 1);
                }
                break;
            case Kind::Text:
                if (dst.ids.capacity() < offset + n) reserve_column(dst.ids, room);
                break;
            default:
                break;
        }
        dst.pad(offset);
        switch (src.kind) {
            case Kind::Number:
                dst.numbers.insert(dst.numbers.end(), src.numbers.begin(), src.numbers.begin() + n);
                dst.validity.resize((offset + n + 63) / 64, 0);
                // A source word lands across at most two destination words.
                for (std::size_t w = 0; w < (n + 63) / 64; ++w) {
                    std::uint64_t bits = src.validity[w];
                    if (n - w * 64 < 64) bits &= (std::uint64_t{1} << (n - w * 64)) - 1;
                    if (bits == 0) continue;
                    const std::uint64_t at = offset + w * 64;
                    dst.validity[at / 64] |= bits << (at % 64);
                    if (at % 64 != 0 && bits >> (64 - at % 64) != 0)
                        dst.validity[at / 64 + 1] |= bits >> (64 - at % 64);
                }
                break;
            case Kind::Text: {
                const std::size_t at = dst.ids.size();
                dst.ids.resize(at + n);
                for (std::size_t i = 0; i < n; ++i)
                    dst.ids[at + i] = id_of(src.ids[i]);
                break;
            }
            case Kind::Mixed:
                for (std::size_t i = 0; i < n; ++i) {
                    MixedCell c = src.mixed[i];
                    if (c.tag == MixedCell::kString) c.id = id_of(c.id);
                    dst.mixed.push_back(c);
                }
                break;
            case Kind::Empty:
                break;
        }
        return;
    }
    dst.widen_to(src.kind);
    src.for_each_present(n, [&](std::size_t row, const MixedCell& cell) {
        if (cell.tag == MixedCell::kNumber) {
            dst.set_number(offset + row, cell.number);
        } else {
            dst.set_text_id(offset + row, id_of(cell.id));
        }
    });
}

std::vector<std::uint32_t> merge_pool(StringPool& into, const StringPool& from) {
    std::vector<std::uint32_t> remap(from.size());
    for (std::uint32_t id = 0; id < from.size(); ++id)
        remap[id] = into.intern(from.get(id));
    return remap;
}

struct MergeState {
    ChunkScan sheet;
    std::uint64_t rows_hint = 0;
    // The last data row of the sheet so far + 1; rows without `r` continue from here.
    std::uint64_t next_row = 0;
    bool styles = false;
    bool has_shared = false;
};

// Writes `src`'s non-zero indices at `offset` of `dst`, which grows only as far as the last
// of them (a zero never overwrites a style, and rows past a column's end read as 0). A
// column's first segment is taken over whole.
void merge_style_column(std::vector<std::uint32_t>& dst, std::vector<std::uint32_t>& src,
                        std::uint64_t offset) {
    std::size_t end = src.size();
    while (end > 0 && src[end - 1] == 0)
        --end;
    if (end == 0) return;
    if (dst.empty() && offset == 0) {
        src.resize(end);
        dst = std::move(src);
        return;
    }
    if (dst.size() < offset + end) dst.resize(offset + end, 0);
    for (std::size_t i = 0; i < end; ++i)
        if (src[i] != 0) dst[offset + i] = src[i];
}

void merge_styles(MergeState& m, RowSegment& seg, std::uint64_t offset) {
    const std::size_t n = std::min(m.sheet.style_columns.size(), seg.style_columns.size());
    const auto merge = [&](std::size_t c) {
        merge_style_column(m.sheet.style_columns[c], seg.style_columns[c], offset);
    };
    if (seg.row_count * n >= kParallelMergeCells) {
        parallel_for(n, merge);
    } else {
        for (std::size_t c = 0; c < n; ++c)
            merge(c);
    }
}

package::PackageResult<void> merge_chunk(MergeState& m, RowChunk& chunk) {
    ChunkScan& sheet = m.sheet;
    if (chunk.had_header) sheet.header = std::move(chunk.header);
    m.has_shared |= chunk.has_shared;
    if (chunk.column_count > sheet.column_count) {
        sheet.column_count = chunk.column_count;
        sheet.columns.resize(chunk.column_count);
        if (m.styles) sheet.style_columns.resize(chunk.column_count);
    }
    const auto strings = merge_pool(sheet.strings, chunk.strings);
    bool identity = true;
    for (std::uint32_t id = 0; id < strings.size() && identity; ++id)
        identity = strings[id] == id;
    const auto texts = merge_pool(sheet.formulas.texts, chunk.formulas.texts);
    // The chunk's groups numbered as the sheet numbers them.
    std::vector<std::uint32_t> groups(chunk.formulas.groups.size());
    for (std::uint32_t g = 0; g < groups.size(); ++g)
        groups[g] = sheet.formulas.groups.number(chunk.formulas.groups.key(g));
    for (SharedMaster master : chunk.header_masters) {
        master.text_id = texts[master.text_id];
        master.si = groups[master.si];
        sheet.formulas.masters.push_back(master);
    }
    std::size_t formulas = 0, masters = 0, errors = 0;
    std::uint64_t next_row = m.next_row;
    for (std::size_t k = 0; k < chunk.segments.size(); ++k) {
        RowSegment& seg = chunk.segments[k];
        const std::uint64_t offset = seg.relative ? m.next_row : seg.base;
        const std::uint64_t shift = seg.relative ? m.next_row : 0;
        // Data row d is sheet row d + 2; refused before anything is sized by it.
        if (offset + seg.row_count + 1 > kMaxRows)
            return std::unexpected(PackageError::format("row " +
                                                        std::to_string(offset + seg.row_count + 1) +
                                                        " is beyond the sheet's 1048576 rows"));
        // Columns merge independently; a large segment spreads them over the pool.
        const auto merge = [&](std::size_t c) {
            merge_column(sheet.columns[c], seg.columns[c], offset, seg.row_count, strings,
                         identity, m.rows_hint);
        };
        if (seg.row_count * seg.columns.size() >= kParallelMergeCells) {
            parallel_for(seg.columns.size(), merge);
        } else {
            for (std::size_t c = 0; c < seg.columns.size(); ++c)
                merge(c);
        }
        if (m.styles) merge_styles(m, seg, offset);
        for (; formulas < seg.formulas_end; ++formulas) {
            FormulaRecord r = chunk.formulas.records[formulas];
            if (r.kind == FormulaKind::Shared)
                r.si = groups[r.si];
            else
                r.text_id = texts[r.text_id];
            r.row = static_cast<std::uint32_t>(r.row + shift);
            sheet.formulas.records.push_back(r);
        }
        for (; masters < seg.masters_end; ++masters) {
            SharedMaster master = chunk.formulas.masters[masters];
            master.text_id = texts[master.text_id];
            master.si = groups[master.si];
            master.row = static_cast<std::uint32_t>(master.row + shift);
            sheet.formulas.masters.push_back(master);
        }
        for (; errors < seg.errors_end; ++errors) {
            ErrorCell e = std::move(chunk.errors[errors]);
            e.row = static_cast<std::uint32_t>(e.row + shift);
            sheet.errors.push_back(std::move(e));
        }
        sheet.row_count = std::max(sheet.row_count, offset + seg.row_count);
        if (chunk.has_data && k == chunk.last_segment) next_row = offset + chunk.last_local + 1;
        seg.columns = {};
        seg.style_columns = {};
    }
    m.next_row = next_row;
    for (RowDimension& d : chunk.row_attributes)
        sheet.row_attributes.push_back(d);
    return {};
}

// Only the last record of each cell stays (a cell written twice), in document order of the
// survivors. Records of well-formed sheets rise strictly and are left as they are.
template <class Record>
void keep_last_per_cell(std::vector<Record>& records) {
    const auto key = [](const Record& r) { return (std::uint64_t{r.row} << 32) | r.col; };
    bool rising = true;
    for (std::size_t i = 1; i < records.size() && rising; ++i)
        rising = key(records[i - 1]) < key(records[i]);
    if (rising) return;
    std::unordered_map<std::uint64_t, std::size_t> last;
    for (std::size_t i = 0; i < records.size(); ++i)
        last[key(records[i])] = i;
    std::vector<Record> kept;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (last[key(records[i])] == i) kept.push_back(std::move(records[i]));
    records = std::move(kept);
}

// Calls f(id) for every string id the sheet's columns hold, column by column on the pool.
template <class F>
void for_each_id(std::vector<ScanColumn>& columns, F&& f) {
    parallel_for(columns.size(), [&](std::size_t c) {
        ScanColumn& col = columns[c];
        if (col.kind == ScanColumn::Kind::Text) {
            for (std::uint32_t& id : col.ids)
                f(id);
        } else if (col.kind == ScanColumn::Kind::Mixed) {
            for (MixedCell& cell : col.mixed)
                if (cell.tag == MixedCell::kString) f(cell.id);
        }
    });
}

// Items per pool task: fewer would cost more to hand out than to do.
constexpr std::size_t kItemBlock = std::size_t{1} << 14;

// The first of each text among `items` (table indices, ascending; `hashes` their texts'):
// first[k] is the least k' whose text equals item k's. The texts are matched on the pool,
// each task over the items whose hashes fall in its share, so every table it builds stays
// small. The items are grouped by share first (ascending within each), so that a task reads
// its own items only rather than every item's hash.
std::vector<std::uint32_t> first_of_each_text(const package::SharedStrings& shared,
                                              const std::vector<std::uint32_t>& items,
                                              const std::vector<std::uint64_t>& hashes) {
    const std::size_t n = items.size();
    std::vector<std::uint32_t> first(n);
    const std::size_t shares = std::max<std::size_t>(8, pool_size());
    const auto share_of = [&](std::size_t k) { return (hashes[k] >> 40) % shares; };
    std::vector<std::size_t> group(shares + 1, 0);
    for (std::size_t k = 0; k < n; ++k)
        ++group[share_of(k) + 1];
    for (std::size_t g = 0; g < shares; ++g)
        group[g + 1] += group[g];
    std::vector<std::uint32_t> order(n);
    {
        std::vector<std::size_t> next(group.begin(), group.end() - 1);
        for (std::size_t k = 0; k < n; ++k)
            order[next[share_of(k)]++] = static_cast<std::uint32_t>(k);
    }
    parallel_for(shares, [&](std::size_t share) {
        const std::size_t members = group[share + 1] - group[share];
        std::size_t capacity = 16;
        while (capacity < 2 * members)
            capacity *= 2;
        // A slot holds the item's hash's high half over k + 1 (0 is free), so that a probe
        // reads no other array until the halves agree.
        std::vector<std::uint64_t> slots(capacity, 0);
        const std::size_t mask = capacity - 1;
        for (std::size_t at = group[share]; at < group[share + 1]; ++at) {
            const std::uint32_t k = order[at];
            const std::uint64_t h = hashes[k];
            const std::uint64_t high = h & 0xFFFFFFFF00000000ull;
            for (std::size_t i = h & mask;; i = (i + 1) & mask) {
                const std::uint64_t slot = slots[i];
                if (slot == 0) {
                    slots[i] = high | (k + 1);
                    first[k] = k;
                    break;
                }
                const auto seen = static_cast<std::uint32_t>(slot - 1);
                if ((slot & 0xFFFFFFFF00000000ull) == high && hashes[seen] == h &&
                    *shared.get(items[seen]) == *shared.get(items[k])) {
                    first[k] = seen;
                    break;
                }
            }
        }
    });
    return first;
}

// Makes the sheet's pool: the shared strings its cells hold, in table order, then the texts
// the chunks interned, in document order; a text in both, or twice in the table, is one
// entry. Only the table entries still held after every overwrite are gathered, so the pool
// does not depend on how the sheet was cut.
void resolve_shared_ids(ChunkScan& sheet, const package::SharedStrings& shared) {
    std::vector<std::uint8_t> used(shared.size(), 0);
    // A mark is stored only when it is not yet set: with few distinct strings every task
    // would otherwise write the same few cache lines for every cell and keep stealing them
    // from each other.
    for_each_id(sheet.columns, [&](std::uint32_t& id) {
        if (!is_shared_id(id)) return;
        std::atomic_ref<std::uint8_t> mark(used[id & ~kSharedIdBit]);
        if (mark.load(std::memory_order_relaxed) == 0) mark.store(1, std::memory_order_relaxed);
    });
    std::vector<std::uint32_t> items;  // the table entries held, ascending
    for (std::size_t i = 0; i < used.size(); ++i)
        if (used[i]) items.push_back(static_cast<std::uint32_t>(i));
    used = {};
    const std::size_t blocks = (items.size() + kItemBlock - 1) / kItemBlock;
    std::vector<std::uint64_t> hashes(items.size());
    parallel_for(blocks, [&](std::size_t b) {
        for (std::size_t k = b * kItemBlock; k < std::min(items.size(), (b + 1) * kItemBlock); ++k)
            hashes[k] = StringPool::hash(*shared.get(items[k]));
    });
    const std::vector<std::uint32_t> first = first_of_each_text(shared, items, hashes);
    // Ids in table order, a repeated text taking its first entry's id; then the bytes. Each
    // block of items counts its distinct texts and their bytes, the counts add up to where
    // each block's ids and bytes begin, and the blocks then fill in their own on the pool.
    const auto block_of = [&](std::size_t b) {
        return std::pair{b * kItemBlock, std::min(items.size(), (b + 1) * kItemBlock)};
    };
    const auto length = [&](std::uint32_t item) {
        return shared.offsets[item + 1] - shared.offsets[item];
    };
    std::vector<std::uint64_t> block_ids(blocks + 1, 0), block_bytes(blocks + 1, 0);
    parallel_for(blocks, [&](std::size_t b) {
        const auto [from, to] = block_of(b);
        for (std::size_t k = from; k < to; ++k) {
            if (first[k] != k) continue;
            ++block_ids[b + 1];
            block_bytes[b + 1] += length(items[k]);
        }
    });
    for (std::size_t b = 0; b < blocks; ++b) {
        block_ids[b + 1] += block_ids[b];
        block_bytes[b + 1] += block_bytes[b];
    }
    std::vector<std::uint32_t> table_ids(shared.size(), kMissingId);
    std::vector<std::uint64_t> offsets(block_ids[blocks] + 1);
    offsets.back() = block_bytes[blocks];
    std::vector<char> bytes(block_bytes[blocks]);
    std::vector<std::uint64_t> pool_hashes(block_ids[blocks]);
    parallel_for(blocks, [&](std::size_t b) {
        const auto [from, to] = block_of(b);
        auto id = static_cast<std::uint32_t>(block_ids[b]);
        std::uint64_t at = block_bytes[b];
        for (std::size_t k = from; k < to; ++k) {
            if (first[k] != k) continue;
            const std::string_view text = *shared.get(items[k]);
            table_ids[items[k]] = id;
            offsets[id] = at;
            pool_hashes[id] = hashes[k];
            std::memcpy(bytes.data() + at, text.data(), text.size());
            at += text.size();
            ++id;
        }
    });
    // A repeat's first entry lies in any block, so repeats take their ids once all are set.
    parallel_for(blocks, [&](std::size_t b) {
        const auto [from, to] = block_of(b);
        for (std::size_t k = from; k < to; ++k)
            if (first[k] != k) table_ids[items[k]] = table_ids[items[first[k]]];
    });
    StringPool pool =
        StringPool::adopt(std::move(bytes), std::move(offsets), std::move(pool_hashes));
    std::vector<std::uint32_t> chunk_ids(sheet.strings.size());
    for (std::uint32_t id = 0; id < chunk_ids.size(); ++id)
        chunk_ids[id] = pool.intern(sheet.strings.get(id));
    for_each_id(sheet.columns, [&](std::uint32_t& id) {
        if (id == kMissingId) return;
        id = id & kSharedIdBit ? table_ids[id & ~kSharedIdBit] : chunk_ids[id];
    });
    sheet.strings = std::move(pool);
}

void finish(ChunkScan& sheet, bool styles, const package::SharedStrings* shared,
            bool has_shared) {
    if (sheet.column_count < sheet.header.size()) {
        sheet.column_count = sheet.header.size();
        sheet.columns.resize(sheet.column_count);
        if (styles) sheet.style_columns.resize(sheet.column_count);
    }
    for (ScanColumn& c : sheet.columns)
        c.settle();
    if (has_shared && shared) resolve_shared_ids(sheet, *shared);
    keep_last_per_cell(sheet.formulas.records);
    keep_last_per_cell(sheet.errors);
    // An error cell that a later cell of the same place overwrote with a number is gone.
    std::erase_if(sheet.errors, [&](const ErrorCell& e) {
        const ScanColumn& c = sheet.columns[e.col];
        return c.kind == ScanColumn::Kind::Number ||
               (c.kind == ScanColumn::Kind::Mixed && e.row < c.size() &&
                c.at(e.row).tag != MixedCell::kString);
    });
    // The first record of a row wins; then stably by row.
    std::vector<RowDimension> unique;
    std::unordered_map<std::uint32_t, bool> seen;
    for (const RowDimension& d : sheet.row_attributes)
        if (seen.emplace(d.row, true).second) unique.push_back(d);
    std::stable_sort(unique.begin(), unique.end(),
                     [](const RowDimension& a, const RowDimension& b) { return a.row < b.row; });
    sheet.row_attributes = std::move(unique);
}

// Below this many bytes a search is not worth handing to the pool.
constexpr std::size_t kParallelSearchBytes = std::size_t{4} << 20;

// The first close tag of <sheetData> (written `name`) at or after `from`: the close tag sits
// at the end of a part of hundreds of megabytes, so one serial search would cost as much as
// the whole parallel scan. Each piece's search takes the tags that start in it, so a hit
// across two pieces is found by the earlier one; the lowest hit of all pieces is the serial
// search's.
std::size_t find_first_parallel(std::string_view part, std::size_t from, std::string_view name) {
    const std::size_t span = part.size() - std::min(from, part.size());
    const std::size_t pieces = std::min<std::size_t>(pool_size(), span / kParallelSearchBytes);
    if (pieces < 2) return package::find_sheet_data_close(part, from, part.size(), name);
    const std::size_t step = span / pieces + 1;
    std::vector<std::size_t> hits(pieces, npos);
    parallel_for(pieces, [&](std::size_t i) {
        const std::size_t start = from + i * step;
        if (start >= part.size()) return;
        hits[i] = package::find_sheet_data_close(part, start, start + step, name);
    });
    return *std::min_element(hits.begin(), hits.end());
}

// The last close tag of <sheetData> at or after `from`, looked for from the part's end, where
// the few elements after the cells are: a step back per '<', over at most kCloseTailBytes, so
// that a part without a close tag, or with a long tail, costs a bounded look (and is then
// located as find_sheet_data does).
constexpr std::size_t kCloseTailBytes = std::size_t{1} << 20;

std::size_t find_last_close(std::string_view part, std::size_t from, std::string_view name) {
    from = std::max(from, part.size() - std::min(part.size(), kCloseTailBytes));
    std::size_t at = part.size();
    while (at > from) {
        const void* lt = memrchr(part.data() + from, '<', at - from);
        if (lt == nullptr) return npos;
        at = static_cast<std::size_t>(static_cast<const char*>(lt) - part.data());
        if (package::sheet_data_close_at(part, at, name)) return at;
    }
    return npos;
}

struct ChunkScans {
    ChunkScan sheet;
    // Some chunk failed or met a close of <sheetData> inside its bytes (under watch_close).
    bool close_inside = false;
    // Every namespace declaration the merged chunks' walks met binds as writers bind it.
    bool names_as_written = true;
};

// Cuts the body, scans the chunks on the pool and merges them in document order. Under
// `watch_close` a chunk that meets a close tag only says so (ChunkScans::close_inside), and
// what is merged is not to be used then.
package::PackageResult<ChunkScans> scan_chunks(const ScanContext& context, ByteRange body,
                                               std::size_t n) {
    const auto chunks = cut_chunks(context.part, body, n);
    auto scans = parallel_map(chunks.size(),
                              [&](std::size_t i) { return scan_row_chunk(context, chunks[i]); });
    if (!scans)
        return std::unexpected(PackageError::format("sheet scan failed: " + scans.error().message));
    ChunkScans out;
    if (context.watch_close) {
        for (const auto& scan : *scans)
            out.close_inside |= !scan || scan->close_inside;
        if (out.close_inside) return out;
    }
    MergeState m;
    m.styles = context.flags.styles();
    // Where the chunks' rows would end were they placed one after another: a guess, since a
    // chunk rescanned or a row number out of order moves them.
    for (const auto& scan : *scans) {
        if (!scan) continue;
        for (const RowSegment& seg : scan->segments)
            m.rows_hint = seg.relative ? m.rows_hint + seg.row_count
                                       : std::max(m.rows_hint, seg.base + seg.row_count);
    }
    m.rows_hint = std::min<std::uint64_t>(m.rows_hint, kMaxRows);
    // In document order; a chunk that is not clean is scanned again together with the next
    // one, until it is clean or reaches the body's end. Such a rescan needs no watch: the
    // chunks' own scans have looked at every byte.
    ScanContext rescan = context;
    rescan.watch_close = false;
    ChunkRange range = chunks[0];
    auto current = std::move((*scans)[0]);
    for (std::size_t i = 0;;) {
        BELVO_CHECK(current);
        if (current->malformed)
            return std::unexpected(PackageError::format(package::not_wellformed_message(
                context.name, current->malformed->text(context.part))));
        const bool last = i + 1 == chunks.size();
        if (!last && !current->clean) {
            ++i;
            range.end = chunks[i].end;
            (*scans)[i] = RowChunk{};
            current = scan_row_chunk(rescan, range);
            continue;
        }
        out.names_as_written = out.names_as_written && current->names_as_written;
        BELVO_CHECK(merge_chunk(m, *current));
        if (last || current->closed) break;
        ++i;
        range = chunks[i];
        current = std::move((*scans)[i]);
    }
    finish(m.sheet, m.styles, context.shared, m.has_shared);
    out.sheet = std::move(m.sheet);
    return out;
}

}  // namespace

package::PackageResult<SheetDataStart> find_sheet_data_start(std::string_view part) {
    const auto tag = package::sheet_data_start(part);
    if (!tag) return std::unexpected(PackageError::format("missing <sheetData> in worksheet"));
    const std::size_t at = *tag;
    std::size_t gt = package::tag_end(part, at);
    if (gt == npos) return std::unexpected(PackageError::format("unclosed <sheetData"));
    return SheetDataStart{gt + 1, part[gt - 1] == '/',
                          package::tag_name_at(part, at + 1).qualified, at};
}

package::PackageResult<ByteRange> find_sheet_data(std::string_view part) {
    const auto start = BELVO_TRY(find_sheet_data_start(part));
    if (start.self_closing) return ByteRange{start.start, start.start};
    std::size_t close = find_first_parallel(part, start.start, start.name);
    // A close inside a comment, CDATA section or instruction is none. When such markup may
    // hold the close found, the tag search, which passes over it, decides.
    if (close != npos && package::holds_special_markup_end(part.substr(close)))
        close = package::find_close_tag(part, start.start, "sheetData").value_or(npos);
    return ByteRange{start.start, close == npos ? part.size() : close};
}

std::vector<ChunkRange> cut_chunks(std::string_view part, ByteRange body, std::size_t n) {
    std::vector<std::size_t> cuts = package::row_cuts(part, body.start, body.end, n);
    cuts.push_back(body.end);
    std::vector<ChunkRange> chunks;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
        chunks.push_back({cuts[i], cuts[i + 1], i == 0});
    return chunks;
}

package::PackageResult<SheetScan> scan_sheet_from(std::string_view part, SheetDataStart start,
                                                std::size_t n, const package::SharedStrings* shared,
                                                ScanFlags flags, bool date1904,
                                                std::string_view name) {
    const std::size_t last =
        start.self_closing ? npos : find_last_close(part, start.start, start.name);
    if (last != npos) {
        // The body ends at the first close, which is the last one unless a chunk meets
        // another in its own bytes; then the body is located first, as find_sheet_data does.
        const ByteRange body{start.start, last};
        const ScanContext context{part, shared, flags, date1904, true, name, start.name};
        auto scan = BELVO_TRY(scan_chunks(context, body, n));
        if (!scan.close_inside) return SheetScan{std::move(scan.sheet), body, scan.names_as_written};
    }
    // Self-closing, no close tag near the part's end, or a close met inside the body.
    const ByteRange body =
        start.self_closing ? ByteRange{start.start, start.start} : *find_sheet_data(part);
    return scan_sheet_body(part, body, n, shared, flags, date1904, name);
}

package::PackageResult<SheetScan> scan_sheet_body(std::string_view part, ByteRange body,
                                                  std::size_t n,
                                                  const package::SharedStrings* shared,
                                                  ScanFlags flags, bool date1904,
                                                  std::string_view name) {
    auto scan =
        BELVO_TRY(scan_chunks(ScanContext{part, shared, flags, date1904, false, name}, body, n));
    return SheetScan{std::move(scan.sheet), body, scan.names_as_written};
}

}  // namespace belvo::turbo
