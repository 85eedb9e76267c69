// The worksheet checks: each worksheet part's cells (references, duplicates, style, shared-
// string and differential-format indices, sheets named in formulas), its declared dimension,
// row order, column ranges, data validations and merged ranges. The whole walk over a
// worksheet's XML lives in this file, so that it can move onto a general worksheet walk.
//
// Each check first looks whether its opening text occurs in the part at all; a loop ends at
// the first tag it cannot finish, and the other checks still run over the whole part.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "base/utf8.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/sheet_walk.hpp"
#include "package/structural/workbook.hpp"
#include "validate/scan.hpp"
#include "validate/validate.hpp"

namespace belvo::validate {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Whole start tags `open` ("<xf") between the first `list` start tag and its close.
std::uint64_t count_in_list(std::string_view xml, std::string_view list, std::string_view open) {
    const std::size_t start = package::find_whole_tag(xml, 0, xml.size(), list);
    if (start == npos) return 0;
    const std::size_t gt = package::find_byte(xml, start, '>');
    if (gt == npos || xml[gt - 1] == '/') return 0;
    const std::string close = cat("</", list.substr(1), ">");
    std::size_t end = package::find_bytes(xml, gt + 1, close);
    if (end == npos) end = xml.size();
    std::uint64_t n = 0;
    for (std::size_t p = package::find_whole_tag(xml, gt + 1, end, open); p != npos;
         p = package::find_whole_tag(xml, p + open.size(), end, open))
        ++n;
    return n;
}

std::uint64_t count_tags(std::string_view xml, std::string_view open) {
    std::uint64_t n = 0;
    for (std::size_t p = package::find_whole_tag(xml, 0, xml.size(), open); p != npos;
         p = package::find_whole_tag(xml, p + open.size(), xml.size(), open))
        ++n;
    return n;
}

SheetContext read_sheet_context(const PartMap& parts) {
    SheetContext ctx;
    if (const std::string* sst = parts.find("xl/sharedStrings.xml"))
        ctx.shared_string_count = count_tags(*sst, "<si");
    if (const std::string* styles = parts.find("xl/styles.xml")) {
        ctx.cell_xf_count = count_in_list(*styles, "<cellXfs", "<xf");
        ctx.dxf_count = count_in_list(*styles, "<dxfs", "<dxf");
    }
    if (const std::string* workbook = parts.find("xl/workbook.xml"))
        for (auto& sheet : package::read_workbook_sheets(*workbook).sheets)
            ctx.sheet_names.push_back(std::move(sheet.name));
    return ctx;
}

bool is_name_run_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == ' ' || c == '$';
}

bool same_name_ascii_fold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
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

class WorksheetCheck {
  public:
    WorksheetCheck(const std::string& name, std::string_view bytes, const SheetContext& ctx,
                   ValidationReport& report, std::vector<RepairPlanItem>* plan)
        : name_(name), xml_(bytes), ctx_(ctx), report_(report), plan_(plan) {}

    void run() {
        read_dimension();
        cells();
        dimension();
        rows();
        col_ranges();
        data_validations();
        cf_rules();
        merges();
    }

  private:
    void push(FindingCode code, Severity severity, std::optional<std::string> location,
              std::string message, bool repairable = false) {
        report_.push(code, severity, name_, std::move(location), std::move(message), repairable);
    }

    void plan(RepairOpKind kind, std::string element, std::string attribute, std::string value,
              std::string description, Severity severity, FindingCode code) {
        if (plan_)
            plan_->push_back({RepairOp{kind, std::move(element), std::move(attribute),
                                       std::move(value), std::nullopt},
                              name_, std::move(description), severity, code});
    }

    std::string_view tag_at(std::size_t lt, std::size_t gt) const {
        return xml_.substr(lt, gt - lt);
    }

