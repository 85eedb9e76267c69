// The rows and cells of a worksheet's <sheetData> as the cell diff compares them: a sink of the
// general worksheet walk (package/scan/sheet_xml.hpp) that gathers one row at a time, so that
// two sheets are merged side by side without either being held whole.
//
// A row or cell without a usable reference follows the one before it (the row after the
// previous row, the column after the previous cell), as every reader of the format does. A
// row beyond 1,048,576 or a cell beyond column XFD is a format error, and so is markup the
// walk cannot take whole: a start tag cut off by the end of the part or by the next '<', a
// row or a cell without its close tag. A row's own fault fails the row; a cell's fails the
// read after the cells before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/error.hpp"
#include "package/scan/sheet_xml.hpp"

namespace belvo::features {

struct DiffRow {
    std::uint32_t row = 0;  // 0-based
};

struct DiffCell {
    std::optional<std::string_view> t;        // raw `t` value
    std::optional<std::string_view> formula;  // raw <f> text; empty for a self-closing <f>
    // Raw <v> text; for an inline string (`t` "inlineStr") the decoded text of its runs.
    std::optional<std::string_view> value;
    bool value_decoded = false;  // `value` is already decoded (an inline string's)
    std::uint32_t column = 0;    // 0-based
};

// The 0-based number of the row whose start tag "<row" is at `lt`, when that tag is whole and
// its `r` holds one; the number a reader gives that row.
std::optional<std::uint32_t> numbered_row_at(std::string_view part, std::size_t lt);

// Reads rows and cells in document order. A cell's views stay valid until the next row.
//
// A reader may cover one chunk of the body: from the row tag at a cut up to the next cut
// (`limit`, the '<' of a later row tag). It then reads what a reader of the whole body reads
// between the two cuts only when the walk stops exactly at `limit` (`complete`); a cut inside
// a comment or a cell is stepped over and leaves the chunk incomplete.
class DiffSheetReader {
  public:
    static constexpr std::size_t kNoLimit = std::string_view::npos;

    // The reader of `part`'s <sheetData>; fails with "missing <sheetData> in worksheet" and
    // "unclosed <sheetData". A self-closing <sheetData> has no rows.
    [[nodiscard]] static package::PackageResult<DiffSheetReader> open(
        std::string_view part, std::size_t limit = kNoLimit);
    // The reader of the chunk from the row tag at `lt` (inside the body) to `limit`.
    [[nodiscard]] static DiffSheetReader open_at(std::string_view part, std::size_t lt,
                                                 std::size_t limit);
    // The walk ended exactly at the limit, or there was none and it ended with the body.
    [[nodiscard]] bool complete() const { return limit_ == kNoLimit || reached_limit_; }

    // The next row, its cells gathered; none at the end of the body.
    [[nodiscard]] package::PackageResult<std::optional<DiffRow>> next_row();
    // The next cell of the row `next_row` gave; none at the end of that row.
    [[nodiscard]] package::PackageResult<std::optional<DiffCell>> next_cell();

  private:
    struct Seek;
    struct Gather;

    DiffSheetReader(std::string_view part, std::size_t limit)
        : part_(part), walk_(part), limit_(limit) {}
    std::optional<package::PackageError> cut_off(bool in_row);
    // The refusal of the tag XML refuses that the walk stopped at.
    package::PackageError malformed() const;
    // The walk stopped at a tag at or past the limit.
    void stop_at_limit();
    bool add_cell(const package::SheetCellTag& tag);
    // A text of the cell as the row keeps it: copied when the walk built it.
    std::string_view kept(std::string_view text);

    std::string_view part_;
    package::SheetWalk<package::WalkPolicy::Strict> walk_;
    std::size_t limit_ = kNoLimit;
    bool reached_limit_ = false;
    bool done_ = false;
    std::optional<package::SheetRowTag> pending_row_;  // met while gathering the row before
    std::vector<DiffCell> cells_;                      // the row's
    std::deque<std::string> texts_;                    // their texts the walk built
    std::string head_text_;  // a short cell's attribute values that hold a reference, decoded
    std::size_t next_cell_ = 0;
    std::optional<package::PackageError> cell_error_;  // after the row's cells
    bool in_cell_ = false;                             // between a cell's start tag and end
    std::size_t cell_lt_ = 0;                          // that cell's '<'
    std::uint32_t next_row_ = 0;
    std::uint32_t next_column_ = 0;
};

}  // namespace belvo::features
