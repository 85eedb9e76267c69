// String pools and typed columns of the turbo scan. The pool's index is open addressing
// over ids with the hashes kept per id, so growing it never rehashes a string and lookups
// compare bytes only on a hash match.
#include "turbo/scan/chunk_scan.hpp"

#if defined(__linux__)
#endif

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "base/internal_error.hpp"

namespace belvo::turbo {

namespace {

// Copies through memcpy because cell texts start at arbitrary addresses, where a direct cast and
// read would break alignment and aliasing rules. The caller must know that sizeof(T) bytes lie
// behind `p`.
template <class T>
T load(const char* p) {
    T w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

std::uint64_t hash_bytes(std::string_view s) {
    // FNV-1a over 8-byte words, then a finaliser; strings here are short cell texts. The
    // tail is one more word read overlapping the last (or, below 8 bytes, two overlapping
    // halves) rather than a byte at a time.
    const char* p = s.data();
    const std::size_t n = s.size();
    // The length seeds the hash because the overlapping tail reads can yield equal words for
    // different texts: "a", "aa" and "aaa" all load the same three bytes below, and only `n` tells
    // them apart.
    std::uint64_t h = 0xcbf29ce484222325ull ^ n;
    const auto mix = [&](std::uint64_t w) {
        h = (h ^ w) * 0x100000001b3ull;
        h ^= h >> 29;
    };
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        mix(load<std::uint64_t>(p + i));
    // An empty text never enters this branch, so `p` is not read for it. With n = 11 the loop has
    // taken bytes 0 to 7 and the tail word takes bytes 3 to 10.
    if (i < n) {
        if (n >= 8) {
            mix(load<std::uint64_t>(p + n - 8));
        } else if (n >= 4) {
            mix(load<std::uint32_t>(p) | std::uint64_t{load<std::uint32_t>(p + n - 4)} << 32);
        } else {
            // For one to three bytes, first, middle and last cover them all: n = 3 reads 0, 1, 2;
            // n = 2 reads 0, 1, 1; n = 1 reads byte 0 three times.
            mix(static_cast<unsigned char>(p[0]) |
                std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
                std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
        }
    }
    // The pool picks a slot from the low bits alone, so the high bits are folded down into them
    // here.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

// a == b, for the short texts of cells without a library call: two loads each, overlapping
// when the length is not a whole word.
bool same_bytes(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    // The two loads cover each byte only within these length bounds: 11 bytes are compared as 0 to
    // 7 and 3 to 10, while 17 would leave a gap in the middle. Lengths outside both ranges take
    // the library comparison.
    if (n >= 8 && n <= 16)
        return load<std::uint64_t>(p) == load<std::uint64_t>(q) &&
               load<std::uint64_t>(p + n - 8) == load<std::uint64_t>(q + n - 8);
    if (n >= 4 && n < 8)
        return load<std::uint32_t>(p) == load<std::uint32_t>(q) &&
               load<std::uint32_t>(p + n - 4) == load<std::uint32_t>(q + n - 4);
    return a == b;
}

// Only a filler for padded slots. Whether a dense number is present is decided by its validity
// bit, so a NaN that was written as a value still counts as present.
constexpr double kMissingNumber = std::numeric_limits<double>::quiet_NaN();

// Bit i lives in word i / 64, least significant first: i = 70 is bit 6 of word 1. Words added on
// the way are zero, so the entries they cover read as missing.
void set_bit(std::vector<std::uint64_t>& words, std::size_t i, bool on) {
    if (words.size() <= i / 64) words.resize(i / 64 + 1, 0);
    const std::uint64_t mask = std::uint64_t{1} << (i % 64);
    words[i / 64] = on ? (words[i / 64] | mask) : (words[i / 64] & ~mask);
}

}  // namespace

std::uint64_t StringPool::hash(std::string_view text) {
    return hash_bytes(text);
}

StringPool StringPool::adopt(std::vector<char> bytes, std::vector<std::uint64_t> offsets,
                             std::vector<std::uint64_t> hashes) {
    // The size test comes first and guarantees at least one offset before back() is called. Only
    // the shapes are checked: a hash that differs from hash() of its string would make intern()
    // miss that string and store it again.
    if (offsets.size() != hashes.size() + 1 || offsets.back() != bytes.size())
        throw InternalError("a string pool adopted unmatched offsets, hashes and bytes");
    StringPool pool;
    pool.bytes_ = std::move(bytes);
    pool.offsets_ = std::move(offsets);
    pool.hashes_ = std::move(hashes);
    return pool;
}

std::uint32_t StringPool::intern(std::string_view text) {
    // Growing before the probe keeps at least half the slots free, which is what ends the loop
    // below when the text is new. 64 slots serve 32 strings; with 32 stored, the next call finds
    // 64 < 66 and doubles.
    if (slots_.size() < 2 * (size() + 1)) grow_index();
    const std::uint64_t h = hash_bytes(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots_[i];
        if (slot == 0) {
            // kMissingId is reserved, so the largest id is 0xFFFFFFFE, whose slot value id + 1
            // still fits 32 bits.
            if (size() >= kMissingId) throw InternalError("string pool holds 2^32 - 1 strings");
            const auto id = static_cast<std::uint32_t>(size());
            bytes_.insert(bytes_.end(), text.begin(), text.end());
            offsets_.push_back(bytes_.size());
            hashes_.push_back(h);
            slots_[i] = id + 1;
            return id;
        }
        if (hashes_[slot - 1] == h && same_bytes(get(slot - 1), text)) return slot - 1;
    }
}

void StringPool::grow_index() {
    // An adopted pool arrives with its strings and no index, so the first index must hold
    // them all at most half full, not merely double an empty one.
    std::size_t capacity = slots_.empty() ? 64 : slots_.size() * 2;
    // An adopted pool of 100 strings needs 202 slots, so 64 doubles twice to 256. Doubling also
    // keeps the power of two that the mask relies on.
    while (capacity < 2 * (size() + 1))
        capacity *= 2;
    slots_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    // The strings are distinct, so each id simply takes the first free slot from its hash, with no
    // comparison of bytes.
    for (std::uint32_t id = 0; id < size(); ++id) {
        std::size_t i = hashes_[id] & mask;
        while (slots_[i] != 0)
            i = (i + 1) & mask;
        slots_[i] = id + 1;
    }
}

// Leaves offsets and index as they were, so size() still counts the strings while get() has no
// bytes to point at. Call take_offsets() as well before using the pool again.
std::vector<char> StringPool::take_bytes() {
    return std::exchange(bytes_, {});
}

std::vector<std::uint64_t> StringPool::take_offsets() {
    // The index and hashes describe ids that are about to vanish; left in place, intern() would
    // match against them. The offsets restart as {0}, not empty, because size() subtracts one from
    // their count.
    slots_.clear();
    hashes_.clear();
    return std::exchange(offsets_, {0});
}

namespace {

// A dense column turns sparse when padding it to a new row would leave fewer than one entry
// in kSparseFactor written (past a small start); a sparse one turns dense when its cells
// fill one row in kDenseFactor. The gap between the two keeps a column from flapping.
constexpr std::size_t kDenseSlack = 64;
constexpr std::size_t kSparseFactor = 8;
constexpr std::size_t kDenseFactor = 4;

}  // namespace

// Counts the vector that belongs to the current kind, so `kind` must be right before anything asks
// for the size or grows the column.
std::size_t ScanColumn::entries() const {
    switch (kind) {
        case Kind::Empty:
            return 0;
        case Kind::Number:
            return numbers.size();
        case Kind::Text:
            return ids.size();
        case Kind::Mixed:
            return mixed.size();
    }
    return 0;
}

std::size_t ScanColumn::size() const {
    return sparse ? extent : entries();
}

void unsettled_column() {
    throw InternalError("a sparse scan column is read before it is settled");
}

void ScanColumn::settle() {
    if (sorted) return;
    // Sorts a permutation rather than the rows, so rows and values can be picked by the same
    // index. Writes to rows 5, 2, 5 give the order 1, 0, 2, and entries 1 (row 2) and 2 (the later
    // row 5) remain.
    std::vector<std::uint32_t> order(rows.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return rows[a] < rows[b]; });
    ScanColumn out;
    out.kind = kind;
    out.sparse = true;
    out.extent = extent;
    out.written = written;
    for (std::size_t k = 0; k < order.size(); ++k) {
        // Of the writes to one row, the last (stably sorted last) stays.
        if (k + 1 < order.size() && rows[order[k + 1]] == rows[order[k]]) continue;
        const std::uint32_t i = order[k];
        out.rows.push_back(rows[i]);
        switch (kind) {
            case Kind::Number:
                out.numbers.push_back(numbers[i]);
                break;
            case Kind::Text:
                out.ids.push_back(ids[i]);
                break;
            case Kind::Mixed:
                out.mixed.push_back(mixed[i]);
                break;
            case Kind::Empty:
                break;
        }
    }
    *this = std::move(out);
}

bool ScanColumn::entry_present(std::size_t i) const {
    switch (kind) {
        case Kind::Empty:
            return false;
        case Kind::Number:
            // The sparse test must come first: a sparse column keeps no validity words to index.
            return sparse || ((validity[i / 64] >> (i % 64)) & 1);
        case Kind::Text:
            return ids[i] != kMissingId;
        case Kind::Mixed:
            return mixed[i].tag == MixedCell::kNumber ||
                   (mixed[i].tag == MixedCell::kString && mixed[i].id != kMissingId);
    }
    return false;
}

// Does not check presence: a padded number comes back tagged kNumber with NaN. Callers ask
// entry_present() first.
MixedCell ScanColumn::entry(std::size_t i) const {
    switch (kind) {
        case Kind::Number:
            return {MixedCell::kNumber, kMissingId, numbers[i]};
        case Kind::Text:
            return {MixedCell::kString, ids[i], 0};
        case Kind::Mixed:
            return mixed[i];
        case Kind::Empty:
            break;
    }
    return {};
}

bool ScanColumn::present(std::size_t row) const {
    if (!sorted) unsettled_column();
    if (!sparse) return row < size() && entry_present(row);
    // The binary search needs ascending rows without repeats, hence the refusal of an unsettled
    // column above.
    const auto it = std::lower_bound(rows.begin(), rows.end(), row);
    return it != rows.end() && *it == row &&
           entry_present(static_cast<std::size_t>(it - rows.begin()));
}

MixedCell ScanColumn::at(std::size_t row) const {
    if (!sorted) unsettled_column();
    std::size_t i = row;
    if (sparse) {
        const auto it = std::lower_bound(rows.begin(), rows.end(), row);
        if (it == rows.end() || *it != row) return {};
        i = static_cast<std::size_t>(it - rows.begin());
    } else if (row >= size()) {
        return {};
    }
    return entry_present(i) ? entry(i) : MixedCell{};
}

void ScanColumn::pad(std::size_t n) {
    if (sparse) return;  // rows past the last entry read as missing already
    switch (kind) {
        case Kind::Empty:
            return;
        case Kind::Number:
            if (numbers.size() < n) {
                numbers.resize(n, kMissingNumber);
                // Rounds up to whole words: 65 rows need 2. The count must be exact, since
                // set_number() adds a word only at multiples of 64 and otherwise sets its bit in
                // the last one.
                validity.resize((n + 63) / 64, 0);
            }
            return;
        case Kind::Text:
            if (ids.size() < n) ids.resize(n, kMissingId);
            return;
        case Kind::Mixed:
            if (mixed.size() < n) mixed.resize(n, MixedCell{});
            return;
    }
}

void ScanColumn::to_sparse() {
    ScanColumn out;
    out.kind = kind;
    out.sparse = true;
    out.extent = size();
    out.written = written;
    // Visits present cells only, which drops the padding, and in ascending order, so the result
    // counts as sorted without a settle().
    for_each_present(size(), [&](std::size_t row, const MixedCell& cell) {
        out.rows.push_back(static_cast<std::uint32_t>(row));
        switch (kind) {
            case Kind::Number:
                out.numbers.push_back(cell.number);
                break;
            case Kind::Text:
                out.ids.push_back(cell.id);
                break;
            default:
                out.mixed.push_back(cell);
                break;
        }
    });
    *this = std::move(out);
}

void ScanColumn::to_dense() {
    const std::size_t n = size();
    std::vector<std::uint32_t> at = std::move(rows);
    ScanColumn out;
    out.kind = kind;
    out.written = written;
    // Fills every row with missing entries first; the loop then places each cell at its own row.
    out.pad(n);
    for (std::size_t i = 0; i < at.size(); ++i) {
        switch (kind) {
            case Kind::Number:
                out.numbers[at[i]] = numbers[i];
                set_bit(out.validity, at[i], true);
                break;
            case Kind::Text:
                out.ids[at[i]] = ids[i];
                break;
            case Kind::Mixed:
                out.mixed[at[i]] = mixed[i];
                break;
            case Kind::Empty:
                break;
        }
    }
    *this = std::move(out);
}

// Returns an index into the current kind's vector: the row itself when dense, the entry's position
// when sparse. The call may switch the mode, so callers test `sparse` only afterwards. The kind
// must not be Empty, as nothing would be stored for the index to reach.
std::size_t ScanColumn::slot_for(std::size_t row) {
    if (!sparse) {
        if (row < entries()) return row;
        // With 100 entries written, row 807 still pads (808 <= 8 * 101), while row 900 turns the
        // column sparse. The first 64 rows always stay dense.
        if (row + 1 <= kDenseSlack || row + 1 <= kSparseFactor * (written + 1)) {
            ++written;
            pad(row + 1);
            return row;
        }
        to_sparse();
    }
    ++written;
    // The last row again: overwritten in place. Any other row is appended, and a row below
    // the last leaves the entries to be sorted by settle().
    if (sorted && !rows.empty() && rows.back() == row) return rows.size() - 1;
    if (!rows.empty() && row < rows.back()) sorted = false;
    rows.push_back(static_cast<std::uint32_t>(row));
    extent = std::max(extent, row + 1);
    switch (kind) {
        case Kind::Number:
            numbers.push_back(kMissingNumber);
            break;
        case Kind::Text:
            ids.push_back(kMissingId);
            break;
        case Kind::Mixed:
            mixed.push_back(MixedCell{});
            break;
        case Kind::Empty:
            break;
    }
    // Unsorted entries may repeat rows and `row` need not be the highest, so the fill is judged
    // only while sorted. With 25 entries the last at row 99, 4 * 25 >= 100 turns the column dense,
    // and the index to return becomes the row.
    if (sorted && kDenseFactor * rows.size() >= row + 1) {
        to_dense();
        return row;
    }
    return rows.size() - 1;
}

namespace {

// Converts entry by entry at unchanged positions, so `rows`, `extent` and the mode stay valid. The
// cells are built before the old vectors are emptied and before `kind` changes, because the reads
// depend on both.
void to_mixed(ScanColumn& c) {
    std::vector<MixedCell> cells(c.entries());
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (c.entry_present(i)) cells[i] = c.entry(i);
    c.numbers = {};
    c.validity = {};
    c.ids = {};
    c.mixed = std::move(cells);
    c.kind = ScanColumn::Kind::Mixed;
}

}  // namespace

void ScanColumn::set_number_at(std::size_t row, double value) {
    // The kind is settled before slot_for(), which grows the vector that the kind selects.
    if (kind == Kind::Empty) kind = Kind::Number;
    if (kind == Kind::Text) to_mixed(*this);
    const std::size_t i = slot_for(row);
    if (kind == Kind::Number) {
        numbers[i] = value;
        if (!sparse) set_bit(validity, i, true);
    } else {
        mixed[i] = {MixedCell::kNumber, kMissingId, value};
    }
}

void ScanColumn::set_text_id_at(std::size_t row, std::uint32_t id) {
    if (kind == Kind::Empty) kind = Kind::Text;
    if (kind == Kind::Number) to_mixed(*this);
    const std::size_t i = slot_for(row);
    if (kind == Kind::Text) {
        ids[i] = id;
    } else {
        mixed[i] = {MixedCell::kString, id, 0};
    }
}

void ScanColumn::widen_to(Kind other) {
    // A column that is already Mixed passes through both branches below unchanged, as Mixed
    // absorbs every other kind.
    if (other == Kind::Empty || other == kind) return;
    if (kind == Kind::Empty) {
        kind = other;
    } else if (kind != Kind::Mixed) {
        to_mixed(*this);
    }
}

void resolve_dynamic_arrays(FormulaSet& formulas, const package::DynamicArrayCells& cells) {
    if (cells.empty()) return;
    for (FormulaRecord& rec : formulas.records) {
        if (rec.kind == FormulaKind::Array && cells.marks_dynamic(rec.cell_metadata)) {
            // The record keeps its text id, so the formula text survives; only the array kind and
            // its range go.
            rec.kind = FormulaKind::Plain;
            rec.ref = {};
        }
    }
}

void resolve_masters(FormulaSet& formulas) {
    std::uint32_t kept = 0;
    // `kept` is the place a master will hold once the refused ones are removed, so the list must
    // be visited in order. If the second of three is refused, the first is offered as 0, the
    // second as 1, and the third again as 1.
    std::erase_if(formulas.masters, [&](const SharedMaster& m) {
        if (!formulas.groups.offer_master(m.si, kept)) return true;
        ++kept;
        return false;
    });
    // Runs after the removal, because the numbers the groups return index the compacted list.
    for (FormulaRecord& r : formulas.records) {
        if (r.kind != FormulaKind::Shared) continue;
        const auto m = formulas.groups.master(r.si);
        if (!m) continue;
        const SharedMaster& master = formulas.masters[*m];
        // The unsigned difference wraps and is read as signed: row 3 with its master at row 5
        // gives 0xFFFFFFFE, that is -2.
        r.master_row_delta = static_cast<std::int32_t>(r.row - master.row);
        r.master_col_delta = static_cast<std::int32_t>(r.col - master.col);
    }
}

}  // namespace belvo::turbo