    // Calls `visit(tag)` for each start tag with local name `element`, in order.
    template <class Visit>
    void each_tag(std::string_view element, Visit&& visit) const {
        std::size_t pos = 0;
        while (auto lt = package::find_start_tag(xml_, pos, element)) {
            const std::size_t gt = quoted_tag_end(xml_, *lt);
            if (gt == npos) return;
            visit(tag_at(*lt, gt));
            pos = gt + 1;
        }
    }

    void read_dimension() {
        auto lt = package::find_start_tag(xml_, 0, "dimension");
        if (!lt) return;
        const std::size_t gt = quoted_tag_end(xml_, *lt);
        if (gt == npos) return;
        if (auto ref = package::find_attr_value(tag_at(*lt, gt), "ref"))
            declared_ = parse_range_ref(*ref);
    }

    void cells() {
        prefixed_ =
            xml_.find(":c ") != npos || xml_.find(":c>") != npos || xml_.find(":c/") != npos;
        const bool prefixed = prefixed_;
        std::string scratch;
        std::size_t pos = 0;
        while (true) {
            std::size_t lt;
            if (prefixed) {
                auto found = package::find_start_tag(xml_, pos, "c");
                lt = found ? *found : npos;
            } else {
                lt = package::find_whole_tag(xml_, pos, xml_.size(), "<c");
            }
            if (lt == npos) return;
            follow_rows(prefixed, lt);
            // Nearly every cell has one of the two short shapes, taken without a search for
            // its close tag; a short cell holds no formula.
            package::ValueCell short_cell;
            if (!prefixed && package::match_value_cell(xml_, lt, short_cell)) {
                cell(tag_at(lt, short_cell.gt), {}, short_cell.value, scratch);
                pos = short_cell.after;
                continue;
            }
            const std::size_t gt = quoted_tag_end(xml_, lt);
            if (gt == npos) return;
            const std::string_view tag = tag_at(lt, gt);
            std::string_view content;
            bool last = false;
            if (xml_[gt - 1] == '/') {
                pos = gt + 1;
            } else {
                std::size_t close;
                std::size_t close_len = 4;
                if (prefixed) {
                    auto found = package::find_close_tag(xml_, gt + 1, "c");
                    close = found ? *found : npos;
                    const std::size_t close_gt =
                        found ? package::find_byte(xml_, close, '>') : npos;
                    if (close_gt == npos)
                        close = npos;
                    else
                        close_len = close_gt + 1 - close;
                } else {
                    close = package::find_bytes(xml_, gt + 1, "</c>");
                }
                if (close == npos) {
                    content = xml_.substr(gt + 1);
                    last = true;
                } else {
                    content = xml_.substr(gt + 1, close - gt - 1);
                    pos = close + close_len;
                }
            }
            cell(tag, content, std::nullopt, scratch);
            if (last) return;
        }
    }

    // The values of the attributes r, s and t, read in one pass over the tag.
    struct CellAttrs {
        std::optional<std::string_view> r, s, t;
    };
    static CellAttrs cell_attrs(std::string_view tag) {
        CellAttrs a;
        package::for_each_attr_value(tag, [&](std::size_t eq, std::string_view value) {
            if (eq < 2 || !package::is_xml_space(tag[eq - 2])) return true;
            std::optional<std::string_view>* slot = nullptr;
            switch (tag[eq - 1]) {
                case 'r':
                    slot = &a.r;
                    break;
                case 's':
                    slot = &a.s;
                    break;
                case 't':
                    slot = &a.t;
                    break;
                default:
                    return true;
            }
            if (!*slot) *slot = value;
            return true;
        });
        return a;
    }

