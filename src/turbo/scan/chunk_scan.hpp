// The scan of a worksheet's cells: typed value columns, interned strings, formula records,
// error cells and row attributes, as one row chunk produces them and as the merge of all
// chunks hands them on. Columns are stored in the form the Arrow conversion adopts without
// copying (f64 values with validity words, u32 string ids), and a column stays single-typed
// until a second type arrives.
//
// Rows are written by position: a cell lands at its row's slot, overwriting what an earlier
// cell of the same row and column left there, so rows out of order or a column written
// twice can shift nothing. A missing value never overwrites a present one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cell_error.hpp"
#include "base/memory.hpp"
#include "package/error.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/shared_group_key.hpp"
#include "package/structural/cell_metadata.hpp"
#include "package/vocab/dimensions.hpp"

namespace belvo::package {
struct SharedStrings;
}

namespace belvo::turbo {

// Where a part's <sheetData> body lies, and where one chunk of it lies.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct ChunkRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool is_first = false;
    friend bool operator==(const ChunkRange&, const ChunkRange&) = default;
};

// The three switches of a scan, as bits of one word.
struct ScanFlags {
    static constexpr std::uint32_t kStyles = 0x1;
    static constexpr std::uint32_t kFormulas = 0x100;
    static constexpr std::uint32_t kSheetMeta = 0x10000;
    std::uint32_t bits = 0;

    bool styles() const { return bits & kStyles; }
    bool formulas() const { return bits & kFormulas; }
    bool sheet_meta() const { return bits & kSheetMeta; }
};

inline constexpr std::uint32_t kMissingId = 0xFFFFFFFF;
// While a sheet is scanned, a shared-string cell holds its table index under this bit rather
// than an interned id: the table is already a dictionary, so its texts are neither hashed nor
// copied per cell. The merge turns such ids into ids of the sheet's pool once per sheet.
inline constexpr std::uint32_t kSharedIdBit = 0x80000000;
inline bool is_shared_id(std::uint32_t id) {
    return (id & kSharedIdBit) != 0 && id != kMissingId;
}

// Distinct byte strings, each stored once, ids counting from 0 in order of first insertion.
// String i is bytes[offsets[i], offsets[i + 1]); offsets are 64-bit, so a pool may exceed
// 4 GiB and the Arrow conversion decides whether it fits 32-bit offsets.
class StringPool {
  public:
    std::uint32_t intern(std::string_view text);
    static std::uint64_t hash(std::string_view text);
    // A pool of distinct strings already laid out, with hash() of each; its index is built
    // on the first intern.
    static StringPool adopt(std::vector<char> bytes, std::vector<std::uint64_t> offsets,
                            std::vector<std::uint64_t> hashes);

    std::size_t size() const { return offsets_.size() - 1; }
    std::string_view get(std::uint32_t id) const {
        return {bytes_.data() + offsets_[id], offsets_[id + 1] - offsets_[id]};
    }
    const std::vector<char>& bytes() const { return bytes_; }
    const std::vector<std::uint64_t>& offsets() const { return offsets_; }
    // Hands the storage over (for adoption into Arrow buffers); the pool is empty after.
    std::vector<char> take_bytes();
    std::vector<std::uint64_t> take_offsets();

  private:
    void grow_index();

    std::vector<char> bytes_;
    std::vector<std::uint64_t> offsets_ = {0};
    // Open addressing: slot holds id + 1, 0 is free. Capacity is a power of two kept at
    // most half full.
    std::vector<std::uint32_t> slots_;
    std::vector<std::uint64_t> hashes_;  // per id
};

struct MixedCell {
    enum Tag : std::uint32_t { kMissing = 0, kNumber = 1, kString = 2 };
    std::uint32_t tag = kMissing;
    std::uint32_t id = kMissingId;  // kString
    double number = 0;              // kNumber
};

// One column of values. `size()` rows are stored; rows past the end read as missing.
//
// A column is dense (an entry per row, the layout Arrow adopts) while its cells fill most of
// its rows, and sparse (an entry per cell, under `rows`) once padding to a cell's row would
// leave it mostly empty: a few cells spread over a million rows cost a few entries. It turns
// dense again when its cells fill a quarter of its rows. The mode never changes a value.
// A sparse column takes a write below its last row as an append and sorts once, on
// `settle()`, so rows in any order cost no more than rows in order; it must be settled
// before it is read.
// The fields a cell's write reads come first, in the one cache line the alignment gives
// them: a sheet thousands of columns wide writes each column once a row, and a column whose
// fields spanned several lines cost a miss for each.
struct alignas(64) ScanColumn {
    enum class Kind : std::uint8_t { Empty = 0, Number, Text, Mixed };
    Kind kind = Kind::Empty;
    // Dense: entry i is row i. Sparse: entry i is row rows[i], rows ascending, and `validity`
    // is unused (every Number entry is present).
    bool sparse = false;
    bool sorted = true;  // sparse: `rows` ascending without repeats (else: settle first)
    // Entries written, an upper bound of the present cells; it only steers the mode.
    std::size_t written = 0;
    // Number: value per entry (NaN when missing) and validity bits, LSB first per 64-bit word.
    std::vector<double> numbers;
    std::vector<std::uint64_t> validity;
    // Text: string id per entry, kMissingId when missing.
    std::vector<std::uint32_t> ids;
    std::size_t extent = 0;  // sparse: the last row + 1
    std::vector<std::uint32_t> rows;
    // Mixed.
    std::vector<MixedCell> mixed;

    std::size_t size() const;
    bool present(std::size_t row) const;
    // The cell at `row` (tag kMissing when it holds no value).
    MixedCell at(std::size_t row) const;
    // Number of entries stored: rows for a dense column, cells for a sparse one.
    std::size_t entries() const;
    // Calls f(row, cell) for every present cell of the first `n` rows, ascending.
    template <class F>
    void for_each_present(std::size_t n, F&& f) const;

