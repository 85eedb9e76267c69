// Each sheet's cells in column blocks, their reads, spills, defined names and shared work.
#include "calc/store/sheet_store.hpp"

#include <algorithm>
#include <mutex>

#include "base/calendar.hpp"
#include "base/grid.hpp"
#include "base/text.hpp"
#include "calc/eval_index.hpp"
#include "calc/parser.hpp"
#include "calc/store/chunks.hpp"
#include "calc/tables.hpp"
#include "write/model/dates.hpp"

namespace belvo::calc {

namespace {

// Areas of at least this many cells have their arrays kept by range_values, in kCachedAreas slots
// that are reused in turn.
constexpr std::uint64_t kCachedAreaCells = 1024;
constexpr std::size_t kCachedAreas = 16;
// Areas smaller than this are read directly: keeping their work would cost more than it saves.
constexpr std::uint64_t kSharedAreaCells = 64;
// What the running totals and indexes may hold together, in entries, beyond the cells stored.
constexpr std::uint64_t kKeptEntriesFloor = 4'000'000;

// Table definitions pass through this before a cell is tested against them, so it does not matter
// which corners they name first.
CellRange ordered_range(const CellRange& r) {
    return {std::min(r.first_row, r.last_row), std::min(r.first_col, r.last_col),
            std::max(r.first_row, r.last_row), std::max(r.first_col, r.last_col)};
}

// The range must be ordered, as the sizes are unsigned differences. box_area picks the kind: a
// one-cell range becomes a cell, one of the grid's full height whole columns.
A1Area range_area(const CellRange& r) {
    return box_area(AreaBox{r.first_row, r.first_col, r.last_row - r.first_row + 1,
                            r.last_col - r.first_col + 1});
}

// The column takes the low 16 bits, so it must be below 65536: row 2, column 3 gives 131075. Keys
// therefore ascend by row and then by column, which range_values relies on when it walks a row's
// spills.
std::uint64_t spill_key(std::uint32_t row, std::uint32_t col) {
    return (static_cast<std::uint64_t>(row) << 16) | col;
}

// The value a cell input shows to formulas; none for inputs that hold no value. A date is
// the serial of the workbook's date system, as the functions read it and as it is written.
std::optional<Value> input_value(const write::CellInput& input, calendar::DateSystem dates) {
    using namespace write::cell;
    if (const auto* n = std::get_if<Number>(&input)) return Value::number(n->value);
    if (const auto* b = std::get_if<Bool>(&input)) return Value::boolean(b->value != 0);
    if (const auto* e = std::get_if<Error>(&input)) return Value::error(e->kind);
    if (const auto* t = std::get_if<Text>(&input)) return Value::cell_text(t->text.view());
    if (const auto* d = std::get_if<DateSerial>(&input))
        return Value::number(write::stored_serial(*d, dates));
    // A formula shows its cached result; nothing is computed here.
    if (const auto* f = write::formula_if(&input)) {
        const auto& c = f->cached;
        switch (c.kind) {
            case write::FormulaCache::Number:
                return Value::number(c.number);
            case write::FormulaCache::Bool:
                return Value::boolean(c.flag != 0);
            case write::FormulaCache::Error:
                return Value::error(c.error);
            case write::FormulaCache::Text:
                return Value::cell_text(c.text);
            // A formula whose cache has none of these kinds reads as an empty value rather than as
            // nullopt, so its cell still takes a slot in the column.
            default:
                return Value();
        }
    }
    return std::nullopt;
}

// One stored cell while a column is collected.
struct Entry {
    std::uint32_t row;
    // Carried into ColumnBlock::formula, which is_formula reads.
    bool formula;
    Value value;
};

// The column's block: ordered by row (stable, so of two inputs at one row the later is
// last), one cell per row (the later), dense when gaps are few.
ColumnBlock make_block(std::uint16_t col, std::vector<Entry>& entries) {
    // Columns are often in order already, and the check is cheaper than a sort that needs working
    // memory.
    if (!std::ranges::is_sorted(entries, {}, &Entry::row))
        std::ranges::stable_sort(entries, {}, &Entry::row);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // An entry followed by one of its own row is passed over, so the last of such a run stays:
        // rows 4, 4, 7 keep the second 4 and the 7.
        if (i + 1 < entries.size() && entries[i + 1].row == entries[i].row) continue;
        // Entries move down in place. An entry already in its place is left alone, because moving
        // a value onto itself may lose it.
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.resize(kept);
    ColumnBlock block;
    block.col = col;
    // Needs at least one entry; build_sheet calls this for columns whose count is above 0.
    block.first_row = entries.front().row;
    const std::uint64_t span = std::uint64_t{entries.back().row} - block.first_row + 1;
    // Up to a quarter more rows than cells, plus 16, still counts as dense: 100 cells may span 141
    // rows. A dense block finds a row by subtraction, a sparse one has to search its row list.
    const bool dense = span <= kept + kept / 4 + 16;
    const std::size_t size = dense ? static_cast<std::size_t>(span) : kept;
    block.values.resize(size);
    block.formula.assign(size, 0);
    // An empty row list is what marks a block as dense to its readers, so a dense block must leave
    // it empty.
    if (!dense) block.rows.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const std::size_t at = dense ? entries[i].row - block.first_row : i;
        block.values[at] = std::move(entries[i].value);
        block.formula[at] = entries[i].formula ? 1 : 0;
        if (!dense) block.rows.push_back(entries[i].row);
    }
    return block;
}

// build_sheet dereferences what input_value returns for inputs accepted here, so the two must
// agree on which kinds carry a value.
bool holds_value(const write::CellInput& input) {
    return !std::holds_alternative<write::cell::Empty>(input) &&
           !std::holds_alternative<write::cell::RichText>(input);
}

// Rows in the spec count from 1. A 0 is taken as the first row, so 0 and 1 both give index 0.
std::uint32_t row_of(const write::RowSpec& row) {
    return row.row == 0 ? 0 : row.row - 1;
}

constexpr std::size_t kRowsPerChunk = kStoreChunkRows;
// How many rows ahead the passes prefetch; the second pass asks for a row's cells at twice this
// distance.
constexpr std::size_t kAhead = 8;

// What one chunk of rows holds in one column.
struct ColumnStat {
    std::uint32_t count = 0;
    // Starts at the largest value so that the first cell's row replaces it. Like `last`, it means
    // something once count is above 0.
    std::uint32_t first = UINT32_MAX;
    std::uint32_t last = 0;
    bool ordered = true;  // rows strictly ascending
};

// Two passes over the sheet's rows in chunks: the first learns each column's count and rows
// (and lists the formula cells, when `formulas` is given: a list a chunk), the second puts
// every value in its place (a dense column by its row, a sparse one after the cells of the
// chunks before). A column whose rows come out of order, or twice, is gathered in input
// order and ordered apart.
void build_sheet(const write::SheetSpec& sheet, std::uint32_t index, calendar::DateSystem dates,
                 bool parallel, SheetCells& out, std::vector<std::vector<FormulaCell>>* formulas) {
    const auto& rows = sheet.rows;
    // Rounded up, so a last partial chunk is counted; a sheet without rows has no chunks.
    const std::size_t chunks = (rows.size() + kRowsPerChunk - 1) / kRowsPerChunk;
    // Chunk c writes to stats[c] and to no other element, which lets the chunks run at once
    // without a lock.
    std::vector<std::vector<ColumnStat>> stats(chunks);
    // Lists of earlier sheets stay in front and this sheet's are appended after them. The outer
    // vector is grown before the chunks run, because they index into it.
    const std::size_t listed = formulas ? formulas->size() : 0;
    if (formulas) formulas->resize(listed + chunks);
    run_chunks(chunks, parallel, [&](std::size_t c) {
        auto& mine = stats[c];
        // Each chunk fills a list of its own and hands it over at the end: the lists' heads
        // lie side by side, and growing them in place would pass their lines between threads.
        std::vector<FormulaCell> met;
        const std::size_t end = std::min(rows.size(), (c + 1) * kRowsPerChunk);
        // A formula a row, as a column filled down holds, without a list grown by doubling:
        // what is reserved and not filled is never touched.
        if (formulas) met.reserve(end - c * kRowsPerChunk);
        for (std::size_t i = c * kRowsPerChunk; i < end; ++i) {
            if (i + kAhead < end) write::prefetch(rows[i + kAhead]);
            const std::uint32_t r = row_of(rows[i]);
            for (const auto& cell : rows[i].cells) {
                const std::uint32_t col = cell.col == 0 ? 0 : cell.col - 1;
                // A column beyond 65535 does not fit the 16-bit column of a block. The second pass
                // repeats this test word for word: were the two to differ, the counts made here
                // would no longer match the slots filled there.
                if (col > 65535 || !holds_value(cell.value)) continue;
                if (formulas)
                    if (const auto* f = write::formula_if(&cell.value))
                        met.push_back({f, {index, r, static_cast<std::uint16_t>(col)}});
                // A chunk's list is as wide as the rightmost column it has met, so the lists of
                // two chunks may differ in length.
                if (mine.size() <= col) mine.resize(col + 1);
                ColumnStat& st = mine[col];
                // An equal row counts as out of order too: two inputs for one cell need make_block
                // to choose between them, as an ordered column has one slot for each cell counted.
                if (st.count > 0 && r <= st.last) st.ordered = false;
                st.first = std::min(st.first, r);
                st.last = st.count > 0 ? std::max(st.last, r) : r;
                ++st.count;
            }
        }
        if (formulas) (*formulas)[listed + c] = std::move(met);
    });
    struct Column {
        ColumnStat stat;
        bool dense = false;
        // The column's index in out.columns; UINT32_MAX while the column holds no cells.
        std::uint32_t block = UINT32_MAX;
    };
    std::size_t width = 0;
    for (const auto& mine : stats)
        width = std::max(width, mine.size());
    std::vector<Column> columns(width);
    // Where each chunk's cells of a sparse column start, and its gathered cells otherwise.
    std::vector<std::vector<std::uint32_t>> offsets(chunks);
    // Chunks are joined in input order. If they hold 3, 2 and 5 cells of a column, their cells
    // start at slots 0, 3 and 5.
    for (std::size_t c = 0; c < chunks; ++c) {
        offsets[c].assign(stats[c].size(), 0);
        for (std::size_t col = 0; col < stats[c].size(); ++col) {
            const ColumnStat& st = stats[c][col];
            if (st.count == 0) continue;
            ColumnStat& all = columns[col].stat;
            offsets[c][col] = all.count;
            // Chunks that are ordered in themselves may still overlap: one starting at or above
            // the last row so far breaks the column's order.
            if (all.count > 0 && (!st.ordered || st.first <= all.last)) all.ordered = false;
            all.ordered = all.ordered && st.ordered;
            all.first = std::min(all.first, st.first);
            all.last = all.count > 0 ? std::max(all.last, st.last) : st.last;
            all.count += st.count;
        }
    }
    // Blocks are appended by ascending column, and the reads depend on it: range_values and
    // fold_row find their first block by binary search.
    for (std::uint32_t c = 0; c < columns.size(); ++c) {
        Column& col = columns[c];
        if (col.stat.count == 0) continue;
        col.block = static_cast<std::uint32_t>(out.columns.size());
        ColumnBlock& block = out.columns.emplace_back();
        block.col = static_cast<std::uint16_t>(c);
        // An unordered column gets just its place in the list now; make_block's result replaces it
        // after the second pass.
        if (!col.stat.ordered) continue;
        block.first_row = col.stat.first;
        const std::uint64_t span = std::uint64_t{col.stat.last} - col.stat.first + 1;
        // The same rule as in make_block, so a column's form does not depend on the order its rows
        // came in.
        col.dense = span <= std::uint64_t{col.stat.count} + col.stat.count / 4 + 16;
        const std::size_t size = col.dense ? static_cast<std::size_t>(span) : col.stat.count;
        // Every ordered block gets its full size before the second pass, so the chunks write into
        // fixed slots and no vector grows under another thread.
        block.values.resize(size);
        block.formula.assign(size, 0);
        if (!col.dense) block.rows.resize(col.stat.count);
    }
    // One list a chunk again, so that gathering needs no lock and the input order can be restored
    // by reading the lists in turn.
    std::vector<std::vector<std::pair<std::uint16_t, Entry>>> gathered(chunks);
    run_chunks(chunks, parallel, [&](std::size_t c) {
        // The offsets serve as the chunk's own cursors and move on with each sparse cell it
        // stores.
        std::vector<std::uint32_t>& next = offsets[c];
        const std::size_t end = std::min(rows.size(), (c + 1) * kRowsPerChunk);
        for (std::size_t i = c * kRowsPerChunk; i < end; ++i) {
            // Rows' cells and formula records lie apart on the heap: ask for the cells of a
            // row further ahead, then for the cached values of a row's formulas.
            if (i + 2 * kAhead < end) write::prefetch(rows[i + 2 * kAhead]);
            if (i + kAhead < end)
                for (const auto& cell : rows[i + kAhead].cells)
                    if (const auto* f = write::formula_if(&cell.value))
                        write::prefetch(f->cached);
            const std::uint32_t r = row_of(rows[i]);
            for (const auto& cell : rows[i].cells) {
                const std::uint32_t c_at = cell.col == 0 ? 0 : cell.col - 1;
                if (c_at > 65535 || !holds_value(cell.value)) continue;
                const Column& col = columns[c_at];
                auto value = input_value(cell.value, dates);
                const bool formula = write::formula_if(&cell.value) != nullptr;
                // Cells of an unordered column have no fixed slot yet, so they are set aside with
                // their row and column.
                if (!col.stat.ordered) {
                    gathered[c].emplace_back(static_cast<std::uint16_t>(c_at),
                                             Entry{r, formula, std::move(*value)});
                    continue;
                }
                ColumnBlock& block = out.columns[col.block];
                // For a dense column the distance from its first row is the slot; the first pass
                // made first_row the smallest row, so this does not wrap.
                std::size_t at = r - block.first_row;
                if (!col.dense) {
                    // In an ordered column the slots follow the input order, so the row list comes
                    // out ascending, as sparse_slot's binary search needs.
                    at = next[c_at]++;
                    block.rows[at] = r;
                }
                block.values[at] = std::move(*value);
                block.formula[at] = formula ? 1 : 0;
            }
        }
    });
    // Chunks are emptied in order, which restores the input order. make_block depends on it to let
    // the later of two inputs for one row win.
    std::vector<std::vector<Entry>> unordered(columns.size());
    for (auto& chunk : gathered)
        for (auto& [col, entry] : chunk)
            unordered[col].push_back(std::move(entry));
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (columns[c].stat.count > 0 && !columns[c].stat.ordered)
            out.columns[columns[c].block] = make_block(static_cast<std::uint16_t>(c), unordered[c]);
    // A sheet without stored values leaves here with bounds unset and block_of empty.
    if (out.columns.empty()) return;
    // Maps a column number to its block, with UINT32_MAX for columns that have none. The last
    // block has the highest column, so it sets the length.
    out.block_of.assign(std::size_t{out.columns.back().col} + 1, UINT32_MAX);
    for (std::uint32_t i = 0; i < out.columns.size(); ++i)
        out.block_of[out.columns[i].col] = i;
    UsedBounds b{UINT32_MAX, 0, out.columns.front().col, out.columns.back().col};
    for (const ColumnBlock& block : out.columns) {
        // A dense block's last row follows from its size: first row 5 with 10 slots ends at row
        // 14. A sparse block names it in its row list.
        const std::uint32_t last =
            block.rows.empty()
                ? block.first_row + static_cast<std::uint32_t>(block.values.size()) - 1
                : block.rows.back();
        b.min_row = std::min(b.min_row, block.first_row);
        b.max_row = std::max(b.max_row, last);
    }
    out.bounds = b;
}

}  // namespace