    // `value` is the <v> text of a short cell; otherwise it is read from `content`.
    void cell(std::string_view tag, std::string_view content, std::optional<std::string_view> value,
              std::string& scratch) {
        const CellAttrs attrs = cell_attrs(tag);
        cell_reference(attrs.r);
        if (attrs.s) {
            if (auto index = parse_unsigned(*attrs.s);
                index && ctx_.cell_xf_count != 0 && *index >= ctx_.cell_xf_count)
                push(FindingCode::StyleIndexOor, Severity::Warning, cat("s=", *index),
                     cat("style index ", *index, " is out of range (", ctx_.cell_xf_count,
                         " cellXfs)"));
        }
        if (attrs.t == std::optional<std::string_view>("s") && ctx_.shared_string_count != 0) {
            std::optional<std::uint32_t> index;
            if (value) {
                index = parse_unsigned(*value);
            } else if (auto text = package::child_element_text(content, "v", scratch)) {
                index = parse_unsigned(*text);
            }
            if (index && *index >= ctx_.shared_string_count)
                push(FindingCode::SharedStringIndexOor, Severity::Warning, cat("si=", *index),
                     cat("shared-string index ", *index, " is out of range (",
                         ctx_.shared_string_count, " strings)"));
        }
        if (content.find('f') != npos)
            if (auto f = package::child_element_text(content, "f", scratch)) formula(*f);
    }

    // The row elements before the cell at `lt`: a cell without a reference takes the place
    // after the previous cell of its row, as readers place it.
    void follow_rows(bool prefixed, std::size_t lt) {
        while (row_scan_ < lt) {
            std::size_t row = npos;
            if (prefixed) {
                auto found = package::find_start_tag(xml_.substr(0, lt), row_scan_, "row");
                if (found) row = *found;
            } else {
                row = package::find_whole_tag(xml_, row_scan_, lt, "<row");
            }
            if (row == npos) {
                row_scan_ = lt;
                return;
            }
            const std::size_t gt = quoted_tag_end(xml_, row);
            if (gt == npos || gt > lt) {
                row_scan_ = lt;
                return;
            }
            auto r = package::find_attr_value(tag_at(row, gt), "r");
            auto number = r ? parse_unsigned(*r) : std::nullopt;
            current_row_ = number ? *number : current_row_ + 1;
            if (number) {
                if (previous_row_ && *number < *previous_row_)
                    row_faults_.emplace_back(*number, *previous_row_);
                previous_row_ = number;
            }
            current_col_ = 0;
            row_scan_ = gt + 1;
        }
    }

    void cell_reference(std::optional<std::string_view> raw) {
        if (!raw && current_row_ != 0 && current_col_ < kMaxCols) {
            ++current_col_;
            widen(current_row_, current_col_);
            if (seen_before(current_row_, current_col_)) {
                const std::string ref = cell_text(current_row_, current_col_);
                push(FindingCode::DuplicateCell, Severity::Error, ref,
                     cat("duplicate cell reference ", ref));
            }
            return;
        }
        if (!raw) {
            push(FindingCode::InvalidCellRef, Severity::Warning, std::nullopt,
                 "cell element without an r reference");
            return;
        }
        const std::string ref = utf8_lossy(*raw);
        auto pos = parse_cell_ref(*raw);
        if (!pos) {
            push(FindingCode::InvalidCellRef, Severity::Warning, ref,
                 cat("could not parse cell reference ", ref));
            return;
        }
        if (pos->row > kMaxRows || pos->col > kMaxCols) {
            push(FindingCode::CellOutOfGrid, Severity::Error, ref,
                 cat("cell ", ref, " is outside the ", kMaxRows, " x ", kMaxCols, " grid"));
            return;
        }
        current_row_ = pos->row;
        current_col_ = pos->col;
        widen(pos->row, pos->col);
        if (seen_before(pos->row, pos->col)) {
            push(FindingCode::DuplicateCell, Severity::Error, ref,
                 cat("duplicate cell reference ", ref), true);
            plan(RepairOpKind::RemoveDuplicate, "c", "r", std::string(*raw),
                 cat("dropped duplicate cell ", ref, " (kept first)"), Severity::Error,
                 FindingCode::DuplicateCell);
        }
    }

