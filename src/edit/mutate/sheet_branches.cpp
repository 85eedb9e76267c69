// The cells of a worksheet that stand in branches of an `mc:AlternateContent` readers do not
// take, under a row or column shift: a <sheetData> of such a branch, and each such branch among
// the rows or cells of the <sheetData> readers take. Each branch is shifted on its own, before
// the cells readers read, as a reader taking it would read it: in its place among the rows,
// inside its row, or inside its cell, so that it still names the same cells after the edit.
//
// No reader reads such a branch, so nothing in it refuses the edit. The rule: a branch the
// shift would refuse as a whole (a cell whose `r` lies outside its row, a formula that does
// not read, an array formula the edit cuts through) stays as written, whole; every other is
// shifted whole. The cells readers read are the main walk's, checked as strictly as ever.
#include <cstdint>
#include <string>
#include <vector>

#include "base/strcat.hpp"
#include "edit/mutate/shift_parts.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/read_children.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/sheet_spans.hpp"
#include "package/splice.hpp"

namespace belvo::edit {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// A branch readers do not take, by its content, and where it stands among the cells readers
// read: inside a cell, inside a row after the cell of column `col` (0: before every cell), or
// among the rows after row `row` (0: before every row). Rows and columns count from 1.
struct Branch {
    package::Span content;
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    bool in_row = false;
    bool in_cell = false;
};

// The branches readers do not take of every alternative among the cells of the body
// [body, close) that readers meet; one inside a branch not taken is part of it. In document
// order.
std::vector<Branch> untaken_branches(std::string_view part, std::size_t body, std::size_t close) {
    std::vector<Branch> out;
    for (const package::PassedBranch& b : package::passed_branches(part, body, close)) {
        if (b.branch.self_closing || b.branch.close == npos) continue;
        out.push_back({package::Span{b.branch.gt + 1, b.branch.close}});
    }
    return out;
}

// Places each branch among the rows and cells a reader's walk meets.
class Places {
  public:
    explicit Places(std::vector<Branch>& branches) : branches_(branches) {}

    bool row(const package::RowSpan& r) {
        settle(r.lt);
        row_ = r.row;
        col_ = 0;
        in_row_ = !r.self_closing;
        return true;
    }

    bool cell(const package::CellSpan& c) {
        settle(c.lt);
        for (; next_ < branches_.size() && branches_[next_].content.begin < c.end; ++next_) {
            Branch& b = branches_[next_];
            b.row = row_;
            b.col = c.col;
            b.in_row = b.in_cell = true;
        }
        col_ = c.col;
        return true;
    }

    bool row_close(std::size_t lt, std::size_t) {
        settle(lt);
        in_row_ = false;
        return true;
    }

    void finish() { settle(npos); }

  private:
    // Every branch before `at` stands where the walk stands.
    void settle(std::size_t at) {
        for (; next_ < branches_.size() && branches_[next_].content.begin < at; ++next_) {
            Branch& b = branches_[next_];
            b.row = row_;
            b.in_row = in_row_;
            b.col = in_row_ ? col_ : 0;
        }
    }

