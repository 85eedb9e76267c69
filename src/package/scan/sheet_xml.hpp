// The general walk of a worksheet's <sheetData>: every road that reads cells out of worksheet
// XML is a sink of it. The walk finds rows and cells by their names in SpreadsheetML's
// namespace (unprefixed, or `x:` where the part binds `x` to it; an element of any other
// namespace, `x14:c` or the legacy drawing's `x:row` as much as a foreign one, is passed over
// with what it holds), reads each cell's `r`, `t` and `s`, its raw `<v>`
// text, its `<f>` and the decoded runs of an `<is>`, and hands them over; what a cell means is
// the sink's business. The short shapes (sheet_walk.hpp) stay the inner loop: a sink that
// takes them sees most cells without the general walk looking at them.
//
// Markup Compatibility: a reader's walk (`Branches::Chosen`) takes one branch of each
// `mc:AlternateContent` it meets between rows, between cells or inside a cell, stepping as the
// tag walk steps (branch_steps.hpp), and never stops at a boundary inside one, so that a scan
// cut into pieces hands over only where nothing of an alternative is open. A walk that
// rewrites every reference (`Branches::Every`) meets the rows and cells of every branch.
//
// Policy: a strict walk stops at the first fault (a part cut off inside a tag, a body without
// its close, a cell opened inside a cell) and says which; a lenient walk reads what it can: a
// cell that lacks its close ends where its row, the body or the next cell or row begins, and
// one cut off by the end of the input is still handed over, marked as not closed. Either
// says where the input gave out. Either stops at a start tag XML refuses (start_tag.hpp's
// faults) and says where it is: no reading of such a part is the part's, so every road
// refuses it. Messages are the sink's, so each road keeps its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_block.hpp"
#include "base/expected.hpp"
#include "base/hot_path.hpp"
#include "package/decode/element.hpp"
#include "package/decode/namespaces.hpp"
#include "package/decode/start_tag.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/formula_head.hpp"
#include "package/scan/sheet_walk.hpp"

namespace belvo::package {

enum class WalkPolicy : std::uint8_t { Strict, Lenient };

// Why a walk ended.
enum class WalkEnd : std::uint8_t {
    Closed,        // at the close of <sheetData>
    Boundary,      // at the first top-level tag at or past the boundary it was given
    Stopped,       // a sink call asked it to stop
    Truncated,     // the input ends inside a tag or an element's content
    Unfinished,    // the input ends between elements, before the close of <sheetData>
    UnclosedCell,  // strict: a cell starts inside a cell
    Malformed,     // at a start tag XML refuses: SheetWalk::malformed() says where and why
};

// A start tag XML refuses, where a walk met it.
struct MalformedTag {
    std::size_t lt = 0;  // its '<'
    XmlTagFault fault;

    // As a reader or a finding words it (tag_fault_text).
    std::string text(std::string_view part) const { return tag_fault_text(part, lt, fault); }
};

// Whether a sink took a short-shape cell, left it to the general walk, or stops the walk.
enum class Take : std::uint8_t { Taken, Declined, Stop };

// A row's and a cell's attribute values are as XML reads them (a value holding a reference is
// decoded into a buffer of the walk, valid until it reads the next row or cell); the values as
// written, and every other byte view, are into the part, for sinks that rewrite it.
struct SheetRowTag {
    std::size_t lt = 0;      // its '<'
    std::string_view attrs;  // the bytes after the name up to the tag's end
    std::optional<std::string_view> r;
    std::optional<std::string_view> written_r;
    bool self_closing = false;
};

struct SheetCellTag {
    std::size_t lt = 0;
    std::string_view attrs;
    std::optional<std::string_view> r, t, s;
    std::optional<std::string_view> written_r, written_t, written_s;
    bool self_closing = false;
    // The texts of `<v>` and `<f>` are their character data, raw (entities not decoded): a
    // view into the part, or, when a comment, instruction or CDATA section lay inside, into a
    // buffer of the walk that the next cell reuses (read_character_data).
    bool has_value = false;           // a `<v>` (even an empty or self-closing one)
    bool value_self_closing = false;  // that `<v>` closed itself
    std::string_view value;           // its text
    bool has_formula = false;
    bool several_formulas = false;     // more than one `<f>`, the last read: readers differ
    std::size_t formula_lt = 0;        // the '<' of the `<f>` tag
    std::string_view formula_attrs;    // its attribute bytes
    std::string_view formula_text;     // its text: read through formula_head()
    std::string_view formula_content;  // its content as written, up to the tag that ends it
    bool has_inline = false;           // an `<is>`
    bool inline_runs = false;          // at least one `<t>` in it
    std::string_view inline_text;      // its runs decoded, phonetic runs left out
    bool closed = true;                // the cell has its close tag (lenient: false when cut off)
    std::size_t end = 0;               // just past the cell (where a lenient walk ended it)

