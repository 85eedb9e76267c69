// The style registry's interning (see style_registry.hpp), and the hashing of the style
// records, which feeds every field that equality compares and nothing else.
#include "write/style_engine/style_registry.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "package/numfmt/numfmt.hpp"
#include "write/model/dates.hpp"
#include "write/model/sheet_spec.hpp"

namespace belvo::write {

namespace {

constexpr std::uint32_t kFirstCustomFormat = 164;

FontSpec default_font() {
    FontSpec f;
    f.name = "Calibri";
    f.sz = 11.0;
    f.b = false;
    f.i = false;
    f.color = ThemeColor{1, 0.0};
    f.family = 2;
    f.scheme = "minor";
    return f;
}

// The border of a named style given without one: not border 0 (its marker is false), so it
// is a border of its own, written as an empty element.
BorderSpec empty_border() {
    BorderSpec border;
    border.outline = true;
    return border;
}

bool is_default_protection(const ProtectionSpec& p) {
    return p.locked && !p.hidden;
}

}  // namespace

// --- Hashing ------------------------------------------------------------------------------

void StyleHasher::add(std::string_view s) {
    add(std::uint64_t{s.size()});
    std::uint64_t word = 0;
    std::size_t filled = 0;
    for (char c : s) {
        word = (word << 8) | static_cast<unsigned char>(c);
        if (++filled == 8) {
            add(word);
            word = 0;
            filled = 0;
        }
    }
    if (filled != 0) add(word);
}

void StyleHasher::add(const ColorSpec& c) {
    add(std::uint64_t{c.index()});
    if (auto* rgb = std::get_if<RgbColor>(&c)) {
        add(rgb->argb);
    } else if (auto* theme = std::get_if<ThemeColor>(&c)) {
        add(theme->theme);
        add(theme->tint);
    } else if (auto* indexed = std::get_if<IndexedColor>(&c)) {
        add(indexed->indexed);
    }
}

void StyleHasher::add(const FontSpec& f) {
    add(f.name);
    add(f.sz);
    add(f.b);
    add(f.i);
    add(f.u);
    add(f.strike);
    add(f.outline);
    add(f.shadow);
    add(f.condense);
    add(f.extend);
    add(f.color);
    add(f.family);
    add(f.scheme);
    add(f.vert_align);
    add(f.charset);
}

void StyleHasher::add(const FillSpec& f) {
    add(std::uint64_t{f.index()});
    if (auto* pattern = std::get_if<PatternFill>(&f)) {
        add(pattern->pattern_type);
        add(pattern->fg_color);
        add(pattern->bg_color);
        return;
    }
    const auto& gradient = std::get<GradientFill>(f);
    add(std::uint64_t{gradient.gradient_type.index()});
    if (auto* linear = std::get_if<LinearGradient>(&gradient.gradient_type)) {
        add(linear->degree);
    } else {
        const auto& path = std::get<PathGradient>(gradient.gradient_type);
        add(path.left);
        add(path.right);
        add(path.top);
        add(path.bottom);
    }
    add(std::uint64_t{gradient.stops.size()});
    for (const auto& stop : gradient.stops) {
        add(stop.color);
        add(stop.position);
    }
}

void StyleHasher::add(const BorderSideSpec& s) {
    add(s.style);
    add(s.color);
}

void StyleHasher::add(const BorderSpec& b) {
    add(b.left);
    add(b.right);
    add(b.top);
    add(b.bottom);
    add(b.diagonal);
    add(b.diagonal_up);
    add(b.diagonal_down);
    add(b.outline);
    add(b.default_marker);
}

void StyleHasher::add(const AlignmentSpec& a) {
    add(a.horizontal);
    add(a.vertical);
    add(a.text_rotation);
    add(a.wrap_text);
    add(a.shrink_to_fit);
    add(a.indent);
    add(a.relative_indent);
    add(a.justify_last_line);
    add(a.reading_order);
}

void StyleHasher::add(const ProtectionSpec& p) {
    add(p.locked);
    add(p.hidden);
}

void StyleHasher::add(const DxfSpec& d) {
    add(d.font);
    add(d.fill);
    add(d.num_fmt_id);
    add(d.num_fmt);
    add(d.alignment);
    add(d.border);
    add(d.protection);
}

void StyleHasher::add(const StyleSpec& s) {
    add(s.font);
    add(s.fill);
    add(s.num_fmt);
    add(s.named_style);
    add(s.alignment);
    add(s.border);
    add(s.protection);
    add(s.quote_prefix);
    add(s.pivot_button);
}

std::uint64_t CellXf::hash() const {
    StyleHasher h;
    for (std::uint32_t v : {font_id, fill_id, border_id, num_fmt_id, protection_id, alignment_id,
                            pivot_button, quote_prefix, xf_id}) {
        h.add(v);
    }
    return h.value();
}

// --- Registry -----------------------------------------------------------------------------

StyleRegistry new_style_registry() {
    StyleRegistry r;
    r.fonts_.append(default_font());
    r.fills_.append(PatternFill{});
    r.fills_.append(PatternFill{"gray125", std::nullopt, std::nullopt});
    BorderSpec seeded_border;
    seeded_border.left = seeded_border.right = seeded_border.top = seeded_border.bottom =
        seeded_border.diagonal = BorderSideSpec{};
    seeded_border.outline = true;
    seeded_border.default_marker = true;
    r.borders_.append(seeded_border);
    r.alignments_.append(AlignmentSpec{});
    r.protections_.append(ProtectionSpec{true, false});
    // Room for ordinary workbooks, so they never grow the cell formats.
    r.cell_xfs_.reserve(256);
    r.cell_xfs_.append(CellXf{});
    r.named_styles_.push_back(
        NamedStyle{"Normal", std::nullopt, 0u, CellXf{}, std::nullopt, false});
    r.named_style_index_.emplace("Normal", 0);
    return r;
}

std::uint32_t intern_num_fmt(StyleRegistry& registry, std::string_view code) {
    if (const auto id = package::numfmt::builtin_id(code)) return *id;
    return kFirstCustomFormat + registry.num_fmts_.intern(std::string(code));
}

std::uint32_t intern_font(StyleRegistry& registry, const FontSpec& font) {
    return registry.fonts_.intern(font);
}

std::uint32_t intern_fill(StyleRegistry& registry, const FillSpec& fill) {
    return registry.fills_.intern(fill);
}

std::uint32_t intern_border(StyleRegistry& registry, const BorderSpec& border) {
    return registry.borders_.intern(border);
}

std::uint32_t intern_alignment(StyleRegistry& registry, const AlignmentSpec& alignment) {
    return registry.alignments_.intern(alignment);
}

std::uint32_t intern_protection(StyleRegistry& registry, bool locked, bool hidden) {
    return registry.protections_.intern(ProtectionSpec{locked, hidden});
}

std::uint32_t intern_dxf(StyleRegistry& registry, const DxfSpec& dxf) {
    return registry.dxfs_.intern(dxf);
}

std::uint32_t intern_xf_record(StyleRegistry& registry, const CellXf& xf) {
    return registry.cell_xfs_.intern(xf);
}

std::uint32_t register_named_style(StyleRegistry& registry, std::string_view name,
                                   const StyleSpec& style,
                                   std::optional<std::uint32_t> builtin_id) {
    std::string key(name);
    if (auto it = registry.named_style_index_.find(key); it != registry.named_style_index_.end()) {
        return it->second;
    }
    ensure(registry.named_styles_.size() < UINT32_MAX, "named styles full");
    const auto index = static_cast<std::uint32_t>(registry.named_styles_.size());
    NamedStyle named{key, std::nullopt, builtin_id, CellXf{}, std::nullopt, false};
    CellXf& xf = named.xf;
    if (style.font) xf.font_id = intern_font(registry, *style.font);
    if (style.fill) xf.fill_id = intern_fill(registry, *style.fill);
    xf.border_id = intern_border(registry, style.border ? *style.border : empty_border());
    if (style.num_fmt) xf.num_fmt_id = intern_num_fmt(registry, *style.num_fmt);
    if (style.alignment && *style.alignment != AlignmentSpec{}) {
        xf.alignment_id = intern_alignment(registry, *style.alignment);
        named.alignment = *style.alignment;
    }
    if (style.protection && !is_default_protection(*style.protection)) {
        xf.protection_id =
            intern_protection(registry, style.protection->locked, style.protection->hidden);
        named.protection = *style.protection;
    }
    xf.xf_id = index;
    registry.named_styles_.push_back(std::move(named));
    registry.named_style_index_.emplace(std::move(key), index);
    return index;
}

std::uint32_t intern_cell_xf(StyleRegistry& registry, const StyleSpec& style) {
    const std::uint64_t memo_hash = style_hash(style);
    if (auto found = registry.memo_styles_.find(style, memo_hash)) {
        return registry.memo_ids_[*found];
    }
    CellXf xf;
    if (style.named_style) {
        auto it = registry.named_style_index_.find(*style.named_style);
        if (it != registry.named_style_index_.end()) xf = registry.named_styles_[it->second].xf;
    }
    if (style.font) xf.font_id = intern_font(registry, *style.font);
    if (style.fill) xf.fill_id = intern_fill(registry, *style.fill);
    if (style.border) xf.border_id = intern_border(registry, *style.border);
    if (style.num_fmt) xf.num_fmt_id = intern_num_fmt(registry, *style.num_fmt);
    if (style.alignment) {
        xf.alignment_id =
            *style.alignment == AlignmentSpec{} ? 0 : intern_alignment(registry, *style.alignment);
    }
    if (style.protection) {
        xf.protection_id =
            is_default_protection(*style.protection)
                ? 0
                : intern_protection(registry, style.protection->locked, style.protection->hidden);
    }
    if (style.pivot_button) xf.pivot_button = 1;
    if (style.quote_prefix) xf.quote_prefix = 1;
    const std::uint32_t id = intern_xf_record(registry, xf);
    registry.memo_styles_.append(style, memo_hash);
    registry.memo_ids_.push_back(id);
    return id;
}

namespace {

// The cell-format id a date cell is written with: its own when that format shows a number
// format other than General, otherwise the same format with the default date format
// its kind shows with.
std::uint32_t with_date_format(StyleRegistry& registry, std::uint32_t id,
                               const cell::DateSerial& date) {
    // An id from outside this registry (a style kept from a read file) says nothing here.
    if (id >= registry.cell_xfs().size()) return id;
    CellXf xf = registry.cell_xfs()[id];
    if (xf.num_fmt_id != 0) return id;
    xf.num_fmt_id = intern_num_fmt(registry, serial_format(date));
    return intern_xf_record(registry, xf);
}

std::optional<std::uint32_t> nonzero(std::uint32_t id) {
    return id == 0 ? std::nullopt : std::optional<std::uint32_t>(id);
}

void intern_row_styles(StyleRegistry& registry, SheetSpec& sheet) {
    for (auto& [row_number, style] : sheet.row_styles) {
        const std::uint32_t id = intern_cell_xf(registry, style);
        auto row = std::find_if(sheet.rows.begin(), sheet.rows.end(),
                                [&](const RowSpec& r) { return r.row == row_number; });
        if (row != sheet.rows.end()) {
            row->style = nonzero(id);
        } else {
            RowSpec added;
            added.row = row_number;
            added.style = nonzero(id);
            sheet.rows.push_back(std::move(added));
        }
    }
    sheet.row_styles.clear();
}

void intern_col_styles(StyleRegistry& registry, SheetSpec& sheet) {
    for (auto& [index, style] : sheet.col_dim_styles) {
        if (index >= sheet.col_dims.size()) continue;
        sheet.col_dims[index].style = nonzero(intern_cell_xf(registry, style));
    }
    sheet.col_dim_styles.clear();
}

// The styles of styled columns, by column, for cells typed into them.
class ColumnStyles {
  public:
    explicit ColumnStyles(const SheetSpec& sheet) {
        for (const package::ColumnDimension& dim : sheet.col_dims)
            if (dim.style) spans_.push_back({dim.min, dim.max, *dim.style});
        std::ranges::stable_sort(spans_, {}, &Span::min);
    }
    std::optional<std::uint32_t> at(std::uint32_t col) const {
        if (spans_.empty()) return std::nullopt;
        auto it = std::ranges::upper_bound(spans_, col, {}, &Span::min);
        // Spans may overlap: the first given that covers the column wins.
        for (auto span = spans_.begin(); span != it; ++span)
            if (span->max >= col) return span->style;
        return std::nullopt;
    }

