// Data types of cells and of columns: what one workbook cell is, and the one data type a
// column gets from the cells of a sample, by a fixed widening rule (integers and booleans
// read as integers; add floats and they read as floats; add text or dates and everything
// reads as text; durations mix with nothing).
//
// A set of data types is a bit mask, so its members always list in one order and error
// messages are the same from run to run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "frame/error.hpp"
#include "reader/cell.hpp"
#include "reader/range.hpp"
#include "frame/dtype.hpp"
#include "frame/load_options.hpp"

namespace belvo {

class DTypeSet {
  public:
    DTypeSet() = default;
    void insert(DType t) { bits_ |= bit(t); }
    void erase(DType t) { bits_ &= static_cast<std::uint8_t>(~bit(t)); }
    bool contains(DType t) const { return (bits_ & bit(t)) != 0; }
    bool empty() const { return bits_ == 0; }
    int size() const { return __builtin_popcount(bits_); }
    bool is_subset_of(DTypeSet other) const { return (bits_ & ~other.bits_) == 0; }
    // The only member of a one-member set.
    DType only() const { return static_cast<DType>(__builtin_ctz(bits_)); }
    // "{Int, Float}": the members' debug names in enum order.
    std::string debug_text() const;

    static DTypeSet of(std::initializer_list<DType> members) {
        DTypeSet s;
        for (DType t : members)
            s.insert(t);
        return s;
    }

  private:
    static std::uint8_t bit(DType t) {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(t));
    }
    std::uint8_t bits_ = 0;
};

// The texts that read as a missing value ("NA", "null", #N/A, "", ...), compared exactly.
bool is_null_like_text(std::string_view text);

// The data type of one cell. Error cells are null, except #NAME? and #DATA!, which fail.
ModuleResult<DType> infer_cell_dtype(const reader::Cell& cell, bool whitespace_as_null);

// The widening rule over a non-empty set without Null; none when no data type holds them all.
std::optional<DType> dtype_set_is_subset(DTypeSet set);

// The cell data types of each range column of `columns` in rows [start, end), in one pass
// over the stored rows; for a column, the first error instead: a cell that fails, or a row or
// column outside the range.
std::vector<ModuleResult<DTypeSet>> collect_column_dtypes(const reader::Range& range,
                                                          std::uint64_t start, std::uint64_t end,
                                                          std::span<const std::uint64_t> columns,
                                                          bool whitespace_as_null);

// The column data type from its cell data types. `sampled` is whether the sample held
// any row; a sample of only nulls falls back to String with a warning record naming
// `column`.
ModuleResult<DType> dtype_from_cell_dtypes(DTypeSet set, bool sampled, std::uint64_t column,
                                           CoercionMode coercion);

}  // namespace belvo