    // What the `<f>` says, its text included; read when asked.
    FormulaHead formula_head() const {
        return read_formula_head(formula_attrs, formula_text, formula_lt, formula_content);
    }
};

// The `r`, `t` and `s` of a cell, as XML reads them: views into the part, or, for a value
// holding a reference (which writers almost never write), into a buffer the reader of the head
// owns and reuses from cell to cell. A sink that takes a short cell whose head the readers below
// refuse leaves it to the general walk, which stops there.
struct CellHead {
    std::optional<std::string_view> r, t, s;
    // The head declares a namespace otherwise than writers bind it (namespaces.hpp), which a
    // walk of a part whose names are left as written must see: a sink leaves such a short cell
    // to the general walk.
    bool declares_otherwise = false;
};

// decode_references when a value holds a reference.
void decode_held_references(CellHead& head, std::string& buffer);

// Points each value of `head` that holds a reference at its decoded text in `buffer`. The
// values are a few bytes each: one look at them settles the usual cell.
inline void decode_references(CellHead& head, std::string& buffer) {
    const auto holds = [](const std::optional<std::string_view>& v) {
        return v && holds_reference(*v);
    };
    if (holds(head.r) || holds(head.t) || holds(head.s)) decode_held_references(head, buffer);
}

// The `r`, `t` and `s` of a cell whose attributes begin at `i` as written (views into `in`),
// and the tag's end.
inline Expected<XmlTagEnd, XmlTagFault> read_written_cell_head(std::string_view in, std::size_t i,
                                                               CellHead& head) {
    head = {};
    // The first of a repeated name counts, as find_attr_value reads it.
    return walk_attributes(in, i, [&](std::string_view name, RawText v) {
        if (name.size() != 1) {
            head.declares_otherwise = head.declares_otherwise || declares_otherwise(name, v);
            return;
        }
        if (name[0] == 'r') {
            if (!head.r) head.r = v.bytes;
        } else if (name[0] == 't') {
            if (!head.t) head.t = v.bytes;
        } else if (name[0] == 's') {
            if (!head.s) head.s = v.bytes;
        }
    });
}

// read_written_cell_head, then a value holding a reference decoded into `buffer`.
inline Expected<XmlTagEnd, XmlTagFault> read_cell_head(std::string_view in, std::size_t i,
                                                       CellHead& head, std::string& buffer) {
    const auto end = read_written_cell_head(in, i, head);
    decode_references(head, buffer);
    return end;
}

// Whether a sink that read a short cell's head through read_cell_head may take the cell itself:
// not one whose head declares a namespace otherwise than writers bind it, which the general walk
// notes for a part whose names are left as written.
inline bool may_take_cell(const CellHead& head) {
    return !head.declares_otherwise;
}

// The r, t and s of a cell start tag written the usual way, each attribute after one space, a
// one-letter name, '=' and a double-quoted value free of references and of '<', read from `i`
// as read_cell_head reads them: where that shape ends, or npos when a value breaks it.
inline std::size_t read_plain_attributes(std::string_view in, std::size_t i, CellHead& head) {
    head = {};
    const std::size_t n = in.size();
    while (i < n && in[i] == ' ') {
        if (n - i < 5 || in[i + 2] != '=' || in[i + 3] != '"') return std::string_view::npos;
        const char name = in[i + 1];
        std::size_t close = i + 4;
        // Millions of short values: one look at 16 bytes settles nearly each.
        bool settled = false;
        if constexpr (kVectorByteBlocks) {
            if (n - close >= 16) {
                const ByteBlock<16> block(in.data() + close);
                if (const std::uint32_t quotes = block.dquote(); quotes != 0) {
                    const unsigned k = static_cast<unsigned>(__builtin_ctz(quotes));
                    if ((block.any_of('&', '<') & ((1u << k) - 1)) != 0)
                        return std::string_view::npos;
                    close += k;
                    settled = true;
                }
            }
        }
        if (!settled) {
            while (close < n && in[close] != '"') {
                if (in[close] == '&' || in[close] == '<') return std::string_view::npos;
                ++close;
            }
            if (close == n) return std::string_view::npos;
        }
        const std::string_view value = in.substr(i + 4, close - (i + 4));
        if (name == 'r') {
            if (!head.r) head.r = value;
        } else if (name == 't') {
            if (!head.t) head.t = value;
        } else if (name == 's') {
            if (!head.s) head.s = value;
        } else if (!((name | 0x20) >= 'a' && (name | 0x20) <= 'z')) {
            return std::string_view::npos;
        }
        i = close + 1;
    }
    return i;
}

// read_plain_attributes of a whole head: `attrs` is all that stands between "<c" and the '>'
// (a closing '/' included), which holds no '>' and whose quotes close. False for any other
// shape, which read_cell_head reads.
inline bool read_plain_cell_head(std::string_view attrs, CellHead& head) {
    if (!attrs.empty() && attrs.back() == '/') attrs.remove_suffix(1);
    return read_plain_attributes(attrs, 0, head) == attrs.size();
}

// read_plain_attributes of the head whose attributes begin at `i`, up to the tag's end; none
// for any other shape, which read_cell_head reads.
inline std::optional<XmlTagEnd> read_plain_cell_head(std::string_view in, std::size_t i,
                                                     CellHead& head) {
    const std::size_t end = read_plain_attributes(in, i, head);
    if (end >= in.size()) return std::nullopt;
    if (in[end] == '>') return XmlTagEnd{end, false};
    if (in[end] == '/' && end + 1 < in.size() && in[end + 1] == '>')
        return XmlTagEnd{end + 1, true};
    return std::nullopt;
}

// Where the body of the <sheetData> readers take begins (sheet_data_start); none when the part
// has none or the element closes itself; a fault when the input ends inside its tag.
[[nodiscard]] Expected<std::optional<std::size_t>, WalkEnd> sheet_data_body(std::string_view part);

// Where the <sheetData> start tag readers take lies; none when the part has none. That is the
// first SpreadsheetML <sheetData> (any prefix that names it) outside the branches of an
// `mc:AlternateContent` a reader does not take, and outside elements of other namespaces. A tag
// left open before it is cut off by its '<' and swallows nothing.
[[nodiscard]] std::optional<std::size_t> sheet_data_start(std::string_view part);

// The <sheetData> element readers take (sheet_data_start): its '<', and just past its
// close tag (or its own tag when it closes itself). None when sheet_data_start finds none or
// the element is cut off. The close is locate_sheet_data's, found from the part's end: the
// roads that take the element walk its body themselves, and a search from its start would
// read every cell once more on the calling thread.
struct SheetDataElement {
    std::size_t lt = 0;
    std::size_t end = 0;
};
[[nodiscard]] std::optional<SheetDataElement> find_sheet_data(std::string_view part);

// The <sheetData> elements of `part` other than `taken`, the one readers take: those in
// branches of an alternative that readers do not take, which an edit that moves references
// moves too. Whole elements, in document order; none in nearly every part, which one search
// for an alternative settles.
[[nodiscard]] std::vector<SheetDataElement> other_sheet_data(std::string_view part,
                                                             const SheetDataElement& taken);

// How far the <sheetData> readers take reads, for checks that walk its body themselves and
// look into damaged parts: its '<', where its body begins, its close tag's '<', and just past
// that tag (or past its own tag when it closes itself: then no body and no close); npos from
// the first piece missing on (none at all, a start tag cut off, a body never closed). The close
// is the last close tag of that name outside comments, CDATA sections and instructions, looked
// for from the part's end so that the body is not read twice: in a part with one <sheetData>,
// as every worksheet has, the element's own. One inside an alternative is closed by its own
// close tag, counted from its start.
struct SheetDataPlace {
    static constexpr std::size_t npos = std::string_view::npos;
    std::size_t lt = npos;
    std::size_t body = npos;
    std::size_t close = npos;
    std::size_t end = npos;
};
[[nodiscard]] SheetDataPlace locate_sheet_data(std::string_view part);

// The walk. It keeps only its position between runs, so a run stopped at a boundary goes on
// exactly as if it had never stopped; everything placed (rows, columns) lives in the sink.
//
// A sink has
//   bool row(const SheetRowTag&)          a row's start tag
//   bool cell(const SheetCellTag&)        a cell, whole
// and may have
//   bool cell_start(const SheetCellTag&)  a cell's start tag, before its content is read (the
//                                         content fields are still empty)
//   Take short_cell(const ValueCell&)     a short-shape cell; without it every cell is walked
//   static constexpr bool kShortInline    true: short_cell takes the one-run inline shape too
//   bool row_end()                        a row's close tag
//   bool row_close(std::size_t lt,        the same, with where that close tag begins and
//                  std::size_t end)       ends (for sinks that rewrite the part)
// where false asks the walk to stop.
template <WalkPolicy Policy>
class SheetWalk {
  public:
    // `in` is the part from its start on (it may end early, at a piece's end).
    // `branches` is Chosen or Every; EveryTag passes every alternative over whole.
    explicit SheetWalk(std::string_view in, Branches branches = Branches::Chosen)
        : in_(in), steps_(branches, BranchSteps::Leave::Past) {}

