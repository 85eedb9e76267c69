// The writer's model of one worksheet: everything its part and satellite parts are written
// from. Filled by the input readers, the worksheet scanner and the editor's save, then read
// only (the writers intern styles into a copy, or into the rows of a model handed over to
// them). Rows are kept ascending by row number and cells ascending by column, so writers
// stream them without sorting.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "package/scan/a1.hpp"
#include "package/structural/comments.hpp"
#include "package/structural/sheet_links.hpp"
#include "package/structural/tables.hpp"
#include "package/vocab/auto_filter.hpp"
#include "package/vocab/cond_format.hpp"
#include "package/vocab/data_validation.hpp"
#include "package/vocab/dimensions.hpp"
#include "package/vocab/page_setup.hpp"
#include "package/vocab/protection.hpp"
#include "package/vocab/sheet_format.hpp"
#include "package/vocab/sheet_state.hpp"
#include "write/model/cell_input.hpp"
#include "write/model/drawing_spec.hpp"
#include "write/model/pivot_spec.hpp"
#include "write/model/style_spec.hpp"

namespace belvo::write {

// A cell's style as supplied, before the style pass interns it: a shared style (one given for
// many cells is held once) boxed behind one pointer, since nearly every cell has none.
class PendingStyle {
  public:
    PendingStyle() = default;
    PendingStyle(std::nullptr_t) {}
    PendingStyle(std::shared_ptr<const StyleSpec> style)
        : box_(style ? std::make_unique<std::shared_ptr<const StyleSpec>>(std::move(style))
                     : nullptr) {}
    PendingStyle(const PendingStyle& other) : PendingStyle(other.shared()) {}
    PendingStyle(PendingStyle&&) noexcept = default;
    PendingStyle& operator=(const PendingStyle& other) {
        if (this != &other) *this = PendingStyle(other);
        return *this;
    }
    PendingStyle& operator=(PendingStyle&&) noexcept = default;
    ~PendingStyle() = default;

    explicit operator bool() const { return box_ != nullptr; }
    const StyleSpec& operator*() const { return **box_; }
    const StyleSpec* operator->() const { return box_->get(); }
    std::shared_ptr<const StyleSpec> shared() const { return box_ ? *box_ : nullptr; }
    void reset() { box_.reset(); }

  private:
    std::unique_ptr<std::shared_ptr<const StyleSpec>> box_;
};

struct SheetCell {
    CellInput value;
    std::optional<std::uint32_t> style{};  // the cellXfs id once styles are interned
    PendingStyle pending_style;            // consumed by the style pass
    std::uint32_t col = 0;                 // 1-based
};
// A sheet of values holds one of these per cell; growing it shows directly in the writer's
// time and peak memory (48 bytes also keeps a row of ten cells in a 512-byte block).
static_assert(sizeof(SheetCell) <= 48);

struct RowSpec {
    std::optional<double> height{};
    std::vector<SheetCell> cells{};
    std::optional<std::uint32_t> style{};  // a cellXfs id
    std::uint32_t row = 0;                 // 1-based
    std::uint8_t hidden = 0;
    std::uint8_t custom_height = 0;
};

// Every line of the row's cells, which lie apart on the heap, ahead of a walk over them.
inline void prefetch(const RowSpec& row) {
    prefetch_bytes(row.cells.data(), row.cells.size() * sizeof(SheetCell));
}

// Scenarios.
struct ScenarioCell {
    std::string ref{};
    std::string val{};
};
struct ScenarioSpec {
    std::string name{};
    std::vector<ScenarioCell> cells{};
};

// Charts, images and pivots join this record with the part writers that define them.
struct SheetSpec {
    std::string name{};
    package::SheetState visibility = package::SheetState::Visible;
    std::vector<RowSpec> rows{};
    std::vector<package::ColumnDimension> col_dims{};
    package::SheetFormat sheet_format = package::new_sheet_format();
    std::optional<std::string> dimension_ref{};  // absent: computed from the cells
    std::optional<std::string> code_name{};
    std::optional<std::string> freeze_panes{};  // A1 text of the first unfrozen cell
    std::vector<package::CfRule> conditional_formats{};
    // The differential style a rule applies, by index into conditional_formats; the style
    // pass interns it into the rule's dxf_id.
    std::vector<std::pair<std::uint64_t, DxfSpec>> cf_dxf_styles{};
    std::vector<package::DataValidation> data_validations{};
    std::vector<std::pair<std::uint32_t, StyleSpec>> row_styles{};
    std::vector<std::pair<std::uint64_t, StyleSpec>> col_dim_styles{};  // index into col_dims
    bool has_style_input = false;
    std::optional<std::string> tab_color{};  // hex digits
    std::optional<package::SheetProtection> protection{};
    std::vector<ScenarioSpec> scenarios{};
    std::optional<package::AutoFilter> auto_filter{};
    std::vector<CellRange> merges{};
    package::SheetHyperlinks hyperlinks{};
    std::optional<package::PrintOptions> print_options{};
    std::optional<package::PageMargins> page_margins{};
    std::optional<package::PageSetup> page_setup{};
    std::optional<package::HeaderFooter> header_footer{};
    std::vector<std::uint32_t> row_breaks{};
    std::vector<std::uint32_t> col_breaks{};
    std::vector<package::TableDef> tables{};
    package::LegacyComments comments{};
    // The note box of comments[i]; a comment past its end has the default box.
    std::vector<CommentBox> comment_boxes{};
    std::vector<ChartSpec> charts{};
    std::vector<ImageSpec> images{};
    std::vector<PivotSpec> pivots{};
    std::optional<std::string> print_area{};
    std::optional<std::string> print_titles{};  // a defined-name value, verbatim
};

// A sheet holding its name and every default.
SheetSpec new_sheet_spec(const std::string& name);
SheetSpec new_sheet_spec_from_str(std::string_view name);
SheetSpec new_sheet_spec_moved(std::string&& name);

}  // namespace belvo::write