    std::vector<Branch>& branches_;
    std::size_t next_ = 0;
    std::uint32_t row_ = 0;
    std::uint32_t col_ = 0;
    bool in_row_ = false;
};

// The part's root start tag, then the start tag of its <sheetData> from `data_lt` on: all a
// shift of a branch reads of the part around it.
struct BranchHead {
    std::string text;
    std::size_t data_lt = 0;
};

// What bounds a branch's content in the worksheet it is shifted in: a comment, which every walk
// passes over and every edit of the shift keeps, or removes with the row or cell around it.
constexpr std::string_view kBound = "<!--b-->";

// The branch's content shifted as a reader taking it reads it: inside a worksheet of the part's
// root and <sheetData> tags (`head`), in a row and cell standing for the ones around it. None
// when the shift leaves it as it is, would refuse it, or drops the row or cell around it (the
// main walk drops the branch with them).
std::optional<std::string> shift_branch(std::string_view part, const BranchHead& head,
                                        std::string_view prefix, const Branch& b,
                                        std::string_view sheet, const AxisEdit& edit,
                                        const package::DynamicArrayCells& dynamic_arrays) {
    std::string text(head.text);
    const auto tag = [&](std::string_view name) { return cat('<', prefix, name); };
    if (b.in_cell) {
        text += cat(tag("row r=\""), b.row, "\">", tag("c r=\""),
                    package::a1_cell_text(b.row - 1, b.col - 1), "\">");
    } else if (b.in_row) {
        text += cat(tag("row r=\""), b.row, "\">");
        if (b.col != 0)
            text += cat(tag("c r=\""), package::a1_cell_text(b.row - 1, b.col - 1), "\"/>");
    } else if (b.row != 0) {
        text += cat(tag("row r=\""), b.row, "\"/>");
    }
    text += kBound;
    text += b.content.of(part);
    text += kBound;
    if (b.in_cell) text += cat("</", prefix, "c>");
    if (b.in_row) text += cat("</", prefix, "row>");
    text += cat("</", prefix, "sheetData>");

    package::SpliceStream out(text);
    if (!shift_sheet_data(text, head.data_lt, text.size(), sheet, edit, dynamic_arrays,
                          package::Branches::Every, out)) {
        return std::nullopt;
    }
    const auto shifted = out.finish();
    if (!shifted) return std::nullopt;
    const std::size_t from = shifted->find(kBound, head.text.size());
    const std::size_t to = shifted->rfind(kBound);
    if (from == npos || to == npos || to <= from) return std::nullopt;
    return shifted->substr(from + kBound.size(), to - from - kBound.size());
}

// The head of the part whose <sheetData> start tag runs from `lt` to `body`.
BranchHead branch_head(std::string_view part, std::size_t lt, std::size_t body) {
    BranchHead head;
    package::TagWalk walk(part.substr(0, lt), 0, package::Branches::EveryTag);
    while (const auto tag = walk.next()) {
        if (tag->close || tag->cut || !tag->ended) continue;
        head.text = cat(tag->bytes(part), '>');
        break;
    }
    head.data_lt = head.text.size();
    head.text.append(part.substr(lt, body - lt));
    return head;
}

}  // namespace

std::optional<std::string> shift_untaken_branches(
    std::string_view part, const package::SheetDataElement& taken, std::string_view sheet,
    const AxisEdit& edit, const package::DynamicArrayCells& dynamic_arrays) {
    if (package::find_bytes(part, 0, "AlternateContent") == npos) return std::nullopt;
    std::vector<package::ByteEdit> edits;

    // A <sheetData> of a branch not taken, shifted as a whole.
    for (const package::SheetDataElement& other : package::other_sheet_data(part, taken)) {
        const std::string_view element = part.substr(other.lt, other.end - other.lt);
        package::SpliceStream moved(element);
        if (!shift_sheet_data(element, 0, element.size(), sheet, edit, dynamic_arrays,
                              package::Branches::Every, moved)) {
            continue;
        }
        if (auto text = moved.finish()) edits.push_back({other.lt, element.size(), *text});
    }

    // The branches not taken among the rows and cells readers read, each in its place.
    const package::SheetDataPlace place = package::locate_sheet_data(part);
    if (place.body != npos && place.close != npos) {
        std::vector<Branch> branches = untaken_branches(part, place.body, place.close);
        if (!branches.empty()) {
            Places places(branches);
            const std::string_view scope = part.substr(0, taken.end);
            // The cells readers read that do not walk are the main walk's to refuse.
            if (package::walk_sheet_spans(scope, places).end == package::WalkEnd::Closed) {
                places.finish();
                const BranchHead head = branch_head(part, taken.lt, place.body);
                const std::string_view prefix = package::prefix_at(part, taken.lt);
                for (const Branch& b : branches) {
                    if (auto text =
                            shift_branch(part, head, prefix, b, sheet, edit, dynamic_arrays)) {
                        edits.push_back({b.content.begin, b.content.size(), std::move(*text)});
                    }
                }
            }
        }
    }
    if (edits.empty()) return std::nullopt;
    package::order_edits(edits);
    return package::splice_bytes(part, edits);
}

}  // namespace belvo::edit