// A running total: the sums of the numbers of rows first_row.. of columns first..last, each
// row added after the one above, in reading order; totals[k] ends at row first_row + k.
struct SumRun {
    // Rows that add 2, 5 and 1 give totals 2, 7 and 8, so one run answers for each area that
    // starts at its first row and ends within it.
    std::vector<double> totals;
    std::optional<std::uint32_t> error_row;  // the row of the first Error element
    // Means something once error_row is set.
    ErrorKind error = ErrorKind::Value;
};

// Which areas were asked for before, one bit per hash. Two areas may share a bit: the second
// then counts as met on its first request, which costs only the work kept for it.
class SeenOnce {
  public:
    // True the first time the hash is met (as far as the bits tell).
    bool first_time(std::size_t hash) {
        // The bits, 512 KiB of them, are allocated on the first request, so a store that never
        // asks does not pay for them.
        if (bits_.empty()) bits_.assign(kWords, 0);
        // Takes the low bits of the hash as the bit number, which works because the count of bits
        // is a power of two; kWords must stay one.
        const std::size_t bit = hash & (kWords * 64 - 1);
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        const bool met = (bits_[bit / 64] & mask) != 0;
        bits_[bit / 64] |= mask;
        return !met;
    }

  private:
    static constexpr std::size_t kWords = std::size_t{1} << 16;  // 4 Mi bits
    std::vector<std::uint64_t> bits_;
};

