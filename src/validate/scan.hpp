// The small scanning steps the checks and repairs share on top of the package's XML
// primitives: a walk over markup that takes comments, CDATA sections and instructions whole,
// unsigned numbers as attributes write them, and A1 references read past the grid's bounds
// (the checks report a cell beyond the grid rather than failing to read it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/grid.hpp"
#include "base/text.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/sheet_walk.hpp"
#include "package/scan/sheet_xml.hpp"

namespace belvo::validate {

// Walks the markup of `bytes` in order through the package's tag walk: `on_special(lt, end)`
// for each comment, CDATA section, instruction or declaration, `on_tag(tag)` for each start or
// end tag as the walk read it (its '<', its '>' at `stop`, its local name), which returns false
// to stop the walk. A tag that a '<' cuts off before its '>' is no tag, and goes to
// `on_cut(tag)` (`stop` the '<'), which returns false to stop; else the walk goes on at that
// '<', as every reader's does. `skip(lt)` may take a whole element at `lt`
// in one step, giving where it ends (npos: it does not). False when the bytes end inside
// markup, true otherwise.
template <class OnTag, class OnSpecial, class OnCut, class Skip>
bool walk_markup(std::string_view bytes, OnTag&& on_tag, OnSpecial&& on_special, OnCut&& on_cut,
                 Skip&& skip) {
    constexpr std::size_t npos = std::string_view::npos;
    package::TagWalk walk(bytes, 0, package::Branches::EveryTag);
    for (std::size_t lt; (lt = walk.upcoming()) != npos;) {
        const char next = lt + 1 < bytes.size() ? bytes[lt + 1] : '\0';
        if (next != '!' && next != '?') {
            if (const std::size_t past = skip(lt); past != npos) {
                walk.resume_at(past);
                continue;
            }
        }
        const auto tag = walk.next_markup();
        if (!tag) break;
        if (tag->other) {
            if (!tag->ended) return false;
            on_special(lt, tag->stop + 1);
        } else if (tag->cut) {
            if (!on_cut(*tag)) return true;
        } else if (!tag->ended) {
            return false;
        } else if (!on_tag(*tag)) {
            return true;
        }
    }
    return !walk.ended_inside_markup();
}

template <class OnTag, class OnSpecial>
bool walk_markup(std::string_view bytes, OnTag&& on_tag, OnSpecial&& on_special) {
    return walk_markup(
        bytes, on_tag, on_special, [](const package::WalkedTag&) { return true; },
        [](std::size_t) { return std::string_view::npos; });
}

// A cell reference as a part writes it, `[$]letters[$]digits` in either case with white space
// allowed around the row digits, read past the grid: any cell whose row and column numbers fit
// 32 bits. The caller tells a cell beyond the grid from one inside it.
std::optional<CellCoord> reference_cell(std::string_view text);

// Every '$' dropped, one cell or two joined by the first ':', corners ordered; past the grid
// as `reference_cell`.
std::optional<CellRange> reference_range(std::string_view text);

// A worksheet's markup around the body of its <sheetData>, where everything but rows and
// cells stands: `head` before the <sheetData> tag, `tail` from its close tag on (from the
// body's start when the body never closes; from the tag when it closes itself or is cut off).
// Both are the whole part when it has no <sheetData>. The element is the one every road finds
// (package::locate_sheet_data).
struct SheetRegions {
    std::string_view head;
    std::string_view tail;
    std::size_t body = std::string_view::npos;  // where the body begins; npos when none
    bool apart() const { return head.data() + head.size() <= tail.data(); }
};
SheetRegions sheet_regions(std::string_view part);

// A start tag around a worksheet's cells that a reader meets: its '<' and '>' in the part, and
// whether it is SpreadsheetML's own element (not `x14:cfRule` for `cfRule`).
struct OutsideTag {
    std::string_view local;
    std::size_t lt = 0;
    std::size_t gt = 0;
    bool own = false;

    [[nodiscard]] std::string_view bytes(std::string_view part) const {
        return part.substr(lt, gt - lt);
    }
};

// The start tags named in `names` that a reader meets in `part` outside the body of the
// <sheetData> `regions` found, in document order: one walk, in the branch readers take of each
// alternative and never inside a foreign element, so that a check of what readers read never
// reports what stands in a branch no reader takes, wherever the <sheetData> itself stands. A
// tag the part's end cuts off ends the list.
std::vector<OutsideTag> outside_tags(std::string_view part, const SheetRegions& regions,
                                     std::span<const std::string_view> names);

// Empty, or only spaces, tabs, line feeds and carriage returns.
bool is_blank(std::string_view text);

// The range an element applies to, in either of the forms a validation keeps it: the
// attribute `name` of its start tag `tag`, or else the text of the first element inside it whose
// local name is `name` that a reader meets (the extension form, `<xm:sqref>`; in the branch
// readers take of an alternative). None when absent or blank.
std::optional<std::string> element_range(std::string_view element, std::string_view tag,
                                         std::string_view name);
inline bool has_range(std::string_view element, std::string_view tag, std::string_view name) {
    return element_range(element, tag, name).has_value();
}

}  // namespace belvo::validate
