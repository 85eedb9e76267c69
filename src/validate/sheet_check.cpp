// The worksheet checks: each worksheet part's cells (references, duplicates, style, shared-
// string and differential-format indices, sheets named in formulas), its declared dimension,
// row order, column ranges, data validations and merged ranges.
//
// Rows and cells are a sink of the package's sheet walk (lenient: a cell that lacks its close
// is still checked). What a worksheet lists around its cells is looked for only where it
// stands: the dimension and columns before <sheetData>, validations, conditional formats and
// merges after it; a part without a body, or whose body never closes, is searched whole.
//
// A large body is walked in pieces on the pool, each from a numbered row on. A piece keeps no
// cells beyond its last: it gives up when its cells stop rising (a duplicate, or rows out of
// order), and the part is then walked whole. Joined in order, the pieces give exactly what
// the whole walk gives.
#include "validate/sheet_check.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/grid.hpp"
#include "base/pool.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "package/decode/element.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/formula_head.hpp"
#include "package/scan/shared_strings.hpp"
#include "package/scan/sheet_walk.hpp"
#include "package/scan/sheet_xml.hpp"
#include "package/structural/styles_index.hpp"
#include "package/structural/workbook.hpp"
#include "validate/scan.hpp"
#include "validate/xml_check.hpp"

namespace belvo::validate {

namespace {

constexpr std::size_t npos = std::string_view::npos;

using package::a1_cell_text;
using package::a1_range_text;

SheetContext read_sheet_context(const PartMap& parts,
                                std::optional<std::string_view> shared_strings) {
    SheetContext ctx;
    const package::WorkbookParts& places = parts.layout().parts;
    // As many as every reader's table holds.
    if (shared_strings)
        ctx.shared_string_count = package::count_shared_strings(*shared_strings);
    else if (const auto sst = parts.find(places.shared_strings))
        ctx.shared_string_count = package::count_shared_strings(*sst);
    if (const auto styles = places.styles ? parts.find(*places.styles) : nullptr) {
        // Read as every reader reads the cells' formats, whatever the part's prefix.
        const auto xfs = package::find_styles_list(*styles, package::kCellXfs);
        if (!xfs || !xfs->tag_cut) ctx.cell_xf_count = xfs ? xfs->entries.size() : 0;
        const auto dxfs = package::find_styles_list(*styles, "dxfs", "dxf");
        ctx.dxf_count = dxfs ? dxfs->entries.size() : 0;
    } else {
        ctx.styles_part = false;
    }
    if (const auto workbook = parts.find(places.workbook))
        for (auto& sheet : package::read_workbook_sheets(*workbook).sheets)
            ctx.sheet_names.push_back(std::move(sheet.name));
    return ctx;
}

bool is_name_run_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == ' ' || c == '$';
}

// The sheet name a reference's '!' at `bang` follows: a quoted name ('My Sheet'!A1, with ''
// for a quote inside it) or the run of name characters before it; none for a reference into
// another workbook ([1]Sheet1!A1) or an error literal (#REF!).
std::optional<std::string> sheet_name_before(std::string_view f, std::size_t bang) {
    if (bang == 0) return std::nullopt;
    std::string name;
    if (f[bang - 1] == '\'') {
        std::size_t i = bang - 1;  // the closing quote
        while (true) {
            if (i == 0) return std::nullopt;
            --i;
            if (f[i] != '\'') continue;
            if (i > 0 && f[i - 1] == '\'') {
                --i;
                continue;
            }
            break;
        }
        for (std::size_t k = i + 1; k + 1 < bang; ++k) {
            name.push_back(f[k]);
            if (f[k] == '\'') ++k;
        }
    } else {
        std::size_t start = bang;
        while (start > 0 && is_name_run_char(f[start - 1]))
            --start;
        if (start == bang) return std::nullopt;
        if (start > 0 && (f[start - 1] == ']' || f[start - 1] == '#')) return std::nullopt;
        name = f.substr(start, bang - start);
    }
    std::string_view trimmed = name;
    while (!trimmed.empty() && (trimmed.front() == '\'' || package::is_xml_space(trimmed.front())))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == '\'' || package::is_xml_space(trimmed.back())))
        trimmed.remove_suffix(1);
    if (trimmed.empty() || trimmed.find('[') != npos) return std::nullopt;
    return std::string(trimmed);
}