    void start_at(std::size_t pos) { pos_ = pos; }
    std::size_t pos() const { return pos_; }
    // Where the tag that ended a Boundary run begins.
    std::size_t stopped_at() const { return stopped_at_; }
    // The tag that ended a Malformed run.
    const MalformedTag& malformed() const { return malformed_; }
    // Whether every namespace declaration the walk has met binds as writers bind it
    // (namespaces.hpp): those of each tag it read, and any inside an alternative it met, whose
    // branches a reader chooses by the namespaces they declare. A walk of a part whose names
    // are left as written, that met none otherwise and whose part declares none otherwise
    // outside what it walked, has read the part as its settled text reads.
    bool names_as_written() const { return !names_otherwise_; }

    template <class Sink>
    WalkEnd run(Sink& sink, std::size_t boundary = std::string_view::npos);

  private:
    static constexpr std::size_t npos = std::string_view::npos;
    static constexpr bool kStrict = Policy == WalkPolicy::Strict;

    template <class Sink>
    static bool close_row(Sink& sink, std::size_t lt, std::size_t end);
    template <class Sink>
    std::optional<WalkEnd> short_cells(Sink& sink, std::size_t lt, std::size_t boundary);
    template <class Sink>
    std::optional<WalkEnd> cell(Sink& sink, std::size_t lt, std::size_t attrs);
    // The end of a walk whose tag at `lt` did not read: the input ended inside it, or XML
    // refuses it.
    WalkEnd unread_tag(std::size_t lt, const XmlTagFault& fault);
    // Where the walk goes on past the element whose start tag at `lt` it does not read, with
    // all the element holds; npos where the input ends inside it.
    std::size_t passed_end(std::size_t lt, const XmlTagEnd& end) const;
    // Whether the start or close tag whose name begins at `name_at`, read as `local`, is
    // SpreadsheetML's (spreadsheet_ml_name).
    bool own_name(std::size_t name_at, std::string_view local) {
        return spreadsheet_ml_name(in_, name_at, local, [this] {
            if (x_spreadsheet_ < 0) x_spreadsheet_ = x_names_spreadsheet_ml(in_) ? 1 : 0;
            return x_spreadsheet_ == 1;
        });
    }
    // The walk of a tag's attributes that notes a declaration binding otherwise.
    auto noting_declarations() {
        return [this](std::string_view name, RawText value) {
            if (declares_otherwise(name, value)) names_otherwise_ = true;
        };
    }
    // The name of the start tag at `lt` as written, its local name read as `local`.
    std::string_view qualified_name(std::size_t lt, std::string_view local) const {
        const char* begin = in_.data() + lt + 1;
        return {begin, static_cast<std::size_t>(local.data() + local.size() - begin)};
    }
    // Where the walk goes on past the start tag at `lt`, read as `local`, of an element that is
    // not SpreadsheetML's: as the branch steps say at an alternative or a branch (into a chosen
    // branch, past the alternative when none is taken), else past the element whole. npos
    // where the input ends inside an element passed over whole.
    void pass_element(std::size_t lt, std::string_view local, const XmlTagEnd& end);

