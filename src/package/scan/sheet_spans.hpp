// Where the rows and cells of a worksheet's <sheetData> lie in the part's bytes, for the roads
// that rewrite a part in place (the editor's splice): a sink of the general walk that numbers
// rows and cells as the format does (from `r`, else one past the previous one) and hands each
// row, cell and row close to a visitor with its byte offsets. Nothing is stored here, so a
// sheet of millions of cells costs the visitor only what it keeps.
//
// The visitor has
//   bool row(const RowSpan&)
//   bool cell(const CellSpan&)
//   bool row_close(std::size_t lt, std::size_t end)   the '<' and the end of a row's close tag
// where false stops the walk, and may have
//   bool wants_short_cells()   false: the cells of the short shapes (a value, no formula) of
//                              the current row are passed over (their columns still counted)
// Offsets count from the start of the part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "package/scan/a1.hpp"
#include "package/scan/formula_head.hpp"
#include "package/scan/sheet_xml.hpp"

namespace belvo::package {

struct RowSpan {
    std::uint32_t row = 0;  // 1-based
    std::size_t lt = 0;
    std::size_t tag_end = 0;  // just past the start tag
    bool self_closing = false;
    std::string_view attrs;  // after the name up to the tag's '>' (a closing '/' included)
    std::optional<std::string_view> r;

    // The row counted from 0, as the grid's coordinates count.
    std::uint32_t index() const { return row - 1; }
};

struct CellSpan {
    std::uint32_t row = 0;  // 1-based, the row's number
    std::uint32_t col = 0;  // 1-based
    std::size_t lt = 0;
    std::size_t tag_end = 0;  // just past the start tag
    std::size_t end = 0;      // just past the element
    bool self_closing = false;
    std::string_view attrs;
    std::optional<std::string_view> r, t, s;  // as written: views into the part
    bool has_value = false;
    bool has_formula = false;
    bool several_formulas = false;     // more than one `<f>`, the last read: readers differ
    std::size_t formula_lt = 0;        // the '<' of the `<f>` tag
    std::string_view formula_attrs;    // its attribute bytes
    std::string_view formula_text;     // its text (SheetCellTag's): read through formula_head()
    std::string_view formula_content;  // its content as written
    bool has_inline = false;

    // What the `<f>` says (kind, group, range, text); read when asked, so a walk that never
    // asks pays nothing for it.
    FormulaHead formula_head() const {
        return read_formula_head(formula_attrs, formula_text, formula_lt, formula_content);
    }

    // The cell counted from 0, as the grid's coordinates count.
    CellCoord cell() const { return {row - 1, col - 1}; }
};

// What stopped a span walk before the close of <sheetData>.
enum class SpanFault : std::uint8_t {
    None,
    RowNumber,   // a row's `r` is no row number of the grid
    CellRef,     // a cell's `r` names no cell of the grid, or one of another row
    OutsideRow,  // a cell outside any row
    Malformed,   // a start tag XML refuses (WalkEnd::Malformed)
};

struct SpanWalkEnd {
    WalkEnd end = WalkEnd::Unfinished;
    SpanFault fault = SpanFault::None;
    std::size_t at = 0;        // the '<' of the row, cell or tag at fault
    XmlTagFault tag_fault;     // for Malformed: what XML refuses in that tag
    std::size_t body = 0;      // where the body of <sheetData> begins
    std::size_t close_lt = 0;  // the '<' of </sheetData> when the walk ended Closed
};

// The row number `r` names; none for text that is no row of the grid.
std::optional<std::uint32_t> span_row_number(std::string_view r);
// The 1-based column of a cell reference in row `row`; none for text that is no cell of the
// grid, or a cell of another row.
std::optional<std::uint32_t> span_cell_column(std::string_view r, std::uint32_t row);

// span_cell_column of a reference plain_reference read as `cell`.
inline std::optional<std::uint32_t> plain_span_column(const CellCoord& cell, std::uint32_t row) {
    if (cell.row >= kMaxRows || cell.col >= kMaxCols || cell.row + 1 != row) return std::nullopt;
    return cell.col + 1;
}

template <class Visitor>
class SheetSpanSink {
  public:
    SheetSpanSink(std::string_view part, Visitor& visitor) : part_(part), visitor_(visitor) {}

    bool row(const SheetRowTag& tag) {
        RowSpan span;
        if (tag.r) {
            const auto number = span_row_number(*tag.r);
            if (!number) return fail(SpanFault::RowNumber, tag.lt);
            span.row = *number;
        } else {
            span.row = row_ + 1;
        }
        row_ = span.row;
        col_ = 0;
        in_row_ = !tag.self_closing;
        span.lt = tag.lt;
        span.attrs = tag.attrs;
        span.tag_end = offset_of(tag.attrs) + tag.attrs.size() + 1;
        span.self_closing = tag.self_closing;
        span.r = tag.written_r;
        return visitor_.row(std::as_const(span));
    }

    Take short_cell(const ValueCell& c) {
        if (!in_row_) {
            (void)fail(SpanFault::OutsideRow, offset_of(c.attrs) - 2);
            return Take::Stop;
        }
        // A visitor may not want the short cells of a row it has no business in: only the
        // column count goes on. Most heads are `r` alone, a plain reference, which says all
        // there is to read of them.
        if constexpr (requires { visitor_.wants_short_cells(); }) {
            if (!visitor_.wants_short_cells()) {
                CellCoord cell;
                if (const auto r = lone_reference(c.attrs); r && plain_reference(*r, cell))
                    return counted(plain_span_column(cell, row_), c);
            }
        }
        return read_short_cell(c);
    }