// The findings of one sheet as its checks add them, and the repairs they propose.
class SheetFindings {
  public:
    SheetFindings(const std::string& name, bool with_plan) : name_(name), with_plan_(with_plan) {}

    void push(FindingCode code, Severity severity, std::optional<std::string> location,
              std::string message, bool repairable = false) {
        report.push(code, severity, name_, std::move(location), std::move(message), repairable);
    }

    // `at`: where the element the check read has its '<', which repair edits first.
    void plan(RepairOpKind kind, std::string element, std::string attribute, std::string value,
              std::string description, Severity severity, FindingCode code,
              std::optional<std::size_t> at = std::nullopt) {
        if (with_plan_)
            items.push_back({RepairOp{kind, std::move(element), std::move(attribute),
                                      std::move(value), std::nullopt, at},
                             name_, std::move(description), severity, code});
    }

    ValidationReport report;
    std::vector<RepairPlanItem> items;

  private:
    const std::string& name_;
    bool with_plan_;
};

void widen(std::optional<CellRange>& used, std::uint32_t row, std::uint32_t col) {
    if (!used) {
        used = CellRange{row, col, row, col};
        return;
    }
    used->first_row = std::min(used->first_row, row);
    used->first_col = std::min(used->first_col, col);
    used->last_row = std::max(used->last_row, row);
    used->last_col = std::max(used->last_col, col);
}

void widen(std::optional<CellRange>& used, const CellRange& more) {
    widen(used, more.first_row, more.first_col);
    widen(used, more.last_row, more.last_col);
}

// A shared-formula index as a finding shows it: as written, a long one cut short.
std::string shown_index(std::string_view si) {
    constexpr std::size_t kShown = 20;
    if (si.size() <= kShown) return utf8_lossy(si);
    return cat(utf8_lossy(si.substr(0, kShown)), "... (", si.size(), " digits)");
}

// A cell that offers to be its shared-formula group's master, where it stands.
struct SharedMaster {
    package::SharedGroupKey key;
    std::string si;                    // as findings show it
    std::optional<std::string> where;  // its `r`, when it has one
};

// Every cell that offers to be its group's master after the first (in document order) reads
// as that first one's formula moved, not as its own.
void report_later_masters(SheetFindings& out, std::span<const SharedMaster> masters) {
    package::SharedGroupNumbers groups;
    for (std::uint32_t i = 0; i < masters.size(); ++i) {
        const SharedMaster& m = masters[i];
        const std::uint32_t group = groups.number(m.key);
        if (groups.offer_master(group, i)) continue;
        const std::string at =
            masters[*groups.master(group)].where.value_or("a cell without a reference");
        out.push(FindingCode::DuplicateSharedFormulaMaster, Severity::Warning, m.where,
                 cat("cell ", m.where.value_or("without a reference"),
                     " is a second master of shared-formula index ", m.si, " (the first is ", at,
                     "); it reads as the formula of ", at, " moved"));
    }
}

// The sink of the sheet walk: every row and cell of the body, or of one piece of it.
class CellChecks {
  public:
    // A piece keeps no cells behind its last one; one after the first starts at a row whose
    // number it must read.
    enum class Span : std::uint8_t { Whole, FirstPiece, LaterPiece };

    // With `balance`, the tag balance of the part from `from` up to `to` is fed along: the
    // bytes between the short cells, which it skips. A walk may read on past `to` (a piece
    // never ends inside an alternative): what lies past it is the next piece's to feed.
    CellChecks(const std::string& name, std::string_view part, const SheetContext& ctx,
               bool with_plan, Span span, TagBalance* balance = nullptr, std::size_t from = 0,
               std::size_t to = npos)
        : out(name, with_plan),
          part_(part),
          ctx_(ctx),
          piece_(span != Span::Whole),
          started_(span != Span::LaterPiece),
          balance_(balance),
          balanced_to_(from),
          balance_end_(to) {}

    // The balance fed up to `to`, where the walk's piece ends.
    void finish_balance(std::size_t to) {
        if (balance_ && to > balanced_to_)
            balance_->feed(part_.substr(balanced_to_, to - balanced_to_));
    }

