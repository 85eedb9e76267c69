// The lists of a styles part (xl/styles.xml) read once: where each list stands (its start
// tag, its `count`, its close tag, its children) and what numFmts and cellXfs say about number
// formats. The XLSX reader's date classes, the fast path's style table and the editor's style
// merge all start from here, so a cell's `s` means the same cell format on every road.
//
// Reading never fails. Damage is recorded instead (a list left open, a tag cut off, a child
// without its close tag) and each road decides what it means: the editor refuses to extend a
// list it cannot place edits in, the readers read what is there. Offsets count from the start
// of the part, so the index stays valid wherever the part's bytes are moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/decode/markup.hpp"

namespace belvo::package {

// A byte range of the part: [begin, end).
using StylesSpan = Span;

// One child of a list whose start tag ends. Children are walked element by element, each
// ending where element_end says: a child without its close tag runs to the end of the list
// and hides the siblings after it.
struct StylesEntry {
    StylesSpan element;       // '<' through its close tag's '>' (or its own, when closed up)
    std::size_t tag_end = 0;  // its start tag's '>'
    bool whole = false;       // its close tag was found

    bool self_closing(std::string_view part) const { return part[tag_end - 1] == '/'; }
    // After '<' up to '>', without a closing '/': the bytes attributes are read from.
    std::string_view start_tag(std::string_view part) const {
        const std::size_t end = tag_end - (self_closing(part) ? 1 : 0);
        return part.substr(element.begin + 1, end - element.begin - 1);
    }
};

// One list element (numFmts, fonts, fills, borders, cellXfs, …), found by its local name.
struct StylesList {
    std::size_t lt = 0;               // its start tag's '<'
    std::string prefix;               // "x:" or ""
    bool tag_cut = false;             // the start tag has no '>': nothing else is known
    bool self_closing = false;        // `<cellXfs/>`: no children
    std::optional<StylesSpan> count;  // the `count` attribute's value
    std::size_t body = 0;             // just after the start tag
    // Where the list ends: its close tag's '<', or the '/' of a closed-up list, or (left open)
    // the end of the part.
    std::size_t end = 0;
    bool closed = false;     // closed up, or its whole close tag found
    bool child_cut = false;  // the walk stopped at a child whose start tag has no '>'
    std::vector<StylesEntry> entries;

    // A list whose every byte is accounted for: its tags end, and so does every child.
    bool whole() const;
};

// A list of the styles part by its local name and that of its children.
struct StylesListName {
    std::string_view list;
    std::string_view child;
};
inline constexpr StylesListName kNumFmts{"numFmts", "numFmt"};
inline constexpr StylesListName kFonts{"fonts", "font"};
inline constexpr StylesListName kFills{"fills", "fill"};
inline constexpr StylesListName kBorders{"borders", "border"};
inline constexpr StylesListName kCellXfs{"cellXfs", "xf"};

// Finds the first list named `name` and walks its children named `child`, as a reader meets
// them (decode/element.hpp's ChosenElements: one branch of each `mc:AlternateContent`, no
// foreign element); none when the part has no start tag of that name a reader meets.
std::optional<StylesList> find_styles_list(std::string_view part, std::string_view name,
                                           std::string_view child);
inline std::optional<StylesList> find_styles_list(std::string_view part, StylesListName name) {
    return find_styles_list(part, name.list, name.child);
}

// Where a list named `name` the part lacks goes: before the first list the schema puts after
// it that the part holds (before the alternative that holds that list, when one does), else
// before the styleSheet's close tag; none when it has neither.
std::optional<std::size_t> new_styles_list_at(std::string_view part, std::string_view name);

// A cellXfs child `xf` (its element's bytes) with its number format `num_fmt`, applied.
std::string xf_with_number_format(std::string_view xf, std::uint32_t num_fmt);

// A custom number format (`numFmt` with a readable `numFmtId`).
struct CustomNumberFormat {
    std::uint32_t id = 0;
    std::optional<std::string> code;  // entity-decoded `formatCode`; none when absent
};

struct StylesIndex {
    std::string prefix;  // of the styleSheet element
    std::optional<StylesList> num_fmts;
    std::optional<StylesList> cell_xfs;
    // In document order; a later definition of an id overrides an earlier one.
    std::vector<CustomNumberFormat> custom_formats;
    // The `numFmtId` of each cellXfs child in order, 0 where absent or unreadable.
    std::vector<std::uint32_t> xf_num_fmt_ids;
};

// The number-format side of a styles part. An empty or damaged part gives what it holds.
StylesIndex index_styles(std::string_view part);

// The most cell formats (cellXfs children) the application reads from a styles part: a higher
// index names no cell format of any package.
inline constexpr std::uint32_t kMostCellFormats = 65430;

// How many cell formats worksheet part `worksheet` needs a styles part to hold: one past the
// highest cellXfs index below kMostCellFormats that its cells and rows (`s`) or its columns
// (`style`) name, 0 when none names one. What a damaged part holds past the damage is not read.
std::uint32_t cell_formats_named(std::string_view worksheet);

}  // namespace belvo::package