// Work shared between formulas: whole arrays, running totals and value indexes. range_values,
// reference_sum and value_index use it under the mutex. It holds results read from the cells, so
// it must be dropped when a cell's value changes, as add_spilled does through forget_all.
struct SheetStore::Kept {
    struct CachedArea {
        std::uint32_t sheet, first_row, last_row;
        std::uint16_t first_col, last_col;
        Value array;
    };
    struct AreaKey {
        std::uint32_t sheet, first_row, last_row;
        std::uint16_t first_col, last_col;
        bool operator==(const AreaKey&) const = default;
    };
    // SeenOnce uses the low bits of this hash alone, so the closing shifts and multiplications
    // fold the high bits, where the sheet and last row start out, down into them.
    struct AreaHash {
        std::size_t operator()(const AreaKey& k) const noexcept {
            std::uint64_t h = (std::uint64_t{k.sheet} << 32) ^ k.first_row;
            h = h * 0x9E3779B97F4A7C15ull ^ ((std::uint64_t{k.last_row} << 32) | k.first_col);
            h = h * 0x9E3779B97F4A7C15ull ^ k.last_col;
            h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
            h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
            return static_cast<std::size_t>(h ^ (h >> 31));
        }
    };

    std::mutex mutex;
    std::vector<CachedArea> areas;
    // The slot to be overwritten next once `areas` is full.
    std::size_t next_area = 0;
    // Running totals by (sheet, first row, columns); last_row is unused in these keys.
    std::unordered_map<AreaKey, SumRun, AreaHash> sums;
    SeenOnce sums_seen;
    // Shared ownership lets a caller go on using an index after forget_all has cleared the map.
    std::unordered_map<AreaKey, std::shared_ptr<const ValueIndex>, AreaHash> indexes;
    SeenOnce indexes_seen;
    // Counts the running totals and the sizes of the indexes. The cached arrays are not in it;
    // their number is bounded by kCachedAreas.
    std::uint64_t entries = 0;
    std::uint64_t entry_limit = 0;

