// The references a worksheet keeps outside its cells under a row or column shift: the head
// (dimension, column widths, views and selections) and the tail (merges, hyperlinks,
// filters and sort state, validations and conditional formats with their formulas, page
// breaks, the ranges and formulas of extension lists). Elements are found by local name,
// attributes by whole name; each pass gathers byte edits of the elements it owns, so every
// other byte stays. A container left without children goes, and every count present is
// the true number of children.
#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "base/strcat.hpp"
#include "edit/fixup/stored_formula.hpp"
#include "edit/mutate/sheet_formula.hpp"
#include "edit/mutate/shift_parts.hpp"
#include "edit/range_text.hpp"
#include "edit/refusals.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/read_children.hpp"
#include "package/decode/start_tag.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/dimension.hpp"
#include "package/scan/sheet_xml.hpp"
#include "package/splice.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::edit {

namespace {

using package::attribute_value;
using package::element_at;
using package::PackageError;
using package::PackageResult;
using package::Span;

std::string_view slice(std::string_view text, const Span& s) {
    return text.substr(s.begin, s.size());
}

// The byte edits of one region, gathered pass by pass; an element inside a span an earlier
// edit removed is never touched again, and one inside an extension list is left to that
// list's own pass.
class Edits {
  public:
    explicit Edits(std::string_view text) : edits_(text) {}

    void replace(const Span& span, std::string text) {
        edits_.replace(span.begin, span.size(), std::move(text));
    }
    void remove(const Span& span) {
        // The part edit lets the outer of nested removals stand; the spans kept here say
        // which elements later passes must not visit.
        edits_.remove_element(span.begin, span.end);
        if (removed(span.begin)) return;
        removed_.erase(removed_.lower_bound(span.begin), removed_.lower_bound(span.end));
        removed_.emplace(span.begin, span.end);
    }
    // The extension lists, in document order.
    void set_extensions(std::vector<Span> lists) { extensions_ = std::move(lists); }
    const std::vector<Span>& extensions() const { return extensions_; }

    // The branches readers pass over, each moved on its own before the passes run: no pass
    // visits an element inside one.
    void pass_over(const Span& branch) { passed_.emplace(branch.begin, branch.end); }

    bool removed(std::size_t at) const { return inside(removed_, at); }
    bool excluded(std::size_t at, bool in_extension) const {
        if (removed(at) || inside(passed_, at)) return true;
        if (in_extension) return false;
        const auto it = std::upper_bound(extensions_.begin(), extensions_.end(), at,
                                         [](std::size_t a, const Span& s) { return a < s.begin; });
        return it != extensions_.begin() && at < std::prev(it)->end;
    }

    // `count` made the true number of children, where the attribute is present and says other.
    void true_count(const Span& container, std::size_t kept, std::string_view name = "count") {
        edits_.true_count(container.begin, kept, name);
    }

    std::optional<std::string> apply() {
        if (edits_.empty()) return std::nullopt;
        return edits_.bytes();
    }

  private:
    static bool inside(const std::map<std::size_t, std::size_t>& spans, std::size_t at) {
        auto it = spans.upper_bound(at);
        if (it == spans.begin()) return false;
        --it;
        return at < it->second;
    }