    bool row(const package::SheetRowTag& row) {
        auto number = row.r ? package::parse_xml_u32(*row.r) : std::nullopt;
        if (!number && !started_) return refuse();
        started_ = true;
        current_row_ = number ? *number : current_row_ + 1;
        if (number) {
            if (!first_row) first_row = number;
            if (previous_row_ && *number < *previous_row_)
                row_faults.emplace_back(*number, *previous_row_);
            previous_row_ = number;
        }
        current_col_ = 0;
        return true;
    }

    package::Take short_cell(const package::ValueCell& cell) {
        package::CellHead head;
        const auto attrs = static_cast<std::size_t>(cell.attrs.data() - part_.data());
        // A head XML refuses is the general walk's to meet, which stops there.
        if (!package::read_plain_cell_head(cell.attrs, head) &&
            !package::read_cell_head(part_, attrs, head, head_text_))
            return package::Take::Declined;
        if (balance_ && cell.after <= balance_end_) {
            const std::size_t lt = attrs - 2;
            if (lt != balanced_to_) {
                balance_->feed(part_.substr(balanced_to_, lt - balanced_to_));
                balance_->skip();
            }
            balanced_to_ = cell.after;
        }
        check(head, cell.value, std::nullopt);
        return refused ? package::Take::Stop : package::Take::Taken;
    }

    bool cell(const package::SheetCellTag& cell) {
        std::optional<std::string_view> value;
        if (cell.has_value) value = cell.value;
        std::optional<package::FormulaHead> head;
        std::optional<std::string> formula;
        if (cell.has_formula) {
            head = cell.formula_head();
            if (head->holds_formula())
                formula = utf8_lossy(package::decode_xml_text(package::RawText(head->text), text_));
        }
        check(package::CellHead{cell.r, cell.t, cell.s}, value, formula);
        if (head && !refused) check_group(cell, *head);
        return !refused;
    }

    SheetFindings out;
    std::optional<CellRange> used;
    std::vector<SharedMaster> masters;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> row_faults;  // (row, the row before)
    std::optional<std::uint32_t> first_row;                           // the first numbered row
    std::optional<std::uint32_t> last_row() const { return previous_row_; }
    std::optional<std::uint64_t> first_key, last_key;  // of the cells placed
    bool refused = false;                              // a piece that met what it cannot settle

  private:
    bool refuse() {
        refused = true;
        return false;
    }

    // `value` is the cell's <v> text, its entities not decoded. By reference:
    // copies of the head just read stalled each cell on their stores.
    void check(const package::CellHead& head, const std::optional<std::string_view>& value,
               const std::optional<std::string>& formula) {
        const auto& r = head.r;
        const auto& t = head.t;
        const auto& s = head.s;
        if (started_)
            cell_reference(r);
        else
            refuse();
        if (refused) return;
        if (s) {
            const auto index = package::parse_table_index(*s);
            const auto& formats = ctx_.cell_xf_count;
            // Text that is no index names no format, as one past the table does.
            if (!index)
                out.push(FindingCode::StyleIndexOor, Severity::Warning,
                         cat("s=", shown_index(*s)),
                         cat("style index \"", shown_index(*s), "\" is not an index"));
            else if (formats && index->value >= *formats && index->value != 0)
                out.push(FindingCode::StyleIndexOor, Severity::Warning, cat("s=", index->digits),
                         cat("style index ", index->digits, " is out of range (", *formats,
                             " cellXfs)"));
            else if (index && !ctx_.styles_part && index->value != 0)
                out.push(FindingCode::StyleIndexOor, Severity::Warning, cat("s=", index->digits),
                         cat("style index ", index->digits, " is out of range (no styles part)"));
        }
        const auto v = [&] { return package::trim_xml_space(value.value_or("")); };
        if (t == std::optional<std::string_view>("s") && ctx_.shared_string_count != 0 &&
            !v().empty()) {
            // Text that is no index names no item, as one past the table does.
            const auto index = package::read_table_index(package::RawText(v()), index_scratch_);
            if (!index)
                out.push(FindingCode::SharedStringIndexOor, Severity::Warning,
                         cat("si=", shown_index(v())),
                         cat("shared-string index \"", shown_index(v()), "\" is not an index (",
                             ctx_.shared_string_count, " strings)"));
            else if (index->value >= ctx_.shared_string_count)
                out.push(FindingCode::SharedStringIndexOor, Severity::Warning,
                         cat("si=", index->digits),
                         cat("shared-string index ", index->digits, " is out of range (",
                             ctx_.shared_string_count, " strings)"));
        }
        if (formula) check_formula(*formula);
    }

