// Rules on the comments, tables, scenarios, charts and images a sheet is given: the names
// each accepts, the cells and ranges they must name, and what a table must agree on with
// its sheet and its workbook. Each refusal is a value whose message names what was refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <unordered_set>

#include "base/grid.hpp"
#include "package/structural/comments.hpp"
#include "package/structural/drawing_anchors.hpp"
#include "write/model/drawing_spec.hpp"
#include "write/model/input_rules.hpp"

namespace belvo::write {

struct WorkbookSpec;

// The text between double quotes, with quotes, backslashes and control characters escaped.
[[nodiscard]] std::string quoted_text(std::string_view text);

// Names in any letter case: "bar", "col", "column3d", "donut", ...
[[nodiscard]] std::optional<ChartKind> parse_chart_kind(std::string_view name);
// "cluster(ed)", "standard", "stacked", "percent(_)(stacked)" in any letter case.
[[nodiscard]] std::optional<ChartGrouping> parse_chart_grouping(std::string_view name);
// circle, dash, diamond, dot, none, plus, square, star, triangle, x, auto (exact).
[[nodiscard]] WriteResult<void> check_marker_symbol(std::string_view symbol);
// The values the chart part's enumerations allow: a legend position (b, tr, l, r, t), a
// chart style 1 to 48, a marker size 2 to 72.
[[nodiscard]] WriteResult<void> check_legend_position(std::string_view position);
[[nodiscard]] WriteResult<void> check_chart_style(std::uint32_t style);
[[nodiscard]] WriteResult<void> check_marker_size(std::uint32_t size);
// A series colour through the cell colour parser, as 0xRRGGBB (any alpha dropped).
[[nodiscard]] WriteResult<std::uint32_t> parse_chart_colour(std::string_view text);

// The format told by the first bytes.
[[nodiscard]] WriteResult<ImageFormat> sniff_image_format(std::string_view bytes);

// The bytes of an image file; only a regular file is read.
[[nodiscard]] WriteResult<std::string> read_image_file(const std::string& path);

// A cell of an anchor: A1 text within the grid, as the 0-based marker it becomes.
[[nodiscard]] WriteResult<package::DrawingAnchorPoint> anchor_cell(std::string_view text);
// How a two-cell anchor moves with its cells: twoCell, oneCell or absolute.
[[nodiscard]] WriteResult<void> check_edit_as(std::string_view edit_as);
// "a, b": two signed 64-bit decimals separated by one comma, blanks around each allowed.
[[nodiscard]] std::optional<std::pair<std::int64_t, std::int64_t>> parse_offset_text(
    std::string_view text);
// Centimetres to EMU, rounded half away from zero; finite and within 64 bits.
[[nodiscard]] WriteResult<std::int64_t> centimetres_to_emu(std::string_view key, double cm);

// A sheet's comments as they are given: each author joins the author list at first use,
// and no cell takes two comments.
class CommentList {
  public:
    // A comment on `ref` (A1 cell text).
    [[nodiscard]] WriteResult<void> add(std::string_view ref, std::string_view author,
                                        std::string text);
    [[nodiscard]] package::LegacyComments finish() &&;

  private:
    package::LegacyComments comments_;
    std::unordered_map<std::string, std::uint32_t> authors_;
    std::unordered_set<std::uint64_t> cells_;  // row << 32 | column
};

// The range of table `name`: A1 text within the grid.
[[nodiscard]] WriteResult<CellRange> table_range(std::string_view name, std::string_view ref);
[[nodiscard]] WriteResult<void> check_totals_function(std::string_view table,
                                                      std::string_view function);

// A scenario's input cell: A1 cell text within the grid.
[[nodiscard]] WriteResult<void> check_scenario_cell(std::string_view scenario,
                                                    std::string_view ref);

// Settles every table against its sheet and the workbook: column names from the header
// cells where none were given, the names checked (count, uniqueness, validity) and written
// into empty header cells, no table overlapping another or a merged range, and a totals
// row's empty cells given their column's label or its SUBTOTAL formula over the data rows.
// Run once the sheets, their merges and the defined names are all read.
[[nodiscard]] WriteResult<void> settle_tables(WorkbookSpec& spec);

}  // namespace belvo::write
