// The index that joins the cells of a shared formula's group, read from `si` as the decimal
// number it writes, exact however many digits it has: "007" and "7" are one group, while
// "1" and "4294967297" are two, as readers keep them. An index past 64 bits keeps its digits
// rather than a value, so no index is ever wrapped onto another.
//
// A scan that keeps something per cell keeps a dense number in place of the index
// (SharedGroupNumbers), so that a cell costs 32 bits however its index is written; the same
// numbering is the one home of which cell is each group's master.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace belvo::package {

struct SharedGroupKey {
    std::uint64_t value = 0;
    std::string digits;  // an index past 64 bits: its digits without leading zeros; else empty

    bool past_32_bits() const { return !digits.empty() || value > UINT32_MAX; }
    // Whether LibreOffice takes the index for 0: 0 itself, and every index past 31 bits, which
    // it holds as 0.
    bool read_as_zero() const { return !digits.empty() || value == 0 || value > INT32_MAX; }
    friend bool operator==(const SharedGroupKey&, const SharedGroupKey&) = default;
};

struct SharedGroupKeyHash {
    std::size_t operator()(const SharedGroupKey& key) const noexcept;
};

// The group `si` names (its raw attribute value), read as XML reads an index (read_table_index:
// entities decoded, XML white space around it, one leading '+'); none where `si` is absent or
// reads as no such integer ("-1", "x"): such a cell is of no group, and LibreOffice reads it as
// holding no formula.
std::optional<SharedGroupKey> read_shared_group_key(std::optional<std::string_view> si);

// The groups of one sheet numbered from 0 in the order they are first met, and the master
// each group's cells read, as LibreOffice reads them: a group's master is the first of its
// cells, in document order, to offer (FormulaHead::offers_master), and every other cell of
// the group stands for the master's text moved to it. A group none of whose cells offers
// has no master of its own; when LibreOffice takes its index for 0 (read_as_zero), its cells
// stand for the first master of all such indices, as LibreOffice reads them, and otherwise
// for nothing.
class SharedGroupNumbers {
  public:
    std::uint32_t number(const SharedGroupKey& key);
    std::optional<std::uint32_t> find(const SharedGroupKey& key) const;
    const SharedGroupKey& key(std::uint32_t number) const { return keys_[number]; }
    std::size_t size() const { return keys_.size(); }

    // Offers a cell of group `number` that offers to be its master, in document order, under
    // the caller's name for it (`master`): true when it is the group's master.
    bool offer_master(std::uint32_t number, std::uint32_t master);
    // The name of the master the group's cells read, once every cell was offered: the group's
    // own, or the one it takes; none.
    std::optional<std::uint32_t> master(std::uint32_t number) const;
    // Whether one of the group's own cells is its master.
    bool owns_master(std::uint32_t number) const {
        return number < masters_.size() && masters_[number] != kNone;
    }

  private:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    std::unordered_map<SharedGroupKey, std::uint32_t, SharedGroupKeyHash> numbers_;
    std::vector<SharedGroupKey> keys_;
    // A group's cells come in runs, so the last group is usually the one asked for.
    std::optional<std::uint32_t> last_;
    std::vector<std::uint32_t> masters_;        // by number; kNone without one
    std::optional<std::uint32_t> zero_master_;  // the first master of an index read as 0
};

}  // namespace belvo::package