    // The seen bits are kept, so an area that was asked for before is built again at its next
    // request instead of waiting for a second one.
    void forget_all() {
        areas.clear();
        next_area = 0;
        sums.clear();
        indexes.clear();
        // Must go to 0 together with the maps, or the budget would stay spent on entries that are
        // gone.
        entries = 0;
    }
};

std::size_t ColumnBlock::sparse_slot(std::uint32_t row) const {
    // Needs the rows strictly ascending. The search gives the first row not below the wanted one,
    // so a missing row shows as a different row or as the end.
    const auto it = std::ranges::lower_bound(rows, row);
    if (it == rows.end() || *it != row) return kNoSlot;
    return static_cast<std::size_t>(it - rows.begin());
}

std::string fold_sheet_name(std::string_view name) {
    // The quotes go as a pair. The length test keeps a lone apostrophe from counting as both of
    // them.
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'')
        name = name.substr(1, name.size() - 2);
    return fold_case(name);
}

SheetStore::SheetStore(const write::WorkbookSpec& spec, bool share_work, bool parallel,
                       std::vector<std::vector<FormulaCell>>* formulas)
    : names_(spec.defined_names), date1904_(spec.date1904) {
    // build_sheet appends to the lists, so what the caller left in them has to go first.
    if (formulas) formulas->clear();
    sheets_.resize(spec.sheets.size());
    const calendar::DateSystem dates = calendar::date_system(spec.date1904);
    // Counts slots, the gaps of dense columns included; the limit on kept entries grows with it.
    std::uint64_t stored = 0;
    for (std::uint32_t i = 0; i < spec.sheets.size(); ++i) {
        build_sheet(spec.sheets[i], i, dates, parallel, sheets_[i], formulas);
        for (const ColumnBlock& block : sheets_[i].columns)
            stored += block.values.size();
        sheet_keys_.push_back(fold_sheet_name(spec.sheets[i].name));
        // If two sheets fold to one name, the later one is found by it.
        sheet_names_.insert_or_assign(sheet_keys_.back(), i);
        for (const package::TableDef& table : spec.sheets[i].tables)
            tables_.push_back({i, table});
    }
    // Names are read once every sheet name is known.
    targets_.resize(spec.defined_names.size());
    // targets_ and formulas_ run parallel to the defined names. An index holds a target, or a
    // formula, or neither when the text is blank or does not parse; never both.
    formulas_.resize(spec.defined_names.size());
    for (std::size_t i = 0; i < spec.defined_names.size(); ++i) {
        std::optional<NamedTarget>& target = targets_[i];
        // Trimmed before and after the '=', since white space may stand on either side: " = A1" is
        // parsed as "A1".
        std::string_view text = trim_white_space(spec.defined_names[i].value);
        if (!text.empty() && text.front() == '=') text.remove_prefix(1);
        text = trim_white_space(text);
        if (text.empty()) continue;
        auto tree = parse_formula(text);
        if (!tree || tree->size() == 0) continue;
        if (tree->node(tree->root()).kind == ExprKind::Ref) {
            const Reference& ref = tree->reference(tree->node(tree->root()));
            if (const auto* local = std::get_if<LocalAreaRef>(&ref)) {
                // An area without a sheet is marked local, and the 0 is not used: resolve_name
                // puts in the sheet the name is read for.
                target = NamedTarget{true, 0, local->area};
            } else if (const auto* other = std::get_if<SheetAreaRef>(&ref)) {
                // When no sheet has that name the target stays unset, and the tree is kept as a
                // formula below.
                if (const auto s = sheet_index(other->sheet))
                    target = NamedTarget{false, *s, other->area};
            }
        }
        // What is not a plain area is kept as its parsed tree for resolve_formula. The move comes
        // last because `ref` above points into the tree.
        if (!target) formulas_[i] = std::make_unique<Expr>(std::move(*tree));
    }
    if (share_work) {
        // Without shared work kept_ stays null: reference_sum and value_index then decline, and
        // range_values reads the cells each time.
        kept_ = std::make_unique<Kept>();
        // With a million slots stored the limit is six million entries.
        kept_->entry_limit = kKeptEntriesFloor + 2 * stored;
    }
}