    std::string_view in_;
    // The branches the walk stands in: once a chosen branch ends, the walk goes on past its
    // alternative.
    BranchSteps steps_;
    // An alternative entered that the input ends inside: the input ends inside an element.
    bool open_alternative_ = false;
    // Whether `x` names SpreadsheetML in the part: -1 until a name under `x` asks.
    signed char x_spreadsheet_ = -1;
    bool names_otherwise_ = false;
    std::size_t pos_ = 0;
    std::size_t stopped_at_ = npos;
    MalformedTag malformed_;
    std::string text_, scratch_;
    // The row's `r` and the cell's head as XML reads them, where they hold a reference.
    std::string row_r_, head_text_;
    // Character data built where markup lay inside an element's text.
    std::string value_data_, formula_data_, run_data_;
};

template <WalkPolicy Policy>
template <class Sink>
BELVO_HOT_PATH
WalkEnd SheetWalk<Policy>::run(Sink& sink, std::size_t boundary) {
    while (true) {
        const std::size_t lt =
            steps_.empty() ? find_byte(in_, pos_, '<') : steps_.next_lt(in_, pos_);
        // Inside a branch the state is more than the position: a piece hands over only outside.
        if (lt != npos && lt >= boundary && steps_.empty()) {
            stopped_at_ = lt;
            return WalkEnd::Boundary;
        }
        if (lt == npos || lt + 1 >= in_.size()) {
            pos_ = in_.size();
            return open_alternative_ ? WalkEnd::Truncated : WalkEnd::Unfinished;
        }
        const char next = in_[lt + 1];
        // The close of a row, met once per row, spares the general close below.
        if (next == '/' && in_.size() - lt >= 6 && in_.compare(lt, 6, "</row>") == 0) {
            pos_ = lt + 6;
            if (!close_row(sink, lt, pos_)) return WalkEnd::Stopped;
            continue;
        }
        if (next == '!' || next == '?') {
            // Nothing inside a comment, CDATA section or instruction is markup.
            const std::size_t end = *special_markup_end(in_, lt);
            if (end == npos) {
                pos_ = in_.size();
                return WalkEnd::Truncated;
            }
            pos_ = end;
            continue;
        }
        if (next == '/') {
            const std::size_t gt = find_byte(in_, lt + 1, '>');
            const XmlTagName close = xml_tag_name(in_, lt + 1);
            // A name that runs to the end of the input may go on past it (a chunk's end is no
            // end of the part): what it closes is not known.
            if (close.after >= in_.size()) {
                pos_ = in_.size();
                return WalkEnd::Truncated;
            }
            const bool own = own_name(lt + 2, close.local);
            if (own && is_name(close.local, "sheetData")) {
                pos_ = gt == npos ? in_.size() : gt + 1;
                return WalkEnd::Closed;
            }
            if (own && is_name(close.local, "row") &&
                !close_row(sink, lt, gt == npos ? in_.size() : gt + 1)) {
                pos_ = gt == npos ? in_.size() : gt + 1;
                return WalkEnd::Stopped;
            }
            if (gt == npos) {
                pos_ = in_.size();
                return WalkEnd::Truncated;
            }
            pos_ = gt + 1;
            continue;
        }
        const XmlTagName tag = xml_tag_name(in_, lt);
        const bool own = own_name(lt + 1, tag.local);
        if (own && is_name(tag.local, "c")) {
            if constexpr (requires(const ValueCell& c) { sink.short_cell(c); }) {
                if (auto end = short_cells(sink, lt, steps_.empty() ? boundary : npos)) return *end;
                if (pos_ != lt) continue;
            }
            if (auto end = cell(sink, lt, tag.after)) return *end;
        } else if (own && is_name(tag.local, "row")) {
            SheetRowTag row;
            row.lt = lt;
            const auto end = walk_attributes(in_, tag.after, [&](std::string_view name, RawText v) {
                if (name == "r")
                    row.r = v.bytes;
                else if (declares_otherwise(name, v))
                    names_otherwise_ = true;
            });
            if (!end) return unread_tag(lt, end.error());
            row.written_r = row.r;
            if (row.r && holds_reference(*row.r)) row.r = attr_value_text(RawText(*row.r), row_r_);
            row.attrs = in_.substr(tag.after, end->gt - tag.after);
            row.self_closing = end->self_closing;
            pos_ = end->gt + 1;
            if (!sink.row(std::as_const(row))) return WalkEnd::Stopped;
        } else {
            const auto end = walk_attributes(in_, tag.after, noting_declarations());
            if (!end) return unread_tag(lt, end.error());
            if (own) {
                pos_ = end->gt + 1;
            } else {
                pass_element(lt, tag.local, *end);
                if (pos_ == npos) {
                    pos_ = in_.size();
                    return WalkEnd::Truncated;
                }
            }
        }
    }
}

template <WalkPolicy Policy>
std::size_t SheetWalk<Policy>::passed_end(std::size_t lt, const XmlTagEnd& end) const {
    // An element of another namespace is passed over with all it holds; one the input ends
    // inside (a piece of a part may end there) holds the rest of it: npos.
    if (end.self_closing) return end.gt + 1;
    const ElementEnd element = element_end(in_, lt);
    return element.closed ? element.end : npos;
}

template <WalkPolicy Policy>
void SheetWalk<Policy>::pass_element(std::size_t lt, std::string_view local,
                                     const XmlTagEnd& end) {
    switch (steps_.at(qualified_name(lt, local), end.self_closing)) {
        case AlternativeStep::Choose: {
            const ChosenBranch chosen = chosen_branch(in_, lt, end.gt);
            steps_.enter(chosen, lt, pos_);
            // The branch taken turns on what its tags declare, which the walk does not read.
            if (!names_read_as_written(in_, lt, chosen.after)) names_otherwise_ = true;
            open_alternative_ = open_alternative_ || chosen.close == in_.size();
            return;
        }
        case AlternativeStep::Enter:
            pos_ = end.gt + 1;
            return;
        case AlternativeStep::Other:
            // A branch met outside its alternative (a piece of a part may begin inside one) is
            // no branch a reader takes.
            pos_ = passed_end(lt, end);
            return;
    }
}

template <WalkPolicy Policy>
WalkEnd SheetWalk<Policy>::unread_tag(std::size_t lt, const XmlTagFault& fault) {
    if (fault.kind == TagFault::Unended) {
        pos_ = in_.size();
        return WalkEnd::Truncated;
    }
    pos_ = lt;
    malformed_ = {lt, fault};
    return WalkEnd::Malformed;
}

template <WalkPolicy Policy>
template <class Sink>
bool SheetWalk<Policy>::close_row(Sink& sink, std::size_t lt, std::size_t end) {
    if constexpr (requires(std::size_t at) { sink.row_close(at, at); }) {
        if (!sink.row_close(lt, end)) return false;
    }
    if constexpr (requires { sink.row_end(); }) {
        if (!sink.row_end()) return false;
    }
    return true;
}

template <WalkPolicy Policy>
template <class Sink>
BELVO_HOT_PATH
std::optional<WalkEnd> SheetWalk<Policy>::short_cells(Sink& sink, std::size_t lt,
                                                      std::size_t boundary) {
    bool stop = false;
    const std::string_view in = boundary < in_.size() ? in_.substr(0, boundary) : in_;
    constexpr bool kInline = requires {
        requires Sink::kShortInline;
    };
    const WalkStop end = walk_value_cells<kInline>(in, lt, [&](const ValueCell& c) {
        const Take take = sink.short_cell(c);
        stop = take == Take::Stop;
        return take == Take::Taken;
    });
    pos_ = end.pos;
    if (stop) return WalkEnd::Stopped;
    return std::nullopt;
}

template <WalkPolicy Policy>
template <class Sink>
std::optional<WalkEnd> SheetWalk<Policy>::cell(Sink& sink, std::size_t lt, std::size_t attrs) {
    SheetCellTag cell;
    cell.lt = lt;
    CellHead head;
    XmlTagEnd head_end;
    if (const auto plain = read_plain_cell_head(in_, attrs, head)) {
        head_end = *plain;
    } else {
        const auto read = read_written_cell_head(in_, attrs, head);
        if (!read) return unread_tag(lt, read.error());
        head_end = *read;
        names_otherwise_ = names_otherwise_ || head.declares_otherwise;
    }
    cell.written_r = head.r;
    cell.written_t = head.t;
    cell.written_s = head.s;
    decode_references(head, head_text_);
    cell.r = head.r;
    cell.t = head.t;
    cell.s = head.s;
    cell.attrs = in_.substr(attrs, head_end.gt - attrs);
    cell.self_closing = head_end.self_closing;
    pos_ = head_end.gt + 1;
    if constexpr (requires { sink.cell_start(cell); }) {
        if (!sink.cell_start(std::as_const(cell))) return WalkEnd::Stopped;
    }
    if (cell.self_closing) {
        cell.end = pos_;
        if (!sink.cell(std::as_const(cell))) return WalkEnd::Stopped;
        return std::nullopt;
    }

    // Content: `<v>` text, `<f>`, `<is>` runs; everything else is skipped. The branches
    // entered before the cell are the cell's surroundings: one of them ending ends the cell.
    const std::size_t depth = steps_.depth();
    bool in_inline = false;
    // A cell's one run, as nearly every inline string has, is handed on as the view its
    // decoding gave; the runs of a cell with several are joined in text_.
    std::string_view runs;
    bool joined = false;
    const auto cut_off = [&]() -> std::optional<WalkEnd> {
        pos_ = in_.size();
        if constexpr (kStrict) return WalkEnd::Truncated;
        cell.closed = false;
        cell.end = pos_;
        if (cell.has_inline) cell.inline_text = joined ? std::string_view(text_) : runs;
        if (!sink.cell(std::as_const(cell))) return WalkEnd::Stopped;
        return WalkEnd::Truncated;
    };
    // An element's character data, raw, up to the tag that ends it; false when the input
    // ends first.
    const auto element_text = [&](std::string_view& text, std::string& data) {
        const CharacterData read = read_character_data(in_, pos_, data);
        if (read.end == npos) return false;
        text = read.raw.bytes;
        pos_ = read.end;
        return true;
    };
    while (true) {
        const std::size_t t =
            steps_.depth() == depth ? find_byte(in_, pos_, '<') : steps_.next_lt(in_, pos_, depth);
        if (t == npos || t + 1 >= in_.size()) return cut_off();
        if (depth != 0 && t >= steps_.branch_end(depth - 1)) {
            pos_ = t;
            if constexpr (kStrict) return WalkEnd::UnclosedCell;
            cell.closed = false;
            break;
        }
        if (in_[t + 1] == '/') {
            const XmlTagName close = xml_tag_name(in_, t + 1);
            const std::size_t gt = find_byte(in_, close.after, '>');
            if (gt == npos) return cut_off();
            // Asked of a name the walk looks for alone: most close tags in a cell are of none.
            const auto own = [&] { return own_name(t + 2, close.local); };
            if constexpr (!kStrict) {
                // The row or the body ends: so does a cell that lacks its close.
                if ((is_name(close.local, "row") || is_name(close.local, "sheetData")) && own()) {
                    pos_ = t;
                    cell.closed = false;
                    break;
                }
            }
            pos_ = gt + 1;
            if (is_name(close.local, "c") && own()) break;
            if (is_name(close.local, "is") && own()) in_inline = false;
            continue;
        }
        if (in_[t + 1] == '!' || in_[t + 1] == '?') {
            const std::size_t end = *special_markup_end(in_, t);
            if (end == npos) return cut_off();
            pos_ = end;
            continue;
        }
        const XmlTagName tag = xml_tag_name(in_, t);
        const bool own = own_name(t + 1, tag.local);
        if (own && (is_name(tag.local, "c") || (!kStrict && is_name(tag.local, "row")))) {
            if constexpr (kStrict) {
                pos_ = t;
                return WalkEnd::UnclosedCell;
            }
            // Leniently, a cell or row that starts inside a cell ends it.
            pos_ = t;
            cell.closed = false;
            break;
        }
        const auto end = walk_attributes(in_, tag.after, noting_declarations());
        if (!end && end.error().kind != TagFault::Unended) return unread_tag(t, end.error());
        if (!end) return cut_off();
        if (own) {
            pos_ = end->gt + 1;
        } else {
            pass_element(t, tag.local, *end);
            if (pos_ == npos) return cut_off();
            continue;
        }
        const bool self_closing = end->self_closing;
        if (is_name(tag.local, "v")) {
            cell.has_value = true;
            cell.value_self_closing = self_closing;
            if (!self_closing && !element_text(cell.value, value_data_)) return cut_off();
        } else if (is_name(tag.local, "f")) {
            cell.several_formulas = cell.has_formula;
            cell.has_formula = true;
            cell.formula_lt = t;
            cell.formula_attrs = in_.substr(tag.after, end->gt - tag.after);
            if (!self_closing) {
                const std::size_t content = pos_;
                if (!element_text(cell.formula_text, formula_data_)) return cut_off();
                cell.formula_content = in_.substr(content, pos_ - content);
            }
        } else if (is_name(tag.local, "is")) {
            cell.has_inline = true;
            in_inline = !self_closing;
        } else if (is_name(tag.local, "t") && in_inline) {
            if (cell.inline_runs && !joined) {
                // This run's decoding may overwrite the buffers the first run's view is in.
                text_.assign(runs);
                joined = true;
            }
            cell.inline_runs = true;
            std::string_view run;
            if (!self_closing) {
                if (!element_text(run, run_data_)) return cut_off();
                const std::string_view decoded = decode_xstring(RawText(run), scratch_);
                if (joined)
                    text_.append(decoded);
                else
                    runs = decoded;
            }
        } else if (is_name(tag.local, "rPh") && !self_closing) {
            // Phonetic guide text is never part of the cell's text.
            const ElementEnd phonetic = element_end(in_, t);
            if (!phonetic.closed) return cut_off();
            pos_ = phonetic.close;
        }
    }
    if (cell.has_inline) cell.inline_text = joined ? std::string_view(text_) : runs;
    cell.end = pos_;
    if (!sink.cell(std::as_const(cell))) return WalkEnd::Stopped;
    return std::nullopt;
}

}  // namespace belvo::package