    // Appends missing entries up to n rows; Empty stays Empty.
    void pad(std::size_t n);
    // Writes at `row`, padding before it; converts the kind when needed.
    void set_number(std::size_t row, double value) {
        // The next row of a number column, by far the most common write: one append each.
        if (kind == Kind::Number && !sparse && row == numbers.size()) {
            ++written;
            numbers.push_back(value);
            if (row % 64 == 0) {
                validity.push_back(1);
            } else {
                validity.back() |= std::uint64_t{1} << (row % 64);
            }
            return;
        }
        set_number_at(row, value);
    }
    void set_text_id(std::size_t row, std::uint32_t id) {
        if (kind == Kind::Text && !sparse && row == ids.size()) {
            ++written;
            ids.push_back(id);
            return;
        }
        set_text_id_at(row, id);
    }
    // Takes `other` into the kind: Empty becomes it, two different kinds become Mixed. A
    // column's kind is the join of every kind it was ever written with, so it does not
    // depend on the order in which chunks are merged.
    void widen_to(Kind other);
    // Sorts a sparse column's entries by row, the last write of a row winning.
    void settle();

    // Entry i as a cell, and whether it holds a value.
    MixedCell entry(std::size_t i) const;
    bool entry_present(std::size_t i) const;

  private:
    // The writes other than the next row's.
    void set_number_at(std::size_t row, double value);
    void set_text_id_at(std::size_t row, std::uint32_t id);
    // Where a write to `row` goes: the entry's index, made room for when needed.
    std::size_t slot_for(std::size_t row);
    void to_sparse();
    void to_dense();
};

[[noreturn]] void unsettled_column();

// Makes room for `rows` entries of a dense column's values, under huge pages: page faults
// are most of what filling a fresh column costs.
template <class T>
void reserve_column(std::vector<T>& values, std::size_t rows) {
    values.reserve(rows);
    prefer_huge_pages(values.data(), values.capacity() * sizeof(T));
}

template <class F>
void ScanColumn::for_each_present(std::size_t n, F&& f) const {
    if (!sorted) unsettled_column();
    if (!sparse) {
        const std::size_t end = std::min(n, size());
        for (std::size_t i = 0; i < end; ++i)
            if (entry_present(i)) f(i, entry(i));
        return;
    }
    for (std::size_t i = 0; i < rows.size() && rows[i] < n; ++i)
        if (entry_present(i)) f(std::size_t{rows[i]}, entry(i));
}

enum class FormulaKind : std::uint32_t { Plain = 0, Shared = 1, Array = 2, DataTable = 3 };

struct FormulaRecord {
    FormulaKind kind = FormulaKind::Plain;
    std::uint32_t row = 0;  // data-row index
    std::uint32_t col = 0;
    std::uint32_t text_id = 0;  // Plain, Array, DataTable: id in the formula-text pool
    std::uint32_t si = 0;       // Shared: its group's number in FormulaSet::groups
    // Shared: this cell minus the master its group reads (wrapping difference read as signed);
    // (0, 0) while scanned and when the group reads none.
    std::int32_t master_row_delta = 0;
    std::int32_t master_col_delta = 0;
    CellRange ref;  // Array; all zeros without `ref`
    // Array: the cell's `cm` (0 without one), which may mark a dynamic-array formula.
    std::uint32_t cell_metadata = 0;
};

// A cell that offers to be its group's master (FormulaHead::offers_master).
struct SharedMaster {
    std::uint32_t si = 0;  // its group's number in FormulaSet::groups
    std::uint32_t text_id = 0;
    std::uint32_t row = 0;  // data-row index
    std::uint32_t col = 0;
};

// A cell of the error type. A value that is no error literal reads as #VALUE!, as the
// workbook reader reads it.
struct ErrorCell {
    CellErrorKind kind = CellErrorKind::Value;
    std::uint32_t row = 0;  // data-row index
    std::uint32_t col = 0;
    friend bool operator==(const ErrorCell&, const ErrorCell&) = default;
};

using package::RowDimension;

// The formula cells of a sheet with their texts and the cells offering to be shared masters.
struct FormulaSet {
    std::vector<FormulaRecord> records;  // document order
    StringPool texts;
    std::vector<SharedMaster> masters;  // document order
    package::SharedGroupNumbers groups;
};

// One scan of cells. After the sheet merge: `columns` and (under styles) `style_columns`
// hold `column_count` entries and every record's row is the sheet's data-row index. No
// column is padded past its own last entry (memory follows the data, not the coordinates):
// a value column holds at most `row_count` rows and rows past its end are missing (an Empty
// column stores nothing); a style column holds at most `row_count` indices and rows past its
// end are 0, so an all-zero style column is empty.
struct ChunkScan {
    std::vector<std::string> header;  // header row texts by column, raw bytes
    std::vector<ScanColumn> columns;
    StringPool strings;
    std::vector<std::vector<std::uint32_t>> style_columns;
    FormulaSet formulas;
    std::vector<ErrorCell> errors;
    std::vector<RowDimension> row_attributes;
    std::uint64_t row_count = 0;
    std::uint64_t column_count = 0;
};

// Keeps only the groups' masters among `masters`, as `groups` chooses them, each under its
// place there as its name, and fills the master offsets of every shared record whose group
// reads one.
void resolve_masters(FormulaSet& formulas);

// Makes every array record whose `cm` the workbook's cell metadata marks as a dynamic-array
// formula a plain one: a normal formula, whose `ref` is only where it spilled.
void resolve_dynamic_arrays(FormulaSet& formulas, const package::DynamicArrayCells& cells);

}  // namespace belvo::turbo