    void widen(std::uint32_t row, std::uint32_t col) {
        if (!used_) {
            used_ = CellRect{row, col, row, col};
            return;
        }
        used_->first_row = std::min(used_->first_row, row);
        used_->first_col = std::min(used_->first_col, col);
        used_->last_row = std::max(used_->last_row, row);
        used_->last_col = std::max(used_->last_col, col);
    }

    // Cells nearly always come in row-major order, so they are kept in a sorted list until
    // the first one that does not; only then does a hash set take over.
    bool seen_before(std::uint32_t row, std::uint32_t col) {
        const std::uint64_t key = (std::uint64_t{row} << 32) | col;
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

    void formula(std::string_view f) {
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
                known = known || same_name_ascii_fold(sheet, *name);
            if (!known)
                push(FindingCode::FormulaMissingSheet, Severity::Warning, *name,
                     cat("formula references sheet '", *name, "' which does not exist"));
        }
    }

    // A declared dimension larger than the cells is what spreadsheet applications write for
    // formatted empty rows and columns; only cells outside it are a fault (readers that size
    // by the dimension lose them). The repair widens it to hold both. A sheet without cells
    // has nothing outside any dimension.
    void dimension() {
        if (!declared_ || !used_) return;
        const CellRect actual = *used_;
        const CellRect& d = *declared_;
        if (actual.first_row >= d.first_row && actual.first_col >= d.first_col &&
            actual.last_row <= d.last_row && actual.last_col <= d.last_col)
            return;
        const CellRect both{
            std::min(d.first_row, actual.first_row), std::min(d.first_col, actual.first_col),
            std::max(d.last_row, actual.last_row), std::max(d.last_col, actual.last_col)};
        const std::string declared = range_text(d);
        const std::string text = range_text(both);
        push(FindingCode::DimensionMismatch, Severity::Warning, declared,
             cat("declared dimension ", declared, " disagrees with actual used range ",
                 range_text(actual)),
             true);
        plan(RepairOpKind::SetAttribute, "dimension", "ref", text,
             cat("rewrote <dimension> from ", declared, " to ", text), Severity::Warning,
             FindingCode::DimensionMismatch);
    }

    // The row tags were followed beside the cells; those after the last cell are followed
    // here, and the order faults found are reported after the dimension's.
    void rows() {
        follow_rows(prefixed_, xml_.size());
        for (const auto& [number, previous] : row_faults_)
            push(FindingCode::RowOutOfOrder, Severity::Warning,
                 cat("row ", number, " after row ", previous),
                 cat("row ", number, " appears after row ", previous));
    }

    void col_ranges() {
        if (xml_.find("<col") == npos && xml_.find(":col") == npos) return;
        each_tag("col", [&](std::string_view tag) {
            auto min = package::find_attr_value(tag, "min");
            auto max = package::find_attr_value(tag, "max");
            auto lo = min ? parse_unsigned(*min) : std::nullopt;
            auto hi = max ? parse_unsigned(*max) : std::nullopt;
            if (!lo || !hi || *hi >= *lo) return;
            push(FindingCode::InvertedColRange, Severity::Warning, cat("min=", *lo, " max=", *hi),
                 cat("col range min=", *lo, " is greater than max=", *hi), true);
            plan(RepairOpKind::RemoveElement, "col", "min", cat(*lo),
                 cat("dropped inverted <col min=", *lo, " max=", *hi, ">"), Severity::Warning,
                 FindingCode::InvertedColRange);
        });
    }

    void data_validations() {
        if (xml_.find("dataValidation") == npos) return;
        bool empty = false;
        std::size_t pos = 0;
        while (auto lt = package::find_start_tag(xml_, pos, "dataValidation")) {
            const std::size_t gt = quoted_tag_end(xml_, *lt);
            if (gt == npos) break;
            pos = gt + 1;
            std::size_t end = gt + 1;
            if (xml_[gt - 1] != '/')
                if (auto close = package::find_close_tag(xml_, gt + 1, "dataValidation"))
                    end = *close;
            empty = empty || !has_range(xml_.substr(*lt, end - *lt), tag_at(*lt, gt), "sqref");
        }
        if (!empty) return;
        push(FindingCode::EmptyValidationSqref, Severity::Warning, std::nullopt,
             "data validation with an empty sqref", true);
        plan(RepairOpKind::RemoveBlank, "dataValidation", "sqref", "",
             "dropped data validation(s) with an empty sqref", Severity::Warning,
             FindingCode::EmptyValidationSqref);
    }