    package::PartEdit edits_;
    std::map<std::size_t, std::size_t> removed_;  // start to end
    std::map<std::size_t, std::size_t> passed_;   // start to end
    std::vector<Span> extensions_;
};

// Calls `visit(element)` for each element of local name `name` in [from, to) of `text` that
// no earlier pass removed and no extension list holds, in document order.
template <class Visit>
void for_each_element(std::string_view text, const Edits& edits, std::string_view name,
                      std::size_t from, std::size_t to, Visit&& visit,
                      bool in_extension = false) {
    std::size_t pos = from;
    while (pos < to) {
        const auto lt = package::find_start_tag(text, pos, name);
        if (!lt || *lt >= to) return;
        const auto element = element_at(text.substr(0, to), *lt);
        if (!element) return;
        pos = element->end;
        if (edits.excluded(*lt, in_extension)) continue;
        visit(*element);
    }
}

// Where an attribute's value is written, for a rewrite or a number reader (numbers.hpp).
std::optional<Span> attr(std::string_view text, const Span& element, std::string_view name) {
    return attribute_value(text.substr(0, element.end), element.begin, name);
}

// A reference attribute's value (`ref`, `sqref`, a view's cells) as XML reads a value of a
// reference or list type, white space around it ignored, and where it is written.
struct Value {
    Span span;
    std::string text;
};
std::optional<Value> attr_value(std::string_view text, const Span& element, std::string_view name) {
    const auto span = attr(text, element, name);
    const auto value =
        package::attr_text(package::start_tag_at(text.substr(0, element.end), element.begin), name);
    if (!span || !value) return std::nullopt;
    return Value{*span, std::string(package::trim_xml_space(*value))};
}

// An element's text as XML reads it, and the span of its content, which a rewrite replaces
// whole; none when it closes itself or holds an element.
std::optional<Value> element_value(std::string_view text, const Span& element) {
    std::string scratch;
    const auto stored =
        package::element_stored_text(text.substr(0, element.end), element.begin, scratch);
    if (!stored) return std::nullopt;
    std::string decoded;
    return Value{stored->content,
                 std::string(package::decode_xml_text(package::RawText(stored->escaped), decoded))};
}

// A text read from the part written back in its place: escaped, as what was read decoded.
std::string escaped(std::string_view text) {
    return write::escape_attr_text(text);
}

// The end of an element's start tag (just past its '>').
std::size_t start_tag_end(std::string_view text, const Span& element) {
    return package::tag_end(text, element.begin) + 1;
}

enum class ChildFate : std::uint8_t { Keep, Drop };

// A container and its children of one name: each child's fate from `child` (which may add
// edits inside a child it keeps), the container removed when a child went and none is left,
// and its `count` made true. Gives the kept children, none when there is no such container
// or it went.
template <class Child>
PackageResult<std::optional<std::vector<Span>>> rewrite_list(std::string_view text, Edits& edits,
                                                            std::string_view container,
                                                            std::string_view child_name,
                                                            Child&& child) {
    std::optional<Span> list;
    for_each_element(text, edits, container, 0, text.size(), [&](const Span& s) {
        if (!list) list = s;
    });
    if (!list) return std::nullopt;
    const std::size_t inner = start_tag_end(text, *list);
    if (text[inner - 2] == '/') return std::nullopt;
    std::vector<Span> kept;
    std::vector<Span> gone;
    std::optional<PackageError> error;
    for_each_element(text, edits, child_name, inner, list->end, [&](const Span& s) {
        if (error) return;
        auto fate = child(s);
        if (!fate) {
            error = std::move(fate.error());
            return;
        }
        (*fate == ChildFate::Drop ? gone : kept).push_back(s);
    });
    if (error) return std::unexpected(std::move(*error));
    if (!gone.empty() && kept.empty()) {
        edits.remove(*list);
        return std::nullopt;
    }
    for (const Span& s : gone)
        edits.remove(s);
    edits.true_count(*list, kept.size());
    return std::optional<std::vector<Span>>(std::move(kept));
}

// Formula text in an element's content, moved; `where` names it for a refusal.
PackageResult<void> shift_content(std::string_view text, Edits& edits, const Span& element,
                                  std::string_view sheet, const AxisEdit& edit,
                                  std::string_view where) {
    std::string scratch;
    const auto stored =
        package::element_stored_text(text.substr(0, element.end), element.begin, scratch);
    if (!stored) return {};
    auto shifted = BELVO_TRY(shift_sheet_formula(
        package::formula_rewrite_text(stored->escaped, stored->content.of(text)), sheet, edit,
        where));
    if (shifted) edits.replace(stored->content, std::move(*shifted));
    return {};
}

// A list attribute (`sqref`) moved; Drop when `drop_deleted` and every range went. A range
// that loses some of its rows keeps the rest: dropping it would strip its validation or
// format from cells the edit keeps.
ChildFate shift_list_attr(std::string_view text, Edits& edits, const Span& element,
                          std::string_view name, const AxisEdit& edit, DeletePolicy policy,
                          bool drop_deleted) {
    const auto value = attr_value(text.substr(0, start_tag_end(text, element)), element, name);
    if (!value) return ChildFate::Keep;
    auto shifted = shift_ref_list(value->text, edit, policy, drop_deleted);
    if (!shifted) return ChildFate::Keep;
    if (shifted->empty()) return ChildFate::Drop;
    edits.replace(value->span, escaped(*shifted));
    return ChildFate::Keep;
}

// --- Head ---------------------------------------------------------------------------------

void shift_dimension(std::string_view head, Edits& edits, const AxisEdit& edit) {
    for_each_element(head, edits, "dimension", 0, head.size(), [&](const Span& s) {
        const auto ref = attr_value(head, s, "ref");
        if (!ref) return;
        RefShift shifted = shift_ref_text(ref->text, edit, DeletePolicy::Shrink);
        if (shifted.fate == RefShift::Fate::Deleted && ref->text != "A1")
            edits.replace(ref->span, "A1");
        else if (shifted.fate == RefShift::Fate::Replaced)
            edits.replace(ref->span, std::move(shifted.text));
    });
}

// Column widths: each span moved, widened by an insert inside it, shrunk by a delete, cut
// at the grid's last column; one wholly deleted or pushed past it goes.
void shift_cols(std::string_view head, Edits& edits, const AxisEdit& edit) {
    (void)rewrite_list(head, edits, "cols", "col", [&](const Span& s) -> PackageResult<ChildFate> {
        const auto min = attr(head, s, "min");
        const auto max = attr(head, s, "max");
        if (!min || !max) return ChildFate::Keep;
        const auto lo = package::read_xml_u32(package::RawText(slice(head, *min)));
        const auto hi = package::read_xml_u32(package::RawText(slice(head, *max)));
        if (!lo || !hi || *lo == 0 || *lo > *hi) return ChildFate::Keep;
        // `min` and `max` count columns from 1.
        const SpanShift moved = shift_span_with(*lo - 1, *hi - 1, edit, DeletePolicy::Shrink);
        if (moved.fate == SpanShift::Fate::Deleted) return ChildFate::Drop;
        if (moved.fate == SpanShift::Fate::Moved) {
            if (moved.first != *lo - 1) edits.replace(*min, std::to_string(moved.first + 1));
            if (moved.last != *hi - 1) edits.replace(*max, std::to_string(moved.last + 1));
        }
        return ChildFate::Keep;
    });
}

void shift_view_attr(std::string_view head, Edits& edits, const Span& s, std::string_view name,
                     const AxisEdit& edit) {
    const auto value = attr_value(head, s, name);
    if (!value) return;
    if (auto moved = shift_ref_list(value->text, edit, DeletePolicy::Collapse, false))
        edits.replace(value->span, escaped(*moved));
}

// The corner cell of each view and pane and each selection follow their cells and are never
// lost: a deleted one lands before the band.
void shift_views(std::string_view head, Edits& edits, const AxisEdit& edit) {
    for (const std::string_view name : {"sheetView", "pane"}) {
        for_each_element(head, edits, name, 0, head.size(), [&](const Span& s) {
            // A sheet view's element holds its panes and selections: only its own start tag.
            const Span tag{s.begin, start_tag_end(head, s)};
            shift_view_attr(head, edits, tag, "topLeftCell", edit);
        });
    }
    for_each_element(head, edits, "selection", 0, head.size(), [&](const Span& s) {
        shift_view_attr(head, edits, s, "activeCell", edit);
        shift_view_attr(head, edits, s, "sqref", edit);
    });
}

// --- Tail -----------------------------------------------------------------------------------

void shift_merges(std::string_view tail, Edits& edits, const AxisEdit& edit) {
    (void)rewrite_list(tail, edits, "mergeCells", "mergeCell",
                       [&](const Span& s) -> PackageResult<ChildFate> {
                           const auto ref = attr_value(tail, s, "ref");
                           if (!ref) return ChildFate::Keep;
                           RefShift moved = shift_ref_text(ref->text, edit, DeletePolicy::Shrink);
                           if (moved.fate == RefShift::Fate::Deleted) return ChildFate::Drop;
                           if (moved.fate == RefShift::Fate::Unchanged) return ChildFate::Keep;
                           // A merge shrunk to one cell merges nothing.
                           const auto range = package::parse_a1_reference(moved.text);
                           if (range && range->first_row == range->last_row &&
                               range->first_col == range->last_col) {
                               return ChildFate::Drop;
                           }
                           edits.replace(ref->span, std::move(moved.text));
                           return ChildFate::Keep;
                       });
}

PackageResult<void> shift_hyperlinks(std::string_view tail, Edits& edits, std::string_view sheet,
                                     const AxisEdit& edit) {
    auto done = rewrite_list(
        tail, edits, "hyperlinks", "hyperlink", [&](const Span& s) -> PackageResult<ChildFate> {
            const Span tag{s.begin, start_tag_end(tail, s)};
            // The link stays on the cells the edit keeps.
            if (const auto ref = attr_value(tail, tag, "ref")) {
                RefShift moved = shift_ref_text(ref->text, edit, DeletePolicy::Shrink);
                if (moved.fate == RefShift::Fate::Deleted) return ChildFate::Drop;
                if (moved.fate == RefShift::Fate::Replaced)
                    edits.replace(ref->span, std::move(moved.text));
            }
            // A place in the workbook, written like a reference: moved where it names this
            // sheet's cells; a name or text the lexer cannot read stays as it is.
            std::string scratch;
            if (const auto location = attribute_stored_text(tail.substr(0, tag.end), tag.begin,
                                                            "location", scratch)) {
                auto moved =
                    shift_stored_formula(location->escaped, FormulaPlace{sheet, edit, sheet});
                if (moved && *moved) edits.replace(location->content, std::move(**moved));
            }
            return ChildFate::Keep;
        });
    BELVO_CHECK(done);
    return {};
}

// Sort state: its range and each condition's; a condition whose range went is dropped, and
// the whole state with its range or its last condition.
void shift_sort_state(std::string_view tail, Edits& edits, const Span& s, const AxisEdit& edit) {
    const Span tag{s.begin, start_tag_end(tail, s)};
    const auto ref = attr_value(tail, tag, "ref");
    RefShift moved = ref ? shift_ref_text(ref->text, edit, DeletePolicy::Shrink) : RefShift{};
    if (moved.fate == RefShift::Fate::Deleted) {
        edits.remove(s);
        return;
    }
    std::vector<std::pair<Span, std::string>> conditions;
    std::vector<Span> gone;
    std::size_t total = 0;
    if (tail[tag.end - 2] != '/') {
        for_each_element(tail, edits, "sortCondition", tag.end, s.end, [&](const Span& c) {
            ++total;
            const auto at = attr_value(tail, c, "ref");
            if (!at) return;
            RefShift shifted = shift_ref_text(at->text, edit, DeletePolicy::Shrink);
            if (shifted.fate == RefShift::Fate::Deleted) gone.push_back(c);
            if (shifted.fate == RefShift::Fate::Replaced)
                conditions.emplace_back(at->span, std::move(shifted.text));
        });
    }
    if (total > 0 && gone.size() == total) {
        edits.remove(s);
        return;
    }
    if (moved.fate == RefShift::Fate::Replaced) edits.replace(ref->span, std::move(moved.text));
    for (auto& [span, text] : conditions)
        edits.replace(span, std::move(text));
    for (const Span& c : gone)
        edits.remove(c);
}

// The filter of the sheet's cells (and of custom views): its range, and on a column edit the
// number of each filtered column within it; a deleted column's filter goes.
void shift_filters(std::string_view tail, Edits& edits, const AxisEdit& edit) {
    for_each_element(tail, edits, "autoFilter", 0, tail.size(), [&](const Span& s) {
        const Span tag{s.begin, start_tag_end(tail, s)};
        const auto ref = attr_value(tail, tag, "ref");
        if (!ref) return;
        const DeletePolicy policy = edit.is_column ? DeletePolicy::Shrink : DeletePolicy::Strict;
        RefShift moved = shift_ref_text(ref->text, edit, policy);
        if (moved.fate == RefShift::Fate::Deleted) {
            edits.remove(s);
            return;
        }
        const auto before = package::parse_a1_reference(ref->text);
        if (moved.fate == RefShift::Fate::Replaced) edits.replace(ref->span, moved.text);
        if (tail[tag.end - 2] == '/' || !edit.is_column || !before) return;
        const auto after = moved.fate == RefShift::Fate::Replaced
                               ? package::parse_a1_reference(moved.text)
                               : before;
        if (!after) return;
        for_each_element(tail, edits, "filterColumn", tag.end, s.end, [&](const Span& f) {
            const auto id = attr(tail, f, "colId");
            const auto n =
                id ? package::read_xml_u32(package::RawText(slice(tail, *id))) : std::nullopt;
            if (!n) return;
            const std::uint64_t column = std::uint64_t{before->first_col} + *n;
            if (column >= kMaxCols) return;
            const SpanShift at = shift_span_with(static_cast<std::uint32_t>(column),
                                                 static_cast<std::uint32_t>(column), edit,
                                                 DeletePolicy::Strict);
            if (at.fate == SpanShift::Fate::Deleted) {
                edits.remove(f);
                return;
            }
            const std::uint32_t now = at.fate == SpanShift::Fate::Moved ? at.first : column;
            if (now < after->first_col) return;
            if (now - after->first_col != *n)
                edits.replace(*id, std::to_string(now - after->first_col));
        });
    });
    for_each_element(tail, edits, "sortState", 0, tail.size(),
                     [&](const Span& s) { shift_sort_state(tail, edits, s, edit); });
}

PackageResult<void> shift_validations(std::string_view tail, Edits& edits, std::string_view sheet,
                                      const AxisEdit& edit) {
    BELVO_CHECK(rewrite_list(
        tail, edits, "dataValidations", "dataValidation",
        [&](const Span& s) -> PackageResult<ChildFate> {
            const Span tag{s.begin, start_tag_end(tail, s)};
            const auto sqref = attr_value(tail, tag, "sqref");
            const std::string where = cat(
                "the validation of ", sqref ? std::string_view(sqref->text) : std::string_view());
            if (shift_list_attr(tail, edits, tag, "sqref", edit, DeletePolicy::Shrink, true) ==
                ChildFate::Drop) {
                return ChildFate::Drop;
            }
            for (const std::string_view name : {"formula1", "formula2"}) {
                std::optional<PackageError> error;
                bool first = true;
                for_each_element(tail, edits, name, tag.end, s.end, [&](const Span& f) {
                    if (!first || error) return;
                    first = false;
                    if (auto done = shift_content(tail, edits, f, sheet, edit, where); !done)
                        error = std::move(done.error());
                });
                if (error) return std::unexpected(std::move(*error));
            }
            return ChildFate::Keep;
        }));
    return {};
}

PackageResult<void> shift_formats(std::string_view tail, Edits& edits, std::string_view sheet,
                                  const AxisEdit& edit) {
    std::optional<PackageError> error;
    for_each_element(tail, edits, "conditionalFormatting", 0, tail.size(), [&](const Span& s) {
        if (error) return;
        const Span tag{s.begin, start_tag_end(tail, s)};
        const auto sqref = attr_value(tail, tag, "sqref");
        const std::string where = cat("the conditional format of ",
                                      sqref ? std::string_view(sqref->text) : std::string_view());
        if (shift_list_attr(tail, edits, tag, "sqref", edit, DeletePolicy::Shrink, true) ==
            ChildFate::Drop) {
            edits.remove(s);
            return;
        }
        for_each_element(tail, edits, "formula", tag.end, s.end, [&](const Span& f) {
            if (error) return;
            if (auto done = shift_content(tail, edits, f, sheet, edit, where); !done)
                error = std::move(done.error());
        });
        // A colour scale's or data bar's thresholds may be formulas too.
        for_each_element(tail, edits, "cfvo", tag.end, s.end, [&](const Span& v) {
            if (error) return;
            std::string scratch;
            const auto val = attribute_stored_text(tail.substr(0, v.end), v.begin, "val", scratch);
            if (!val) return;
            auto moved = shift_sheet_formula(val->escaped, sheet, edit, where);
            if (!moved) {
                error = std::move(moved.error());
                return;
            }
            if (*moved) edits.replace(val->content, std::move(**moved));
        });
    });
    if (error) return std::unexpected(std::move(*error));
    return {};
}

// Manual page breaks of the edit's axis: each after its row (or column) moved with it; one
// inside a deleted band goes.
void shift_breaks(std::string_view tail, Edits& edits, const AxisEdit& edit) {
    const std::string_view list = edit.is_column ? "colBreaks" : "rowBreaks";
    auto kept = rewrite_list(tail, edits, list, "brk", [&](const Span& s) -> PackageResult<ChildFate> {
        const auto id = attr(tail, s, "id");
        const auto n =
            id ? package::read_xml_u32(package::RawText(slice(tail, *id))) : std::nullopt;
        if (n && *n >= 1) {
            // `id` counts from 1: the row or column the break follows.
            const SpanShift moved = shift_span_with(*n - 1, *n - 1, edit, DeletePolicy::Strict);
            if (moved.fate == SpanShift::Fate::Deleted) return ChildFate::Drop;
            if (moved.fate == SpanShift::Fate::Moved)
                edits.replace(*id, std::to_string(moved.first + 1));
        }
        return ChildFate::Keep;
    });
    if (!kept || !*kept) return;
    std::size_t manual = 0;
    for (const Span& s : **kept)
        manual += package::attr_flag(tail.substr(s.begin, start_tag_end(tail, s) - s.begin), "man");
    for_each_element(tail, edits, list, 0, tail.size(),
                     [&](const Span& s) { edits.true_count(s, manual, "manualBreakCount"); });
}

// The extension lists: the ranges (`xm:sqref`) of their formats, validations and sparklines,
// which a delete may not empty, and their formulas (`xm:f`).
PackageResult<void> shift_extensions(std::string_view tail, Edits& edits, std::string_view sheet,
                                     const AxisEdit& edit) {
    std::optional<PackageError> error;
    for (const Span& list : edits.extensions()) {
        for_each_element(
            tail, edits, "sqref", list.begin, list.end,
            [&](const Span& s) {
                if (error) return;
                const auto ranges = element_value(tail, s);
                if (!ranges) return;
                auto moved = shift_ref_list(ranges->text, edit, DeletePolicy::Shrink, true);
                if (!moved) return;
                if (moved->empty()) {
                    error = worksheet_refusal(
                        edit, sheet,
                        cat("it would delete every cell of the extension range list ",
                            ranges->text));
                    return;
                }
                edits.replace(ranges->span, escaped(*moved));
            },
            true);
        for_each_element(
            tail, edits, "f", list.begin, list.end,
            [&](const Span& f) {
                if (error) return;
                if (auto done = shift_content(tail, edits, f, sheet, edit, "an extension list");
                    !done) {
                    error = std::move(done.error());
                }
            },
            true);
        if (error) return std::unexpected(std::move(*error));
    }
    return {};
}

// The head's passes: dimension, column widths, views.
void head_passes(std::string_view head, Edits& edits, const AxisEdit& edit) {
    shift_dimension(head, edits, edit);
    if (edit.is_column) shift_cols(head, edits, edit);
    shift_views(head, edits, edit);
}

// The tail's passes, each over the elements no earlier one removed.
PackageResult<void> tail_passes(std::string_view tail, Edits& edits, std::string_view sheet,
                                const AxisEdit& edit) {
    std::vector<Span> lists;
    for (std::size_t pos = 0; pos < tail.size();) {
        const auto lt = package::find_start_tag(tail, pos, "extLst");
        if (!lt) break;
        const auto element = element_at(tail, *lt);
        if (!element) break;
        if (!edits.excluded(*lt, true)) lists.push_back(*element);
        pos = element->end;
    }
    edits.set_extensions(std::move(lists));
    shift_merges(tail, edits, edit);
    BELVO_CHECK(shift_hyperlinks(tail, edits, sheet, edit));
    shift_filters(tail, edits, edit);
    BELVO_CHECK(shift_validations(tail, edits, sheet, edit));
    BELVO_CHECK(shift_formats(tail, edits, sheet, edit));
    shift_breaks(tail, edits, edit);
    BELVO_CHECK(shift_extensions(tail, edits, sheet, edit));
    return {};
}

// What bounds a branch's content in the region it is moved in: a comment, which no pass
// reads and every edit keeps or removes with the element around it.
constexpr std::string_view kBound = "<!--belvo-branch-->";

// Each branch readers pass over in `region`, moved on its own by `passes` (a region's passes
// over every element of it) as a reader taking it reads it: in a region of the elements that
// hold it there, so that an item moves as an item of its list and a list as a list. A branch
// whose move would be refused stays as written; one whose list goes with every item of it is
// left empty. The passes over the region then leave the branches alone.
template <class Passes>
void move_passed_branches(std::string_view region, Edits& edits,
                          const std::vector<package::PassedBranch>& passed, Passes&& passes) {
    for (const package::PassedBranch& b : passed) {
        const Span whole{b.branch.lt, b.branch.end};
        edits.pass_over(whole);
        if (b.branch.self_closing || b.branch.close == package::Element::npos) continue;
        std::string text;
        std::string closes;
        bool whole_tags = true;
        for (const std::size_t lt : b.holders) {
            const std::size_t gt = package::tag_end(region, lt);
            whole_tags = whole_tags && gt != std::string_view::npos;
            if (!whole_tags) break;
            text += region.substr(lt, gt + 1 - lt);
            closes.insert(0, cat("</", package::tag_name_at(region, lt + 1).qualified, '>'));
        }
        if (!whole_tags) continue;
        const Span content{b.branch.gt + 1, b.branch.close};
        text += kBound;
        text += content.of(region);
        text += kBound;
        text += closes;
        Edits own(text);
        if (!passes(std::string_view(text), own)) continue;
        const auto moved = own.apply();
        if (!moved) continue;
        const std::size_t from = moved->find(kBound);
        const std::size_t to = moved->rfind(kBound);
        if (from == std::string::npos || to == from) {
            edits.replace(content, {});
            continue;
        }
        edits.replace(content, moved->substr(from + kBound.size(), to - from - kBound.size()));
    }
}

}  // namespace

