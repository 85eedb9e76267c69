// The style registry: every style description of one workbook interned into the numbered
// tables of xl/styles.xml (fonts, fills, borders, number formats, cell formats, named styles,
// differential formats). Each distinct record gets one id, its position in an
// insertion-ordered list, fixed when it is appended; nothing is removed or reordered, so an
// id handed to a cell stays valid for the registry's life and the same input always gives
// the same part. A memo from whole cell styles to cell-format ids makes the common case (many
// cells with equal style dictionaries) one lookup per cell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "write/model/style_spec.hpp"
#include "write/style_engine/intern_table.hpp"
#include "write/style_engine/style_equality.hpp"

namespace belvo::write {

struct SheetSpec;

// One entry of cellXfs.
struct CellXf {
    std::uint32_t font_id = 0;
    std::uint32_t fill_id = 0;
    std::uint32_t border_id = 0;
    std::uint32_t num_fmt_id = 0;  // built-in id (0-49) or 164 + custom position
    std::uint32_t protection_id = 0;
    std::uint32_t alignment_id = 0;  // 0: no alignment
    std::uint32_t pivot_button = 0;
    std::uint32_t quote_prefix = 0;
    std::uint32_t xf_id = 0;  // the named style it is based on
    bool operator==(const CellXf&) const = default;
    std::uint64_t hash() const;
};

// One named style: written both as a cellStyleXfs entry and as a cellStyles entry.
struct NamedStyle {
    std::string name;
    std::optional<AlignmentSpec> alignment;  // absent when none or the default
    std::optional<std::uint32_t> builtin_id;
    CellXf xf;                                 // xf_id is the named style's own index
    std::optional<ProtectionSpec> protection;  // absent when none or the default
    bool hidden = false;
};

class StyleRegistry {
  public:
    const std::vector<FontSpec>& fonts() const { return fonts_.items(); }
    const std::vector<FillSpec>& fills() const { return fills_.items(); }
    const std::vector<BorderSpec>& borders() const { return borders_.items(); }
    const std::vector<AlignmentSpec>& alignments() const { return alignments_.items(); }
    const std::vector<ProtectionSpec>& protections() const { return protections_.items(); }
    // Custom format p has numFmtId 164 + p.
    const std::vector<std::string>& custom_num_fmts() const { return num_fmts_.items(); }
    const std::vector<CellXf>& cell_xfs() const { return cell_xfs_.items(); }
    const std::vector<NamedStyle>& named_styles() const { return named_styles_; }
    const std::vector<DxfSpec>& dxfs() const { return dxfs_.items(); }

  private:
    friend StyleRegistry new_style_registry();
    friend std::uint32_t register_named_style(StyleRegistry&, std::string_view, const StyleSpec&,
                                              std::optional<std::uint32_t>);
    friend std::uint32_t intern_cell_xf(StyleRegistry&, const StyleSpec&);
    friend std::uint32_t intern_num_fmt(StyleRegistry&, std::string_view);
    friend std::uint32_t intern_font(StyleRegistry&, const FontSpec&);
    friend std::uint32_t intern_fill(StyleRegistry&, const FillSpec&);
    friend std::uint32_t intern_border(StyleRegistry&, const BorderSpec&);
    friend std::uint32_t intern_alignment(StyleRegistry&, const AlignmentSpec&);
    friend std::uint32_t intern_protection(StyleRegistry&, bool, bool);
    friend std::uint32_t intern_dxf(StyleRegistry&, const DxfSpec&);
    friend std::uint32_t intern_xf_record(StyleRegistry&, const CellXf&);

    StyleRegistry() = default;

    InternTable<FontSpec> fonts_;
    InternTable<FillSpec> fills_;
    InternTable<BorderSpec> borders_;
    InternTable<AlignmentSpec> alignments_;
    InternTable<ProtectionSpec> protections_;
    InternTable<std::string> num_fmts_;
    InternTable<CellXf> cell_xfs_;
    std::vector<NamedStyle> named_styles_;
    std::unordered_map<std::string, std::uint32_t> named_style_index_;
    InternTable<DxfSpec> dxfs_;
    // The memo: memo_styles_ position i resolved to cell format memo_ids_[i].
    InternTable<StyleSpec> memo_styles_;
    std::vector<std::uint32_t> memo_ids_;
};

// A registry holding only the seeded entries: the default font, the empty and gray125 fills,
// the default border, alignment and protection, the all-zero cell format and "Normal".
StyleRegistry new_style_registry();

// The index of the named style; a name already registered (including "Normal") keeps its
// first definition.
std::uint32_t register_named_style(StyleRegistry& registry, std::string_view name,
                                   const StyleSpec& style, std::optional<std::uint32_t> builtin_id);

// The cell-format id of a style: the value of a cell's s attribute (0 writes none).
std::uint32_t intern_cell_xf(StyleRegistry& registry, const StyleSpec& style);

// The numFmtId of a format code: a built-in id when the code equals a built-in one byte for
// byte, else 164 + its position among the custom formats.
std::uint32_t intern_num_fmt(StyleRegistry& registry, std::string_view code);

std::uint32_t intern_font(StyleRegistry& registry, const FontSpec& font);
std::uint32_t intern_fill(StyleRegistry& registry, const FillSpec& fill);
std::uint32_t intern_border(StyleRegistry& registry, const BorderSpec& border);
std::uint32_t intern_alignment(StyleRegistry& registry, const AlignmentSpec& alignment);
std::uint32_t intern_protection(StyleRegistry& registry, bool locked, bool hidden);
std::uint32_t intern_dxf(StyleRegistry& registry, const DxfSpec& dxf);

// The id of a cell format given by its ids, appending it when new.
std::uint32_t intern_xf_record(StyleRegistry& registry, const CellXf& xf);

// Resolves the row, column and cell styles of the sheets into style ids stored in them,
// consuming `row_styles`, `col_dim_styles` and every `pending_style`. A cell without a style
// of its own takes its row's style, else its column's. A date, time or duration cell whose
// resolved number format is General gets its kind's format (`serial_format`) on top of its
// style, so a styled date never shows as a bare serial.
void intern_sheet_cell_styles(StyleRegistry& registry, std::vector<SheetSpec>& sheets);

// Gives each conditional-format rule with a differential style (`cf_dxf_styles`) the id of
// that style among the differential formats, consuming the list; sheets, then rules, in order.
void intern_cf_dxfs(StyleRegistry& registry, std::vector<SheetSpec>& sheets);

}  // namespace belvo::write