// The moves and the destructor are defined here, after Kept, because a unique_ptr needs the
// complete type to delete what it owns.
SheetStore::SheetStore(SheetStore&&) noexcept = default;
SheetStore& SheetStore::operator=(SheetStore&&) noexcept = default;
SheetStore::~SheetStore() = default;

const Value* SheetStore::spilled_at(std::uint32_t sheet, std::uint32_t row,
                                    std::uint32_t col) const {
    if (sheet >= sheets_.size() || sheets_[sheet].spilled.empty()) return nullptr;
    const auto& spilled = sheets_[sheet].spilled;
    const auto it = spilled.find(spill_key(row, col));
    return it == spilled.end() ? nullptr : &it->second;
}

std::optional<Value> SheetStore::cell_value(std::uint32_t sheet, std::uint32_t row,
                                            std::uint32_t col) const {
    if (const Value* v = value_at(sheet, row, col)) return *v;
    return std::nullopt;
}

std::optional<std::uint32_t> SheetStore::sheet_index(std::string_view name) const {
    // Folded the same way as the keys were, so case and a pair of enclosing quotes make no
    // difference.
    const auto it = sheet_names_.find(fold_sheet_name(name));
    if (it == sheet_names_.end()) return std::nullopt;
    return it->second;
}

// Nullopt means there is no such sheet. A column without a block, a row without a slot and a gap
// in a dense block all give false, and so does a spilled value alone, as spills are not in the
// blocks.
std::optional<bool> SheetStore::is_formula(std::uint32_t sheet, std::uint32_t row,
                                           std::uint32_t col) const {
    if (sheet >= sheets_.size()) return std::nullopt;
    const ColumnBlock* block = column(sheet, col);
    if (block == nullptr) return false;
    const std::size_t at = block->slot_index(row);
    return at != ColumnBlock::kNoSlot && block->formula[at] != 0;
}

std::optional<std::pair<std::size_t, std::uint32_t>> SheetStore::find_name(
    std::string_view name, std::uint32_t sheet, std::optional<std::string_view> scope) const {
    // The pair is the name's index and the sheet its local areas are read on. With a scope that is
    // the scope's sheet, and a name not found there is not looked up elsewhere here.
    if (scope) {
        const auto s = sheet_index(*scope);
        if (!s) return std::nullopt;
        const auto found = names_.find(name, *s);
        if (!found) return std::nullopt;
        return std::pair{*found, *s};
    }
    // Without a scope, local areas are read on the asking sheet, even when the name belongs to the
    // whole workbook.
    const auto found = names_.resolve(name, sheet);
    if (!found) return std::nullopt;
    return std::pair{*found, sheet};
}

std::optional<SheetStore::NamedArea> SheetStore::resolve_name(
    std::string_view name, std::uint32_t sheet, std::optional<std::string_view> scope) const {
    const auto found = find_name(name, sheet, scope);
    // A name that exists but stands for a formula gives nullopt as well; resolve_formula is the
    // way to it.
    if (!found || !targets_[found->first]) return std::nullopt;
    const NamedTarget& target = *targets_[found->first];
    return NamedArea{target.local ? found->second : target.sheet, target.area};
}

std::optional<SheetStore::NamedTree> SheetStore::resolve_formula(
    std::string_view name, std::uint32_t sheet, std::optional<std::string_view> scope) const {
    const auto found = find_name(name, sheet, scope);
    if (!found || !formulas_[found->first]) return std::nullopt;
    // The tree stays owned by the store, so the pointer must not outlive it.
    return NamedTree{formulas_[found->first].get(), found->second};
}

std::optional<NamedPlace> SheetStore::name_place(std::uint32_t sheet, const NameRef& name) const {
    const auto found = resolve_name(
        name.name, sheet, name.scope ? std::optional<std::string_view>(*name.scope) : std::nullopt);
    // A local name takes the caller's sheet number as it came, so it is checked before it indexes
    // sheet_keys_.
    if (!found || found->sheet >= sheet_keys_.size()) return std::nullopt;
    return NamedPlace{found->sheet, sheet_keys_[found->sheet], found->area};
}

std::optional<NamedFormula> SheetStore::name_formula(std::uint32_t sheet,
                                                     const NameRef& name) const {
    const auto found = resolve_formula(
        name.name, sheet, name.scope ? std::optional<std::string_view>(*name.scope) : std::nullopt);
    if (!found || found->sheet >= sheet_keys_.size()) return std::nullopt;
    return NamedFormula{found->tree, found->sheet, sheet_keys_[found->sheet]};
}

const SheetStore::KnownTable* SheetStore::table_named(std::string_view name) const {
    // The first table that matches by either name is taken. An empty display name is not compared,
    // so it cannot match an empty name.
    for (const KnownTable& t : tables_)
        if (equals_ignoring_case(t.def.name, name) ||
            (!t.def.display_name.empty() && equals_ignoring_case(t.def.display_name, name)))
            return &t;
    return nullptr;
}