    // A shared formula's cell: an `si` that is no index, which puts the cell in no group; an
    // `si` past 32 bits, which the format does not allow; a `ref` without text, which makes no
    // master; and each cell that offers to be its group's master, for the group check once
    // every cell was seen.
    void check_group(const package::SheetCellTag& cell, const package::FormulaHead& head) {
        if (head.kind != package::FormulaKind::Shared) return;
        std::optional<std::string> where;
        if (cell.r) where = utf8_lossy(*cell.r);
        const auto key = head.group();
        if (!key) {
            const std::string cell_text = cat("cell ", where.value_or("without a reference"));
            const std::string what =
                head.si ? cat("shared-formula index \"", shown_index(*head.si), "\" of ", cell_text,
                              " is no index")
                        : cat(cell_text, " holds a shared formula without an index");
            out.push(FindingCode::SharedFormulaIndexOor, Severity::Warning, where,
                     cat(what, "; the cell is of no group and reads as its value alone"));
            return;
        }
        if (key->past_32_bits()) {
            out.push(FindingCode::SharedFormulaIndexOor, Severity::Warning, where,
                     cat("shared-formula index ", shown_index(*head.si), " is beyond 32 bits"));
        }
        if (head.ref && head.text.empty()) {
            out.push(FindingCode::SharedFormulaRefWithoutText, Severity::Warning, where,
                     cat("cell ", where.value_or("without a reference"), " carries the range ",
                         utf8_lossy(*head.ref), " of shared-formula index ", shown_index(*head.si),
                         " but no formula text; it reads as the index's master moved"));
        }
        if (head.offers_master())
            masters.push_back({*key, shown_index(*head.si), std::move(where)});
    }

    // A cell without a reference takes the place after the previous cell of its row, as
    // readers place it.
    void cell_reference(const std::optional<std::string_view>& raw) {
        if (!raw && current_row_ != 0 && current_col_ < kMaxCols) {
            ++current_col_;
            if (place(current_row_ - 1, current_col_ - 1)) {
                const std::string ref = a1_cell_text(current_row_ - 1, current_col_ - 1);
                out.push(FindingCode::DuplicateCell, Severity::Error, ref,
                         cat("duplicate cell reference ", ref));
            }
            return;
        }
        if (!raw) {
            out.push(FindingCode::InvalidCellRef, Severity::Warning, std::nullopt,
                     "cell element without an r reference");
            return;
        }
        CellCoord plain;
        const auto pos = package::plain_reference(*raw, plain) ? plain : reference_cell(*raw);
        if (!pos) {
            const std::string ref = utf8_lossy(*raw);
            out.push(FindingCode::InvalidCellRef, Severity::Warning, ref,
                     cat("could not parse cell reference ", ref));
            return;
        }
        if (pos->row >= kMaxRows || pos->col >= kMaxCols) {
            const std::string ref = utf8_lossy(*raw);
            out.push(FindingCode::CellOutOfGrid, Severity::Error, ref,
                     cat("cell ", ref, " is outside the ", kMaxRows, " x ", kMaxCols, " grid"));
            return;
        }
        current_row_ = pos->row + 1;
        current_col_ = pos->col + 1;
        if (place(pos->row, pos->col)) {
            const std::string ref = utf8_lossy(*raw);
            out.push(FindingCode::DuplicateCell, Severity::Error, ref,
                     cat("duplicate cell reference ", ref), true);
            out.plan(RepairOpKind::RemoveDuplicate, "c", "r", std::string(*raw),
                     cat("dropped duplicate cell ", ref, " (kept first)"), Severity::Error,
                     FindingCode::DuplicateCell);
        }
    }

