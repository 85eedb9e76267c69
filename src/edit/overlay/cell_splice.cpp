// The cell overlay spliced into a worksheet part (see cell_splice.hpp). One walk of the
// <sheetData> indexes what the splice needs (every row's number and place, the cells of the
// edited rows, the formula cells), then the edits are planned from the index and applied in
// one pass, so nothing depends on the order in which the part happens to hold its rows.
#include "edit/overlay/cell_splice.hpp"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/strcat.hpp"
#include "edit/refusals.hpp"
#include "package/decode/element.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/dimension.hpp"
#include "package/scan/shared_groups.hpp"
#include "package/scan/sheet_spans.hpp"
#include "package/splice.hpp"
#include "write/sheet/cell_xml.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::edit {

using package::attribute_extent;
using package::offset_in;
using package::prefix_at;
using package::prefixed;
using package::Span;

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Whether the element holds character data alone, however written (CDATA sections, comments,
// instructions and foreign elements among it). A cached result that runs into markup (a
// damaged close tag lets it reach into the next cell) holds more than the result, so it stays.
bool text_only(std::string_view part, const Span& element) {
    const std::string_view scope = part.substr(0, element.end);
    const std::size_t gt = package::tag_end(scope, element.begin);
    if (gt == npos || part[gt - 1] == '/') return gt != npos;
    const package::ElementEnd end = package::element_end(scope, element.begin);
    return end.closed && end.end == element.end &&
           !package::holds_format_elements(scope.substr(gt + 1, end.close - (gt + 1)));
}

// A cached value the splice may cut out: a formula cell's result, or the value of a cell
// inside a range an array formula fills.
struct CachedValue {
    CellCoord at;
    std::size_t cell_lt = 0;
    Span v;
    bool formula = false;
};

struct RowMark {
    std::uint32_t row = 0;
    std::size_t lt = 0;
};

struct CellDetail {
    std::uint32_t col = 0;
    std::size_t lt = 0;
    std::size_t end = 0;
    std::size_t attrs_at = 0;  // just past the element name
    std::optional<Span> s;     // the value of `s`
};

struct RowDetail {
    std::uint32_t row = 0;
    std::size_t lt = 0;
    std::size_t tag_end = 0;
    std::size_t close_lt = npos;
    bool self_closing = false;
    std::optional<Span> spans;
    std::vector<CellDetail> cells;
};

// A rectangle an array or data-table formula fills, with its anchor.
struct FilledRange {
    CellRange range;  // 0-based, ordered
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    std::string ref;               // as XML reads it
    std::string_view written_ref;  // as written, a view into the part
    bool array = true;  // else a data table
    bool dynamic = false;  // a dynamic-array formula's spill
};

// What one walk of <sheetData> keeps for the splice.
class Indexer {
  public:
    // `formulas`: the formula cells matter; `drop_values`: so do their results.
    Indexer(std::string_view part, const SheetEdits& edits, bool formulas, bool drop_values,
            const package::DynamicArrayCells* dynamic_arrays)
        : part_(part),
          edits_(edits),
          formulas_(formulas || drop_values),
          drop_values_(drop_values),
          dynamic_arrays_(dynamic_arrays) {}

    bool row(const package::RowSpan& r) {
        const std::uint32_t row = r.index();
        marks.push_back({row, r.lt});
        detail_ = nullptr;
        if (edits_.contains(row) && details.find(row) == details.end()) {
            RowDetail& d = details[row];
            d.row = row;
            d.lt = r.lt;
            d.tag_end = r.tag_end;
            d.self_closing = r.self_closing;
            d.spans = attribute_extent(part_, r.attrs, "spans");
            detail_ = &d;
        }
        return true;
    }

    bool cell(const package::CellSpan& c) {
        const CellCoord at = c.cell();
        if (detail_) {
            CellDetail cell{at.col, c.lt, c.end, offset_in(part_, c.attrs), std::nullopt};
            if (c.s) cell.s = Span{offset_in(part_, *c.s), offset_in(part_, *c.s) + c.s->size()};
            detail_->cells.push_back(cell);
        }
        if (!formulas_) return true;
        if (c.has_formula) {
            formula_cell(c);
        } else if (c.has_value && !filled.empty()) {
            const bool inside = std::ranges::any_of(
                filled, [&](const FilledRange& f) { return range_holds(f.range, at.row, at.col); });
            if (inside) {
                if (const auto v = value_element(c)) values.push_back({at, c.lt, *v, false});
            }
        }
        return true;
    }

    // Cells of the short shapes hold no formula: only an edited row, or a value inside an
    // array formula's range, makes them matter.
    bool wants_short_cells() const { return detail_ || (formulas_ && !filled.empty()); }

    bool row_close(std::size_t lt, std::size_t) {
        if (detail_) detail_->close_lt = lt;
        detail_ = nullptr;
        return true;
    }

    std::vector<RowMark> marks;
    std::unordered_map<std::uint32_t, RowDetail> details;
    std::vector<CachedValue> values;
    std::vector<FilledRange> filled;
    package::SharedGroupIndex groups{true};

  private:
    // The cell's `<v>` readers read: of an alternative inside the cell, in the branch they take.
    std::optional<Span> value_element(const package::CellSpan& c) const {
        const auto v = package::chosen_element(part_.substr(0, c.end), c.tag_end, "v");
        if (!v || !v->closed) return std::nullopt;
        return Span{v->lt, v->end};
    }

    void formula_cell(const package::CellSpan& c) {
        const CellCoord at = c.cell();
        const package::FormulaHead head = c.formula_head();
        const bool grouped = groups.add(c, head) != nullptr;
        if (c.has_value && drop_values_ && (grouped || head.holds_formula())) {
            if (const auto v = value_element(c)) values.push_back({at, c.lt, *v, true});
        }
        if (grouped) return;
        if (head.fills() && head.ref) {
            if (const auto range = package::parse_a1_reference(*head.ref)) {
                const bool array = head.kind == package::FormulaKind::Array;
                const bool dynamic =
                    array && dynamic_arrays_ &&
                    dynamic_arrays_->marks_dynamic(package::find_attr_value(c.attrs, "cm"));
                filled.push_back({*range, at.row, at.col, std::string(*head.ref),
                                  *head.written_ref, array, dynamic});
            }
        }
    }

    std::string_view part_;
    const SheetEdits& edits_;
    bool formulas_;
    bool drop_values_;
    const package::DynamicArrayCells* dynamic_arrays_;
    RowDetail* detail_ = nullptr;
};

package::PackageError no_sheet_data(std::string_view sheet) {
    return corrupt_refusal("save cell edits", sheet, "the worksheet",
                           "its part has no readable <sheetData>");
}

std::string cell_name(std::uint32_t row, std::uint32_t col) {
    return package::a1_cell_text(row, col);
}

// Writes the cells of the overlay, the old cell's markup in hand where one is replaced.
class CellWriter {
  public:
    CellWriter(std::string_view part, const SpliceRules& rules, std::string_view prefix)
        : part_(part), rules_(rules), prefix_(prefix) {}

    // The element for (row, col): a new value, or the old cell's attributes kept where the
    // edit gives only a style. `old` is the cell being replaced, if any.
    std::string cell(std::uint32_t row, std::uint32_t col, const CellEdit& edit,
                     const CellDetail* old) const {
        const write::CellInput empty;
        const write::CellInput& value = edit.value ? *edit.value : empty;
        std::optional<std::string> style;
        if (edit.xf) {
            style = std::to_string(*edit.xf);
        } else if (old && old->s) {
            // The writer escapes what it is given: the value as XML reads it, not as written.
            std::string scratch;
            style = std::string(package::attr_value_text(
                package::RawText(part_.substr(old->s->begin, old->s->end - old->s->begin)),
                scratch));
        }
        if (const auto* date = std::get_if<write::cell::DateSerial>(&value)) {
            std::uint32_t source = 0;
            if (edit.xf) {
                source = *edit.xf;
            } else if (style) {
                if (const auto index = package::parse_table_index(*style)) source = index->value;
            }
            const std::uint32_t xf = rules_.date_xf ? rules_.date_xf(source, *date) : source;
            if (xf != source || !style) style = std::to_string(xf);
        }
        std::string xml;
        // The writer numbers rows and columns as `r` writes them, from 1.
        write::write_cell_xml(xml, row + 1, col + 1, value,
                              style ? std::optional<std::string_view>(*style) : std::nullopt,
                              rules_.date1904, rules_.dynamic_array_cm);
        return prefixed(std::move(xml), prefix_);
    }

    std::string cells(std::uint32_t row, std::map<std::uint32_t, CellEdit>::const_iterator from,
                      std::map<std::uint32_t, CellEdit>::const_iterator to) const {
        std::string out;
        for (auto it = from; it != to; ++it)
            out += cell(row, it->first, it->second, nullptr);
        return out;
    }

    std::string row(std::uint32_t row, const std::map<std::uint32_t, CellEdit>& cells) const {
        return cat('<', prefix_, "row r=\"", row + 1, "\">",
                   this->cells(row, cells.begin(), cells.end()), "</", prefix_, "row>");
    }

  private:
    std::string_view part_;
    const SpliceRules& rules_;
    std::string_view prefix_;
};

// The dimension widened to cover the edited cells, in the head of the part before `limit`.
std::optional<package::ByteEdit> widened_dimension(std::string_view part, std::size_t limit,
                                                   const SheetEdits& edits) {
    if (edits.empty()) return std::nullopt;
    CellRange cover{kMaxRows, kMaxCols, 0, 0};
    for (const auto& [row, cells] : edits) {
        cover.first_row = std::min(cover.first_row, row);
        cover.last_row = std::max(cover.last_row, row);
        cover.first_col = std::min(cover.first_col, cells.begin()->first);
        cover.last_col = std::max(cover.last_col, cells.rbegin()->first);
    }
    return package::widen_dimension(part.substr(0, limit), cover);
}

}  // namespace