Expected<NamedPlace, ErrorKind> SheetStore::table_place(std::uint32_t sheet, std::uint32_t row,
                                                        std::uint32_t col,
                                                        const StructuredRef& ref) const {
    const KnownTable* table = nullptr;
    if (!ref.table.empty()) {
        table = table_named(ref.table);
    } else {
        // Without its table's name, a reference names the table the formula sits in.
        for (const KnownTable& t : tables_)
            if (t.sheet == sheet && range_holds(ordered_range(t.def.ref), row, col)) table = &t;
    }
    // A name no table has, or a cell outside the sheet's tables, ends as a #REF! error.
    if (table == nullptr || table->sheet >= sheet_keys_.size())
        return std::unexpected(ErrorKind::Ref);
    // An error of structured_cells is returned as it is. The formula's row goes along, as a
    // reference may mean the table's cells in that row.
    const CellRange cells = BELVO_TRY(structured_cells(table->def, ref, row));
    return NamedPlace{table->sheet, sheet_keys_[table->sheet], range_area(cells)};
}

std::vector<SheetStore::NamedArea> SheetStore::table_areas(std::uint32_t sheet,
                                                           const StructuredRef& ref) const {
    std::vector<NamedArea> out;
    const auto add = [&](const KnownTable& t) {
        // There is no formula row to give here, and a table whose cells cannot be told without one
        // is left out.
        if (const auto cells = structured_cells(t.def, ref, std::nullopt))
            out.push_back({t.sheet, range_area(*cells)});
    };
    if (!ref.table.empty()) {
        if (const KnownTable* t = table_named(ref.table)) add(*t);
    } else {
        // No cell position is known, so which table the formula sits in cannot be decided; each
        // table of the sheet adds its area.
        for (const KnownTable& t : tables_)
            if (t.sheet == sheet) add(t);
    }
    return out;
}

EvalResult SheetStore::resolve_node(std::uint32_t sheet, const Expr& tree, NodeId node) const {
    const ExprNode& n = tree.node(node);
    // A node that is no reference gives #NAME?, not a computed value: this reads references and
    // evaluates nothing.
    if (n.kind != ExprKind::Ref) return std::unexpected(ErrorKind::Name);
    const Reference& ref = tree.reference(n);
    if (const auto* local = std::get_if<LocalAreaRef>(&ref)) return area_value(sheet, local->area);
    if (const auto* named = std::get_if<SheetAreaRef>(&ref)) {
        const auto s = sheet_index(named->sheet);
        if (!s) return std::unexpected(ErrorKind::Ref);
        return area_value(*s, named->area);
    }
    if (const auto* name = std::get_if<NameRef>(&ref)) {
        const auto found = resolve_name(
            name->name, sheet,
            name->scope ? std::optional<std::string_view>(*name->scope) : std::nullopt);
        // Covers unknown names and also those that stand for a formula, since resolve_name finds
        // areas alone.
        if (!found) return std::unexpected(ErrorKind::Name);
        return area_value(found->sheet, found->area);
    }
    return std::unexpected(ErrorKind::Ref);
}

EvalResult SheetStore::area_value(std::uint32_t sheet, const A1Area& area) const {
    if (const auto* cell = std::get_if<A1Cell>(&area)) {
        if (const Value* v = value_at(sheet, cell->row, cell->col)) return *v;
        // A cell that is not stored reads as an empty value, not as an error.
        return Value();
    }
    if (sheet >= sheets_.size()) return std::unexpected(ErrorKind::Ref);
    const auto& bounds = sheets_[sheet].bounds;
    if (const auto* range = std::get_if<A1Range>(&area)) {
        // Checked here although range_values checks again, because the columns are narrowed to 16
        // bits on the way there.
        if (range->last.row < range->first.row || range->last.col < range->first.col)
            return std::unexpected(ErrorKind::Value);
        return range_values(sheet, range->first.row, range->last.row,
                            static_cast<std::uint16_t>(range->first.col),
                            static_cast<std::uint16_t>(range->last.col));
    }
    // The open end stops at the used area but never before the reference's own start.
    if (const auto* rows = std::get_if<A1Rows>(&area)) {
        if (rows->last < rows->first) return std::unexpected(ErrorKind::Value);
        // On a sheet used up to column D, rows 2:4 read as 3 by 4 cells. An unused sheet reads as
        // one column of empty values.
        const std::uint16_t last_col = bounds ? bounds->max_col : 0;
        return range_values(sheet, rows->first, rows->last, 0, last_col);
    }
    const auto& cols = std::get<A1Columns>(area);
    if (cols.last < cols.first) return std::unexpected(ErrorKind::Value);
    // With row 9 as the last used index, a whole column reads as 10 cells, counted from row 0.
    const std::uint32_t last_row = bounds ? bounds->max_row : 0;
    return range_values(sheet, 0, last_row, cols.first, cols.last);
}

