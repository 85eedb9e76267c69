// Styles, fonts, fills, borders and row and column dimensions checked as a caller gives them.
#include "write/model/style_rules.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>
#include <utility>

#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "package/vocab/cell_format.hpp"

// The first refusal ends a check.
namespace belvo::write {

namespace {

std::string listed(std::span<const std::string_view> texts) {
    std::string out;
    for (std::string_view t : texts) {
        if (!out.empty()) out.append(", ");
        out.append(t);
    }
    return out;
}

WriteResult<void> one_of(std::string_view key, const std::optional<std::string>& text,
                         std::span<const std::string_view> texts) {
    if (!text || package::is_one_of(texts, *text)) return {};
    return refuse(cat("invalid ", key, " '", *text, "': expected one of ", listed(texts)));
}

WriteResult<void> within(std::string_view key, std::int64_t value, std::int64_t low,
                         std::int64_t high) {
    if (value >= low && value <= high) return {};
    return refuse(cat("invalid ", key, " ", value, ": expected ", low, " to ", high));
}

WriteResult<void> check_side(std::string_view key, const std::optional<BorderSideSpec>& side) {
    if (!side) return {};
    return one_of(key, side->style, package::kBorderStyleTexts);
}

}  // namespace

WriteResult<void> check_finite(std::string_view what, double value) {
    if (std::isfinite(value)) return {};
    return refuse(cat("invalid ", what, " ", value, ": expected a finite number"));
}

namespace {

WriteResult<void> check_font_size(const std::optional<double>& size) {
    if (!size) return {};
    BELVO_CHECK(check_finite("font size", *size));
    if (*size <= 0 || *size > 409)
        return refuse(cat("invalid font size ", *size, ": expected above 0 up to 409"));
    return {};
}

WriteResult<void> check_font_color(const std::optional<ColorSpec>& color) {
    if (!color) return {};
    return check_color(*color);
}

}  // namespace

WriteResult<void> check_font(const FontSpec& font) {
    BELVO_CHECK(one_of("font underline", font.u, package::kUnderlineTexts));
    BELVO_CHECK(one_of("font vertAlign", font.vert_align, package::kVertAlignTexts));
    BELVO_CHECK(one_of("font scheme", font.scheme, package::kFontSchemeTexts));
    // The font families the format numbers.
    if (font.family) BELVO_CHECK(within("font family", *font.family, 0, 14));
    BELVO_CHECK(check_font_color(font.color));
    return check_font_size(font.sz);
}

WriteResult<void> check_run_font(const RunFont& font) {
    BELVO_CHECK(one_of("font underline", font.u, package::kUnderlineTexts));
    BELVO_CHECK(one_of("font vertAlign", font.vert_align, package::kVertAlignTexts));
    BELVO_CHECK(check_font_color(font.color));
    return check_font_size(font.sz);
}

WriteResult<void> check_fill(const FillSpec& fill) {
    if (const auto* pattern = std::get_if<PatternFill>(&fill))
        return one_of("fill patternType", pattern->pattern_type, package::kPatternTypeTexts);
    const auto& gradient = std::get<GradientFill>(fill);
    if (const auto* linear = std::get_if<LinearGradient>(&gradient.gradient_type))
        BELVO_CHECK(check_finite("gradient degree", linear->degree));
    if (const auto* path = std::get_if<PathGradient>(&gradient.gradient_type)) {
        for (double v : {path->left, path->right, path->top, path->bottom})
            BELVO_CHECK(check_finite("gradient path edge", v));
    }
    for (const GradientStop& stop : gradient.stops) {
        if (!(stop.position >= 0.0 && stop.position <= 1.0))
            return refuse(
                cat("invalid gradient stop position ", stop.position, ": expected 0 to 1"));
    }
    return {};
}

WriteResult<void> check_border(const BorderSpec& border) {
    BELVO_CHECK(check_side("border left style", border.left));
    BELVO_CHECK(check_side("border right style", border.right));
    BELVO_CHECK(check_side("border top style", border.top));
    BELVO_CHECK(check_side("border bottom style", border.bottom));
    return check_side("border diagonal style", border.diagonal);
}

WriteResult<void> check_alignment(const AlignmentSpec& a) {
    BELVO_CHECK(one_of("alignment horizontal", a.horizontal, package::kHorizontalAlignmentTexts));
    BELVO_CHECK(one_of("alignment vertical", a.vertical, package::kVerticalAlignmentTexts));
    if (a.text_rotation != package::kStackedTextRotation)
        BELVO_CHECK(
            within("alignment textRotation", a.text_rotation, 0, package::kMaxTextRotation));
    BELVO_CHECK(within("alignment indent", a.indent, 0, package::kMaxIndent));
    BELVO_CHECK(within("alignment relativeIndent", a.relative_indent, -package::kMaxIndent,
                       package::kMaxIndent));
    return within("alignment readingOrder", a.reading_order, 0, package::kMaxReadingOrder);
}

WriteResult<void> check_style(const StyleSpec& style) {
    if (style.font) BELVO_CHECK(check_font(*style.font));
    if (style.fill) BELVO_CHECK(check_fill(*style.fill));
    if (style.border) BELVO_CHECK(check_border(*style.border));
    if (style.alignment) BELVO_CHECK(check_alignment(*style.alignment));
    return {};
}

WriteResult<void> settle_dxf(DxfSpec& dxf) {
    if (auto* pattern = dxf.fill ? std::get_if<PatternFill>(&*dxf.fill) : nullptr) {
        if (pattern->pattern_type == "solid" && pattern->fg_color && !pattern->bg_color)
            pattern->bg_color = std::exchange(pattern->fg_color, std::nullopt);
    }
    if (dxf.font) BELVO_CHECK(check_font(*dxf.font));
    if (dxf.fill) BELVO_CHECK(check_fill(*dxf.fill));
    if (dxf.border) BELVO_CHECK(check_border(*dxf.border));
    if (dxf.alignment) BELVO_CHECK(check_alignment(*dxf.alignment));
    return {};
}

WriteResult<void> check_row_height(double height) {
    BELVO_CHECK(check_finite("row_dims height", height));
    if (height < 0 || height > 409)
        return refuse(cat("invalid row_dims height ", height, ": expected 0 to 409"));
    return {};
}

WriteResult<void> settle_col_dims(SheetSpec& sheet) {
    auto& dims = sheet.col_dims;
    for (const package::ColumnDimension& d : dims) {
        BELVO_CHECK(within("col_dims min", d.min, 1, kMaxCols));
        BELVO_CHECK(within("col_dims max", d.max, 1, kMaxCols));
        if (d.min > d.max)
            return refuse(cat("invalid col_dims range ", d.min, "..", d.max,
                              ": min must not exceed max"));
        if (d.width) {
            BELVO_CHECK(check_finite("col_dims width", *d.width));
            if (*d.width < 0 || *d.width > 255)
                return refuse(cat("invalid col_dims width ", *d.width, ": expected 0 to 255"));
        }
    }
    std::vector<std::uint64_t> order(dims.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(order, {}, [&](std::uint64_t i) { return dims[i].min; });
    std::vector<std::uint64_t> position(dims.size());
    std::vector<package::ColumnDimension> sorted;
    sorted.reserve(dims.size());
    for (std::uint64_t i : order) {
        position[i] = sorted.size();
        sorted.push_back(dims[i]);
    }
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i].min <= sorted[i - 1].max)
            return refuse(cat("col_dims ranges ", sorted[i - 1].min, "..", sorted[i - 1].max,
                              " and ", sorted[i].min, "..", sorted[i].max, " overlap"));
    }
    dims = std::move(sorted);
    for (auto& [index, style] : sheet.col_dim_styles)
        index = position[index];
    return {};
}

}  // namespace belvo::write