  private:
    struct Span {
        std::uint32_t min, max, style;
    };
    std::vector<Span> spans_;
};

}  // namespace

// Enough for any palette; style dictionaries given cell by cell are records of their own.
constexpr std::size_t kRecordMemoSize = 4096;

void intern_sheet_cell_styles(StyleRegistry& registry, std::vector<SheetSpec>& sheets) {
    for (SheetSpec& sheet : sheets) {
        intern_row_styles(registry, sheet);
        intern_col_styles(registry, sheet);
        // Cells sharing one style record (a palette entry) resolve it once, without hashing
        // the style again; every record is alive until the pass, so addresses are distinct.
        std::unordered_map<const StyleSpec*, std::uint32_t> by_record;
        const ColumnStyles column_styles(sheet);
        for (RowSpec& row : sheet.rows) {
            for (SheetCell& cell : row.cells) {
                if (cell.pending_style) {
                    const StyleSpec* record = cell.pending_style.operator->();
                    std::uint32_t id;
                    if (auto it = by_record.find(record); it != by_record.end()) {
                        id = it->second;
                    } else {
                        id = intern_cell_xf(registry, *record);
                        if (by_record.size() < kRecordMemoSize) by_record.emplace(record, id);
                    }
                    cell.style = nonzero(id);
                    cell.pending_style.reset();
                } else if (cell.style.value_or(0) == 0) {
                    // A cell without a style of its own shows its row's, else its column's,
                    // as the application formats a cell typed into a formatted row or column.
                    cell.style = row.style ? row.style : column_styles.at(cell.col);
                }
                if (auto* date = std::get_if<cell::DateSerial>(&cell.value)) {
                    cell.style = with_date_format(registry, cell.style.value_or(0), *date);
                }
            }
        }
    }
}

void intern_cf_dxfs(StyleRegistry& registry, std::vector<SheetSpec>& sheets) {
    for (SheetSpec& sheet : sheets) {
        for (const auto& [index, dxf] : sheet.cf_dxf_styles) {
            ensure(index < sheet.conditional_formats.size(), "cf dxf index out of range");
            sheet.conditional_formats[index].dxf_id = intern_dxf(registry, dxf);
        }
        sheet.cf_dxf_styles.clear();
    }
}

}  // namespace belvo::write