    // Whether the cell was placed before. Cells nearly always come in row-major order, so the
    // whole walk keeps them in a sorted list until the first one that does not, and only then
    // a hash set; a piece keeps only its last and gives up at the first that does not rise.
    bool place(std::uint32_t row, std::uint32_t col) {
        if (refused) return false;
        widen(used, row, col);
        const std::uint64_t key = (std::uint64_t{row} << 32) | col;
        if (!first_key) first_key = key;
        if (piece_) {
            if (last_key && key <= *last_key) return refuse();
            last_key = key;
            return false;
        }
        last_key = key;
        if (!unordered_) {
            if (sorted_seen_.empty() || key > sorted_seen_.back()) {
                sorted_seen_.push_back(key);
                return false;
            }
            unordered_ = true;
            seen_.insert(sorted_seen_.begin(), sorted_seen_.end());
            sorted_seen_.clear();
            sorted_seen_.shrink_to_fit();
        }
        return !seen_.insert(key).second;
    }

    void check_formula(std::string_view f) {
        if (!is_utf8(f)) return;
        bool in_string = false;
        bool in_quoted_name = false;
        for (std::size_t i = 0; i < f.size(); ++i) {
            const char c = f[i];
            if (c == '"' && !in_quoted_name)
                in_string = !in_string;
            else if (c == '\'' && !in_string)
                in_quoted_name = !in_quoted_name;
            if (c != '!' || in_string || in_quoted_name || i + 1 >= f.size()) continue;
            const char next = f[i + 1];
            if (next != '$' && !((next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z')))
                continue;
            auto name = sheet_name_before(f, i);
            if (!name) continue;
            bool known = false;
            for (const std::string& sheet : ctx_.sheet_names)
                known = known || equals_ignoring_ascii_case(sheet, *name);
            if (!known)
                out.push(FindingCode::FormulaMissingSheet, Severity::Warning, *name,
                         cat("formula references sheet '", *name, "' which does not exist"));
        }
    }

    std::string_view part_;
    const SheetContext& ctx_;
    bool piece_;
    bool started_;  // false until a later piece has read its first row
    std::vector<std::uint64_t> sorted_seen_;
    std::unordered_set<std::uint64_t> seen_;
    bool unordered_ = false;
    std::uint32_t current_row_ = 0;  // 1-based; 0 before the first row
    std::uint32_t current_col_ = 0;
    std::optional<std::uint32_t> previous_row_;
    std::string text_, index_scratch_, head_text_;
    TagBalance* balance_;
    std::size_t balanced_to_;
    std::size_t balance_end_;
};

// What the checks of the rows and cells found, from one walk or from pieces joined.
struct CellOutcome {
    SheetFindings findings;
    std::optional<CellRange> used;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> row_faults;
    std::vector<SharedMaster> masters;
};

// With `balance`, the part's tag balance is fed along, from its start to its end.
CellOutcome walk_whole(const std::string& name, std::string_view part, std::size_t body,
                       const SheetContext& ctx, bool with_plan, TagBalance* balance) {
    CellChecks sink(name, part, ctx, with_plan, CellChecks::Span::Whole, balance, 0);
    package::SheetWalk<package::WalkPolicy::Lenient> walk(part);
    walk.start_at(body);
    (void)walk.run(sink);
    sink.finish_balance(part.size());
    return {std::move(sink.out), sink.used, std::move(sink.row_faults), std::move(sink.masters)};
}

struct PieceWalk {
    std::optional<CellChecks> sink;
    TagBalance balance;
    package::WalkEnd end = package::WalkEnd::Unfinished;
    std::size_t stopped_at = npos;
};

// The pieces joined in order; none when a cut was a bad guess or a piece gave up.
std::optional<CellOutcome> join(const std::string& name, std::span<PieceWalk> pieces,
                                std::span<const std::size_t> cuts, bool with_plan) {
    CellOutcome out{SheetFindings(name, with_plan), std::nullopt, {}, {}};
    std::optional<std::uint32_t> last_row;
    std::optional<std::uint64_t> last_key;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        PieceWalk& piece = pieces[k];
        CellChecks& sink = *piece.sink;
        if (sink.refused) return std::nullopt;
        if (k + 1 < pieces.size() &&
            (piece.end != package::WalkEnd::Boundary || piece.stopped_at != cuts[k]))
            return std::nullopt;
        if (sink.first_key && last_key && *sink.first_key <= *last_key) return std::nullopt;
        if (sink.first_row && last_row && *sink.first_row < *last_row)
            out.row_faults.emplace_back(*sink.first_row, *last_row);
        out.row_faults.insert(out.row_faults.end(), sink.row_faults.begin(), sink.row_faults.end());
        if (sink.last_row()) last_row = sink.last_row();
        if (sink.last_key) last_key = sink.last_key;
        if (sink.used) widen(out.used, *sink.used);
        std::ranges::move(sink.masters, std::back_inserter(out.masters));
    }
    std::size_t findings = 0;
    for (const PieceWalk& piece : pieces)
        findings += piece.sink->out.report.findings.size();
    out.findings.report.findings.reserve(findings);
    for (PieceWalk& piece : pieces) {
        for (Finding& f : piece.sink->out.report.findings)
            out.findings.report.push(std::move(f));
        for (RepairPlanItem& item : piece.sink->out.items)
            out.findings.items.push_back(std::move(item));
    }
    return out;
}

// With `balance`, the part's tag balance is found in the same walks, when they can tell it:
// each piece's from its cut to the next, the part's from its start to its end.
CellOutcome walk_cells(const std::string& name, std::string_view part, std::size_t body,
                       std::span<const std::size_t> cuts, const SheetContext& ctx, bool with_plan,
                       std::optional<TagBalance::Outcome>* balance) {
    if (!cuts.empty()) {
        std::vector<PieceWalk> pieces(cuts.size() + 1);
        parallel_for(pieces.size(), [&](std::size_t k) {
            PieceWalk& piece = pieces[k];
            const std::size_t from = k == 0 ? 0 : cuts[k - 1];
            const std::size_t to = k < cuts.size() ? cuts[k] : part.size();
            CellChecks& sink = piece.sink.emplace(
                name, part, ctx, with_plan,
                k == 0 ? CellChecks::Span::FirstPiece : CellChecks::Span::LaterPiece,
                balance ? &piece.balance : nullptr, from, to);
            package::SheetWalk<package::WalkPolicy::Lenient> walk(part);
            walk.start_at(k == 0 ? body : from);
            piece.end = k < cuts.size() ? walk.run(sink, to) : walk.run(sink);
            piece.stopped_at = walk.stopped_at();
            sink.finish_balance(to);
        });
        if (balance) {
            std::vector<TagBalance> balances;
            balances.reserve(pieces.size());
            for (PieceWalk& piece : pieces)
                balances.push_back(std::move(piece.balance));
            *balance = TagBalance::join(balances);
        }
        if (auto joined = join(name, pieces, cuts, with_plan)) return std::move(*joined);
    }
    TagBalance whole;
    const bool unknown = balance && !*balance;
    CellOutcome out = walk_whole(name, part, body, ctx, with_plan, unknown ? &whole : nullptr);
    if (unknown) *balance = TagBalance::join(std::span(&whole, 1));
    return out;
}

// The checks of what stands around the cells, in the order their findings follow the cells'.
// Each reads the elements a reader reads (`outside_tags`): a fault in a branch no reader takes
// is none. Where a repair edits an element, its item says where the check saw it, so that
// repair edits that one and not one of the same text in a branch readers pass over.
class LayoutChecks {
  public:
    // The elements the checks read.
    static constexpr std::string_view kNames[] = {"dimension", "col",       "dataValidation",
                                                  "cfRule",    "mergeCell"};

    LayoutChecks(SheetFindings& out, const SheetContext& ctx, std::string_view part,
                 const SheetRegions& regions)
        : out_(out), ctx_(ctx), part_(part), tags_(outside_tags(part, regions, kNames)) {}

    std::optional<CellRange> declared_dimension() const {
        for (const OutsideTag& t : tags_) {
            if (t.local != "dimension" || !t.own) continue;
            auto ref = package::attr_text(t.bytes(part_), "ref");
            return ref ? reference_range(*ref) : std::nullopt;
        }
        return std::nullopt;
    }

    // A declared dimension larger than the cells is what spreadsheet applications write for
    // formatted empty rows and columns; only cells outside it are a fault (readers that size
    // by the dimension lose them). The repair widens it to hold both. A sheet without cells
    // has nothing outside any dimension.
    void dimension(const std::optional<CellRange>& declared, const std::optional<CellRange>& used) {
        if (!declared || !used) return;
        const CellRange& actual = *used;
        const CellRange& d = *declared;
        if (actual.first_row >= d.first_row && actual.first_col >= d.first_col &&
            actual.last_row <= d.last_row && actual.last_col <= d.last_col)
            return;
        std::optional<CellRange> both = d;
        widen(both, actual);
        const std::string declared_text = a1_range_text(d);
        const std::string text = a1_range_text(*both);
        out_.push(FindingCode::DimensionMismatch, Severity::Warning, declared_text,
                  cat("declared dimension ", declared_text, " disagrees with actual used range ",
                      a1_range_text(actual)),
                  true);
        out_.plan(RepairOpKind::SetAttribute, "dimension", "ref", text,
                  cat("rewrote <dimension> from ", declared_text, " to ", text), Severity::Warning,
                  FindingCode::DimensionMismatch, first_own("dimension"));
    }

    void rows(std::span<const std::pair<std::uint32_t, std::uint32_t>> faults) {
        for (const auto& [number, previous] : faults)
            out_.push(FindingCode::RowOutOfOrder, Severity::Warning,
                      cat("row ", number, " after row ", previous),
                      cat("row ", number, " appears after row ", previous));
    }

    void col_ranges() {
        for (const OutsideTag& t : tags_) {
            if (t.local != "col" || !t.own) continue;
            const std::string_view tag = t.bytes(part_);
            auto lo = package::attr_u32(tag, "min");
            auto hi = package::attr_u32(tag, "max");
            if (!lo || !hi || *hi >= *lo) continue;
            out_.push(FindingCode::InvertedColRange, Severity::Warning,
                      cat("min=", *lo, " max=", *hi),
                      cat("col range min=", *lo, " is greater than max=", *hi), true);
            // Repair finds the element by the text its `min` reads.
            out_.plan(RepairOpKind::RemoveElement, "col", "min", *package::attr_text(tag, "min"),
                      cat("dropped inverted <col min=", *lo, " max=", *hi, ">"), Severity::Warning,
                      FindingCode::InvertedColRange, t.lt);
        }
    }

    // The validations of both lists, SpreadsheetML's and the extension's (`x14:`, whose range
    // is an `xm:sqref` element).
    void data_validations() {
        bool empty = false;
        for (const OutsideTag& t : tags_)
            empty = empty || (t.local == "dataValidation" &&
                              !has_range(package::element_from(part_, t.lt).whole(part_),
                                         t.bytes(part_), "sqref"));
        if (!empty) return;
        out_.push(FindingCode::EmptyValidationSqref, Severity::Warning, std::nullopt,
                  "data validation with an empty sqref", true);
        out_.plan(RepairOpKind::RemoveBlank, "dataValidation", "sqref", "",
                  "dropped data validation(s) with an empty sqref", Severity::Warning,
                  FindingCode::EmptyValidationSqref);
    }

    // An extension's rule (`x14:cfRule`) keeps its format inside it and names no dxf.
    void cf_rules() {
        if (ctx_.dxf_count == 0) return;
        for (const OutsideTag& t : tags_) {
            if (t.local != "cfRule" || !t.own) continue;
            auto index = package::attr_u32(t.bytes(part_), "dxfId");
            if (index && *index >= ctx_.dxf_count)
                out_.push(FindingCode::DxfIndexOor, Severity::Warning, cat("dxfId=", *index),
                          cat("conditional-format dxfId ", *index, " is out of range (",
                              ctx_.dxf_count, " dxfs)"));
        }
    }

    void merges() {
        // The ref as it reads goes into the plan, so that repair finds a range written with
        // '$' signs or from its bottom-right corner.
        struct Merge {
            CellRange rect;
            std::string ref;
            std::size_t lt;
        };
        std::vector<Merge> merges;
        for (const OutsideTag& t : tags_) {
            if (t.local != "mergeCell" || !t.own) continue;
            auto ref = package::attr_text(t.bytes(part_), "ref");
            if (!ref) continue;
            if (auto rect = reference_range(*ref)) merges.push_back({*rect, std::move(*ref), t.lt});
        }
        std::stable_sort(merges.begin(), merges.end(), [](const Merge& a, const Merge& b) {
            return a.rect.first_row < b.rect.first_row;
        });
        std::vector<CellRange> active;
        for (const Merge& m : merges) {
            const CellRange& r = m.rect;
            std::erase_if(active, [&](const CellRange& a) { return a.last_row < r.first_row; });
            // One removal per range however many it overlaps, so that of several equal
            // ranges the first survives.
            bool planned = false;
            for (const CellRange& a : active) {
                if (r.last_col < a.first_col || a.last_col < r.first_col) continue;
                const std::string later = a1_range_text(r);
                out_.push(FindingCode::OverlappingMerge, Severity::Error, later,
                          cat("merged range ", later, " overlaps ", a1_range_text(a),
                              "; Excel silently drops one and data is lost"),
                          true);
                if (planned) continue;
                planned = true;
                out_.plan(RepairOpKind::RemoveDuplicate, "mergeCell", "ref", m.ref,
                          cat("dropped overlapping merge ", later), Severity::Error,
                          FindingCode::OverlappingMerge, m.lt);
            }
            active.push_back(r);
        }
    }

  private:
    std::optional<std::size_t> first_own(std::string_view local) const {
        for (const OutsideTag& t : tags_)
            if (t.local == local && t.own) return t.lt;
        return std::nullopt;
    }

    SheetFindings& out_;
    const SheetContext& ctx_;
    std::string_view part_;
    std::vector<OutsideTag> tags_;
};

bool numbered_row(std::string_view part, std::size_t lt) {
    if (!package::ends_tag_name(part, lt + 4)) return false;
    std::optional<std::uint32_t> number;
    const auto end =
        package::walk_attributes(part, lt + 4, [&](std::string_view name, package::RawText v) {
            if (name == "r") number = package::read_xml_u32(v);
        });
    return end && number;
}

}  // namespace

SheetContext sheet_context(const PartMap& parts) {
    return read_sheet_context(parts, std::nullopt);
}

SheetContext sheet_context(const PartMap& parts, std::string_view shared_strings) {
    return read_sheet_context(parts, shared_strings);
}

std::vector<std::size_t> worksheet_cuts(std::string_view part, std::size_t piece_bytes) {
    if (piece_bytes == 0 || part.size() < 2 * piece_bytes) return {};
    const SheetRegions regions = sheet_regions(part);
    if (regions.body == npos) return {};
    const std::size_t end = static_cast<std::size_t>(regions.tail.data() - part.data());
    const std::size_t count = end > regions.body ? (end - regions.body) / piece_bytes : 0;
    if (count < 2) return {};
    constexpr int kProbes = 4;
    std::vector<std::size_t> cuts =
        package::row_cuts(part, regions.body, end, count, numbered_row, kProbes);
    cuts.erase(cuts.begin());  // the body's start
    return cuts;
}

void check_worksheet(const std::string& name, std::string_view bytes, const SheetContext& context,
                     ValidationReport& report, std::vector<RepairPlanItem>* plan) {
    check_worksheet(name, bytes, worksheet_cuts(bytes), context, report, plan);
}

void check_worksheet(const std::string& name, std::string_view bytes,
                     std::span<const std::size_t> cuts, const SheetContext& context,
                     ValidationReport& report, std::vector<RepairPlanItem>* plan,
                     std::optional<std::string>* fault) {
    const SheetRegions regions = sheet_regions(bytes);
    const bool with_plan = plan != nullptr;
    std::optional<TagBalance::Outcome> balance;
    CellOutcome cells = regions.body != npos
                            ? walk_cells(name, bytes, regions.body, cuts, context, with_plan,
                                         fault ? &balance : nullptr)
                            : CellOutcome{SheetFindings(name, with_plan), std::nullopt, {}, {}};
    // Without a body, or where a gap between short cells ended inside markup, the walk could
    // not tell: the part is balanced on its own.
    if (fault) *fault = balance ? std::move(balance->fault) : xml_fault(bytes, cuts);
    SheetFindings& out = cells.findings;
    report_later_masters(out, cells.masters);
    LayoutChecks checks(out, context, bytes, regions);
    checks.dimension(checks.declared_dimension(), cells.used);
    checks.rows(cells.row_faults);
    checks.col_ranges();
    checks.data_validations();
    checks.cf_rules();
    checks.merges();
    for (Finding& f : out.report.findings)
        report.push(std::move(f));
    if (plan)
        for (RepairPlanItem& item : out.items)
            plan->push_back(std::move(item));
}

}  // namespace belvo::validate