    void cf_rules() {
        if (xml_.find("cfRule") == npos || ctx_.dxf_count == 0) return;
        each_tag("cfRule", [&](std::string_view tag) {
            auto dxf = package::find_attr_value(tag, "dxfId");
            auto index = dxf ? parse_unsigned(*dxf) : std::nullopt;
            if (index && *index >= ctx_.dxf_count)
                push(FindingCode::DxfIndexOor, Severity::Warning, cat("dxfId=", *index),
                     cat("conditional-format dxfId ", *index, " is out of range (", ctx_.dxf_count,
                         " dxfs)"));
        });
    }

    void merges() {
        if (xml_.find("mergeCell") == npos) return;
        // The ref as written goes into the plan, so that repair finds a range written with
        // '$' signs or from its bottom-right corner.
        struct Merge {
            CellRect rect;
            std::string_view raw;
        };
        std::vector<Merge> merges;
        each_tag("mergeCell", [&](std::string_view tag) {
            auto ref = package::find_attr_value(tag, "ref");
            if (auto rect = ref ? parse_range_ref(*ref) : std::nullopt)
                merges.push_back({*rect, *ref});
        });
        std::stable_sort(merges.begin(), merges.end(), [](const Merge& a, const Merge& b) {
            return a.rect.first_row < b.rect.first_row;
        });
        std::vector<CellRect> active;
        for (const Merge& m : merges) {
            const CellRect& r = m.rect;
            std::erase_if(active, [&](const CellRect& a) { return a.last_row < r.first_row; });
            // One removal per range however many it overlaps, so that of several equal
            // ranges the first survives.
            bool planned = false;
            for (const CellRect& a : active) {
                if (r.last_col < a.first_col || a.last_col < r.first_col) continue;
                const std::string later = range_text(r);
                push(FindingCode::OverlappingMerge, Severity::Error, later,
                     cat("merged range ", later, " overlaps ", range_text(a),
                         "; Excel silently drops one and data is lost"),
                     true);
                if (planned) continue;
                planned = true;
                plan(RepairOpKind::RemoveDuplicate, "mergeCell", "ref", std::string(m.raw),
                     cat("dropped overlapping merge ", later), Severity::Error,
                     FindingCode::OverlappingMerge);
            }
            active.push_back(r);
        }
    }

    const std::string& name_;
    std::string_view xml_;
    const SheetContext& ctx_;
    ValidationReport& report_;
    std::vector<RepairPlanItem>* plan_;  // none when only the report is wanted

    std::optional<CellRect> declared_;
    std::optional<CellRect> used_;
    std::vector<std::uint64_t> sorted_seen_;
    std::unordered_set<std::uint64_t> seen_;
    bool unordered_ = false;
    std::size_t row_scan_ = 0;  // rows before this offset have been followed
    std::uint32_t current_row_ = 0;
    std::uint32_t current_col_ = 0;
    bool prefixed_ = false;
    std::optional<std::uint32_t> previous_row_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> row_faults_;  // (row, the row before)
};

}  // namespace

SheetContext sheet_context(const PartMap& parts) {
    return read_sheet_context(parts);
}

bool is_worksheet_part(std::string_view name) {
    return name.size() > 13 && name.starts_with("xl/worksheets/") && name.ends_with(".xml");
}

void check_worksheet(const std::string& name, std::string_view bytes, const SheetContext& context,
                     ValidationReport& report, std::vector<RepairPlanItem>* plan) {
    WorksheetCheck(name, bytes, context, report, plan).run();
}

}  // namespace belvo::validate