EvalResult SheetStore::range_values(std::uint32_t sheet, std::uint32_t first_row,
                                    std::uint32_t last_row, std::uint16_t first_col,
                                    std::uint16_t last_col) const {
    if (last_row < first_row || last_col < first_col) return std::unexpected(ErrorKind::Value);
    // Widened before the "+ 1", so neither the counts nor their product wraps in 32 bits.
    const std::uint64_t rows = std::uint64_t{last_row} - first_row + 1;
    const std::uint64_t cols = std::uint64_t{last_col} - first_col + 1;
    // Refused before the allocation below, which would otherwise take the full size asked for.
    if (rows * cols > kMaxArrayElements) return std::unexpected(ErrorKind::Value);
    const bool cacheable = kept_ && rows * cols >= kCachedAreaCells;
    // The lock covers the look-up and later the storing, but not the reading between them. Two
    // threads may therefore build the same array at once; the second copy costs a slot and changes
    // no result.
    if (cacheable) {
        const std::scoped_lock lock(kept_->mutex);
        for (const Kept::CachedArea& a : kept_->areas)
            if (a.sheet == sheet && a.first_row == first_row && a.last_row == last_row &&
                a.first_col == first_col && a.last_col == last_col)
                return a.array;
    }
    // Row-major and filled with empty values, so cells that neither a block nor a spill covers
    // need no further work.
    std::vector<Value> values(rows * cols);
    if (sheet < sheets_.size()) {
        const SheetCells& s = sheets_[sheet];
        auto block = std::ranges::lower_bound(s.columns, first_col, {}, &ColumnBlock::col);
        for (; block != s.columns.end() && block->col <= last_col; ++block) {
            const std::size_t at_col = block->col - first_col;
            if (block->rows.empty()) {
                // The overlap of the asked rows with the block's: rows 5 to 20 against a block of
                // rows 10 to 12 copy just 10 to 12. Without an overlap `from` lies beyond `to` and
                // the loop does not run.
                const std::uint64_t from = std::max<std::uint64_t>(first_row, block->first_row);
                const std::uint64_t to = std::min<std::uint64_t>(
                    last_row, std::uint64_t{block->first_row} + block->values.size() - 1);
                for (std::uint64_t r = from; r <= to && from <= to; ++r)
                    values[(r - first_row) * cols + at_col] = block->values[r - block->first_row];
            } else {
                // Visits the stored rows alone, so a few cells spread over a long area cost little
                // beyond the allocation.
                auto it = std::ranges::lower_bound(block->rows, first_row);
                for (; it != block->rows.end() && *it <= last_row; ++it)
                    values[(*it - first_row) * cols + at_col] =
                        block->values[it - block->rows.begin()];
            }
        }
        // Copied after the blocks, so a spilled value replaces a stored one at the same place.
        if (!s.spilled.empty()) {
            for (std::uint32_t r = first_row; r <= last_row; ++r) {
                auto sp = s.spilled.lower_bound(spill_key(r, first_col));
                for (; sp != s.spilled.end() && sp->first <= spill_key(r, last_col); ++sp)
                    values[(r - first_row) * cols + ((sp->first & 0xFFFF) - first_col)] =
                        sp->second;
                // Keys ascend by row, so once the map is exhausted the rows below have no spills
                // either.
                if (sp == s.spilled.end()) break;
            }
        }
    }
    Value array = make_array_value(array_from_values(
        static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(cols), std::move(values)));
    if (cacheable) {
        Kept::CachedArea entry{sheet, first_row, last_row, first_col, last_col, array};
        const std::scoped_lock lock(kept_->mutex);
        // The slots fill up first and are then overwritten in turn, the oldest first, however
        // often an array was used.
        if (kept_->areas.size() < kCachedAreas) {
            kept_->areas.push_back(std::move(entry));
        } else {
            kept_->areas[kept_->next_area] = std::move(entry);
            kept_->next_area = (kept_->next_area + 1) % kCachedAreas;
        }
    }
    return array;
}

std::optional<SheetStore::Rect> SheetStore::area_of(std::uint32_t sheet, const Expr& tree,
                                                    NodeId node) const {
    const ExprNode& n = tree.node(node);
    // Nullopt means the node is not an area that can be shared: a lone cell, a name, a reversed
    // area or one that is too large. The caller then has to read it in its own way.
    if (n.kind != ExprKind::Ref) return std::nullopt;
    const Reference& ref = tree.reference(n);
    const A1Area* area = nullptr;
    if (const auto* local = std::get_if<LocalAreaRef>(&ref)) {
        area = &local->area;
    } else if (const auto* other = std::get_if<SheetAreaRef>(&ref)) {
        const auto s = sheet_index(other->sheet);
        if (!s) return std::nullopt;
        // From here on `sheet` is the one the reference names, not the one the formula is on.
        sheet = *s;
        area = &other->area;
    } else {
        return std::nullopt;
    }
    if (sheet >= sheets_.size()) return std::nullopt;
    const auto& bounds = sheets_[sheet].bounds;
    Rect r{sheet, 0, 0, 0, 0};
    if (const auto* range = std::get_if<A1Range>(area)) {
        if (range->last.row < range->first.row || range->last.col < range->first.col)
            return std::nullopt;
        r = {sheet, range->first.row, range->last.row, static_cast<std::uint16_t>(range->first.col),
             static_cast<std::uint16_t>(range->last.col)};
    } else if (const auto* rows = std::get_if<A1Rows>(area)) {
        if (rows->last < rows->first) return std::nullopt;
        // Open ends are cut at the used bounds as in area_value, so both see the same cells.
        r = {sheet, rows->first, rows->last, 0,
             static_cast<std::uint16_t>(bounds ? bounds->max_col : 0)};
    } else if (const auto* cols = std::get_if<A1Columns>(area)) {
        if (cols->last < cols->first) return std::nullopt;
        r = {sheet, 0, bounds ? bounds->max_row : 0, cols->first, cols->last};
    } else {
        return std::nullopt;
    }
    // The same limit as in range_values, so read_rect does not refuse a rectangle from here for
    // its size.
    if (r.cells() > kMaxArrayElements) return std::nullopt;
    return r;
}

EvalResult SheetStore::read_rect(const Rect& r) const {
    return range_values(r.sheet, r.first_row, r.last_row, r.first_col, r.last_col);
}

std::optional<ErrorKind> SheetStore::fold_row(std::uint32_t sheet, std::uint32_t row,
                                              std::uint16_t first_col, std::uint16_t last_col,
                                              double& total) const {
    // The sheet is not checked here; reference_sum passes one that area_of has accepted.
    const auto& columns = sheets_[sheet].columns;
    auto block = std::ranges::lower_bound(columns, first_col, {}, &ColumnBlock::col);
    for (; block != columns.end() && block->col <= last_col; ++block) {
        const std::size_t at = block->slot_index(row);
        if (at == ColumnBlock::kNoSlot) continue;
        const Value& v = block->values[at];
        // Numbers are added from left to right. Text, booleans and empty values add nothing, and
        // the first error ends the row, with `total` then holding part of it, so the caller must
        // drop it.
        if (v.is_number()) {
            total += v.as_number();
        } else if (v.is_error()) {
            return v.as_error();
        }
    }
    return std::nullopt;
}

