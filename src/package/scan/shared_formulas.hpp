// The text of each shared-formula group of a worksheet, kept once as its master wrote it, as
// shared strings are kept once in their table: a member's own text is made from it only when
// that member is asked for, so what a scan holds follows the part, not the group's cells times
// its text. Which cell is a group's master is SharedGroupNumbers' answer, asked of the groups
// numbered here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/scan/shared_group_key.hpp"

namespace belvo::package {

class SharedFormulaTexts {
  public:
    struct Master {
        std::string text;  // decoded, as the master's cell reads
        std::uint32_t row = 0;  // 1-based, as the walk numbers cells
        std::uint32_t col = 0;
        // What `measure` counts in the text's references: the parts a translation moves (a
        // row written without '$', a column without '$') and the areas holding any of them.
        std::uint64_t moving_rows = 0, moving_cols = 0, moving_areas = 0;

        // The most bytes member_text gives for the cell at (row, col), once measured: the
        // text, each moving row longer by at most the digits of the distance, each moving
        // column by its letters, and an area the grid cuts written #REF!.
        std::uint64_t member_size_bound(std::uint32_t row, std::uint32_t col) const;
    };

    // The number of the group of index `key`, which the other calls take.
    std::uint32_t number(const SharedGroupKey& key) { return groups_.number(key); }

    // Offers a cell of `group` that offers to be its master (FormulaHead::offers_master), in
    // document order: true when it is the master; a later one is a member like any other.
    bool offer_master(std::uint32_t group, std::string text, std::uint32_t row, std::uint32_t col);

    // Counts the references of every master's text, for member_size_bound.
    void measure();

    // The master the group's cells read, once every master was offered; none without one.
    const Master* master(std::uint32_t group) const;
    bool empty() const { return masters_.empty(); }

    // The text of the group's cell at (row, col), 1-based: the master's moved by the distance
    // between the two cells, a leading '=' kept; none when the group has no master.
    std::optional<std::string> member_text(std::uint32_t group, std::uint32_t row,
                                           std::uint32_t col) const;

    // As `member_text`, appended to `out`; false (and `out` as it was) without a master.
    bool append_member_text(std::string& out, std::uint32_t group, std::uint32_t row,
                            std::uint32_t col) const;

  private:
    SharedGroupNumbers groups_;
    std::vector<Master> masters_;  // as offered, by the name SharedGroupNumbers keeps
};

}  // namespace belvo::package
