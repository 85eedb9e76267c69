// Cell elements. Every fragment is appended to the caller's buffer; numbers and references
// go through the shared text primitives, so a cell costs no allocation of its own.
#include "write/sheet/cell_xml.hpp"

#include <cmath>

#include "base/calendar.hpp"
#include "base/cell_error.hpp"
#include "package/formula/future_names.hpp"
#include "package/formula/single.hpp"
#include "write/model/dates.hpp"
#include "write/style_engine/styles_xml.hpp"
#include "write/xml/xml_element.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::write {

namespace {

bool is_edge_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool needs_preserve(std::string_view text) {
    return !text.empty() && (is_edge_space(text.front()) || is_edge_space(text.back()));
}

void write_t_element(std::string& out, std::string_view text) {
    out.append(needs_preserve(text) ? "<t xml:space=\"preserve\">" : "<t>");
    escape_cell_text(out, text);
    out.append("</t>");
}

constexpr std::string_view kNumError = " t=\"e\"><v>#NUM!</v></c>";

// A finite number as `><v>..</v></c>`, an infinity as #NUM!, NaN as an empty element.
void write_number_rest(std::string& out, double v) {
    if (std::isnan(v)) {
        out.append("/>");
    } else if (std::isinf(v)) {
        out.append(kNumError);
    } else {
        out.append("><v>");
        write_number_text(out, v);
        out.append("</v></c>");
    }
}

void write_array_element(std::string& out, std::string_view ref, std::string_view text) {
    out.append("><f t=\"array\"");
    attr(out, "ref", ref);
    out.push_back('>');
    escape_xml(out, text, false);
    out.append("</f>");
}

void write_formula_element(std::string& out, const cell::Formula& f) {
    std::string_view text = f.text;
    if (!text.empty() && text.front() == '=') text.remove_prefix(1);
    const std::string* spill = dynamic_array_range(f);
    // The application knows implicit intersection in a file only as this function; its
    // prefix is in place before the other newer names get theirs.
    const auto single = spill ? package::at_to_single(text) : std::nullopt;
    if (single) text = *single;
    std::string prefixed;
    text = package::with_storage_prefixes(text, prefixed);
    if (spill) {
        write_array_element(out, *spill, text);
    } else if (const auto* array = std::get_if<ArrayFormula>(&f.kind)) {
        write_array_element(out, array->ref, text);
    } else if (const auto* table = std::get_if<DataTableFormula>(&f.kind)) {
        out.append("><f t=\"dataTable\"");
        attr(out, "ref", table->ref);
        // Each flag is written only when set.
        auto flag = [&](std::string_view name, std::uint8_t set) {
            if (set) attr_flag(out, name, true);
        };
        flag("dt2D", table->dt2d);
        flag("dtr", table->dtr);
        attr_if(out, "r1", table->r1);
        attr_if(out, "r2", table->r2);
        flag("del1", table->del1);
        flag("del2", table->del2);
        flag("ca", table->ca);
        out.append("/>");
    } else {
        out.push_back('>');
        text_element(out, "f", text);
    }
}

void write_formula_rest(std::string& out, const cell::Formula& f, const CellTextOptions& options) {
    const FormulaCache& cache = f.cached;
    // A non-finite cached number follows the cell rule: NaN is no cached value, an infinity
    // the error #NUM!.
    auto kind = cache.kind;
    const bool nan_cache = kind == FormulaCache::Number && std::isnan(cache.number);
    const bool inf_cache = kind == FormulaCache::Number && std::isinf(cache.number);
    if (nan_cache) kind = FormulaCache::None;
    if (kind == FormulaCache::Bool) out.append(" t=\"b\"");
    if (kind == FormulaCache::Error || inf_cache) out.append(" t=\"e\"");
    if (kind == FormulaCache::Text) out.append(" t=\"str\"");
    if (dynamic_array_range(f) != nullptr) attr_unsigned(out, "cm", options.dynamic_array_cm);
    write_formula_element(out, f);
    if (kind != FormulaCache::None && options.emit_cached_values) {
        out.append("<v>");
        if (inf_cache) {
            out.append(cell_error_literal(CellErrorKind::Num));
        } else if (kind == FormulaCache::Number) {
            write_number_text(out, cache.number);
        } else if (kind == FormulaCache::Bool) {
            out.push_back(cache.flag ? '1' : '0');
        } else if (kind == FormulaCache::Error) {
            out.append(cell_error_literal(cache.error));
        } else {
            escape_cell_text(out, options.cut_cached_text ? truncate_cell_text(cache.text)
                                                          : std::string_view(cache.text));
        }
        out.append("</v>");
    }
    out.append("</c>");
}

void write_run_font(std::string& out, const RunFont& font) {
    out.append("<rPr>");
    if (font.r_font) val_element(out, "rFont", *font.r_font, EmptyTag::Spaced);
    if (font.b.value_or(false)) out.append("<b val=\"1\" />");
    if (font.i.value_or(false)) out.append("<i val=\"1\" />");
    if (font.strike.value_or(false)) out.append("<strike val=\"1\" />");
    if (font.color) write_color_xml(*font.color, "color", out);
    if (font.sz) val_number(out, "sz", *font.sz, EmptyTag::Spaced);
    if (font.u) val_element(out, "u", *font.u, EmptyTag::Spaced);
    if (font.vert_align) val_element(out, "vertAlign", *font.vert_align, EmptyTag::Spaced);
    out.append("</rPr>");
}

}  // namespace

