// Formulas of the other worksheets under a row or column edit (see sheet_formulas.hpp).
#include "edit/fixup/sheet_formulas.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/strcat.hpp"
#include "edit/refusals.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/shared_groups.hpp"
#include "package/scan/sheet_spans.hpp"

namespace belvo::edit {

namespace {

using package::ByteEdit;
using package::offset_in;
using package::PackageError;
using package::PackageResult;

constexpr std::size_t npos = std::string_view::npos;

class SheetFormulaShift {
  public:
    SheetFormulaShift(std::string_view part, const FormulaPlace& place)
        : part_(part), place_(place) {}

    bool row(const package::RowSpan&) { return true; }
    bool row_close(std::size_t, std::size_t) { return true; }
    bool wants_short_cells() const { return false; }

    bool cell(const package::CellSpan& c) {
        if (!c.has_formula) return true;
        const package::FormulaHead f = c.formula_head();
        // A group's cells wait for the whole group: which of them is its master, and whether
        // it stays shared, is known only once every cell was seen. So do the cells of no
        // group, which hold their values alone once a group is un-shared.
        if (f.kind == package::FormulaKind::Shared) {
            auto group = f.group();
            (void)groups_.add(c, f);
            if (!f.text.empty()) {
                std::optional<std::string> built;
                if (!f.text_is_content()) built.emplace(f.text);
                own_texts_.push_back(
                    {std::move(group), c.lt, c.cell(), f.content, std::move(built)});
            }
            return true;
        }
        return plain(c.cell(), f.text, f.content);
    }

    // The groups' edits, once every cell was seen.
    PackageResult<void> finish_groups();

    std::vector<ByteEdit> edits;
    std::optional<PackageError> error;

  private:
    // Text a cell of a shared formula holds: its master's formula, text of its own no reader
    // takes, or that of a cell of no group (`group` none).
    struct OwnText {
        std::optional<package::SharedGroupKey> group;
        std::size_t lt = 0;  // the cell's '<'
        CellCoord cell;
        std::string_view content;  // a view into the part
        std::optional<std::string> built;  // the text where markup inside made the walk build it
        std::string_view text() const { return built ? std::string_view(*built) : content; }
    };

    // The cell's own formula text `raw`, whose content as written is `content` (a view into
    // the part), shifted in place.
    bool plain(CellCoord cell, std::string_view raw, std::string_view content) {
        if (raw.empty()) return true;
        auto shifted = shift_stored_formula(package::formula_rewrite_text(raw, content), place_);
        if (!shifted) {
            error = refuse_cell(cell, shifted.error());
            return false;
        }
        if (*shifted)
            edits.push_back({offset_in(part_, content), content.size(), std::move(**shifted)});
        return true;
    }

    PackageError refuse_cell(CellCoord cell, const PackageError& why) const {
        return unreadable_formula_refusal(
            place_.edit, place_.edited_sheet,
            cat("the formula of cell ", package::a1_cell_text(cell.row, cell.col), " in sheet '",
                *place_.sheet, "'"),
            why);
    }