std::string header_text(const write::CellInput& value) {
    struct Visitor {
        std::string operator()(const write::cell::Empty&) const { return {}; }
        std::string operator()(const write::cell::Number& n) const {
            std::string out;
            write::write_number_text_integral(out, n.value);
            return out;
        }
        std::string operator()(const write::cell::DateSerial& d) const {
            std::string out;
            write::write_number_text_integral(out, d.serial);
            return out;
        }
        std::string operator()(const write::cell::Bool& b) const {
            return b.value ? "TRUE" : "FALSE";
        }
        std::string operator()(const write::cell::Error& e) const {
            return std::string(cell_error_literal(e.kind));
        }
        std::string operator()(const write::cell::Text& t) const { return std::string(t.text); }
        std::string operator()(const write::cell::RichText& r) const {
            std::string out;
            for (const write::RichRun& run : r.runs)
                out += run.text;
            return out;
        }
        std::string operator()(const write::cell::BoxedFormula& f) const {
            return "=" + f->text;
        }
    };
    return std::visit(Visitor{}, value);
}

namespace {

package::PackageResult<void> refuse_covered_values(const SheetEdits& edits, const Indexer& index,
                                                   const SpliceRules& rules) {
    // Structures a value may not land in.
    for (const auto& [row, cells] : edits) {
        for (const auto& [col, edit] : cells) {
            if (!edit.value) continue;
            for (const FilledRange& f : index.filled) {
                if (!f.dynamic && range_holds(f.range, row, col) &&
                    !(f.row == row && f.col == col)) {
                    return std::unexpected(corrupt_refusal(
                        cat("set cell ", cell_name(row, col)), rules.sheet, "the worksheet",
                        cat("it lies inside the ", f.array ? "array formula " : "data table ",
                            f.ref)));
                }
            }
            for (const TableHeader& t : rules.tables) {
                if (t.header_rows == 0 || row != t.ref.first_row || col < t.ref.first_col ||
                    col > t.ref.last_col) {
                    continue;
                }
                const std::size_t at = col - t.ref.first_col;
                if (at < t.names.size() && header_text(*edit.value) == t.names[at]) continue;
                return std::unexpected(
                    corrupt_refusal(cat("set cell ", cell_name(row, col)), rules.sheet,
                                    cat("table part '", t.part, "'"),
                                    "a table's header cells hold its column names"));
            }
        }
    }
    return {};
}

// The edits of the rows the sheet data holds: a new row goes before the first row numbered
// past it, a held row's cells are changed in place or gain the new ones.
package::PackageResult<void> splice_held_rows(std::string_view part, const SheetEdits& edits,
                                              const Indexer& index,
                                              const package::SpanWalkEnd& walked,
                                              const CellWriter& writer, std::string_view prefix,
                                              const SpliceRules& rules,
                                              std::vector<package::ByteEdit>& out,
                                              std::unordered_set<std::size_t>& replaced) {
    const bool ascending =
        std::is_sorted(index.marks.begin(), index.marks.end(),
                       [](const RowMark& a, const RowMark& b) { return a.row < b.row; });
    for (const auto& [row, cells] : edits) {
        const auto found = index.details.find(row);
        if (found == index.details.end()) {
            // Before the first row numbered past it, in document order.
            std::size_t at = walked.close_lt;
            if (ascending) {
                const auto next =
                    std::upper_bound(index.marks.begin(), index.marks.end(), row,
                                     [](std::uint32_t r, const RowMark& m) { return r < m.row; });
                if (next != index.marks.end()) at = next->lt;
            } else {
                for (const RowMark& m : index.marks) {
                    if (m.row > row) {
                        at = m.lt;
                        break;
                    }
                }
            }
            out.push_back({at, 0, writer.row(row, cells)});
            continue;
        }
        const RowDetail& d = found->second;
        if (d.spans) out.push_back({d.spans->begin, d.spans->end - d.spans->begin, {}});
        if (d.self_closing) {
            out.push_back(
                {d.tag_end - 2, 2,
                 cat('>', writer.cells(row, cells.begin(), cells.end()), "</", prefix, "row>")});
            continue;
        }
        if (d.close_lt == npos) return std::unexpected(no_sheet_data(rules.sheet));
        // An edited cell the row holds is changed where it is (its last occurrence, which
        // readers read); a new one goes before the first cell past its column, in document order.
        std::unordered_map<std::uint32_t, const CellDetail*> held;
        for (const CellDetail& c : d.cells)
            held.insert_or_assign(c.col, &c);
        for (const auto& [col, edit] : cells) {
            const auto found = held.find(col);
            if (found == held.end()) {
                std::size_t at = d.close_lt;
                for (const CellDetail& c : d.cells) {
                    if (c.col > col) {
                        at = c.lt;
                        break;
                    }
                }
                out.push_back({at, 0, writer.cell(row, col, edit, nullptr)});
                continue;
            }
            const CellDetail& c = *found->second;
            if (edit.value) {
                replaced.insert(c.lt);
                out.push_back({c.lt, c.end - c.lt, writer.cell(row, c.col, edit, &c)});
            } else if (edit.xf) {
                const std::string n = std::to_string(*edit.xf);
                if (c.s) {
                    out.push_back({c.s->begin, c.s->end - c.s->begin, n});
                } else {
                    out.push_back({c.attrs_at, 0, cat(" s=\"", n, '"')});
                }
            }
        }
    }
    return {};
}

// The dynamic-array spills a value lands in (other than on the formula's own cell): each is
// blocked, its formula's range becoming its own cell (the edit added to `out`).
std::vector<const FilledRange*> block_spills(std::string_view part, const SheetEdits& edits,
                                             const Indexer& index,
                                             std::vector<package::ByteEdit>& out) {
    std::vector<const FilledRange*> blocked;
    for (const FilledRange& f : index.filled) {
        if (!f.dynamic) continue;
        const bool covered = std::ranges::any_of(edits, [&](const auto& row) {
            return std::ranges::any_of(row.second, [&](const auto& cell) {
                return cell.second.value && range_holds(f.range, row.first, cell.first) &&
                       !(f.row == row.first && f.col == cell.first);
            });
        });
        if (!covered) continue;
        blocked.push_back(&f);
        out.push_back(
            {offset_in(part, f.written_ref), f.written_ref.size(), cell_name(f.row, f.col)});
    }
    return blocked;
}

// The shared groups whose master a value replaces: every other cell of such a group is
// un-shared by the package's group model, taking the formula it stands for, and every cell
// of no group then holds its value alone.
void split_groups_of_replaced_masters(std::string_view part, const Indexer& index,
                                      const std::unordered_set<std::size_t>& replaced,
                                      std::vector<package::ByteEdit>& out) {
    bool split = false;
    for (const package::SharedGroup& g : index.groups) {
        if (!g.master || !replaced.contains(g.master->lt)) continue;
        split = true;
        for (const package::SharedCell& c : g.members) {
            if (replaced.contains(c.lt)) continue;
            if (auto own = package::unshare_cell(part, c, g.text_at(c.row, c.col)))
                out.push_back(std::move(*own));
        }
    }
    if (!split) return;
    package::values_alone(
        part, index.groups, [&](const package::SharedCell& c) { return replaced.contains(c.lt); },
        out);
}

// The cached values that go: every formula result (an array's spilled values too) when the
// rules drop them, and what a blocked spill had spilled, which is no value of the cells it
// lies in. A replaced cell is
// written anew whole.
void drop_cached_values(std::string_view part, const Indexer& index,
                        const std::unordered_set<std::size_t>& replaced,
                        std::span<const FilledRange* const> blocked, const SpliceRules& rules,
                        std::vector<package::ByteEdit>& out) {
    for (const CachedValue& c : index.values) {
        if (replaced.contains(c.cell_lt)) continue;
        const bool drop = rules.drop_formula_values ||
                          (!c.formula && std::ranges::any_of(blocked, [&](const FilledRange* b) {
                               return range_holds(b->range, c.at.row, c.at.col);
                           }));
        if (drop && text_only(part, c.v)) out.push_back({c.v.begin, c.v.size(), {}});
    }
}

}  // namespace