std::optional<Expected<double, ErrorKind>> SheetStore::reference_sum(std::uint32_t sheet,
                                                                     const Expr& tree,
                                                                     NodeId node) const {
    // Nullopt tells the caller to sum the cells itself; otherwise the answer is a total or the
    // area's first error.
    if (!kept_) return std::nullopt;
    const auto rect = area_of(sheet, tree, node);
    // Spilled values are not in the blocks: a sheet holding them is summed directly.
    if (!rect || rect->cells() < kSharedAreaCells || !sheets_[rect->sheet].spilled.empty())
        return std::nullopt;
    // Leaving the last row out lets A1:A100 and A1:A200 share one run, so a column of growing sums
    // reads each row once instead of once per formula.
    const Kept::AreaKey key{rect->sheet, rect->first_row, 0, rect->first_col, rect->last_col};
    // Held to the end, because the run is extended in place and another thread may want the same
    // one.
    const std::scoped_lock lock(kept_->mutex);
    auto it = kept_->sums.find(key);
    if (it == kept_->sums.end()) {
        // The first request leaves a mark and no more; the run is started when the area is asked
        // for again.
        if (kept_->sums_seen.first_time(Kept::AreaHash{}(key))) return std::nullopt;
        if (kept_->entries >= kept_->entry_limit) return std::nullopt;
        it = kept_->sums.emplace(key, SumRun{}).first;
    }
    SumRun& run = it->second;
    const std::uint64_t wanted = std::uint64_t{rect->last_row} - rect->first_row + 1;
    // Adds the missing rows alone: a run of 100 rows asked for 150 reads 50 more. After an error
    // row it never grows again, as each longer area holds that error.
    while (run.totals.size() < wanted && !run.error_row) {
        // When the budget runs out midway this request is declined, but the rows already summed
        // stay and still serve shorter areas.
        if (kept_->entries >= kept_->entry_limit) return std::nullopt;
        const auto row = static_cast<std::uint32_t>(rect->first_row + run.totals.size());
        // Continues from the total above, so the numbers are added one by one in reading order and
        // the rounding matches a plain sum over the area.
        double total = run.totals.empty() ? 0.0 : run.totals.back();
        if (const auto error = fold_row(rect->sheet, row, rect->first_col, rect->last_col, total)) {
            run.error_row = row;
            run.error = *error;
            break;
        }
        run.totals.push_back(total);
        ++kept_->entries;
    }
    // An error below the asked rows does not count. In a run from row 0 with an error in row 50,
    // an area ending at row 40 still gets totals[40].
    if (run.error_row && *run.error_row <= rect->last_row) return std::unexpected(run.error);
    return run.totals[wanted - 1];
}

std::shared_ptr<const ValueIndex> SheetStore::value_index(std::uint32_t sheet, const Expr& tree,
                                                          NodeId node, IndexedPart part) const {
    if (!kept_) return nullptr;
    auto rect = area_of(sheet, tree, node);
    if (!rect) return nullptr;
    // Narrowed before the size test and the key, so a search in A1:C1000 by its first column
    // shares the index of A1:A1000.
    if (part == IndexedPart::FirstColumn) rect->last_col = rect->first_col;
    if (part == IndexedPart::FirstRow) rect->last_row = rect->first_row;
    if (rect->cells() < kSharedAreaCells) return nullptr;
    const Kept::AreaKey key{rect->sheet, rect->first_row, rect->last_row, rect->first_col,
                            rect->last_col};
    {
        // Released before the cells are read: read_rect leads to range_values, which may lock the
        // same mutex, and a second lock by one thread would deadlock.
        const std::scoped_lock lock(kept_->mutex);
        if (const auto it = kept_->indexes.find(key); it != kept_->indexes.end()) return it->second;
        if (kept_->indexes_seen.first_time(Kept::AreaHash{}(key))) return nullptr;
        if (kept_->entries >= kept_->entry_limit) return nullptr;
    }
    EvalResult array = read_rect(*rect);
    if (!array || !array->is_array()) return nullptr;
    auto index = std::make_shared<const ValueIndex>(std::move(*array));
    const std::scoped_lock lock(kept_->mutex);
    // Another thread may have stored its index meanwhile. Then emplace keeps that one, this one is
    // dropped, and the entries are counted once.
    const auto [it, added] = kept_->indexes.emplace(key, std::move(index));
    if (added) kept_->entries += it->second->size();
    return it->second;
}

void SheetStore::add_spilled(std::uint32_t sheet, std::uint32_t row, std::uint16_t col,
                             Value value) {
    if (sheet >= sheets_.size()) return;
    SheetCells& s = sheets_[sheet];
    s.spilled.insert_or_assign(spill_key(row, col), std::move(value));
    // Nothing records which arrays, totals and indexes cover this cell, so those of every sheet
    // go.
    if (kept_) kept_->forget_all();
    // Whole rows and columns are read no further than the bounds, so a spill outside them would be
    // missed unless they grow with it.
    if (!s.bounds) {
        s.bounds = UsedBounds{row, row, col, col};
        return;
    }
    s.bounds->min_row = std::min(s.bounds->min_row, row);
    s.bounds->max_row = std::max(s.bounds->max_row, row);
    s.bounds->min_col = std::min(s.bounds->min_col, col);
    s.bounds->max_col = std::max(s.bounds->max_col, col);
}

bool SheetStore::has_spilled(std::uint32_t sheet, std::uint32_t row, std::uint16_t col) const {
    return spilled_at(sheet, row, col) != nullptr;
}

}  // namespace belvo::calc