void write_rich_text_runs(std::span<const RichRun> runs, std::string& out) {
    out.append("<is>");
    for (const RichRun& run : runs) {
        out.append("<r>");
        if (run.font) write_run_font(out, *run.font);
        write_t_element(out, run.text);
        out.append("</r>");
    }
    out.append("</is>");
}

void write_cell_start(std::string& out, std::uint32_t row, std::uint32_t col) {
    out.append("<c r=\"");
    write_cell_ref(out, row, col);
    out.push_back('"');
}

bool cell_writes_empty(const CellInput& value) {
    if (std::holds_alternative<cell::Empty>(value)) return true;
    if (const auto* n = std::get_if<cell::Number>(&value)) return std::isnan(n->value);
    if (const auto* d = std::get_if<cell::DateSerial>(&value)) return std::isnan(d->serial);
    return false;
}

void write_cell_rest(std::string& out, const CellInput& value, const CellTextOptions& options) {
    struct Visitor {
        std::string& out;
        const CellTextOptions& options;
        void operator()(const cell::Empty&) const { out.append("/>"); }
        void operator()(const cell::Number& n) const { write_number_rest(out, n.value); }
        void operator()(const cell::DateSerial& d) const {
            write_number_rest(out, stored_serial(d, calendar::date_system(options.date1904)));
        }
        void operator()(const cell::Bool& b) const {
            out.append(b.value ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>");
        }
        void operator()(const cell::Error& e) const {
            out.append(" t=\"e\"><v>");
            out.append(cell_error_literal(e.kind));
            out.append("</v></c>");
        }
        void operator()(const cell::Text& t) const {
            out.append(" t=\"inlineStr\"><is>");
            write_t_element(out, truncate_cell_text(t.text));
            out.append("</is></c>");
        }
        void operator()(const cell::RichText& r) const {
            out.append(" t=\"inlineStr\">");
            write_rich_text_runs(r.runs, out);
            out.append("</c>");
        }
        void operator()(const cell::BoxedFormula& f) const { write_formula_rest(out, *f, options); }
    };
    std::visit(Visitor{out, options}, value);
}

void write_cell_xml(std::string& out, std::uint32_t row, std::uint32_t col, const CellInput& value,
                    std::optional<std::string_view> style, bool date1904,
                    std::uint32_t dynamic_array_cm) {
    write_cell_start(out, row, col);
    if (style) attr(out, "s", *style);
    write_cell_rest(out, value,
                    CellTextOptions{.emit_cached_values = true,
                                    .cut_cached_text = false,
                                    .date1904 = date1904,
                                    .dynamic_array_cm = dynamic_array_cm});
}

}  // namespace belvo::write