    std::string_view part_;
    const FormulaPlace& place_;
    package::SharedGroupIndex groups_{true};
    std::vector<OwnText> own_texts_;
};

PackageResult<void> SheetFormulaShift::finish_groups() {
    groups_.settle();
    std::vector<bool> unshared(groups_.size());
    bool alone = false;  // some group is un-shared, so the cells of no group lose their <f>
    for (const package::SharedGroup& g : groups_) {
        if (!g.master) continue;
        // Only a text naming another sheet, or a structured reference under a delete, moves.
        std::string scratch;
        const std::string_view plain_text =
            package::decode_xml_text(package::RawText(g.text), scratch);
        const bool may_move = (place_.shift && plain_text.find('!') != npos) ||
                              (place_.deleted && plain_text.find('[') != npos);
        if (!may_move) continue;
        const package::SharedCell& m = *g.master;
        auto moved = shift_stored_formula(g.text, place_);
        if (!moved) return std::unexpected(refuse_cell(m.cell(), moved.error()));
        const std::string_view master_text = *moved ? std::string_view(**moved) : g.text;
        // The group stays shared only when shifting the formula each member stands for gives
        // what the shifted master translates to.
        std::vector<std::string> own;
        bool alike = true;
        for (const package::SharedCell& member : g.members) {
            std::string member_text = g.text_at(member.row, member.col);
            auto shifted = shift_stored_formula(member_text, place_);
            if (!shifted) return std::unexpected(refuse_cell(member.cell(), shifted.error()));
            if (*shifted) member_text = std::move(**shifted);
            if (alike && member_text != g.text_at(member.row, member.col, master_text))
                alike = false;
            own.push_back(std::move(member_text));
        }
        if (alike) {
            // Foreign markup inside the master's text stays where it stands: its content as
            // written is shifted, to the same text.
            const std::string_view written = package::formula_rewrite_text(g.text, g.content);
            if (*moved && written.data() != g.text.data()) {
                moved = shift_stored_formula(written, place_);
                if (!moved) return std::unexpected(refuse_cell(m.cell(), moved.error()));
            }
            if (*moved)
                edits.push_back(
                    {offset_in(part_, g.content), g.content.size(), std::move(**moved)});
            continue;
        }
        unshared[g.number] = true;
        alone = true;
        if (auto e = package::unshare_cell(part_, m, master_text)) edits.push_back(std::move(*e));
        for (std::size_t i = 0; i < g.members.size(); ++i)
            if (auto e = package::unshare_cell(part_, g.members[i], own[i]))
                edits.push_back(std::move(*e));
    }
    if (alone) package::values_alone(part_, groups_, edits);
    // In a group that stays, text no reader takes still moves as formula text does, and so
    // does the text of a cell of no group that keeps its formula.
    for (const OwnText& t : own_texts_) {
        if (t.group) {
            const package::SharedGroup& g = *groups_.find(*t.group);
            if (unshared[g.number] || g.is_master_at(t.lt)) continue;
        } else if (alone) {
            continue;
        }
        if (!plain(t.cell, t.text(), t.content)) return std::unexpected(std::move(*error));
    }
    return {};
}

// The formulas outside <sheetData>, from `from` on.
PackageResult<void> tail_formulas(std::string_view part, std::size_t from,
                                  const FormulaPlace& place, std::vector<ByteEdit>& edits) {
    const auto refuse = [&](std::string_view what, const PackageError& why) {
        return unreadable_formula_refusal(place.edit, place.edited_sheet,
                                          cat(what, " in sheet '", *place.sheet, "'"), why);
    };
    struct Kind {
        std::string_view name;
        std::string_view what;
    };
    // Validation and format formulas, and the formulas of extension lists (`xm:f`). An
    // element holding markup (an x14 validation's <x14:formula1>) is a wrapper of an `f`.
    constexpr Kind kinds[] = {
        {"formula1", "a data validation formula"},
        {"formula2", "a data validation formula"},
        {"formula", "a conditional format formula"},
        {"f", "a formula of the extension list"},
    };
    std::string scratch;
    PassedOver passed(part);
    for (const Kind& kind : kinds) {
        for (auto lt = package::find_start_tag(part, from, kind.name); lt;
             lt = package::find_start_tag(part, *lt + 1, kind.name)) {
            const auto text = package::element_stored_text(part, *lt, scratch);
            if (!text) continue;
            auto shifted = shift_stored_formula(
                package::formula_rewrite_text(text->escaped, text->content.of(part)), place);
            if (!shifted) {
                if (passed.excuses(*lt)) continue;
                return std::unexpected(refuse(kind.what, shifted.error()));
            }
            if (*shifted)
                edits.push_back({text->content.begin, text->content.size(), std::move(**shifted)});
        }
    }
    for (auto lt = package::find_start_tag(part, from, "hyperlink"); lt;
         lt = package::find_start_tag(part, *lt + 1, "hyperlink")) {
        const auto location = attribute_stored_text(part, *lt, "location", scratch);
        if (!location) continue;
        auto shifted = shift_stored_formula(location->escaped, place);
        if (shifted && *shifted)
            edits.push_back(
                {location->content.begin, location->content.size(), std::move(**shifted)});
    }
    edits = passed.kept(std::move(edits));
    return {};
}

}  // namespace

PackageResult<std::optional<std::string>> fix_up_sheet_formulas(std::string_view part,
                                                                const FormulaPlace& place) {
    // A formula naming another sheet holds a '!', a structured reference a '[' (or either,
    // escaped, a character reference).
    if ((!place.shift || part.find('!') == npos) &&
        (!place.deleted || part.find('[') == npos) && part.find("&#") == npos)
        return std::optional<std::string>();
    SheetFormulaShift cells(part, place);
    const package::SpanWalkEnd walked = package::walk_sheet_spans(part, cells);
    if (cells.error) return std::unexpected(std::move(*cells.error));
    if (walked.end != package::WalkEnd::Closed) {
        return std::unexpected(
            unreadable_cells_refusal(place.edit, place.edited_sheet, *place.sheet));
    }
    BELVO_CHECK(cells.finish_groups());
    BELVO_CHECK(tail_formulas(part, walked.close_lt, place, cells.edits));
    return apply_edits(part, std::move(cells.edits));
}

}  // namespace belvo::edit