std::optional<std::string> shift_sheet_head(std::string_view head, const AxisEdit& edit,
                                            const std::vector<package::PassedBranch>& passed) {
    Edits edits(head);
    move_passed_branches(head, edits, passed, [&](std::string_view text, Edits& own) {
        head_passes(text, own, edit);
        return true;
    });
    head_passes(head, edits, edit);
    return edits.apply();
}

PackageResult<std::optional<std::string>> shift_sheet_tail(
    std::string_view tail, std::string_view sheet, const AxisEdit& edit,
    const std::vector<package::PassedBranch>& passed) {
    Edits edits(tail);
    move_passed_branches(tail, edits, passed, [&](std::string_view text, Edits& own) {
        return tail_passes(text, own, sheet, edit).has_value();
    });
    BELVO_CHECK(tail_passes(tail, edits, sheet, edit));
    return edits.apply();
}

// --- Range moves ----------------------------------------------------------------------------

std::optional<std::string> move_sheet_head(std::string_view head, const CellRange& destination) {
    const auto widened = package::widen_dimension(head, destination);
    if (!widened) return std::nullopt;
    return package::splice_bytes(head, std::span(&*widened, 1));
}

package::PackageResult<std::optional<std::string>> move_sheet_tail(std::string_view tail,
                                                                   std::string_view sheet,
                                                                   const RangeMove& move) {
    Edits edits(tail);
    // Merges after the move: a moved one landing on one that stays would leave two merged
    // ranges sharing cells, which the application repairs by dropping one with its data.
    std::vector<CellRange> moved_merges;
    std::vector<std::pair<CellRange, std::string>> kept_merges;
    const auto moved = [&](const Span& s, std::string_view element, std::string_view name,
                           bool list) {
        const Span tag{s.begin, start_tag_end(tail, s)};
        auto value = attr_value(tail, tag, name);
        if (!value) return;
        auto text = list ? translate_sqref_if_inside(value->text, move)
                         : translate_ref_if_inside(value->text, move);
        if (element == "mergeCell") {
            const auto range = package::parse_a1_reference(text ? *text : value->text);
            if (range && text) moved_merges.push_back(*range);
            if (range && !text) kept_merges.emplace_back(*range, std::move(value->text));
        }
        if (text) edits.replace(value->span, escaped(*text));
    };
    for (const auto& [name, attribute, list] :
         {std::tuple{"mergeCell", "ref", false}, std::tuple{"hyperlink", "ref", false},
          std::tuple{"dataValidation", "sqref", true},
          std::tuple{"conditionalFormatting", "sqref", true}}) {
        for_each_element(tail, edits, name, 0, tail.size(),
                         [&](const Span& s) { moved(s, name, attribute, list); });
    }
    for (const CellRange& m : moved_merges)
        for (const auto& [kept, ref] : kept_merges)
            if (ranges_overlap(m, kept))
                return std::unexpected(move_refusal(
                    move, sheet, "the worksheet",
                    cat("the moved merged range ", package::a1_range_text(m),
                        " would overlap the merged range ", ref)));
    // The ranges of the extension lists' formats, validations and sparklines.
    for (std::size_t pos = 0; pos < tail.size();) {
        const auto lt = package::find_start_tag(tail, pos, "extLst");
        if (!lt) break;
        const auto list = element_at(tail, *lt);
        if (!list) break;
        pos = list->end;
        for_each_element(
            tail, edits, "sqref", list->begin, list->end,
            [&](const Span& s) {
                const auto ranges = element_value(tail, s);
                if (!ranges) return;
                if (auto text = translate_sqref_if_inside(ranges->text, move))
                    edits.replace(ranges->span, escaped(*text));
            },
            true);
    }
    return std::optional<std::string>(edits.apply());
}

}  // namespace belvo::edit
