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
#include "write/model/cell_input.hpp"
#include "write/model/style_spec.hpp"

namespace belvo::write {

enum class SheetVisibility : std::uint8_t { Visible = 0, Hidden = 1, VeryHidden = 2 };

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

struct ColDimSpec {
    std::uint32_t min = 0;  // 1-based, inclusive
    std::uint32_t max = 0;
    std::optional<double> width{};
    std::optional<std::uint32_t> style{};  // a cellXfs id, filled by the style pass
    std::uint8_t hidden = 0;
    std::uint8_t best_fit = 0;
    std::uint8_t custom_width = 0;
    std::uint8_t outline_level = 0;
};

// Conditional formatting and data validation.
struct CfvoSpec {
    std::string type{};
    std::optional<std::string> val{};
};
struct CfColorScale {
    std::vector<CfvoSpec> cfvos{};
    std::vector<ColorSpec> colors{};
};
struct CfDataBar {
    std::vector<CfvoSpec> cfvos{};
    ColorSpec color;
    std::optional<bool> show_value{};
};
struct CfIconSet {
    std::string icon_set{};
    std::vector<CfvoSpec> cfvos{};
    std::optional<bool> show_value{};
    std::optional<bool> reverse{};
};
struct CfCellIs {
    DxfSpec dxf;
    std::string op{};  // the rule's operator
    std::vector<std::string> formulas{};
    std::optional<bool> stop_if_true{};
};
struct CfExpression {
    DxfSpec dxf;
    std::vector<std::string> formulas{};
    std::optional<bool> stop_if_true{};
};
using CfRuleKind = std::variant<CfColorScale, CfDataBar, CfIconSet, CfCellIs, CfExpression>;
struct CfRuleSpec {
    CfRuleKind kind;
    std::optional<std::uint32_t> dxf_id{};
    std::uint32_t priority = 0;
};
struct ConditionalFormatSpec {
    std::string sqref{};
    std::vector<CfRuleSpec> rules{};
};

struct DataValidationSpec {
    std::string sqref{};
    std::optional<std::string> type{};
    std::optional<std::string> op{};  // the validation's operator
    std::optional<std::string> formula1{};
    std::optional<std::string> formula2{};
    std::optional<std::string> error_title{};
    std::optional<std::string> error{};
    std::optional<std::string> prompt_title{};
    std::optional<std::string> prompt{};
    bool allow_blank = true;
    bool show_error_message = false;
    bool show_input_message = false;
    bool show_drop_down = false;
};

// Page and protection elements.
struct SheetProtectionSpec {
    std::optional<std::string> password{};  // the hash itself when already_hashed
    bool sheet = true;
    bool already_hashed = false;
};
struct PrintOptionsSpec {
    bool horizontal_centered = false;
    bool vertical_centered = false;
    bool headings = false;
    bool grid_lines = false;
};
struct PageMarginsSpec {
    double left = 0.0;
    double right = 0.0;
    double top = 0.0;
    double bottom = 0.0;
    double header = 0.0;
    double footer = 0.0;
};
struct PageSetupSpec {
    std::optional<std::string> orientation{};
    std::optional<std::uint32_t> paper_size{};
    std::optional<std::uint32_t> fit_to_width{};
    std::optional<std::uint32_t> fit_to_height{};
    std::optional<std::uint32_t> scale{};
    bool fit_to_page = false;
};
struct HeaderFooterSpec {
    std::optional<std::string> header_center{};
    std::optional<std::string> header_left{};
    std::optional<std::string> header_right{};
    std::optional<std::string> footer_center{};
    std::optional<std::string> footer_left{};
    std::optional<std::string> footer_right{};
};

// Range elements.
struct ScenarioCell {
    std::string ref{};
    std::string val{};
};
struct ScenarioSpec {
    std::string name{};
    std::vector<ScenarioCell> cells{};
};
struct AutoFilterColumnSpec {
    std::vector<std::string> values{};
    std::uint32_t col_id = 0;  // 0-based within the range
    bool hidden_button = false;
    bool show_button = true;
    std::optional<bool> blank{};
};
struct AutoFilterSpec {
    std::vector<AutoFilterColumnSpec> columns{};
    package::CellRange ref;
};
struct HyperlinkSpec {
    std::string ref{};
    std::optional<std::string> target{};    // an external address
    std::optional<std::string> location{};  // a place in the workbook
    std::optional<std::string> display{};
};

// Comment and table parts.
struct CommentSpec {
    std::string ref{};
    std::string author{};
    std::string text{};
    std::uint32_t height = 0;  // note box, pixels
    std::uint32_t width = 0;
};
struct TableSpec {
    std::string name{};
    std::string ref{};
    std::vector<std::string> columns{};
    std::optional<std::string> style_name{};
    bool show_row_stripes = false;
};

// Charts, images and pivots join this record with the part writers that define them.
struct SheetSpec {
    std::string name{};
    SheetVisibility visibility = SheetVisibility::Visible;
    std::vector<RowSpec> rows{};
    std::vector<ColDimSpec> col_dims{};
    std::optional<double> default_col_width{};
    double default_row_height = 15.0;
    std::uint32_t base_col_width = 8;
    std::optional<std::string> dimension_ref{};  // absent: computed from the cells
    std::optional<std::string> code_name{};
    std::optional<std::string> freeze_panes{};  // A1 text of the first unfrozen cell
    std::vector<ConditionalFormatSpec> conditional_formats{};
    std::vector<DataValidationSpec> data_validations{};
    std::vector<std::pair<std::uint32_t, StyleSpec>> row_styles{};
    std::vector<std::pair<std::uint64_t, StyleSpec>> col_dim_styles{};  // index into col_dims
    bool has_style_input = false;
    std::optional<std::string> tab_color{};  // hex digits
    std::optional<SheetProtectionSpec> protection{};
    std::vector<ScenarioSpec> scenarios{};
    std::optional<AutoFilterSpec> auto_filter{};
    std::vector<std::string> merges{};  // A1 range texts
    std::vector<HyperlinkSpec> hyperlinks{};
    std::optional<PrintOptionsSpec> print_options{};
    std::optional<PageMarginsSpec> page_margins{};
    std::optional<PageSetupSpec> page_setup{};
    std::optional<HeaderFooterSpec> header_footer{};
    std::vector<std::uint32_t> row_breaks{};
    std::vector<std::uint32_t> col_breaks{};
    std::vector<TableSpec> tables{};
    std::vector<CommentSpec> comments{};
    std::optional<std::string> print_area{};
    std::optional<std::string> print_titles{};  // a defined-name value, verbatim
};

// A sheet holding its name and every default.
SheetSpec new_sheet_spec(const std::string& name);
SheetSpec new_sheet_spec_from_str(std::string_view name);
SheetSpec new_sheet_spec_moved(std::string&& name);

}  // namespace belvo::write