package::PackageResult<std::optional<std::string>> splice_sheet(std::string_view part,
                                                                const SheetEdits& edits,
                                                                const SpliceRules& rules) {
    const auto data = package::find_sheet_data(part);
    if (!data) return std::unexpected(no_sheet_data(rules.sheet));
    const std::string_view prefix = prefix_at(part, data->lt);

    bool values = false;
    for (const auto& [row, cells] : edits)
        for (const auto& [col, edit] : cells)
            values = values || edit.value != nullptr;
    Indexer index(part, edits, values, rules.drop_formula_values, rules.dynamic_arrays);
    const package::SpanWalkEnd walked = package::walk_sheet_spans(part, index);
    if (walked.end != package::WalkEnd::Closed) {
        if (walked.fault == package::SpanFault::None)
            return std::unexpected(no_sheet_data(rules.sheet));
        return std::unexpected(corrupt_refusal("save cell edits", rules.sheet, "the worksheet",
                                               sheet_walk_fault(part, walked)));
    }
    const bool self_closing = walked.body == 0;
    index.groups.settle();

    BELVO_CHECK(refuse_covered_values(edits, index, rules));

    std::vector<package::ByteEdit> out;
    const std::vector<const FilledRange*> blocked = block_spills(part, edits, index, out);
    const std::size_t data_lt = data->lt;
    if (auto dim = widened_dimension(part, data_lt, edits)) out.push_back(std::move(*dim));

    const CellWriter writer(part, rules, prefix);
    std::unordered_set<std::size_t> replaced;  // the '<' of every cell an edit replaces

    if (self_closing) {
        if (!edits.empty()) {
            const std::size_t gt = package::tag_end(part, data_lt);
            if (gt == npos || part[gt - 1] != '/')
                return std::unexpected(no_sheet_data(rules.sheet));
            std::string rows = ">";
            for (const auto& [row, cells] : edits)
                rows += writer.row(row, cells);
            rows += cat("</", prefix, "sheetData>");
            out.push_back({gt - 1, 2, std::move(rows)});
        }
    } else {
        BELVO_CHECK(
            splice_held_rows(part, edits, index, walked, writer, prefix, rules, out, replaced));
    }

    split_groups_of_replaced_masters(part, index, replaced, out);
    drop_cached_values(part, index, replaced, blocked, rules, out);

    if (out.empty()) return std::optional<std::string>();
    package::PartEdit spliced(part);
    for (package::ByteEdit& e : out)
        spliced.replace(e.offset, e.length, std::move(e.replacement));
    return std::optional<std::string>(spliced.bytes());
}

}  // namespace belvo::edit