    bool cell(const SheetCellTag& c) {
        if (!in_row_) return fail(SpanFault::OutsideRow, c.lt);
        CellSpan span;
        span.lt = c.lt;
        span.attrs = c.attrs;
        span.tag_end = offset_of(c.attrs) + c.attrs.size() + 1;
        span.end = c.end;
        span.self_closing = c.self_closing;
        span.r = c.written_r;
        span.t = c.written_t;
        span.s = c.written_s;
        span.has_value = c.has_value;
        span.has_formula = c.has_formula;
        span.several_formulas = c.several_formulas;
        span.formula_lt = c.formula_lt;
        span.formula_attrs = c.formula_attrs;
        span.formula_text = c.formula_text;
        span.formula_content = c.formula_content;
        span.has_inline = c.has_inline;
        return place(span, c.r);
    }

    bool row_close(std::size_t lt, std::size_t end) {
        in_row_ = false;
        return visitor_.row_close(lt, end);
    }

    SpanFault fault() const { return fault_; }
    std::size_t fault_at() const { return fault_at_; }

  private:
    std::size_t offset_of(std::string_view view) const {
        return static_cast<std::size_t>(view.data() - part_.data());
    }

    bool fail(SpanFault fault, std::size_t at) {
        fault_ = fault;
        fault_at_ = at;
        return false;
    }

    // A short cell whose head is read whole.
    Take read_short_cell(const ValueCell& c) {
        CellHead head;
        // A plain head holds no reference, so its `r` reads as written; any other is read
        // again by the general reader. A head XML refuses is the general walk's to meet, which
        // stops there.
        std::optional<std::string_view> r;
        if (const auto plain = read_plain_cell_head(part_, offset_of(c.attrs), head);
            plain && plain->gt == c.gt) [[likely]] {
            r = head.r;
        } else {
            if (!read_written_cell_head(part_, offset_of(c.attrs), head)) return Take::Declined;
            CellHead decoded = head;
            decode_references(decoded, head_text_);
            r = decoded.r;
        }
        if constexpr (requires { visitor_.wants_short_cells(); }) {
            if (!visitor_.wants_short_cells() && r) return counted(span_cell_column(*r, row_), c);
        }
        CellSpan span;
        span.lt = offset_of(c.attrs) - 2;
        span.attrs = c.attrs;
        span.tag_end = c.gt + 1;
        span.end = c.after;
        span.self_closing = c.self_closing;
        span.r = head.r;
        span.t = head.t;
        span.s = head.s;
        span.has_value = !c.self_closing && !c.inline_run;
        span.has_inline = c.inline_run;
        return place(span, r) ? Take::Taken : Take::Stop;
    }

    // What a short cell's head holds between ` r="` and its last quote, when it has that
    // shape: its `r` alone, when that is a plain reference (plain_reference), which holds no
    // quote, reference or markup.
    static std::optional<std::string_view> lone_reference(std::string_view attrs) {
        if (!attrs.empty() && attrs.back() == '/') attrs.remove_suffix(1);
        if (attrs.size() < 5 || !attrs.starts_with(" r=\"") || attrs.back() != '"')
            return std::nullopt;
        return std::string_view(attrs.data() + 4, attrs.size() - 5);
    }

    // A short cell of a row the visitor has no business in, whose `r` reads as column `col`:
    // it counts.
    Take counted(std::optional<std::uint32_t> col, const ValueCell& c) {
        if (!col) {
            (void)fail(SpanFault::CellRef, offset_of(c.attrs) - 2);
            return Take::Stop;
        }
        col_ = *col;
        return Take::Taken;
    }

    // `r` is the span's `r` as XML reads it.
    bool place(CellSpan& span, std::optional<std::string_view> r) {
        if (r) {
            const auto col = span_cell_column(*r, row_);
            if (!col) return fail(SpanFault::CellRef, span.lt);
            span.col = *col;
        } else {
            span.col = col_ + 1;
        }
        col_ = span.col;
        span.row = row_;
        return visitor_.cell(std::as_const(span));
    }

    std::string_view part_;
    Visitor& visitor_;
    std::string head_text_;  // a short cell's attribute values that hold a reference, decoded
    std::uint32_t row_ = 0;
    std::uint32_t col_ = 0;
    bool in_row_ = false;
    SpanFault fault_ = SpanFault::None;
    std::size_t fault_at_ = 0;
};

// Walks the <sheetData> readers take of `part` strictly and hands its rows and cells to
// `visitor`: those of the branches readers take (a read, an edit of values), or those of every
// branch (`Branches::Every`: an edit that moves references, so that every branch still means
// what it meant). A part without <sheetData>, or whose <sheetData> closes itself, ends Closed
// with no row at all (`body` and `close_lt` then say where that tag is: 0 and 0 when there is
// none).
template <class Visitor>
SpanWalkEnd walk_sheet_spans(std::string_view part, Visitor& visitor,
                             Branches branches = Branches::Chosen) {
    SpanWalkEnd out;
    const auto body = sheet_data_body(part);
    if (!body) {
        out.end = body.error();
        return out;
    }
    if (!*body) {
        out.end = WalkEnd::Closed;
        return out;
    }
    out.body = **body;
    SheetSpanSink<Visitor> sink(part, visitor);
    SheetWalk<WalkPolicy::Strict> walk(part, branches);
    walk.start_at(out.body);
    out.end = walk.run(sink);
    out.fault = sink.fault();
    out.at = sink.fault_at();
    if (out.end == WalkEnd::Malformed) {
        out.fault = SpanFault::Malformed;
        out.at = walk.malformed().lt;
        out.tag_fault = walk.malformed().fault;
    }
    // A close tag holds no '<' after its first byte.
    if (out.end == WalkEnd::Closed) out.close_lt = part.rfind('<', walk.pos() - 1);
    return out;
}

}  // namespace belvo::package
