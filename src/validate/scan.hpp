// The small scanning steps the checks and repairs share on top of the package's XML
// primitives: the end of a tag whose attribute values may hold '>', a tag's local name,
// unsigned numbers as attributes write them, and A1 references read without the grid's
// bounds (the checks report a cell beyond the grid rather than failing to read it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "package/decode/xml.hpp"

namespace belvo::validate {

// 1-based, ordered: first <= last on both axes.
struct CellRect {
    std::uint32_t first_row = 0;
    std::uint32_t first_col = 0;
    std::uint32_t last_row = 0;
    std::uint32_t last_col = 0;

    friend bool operator==(const CellRect&, const CellRect&) = default;
};

struct CellPos {
    std::uint32_t row = 0;
    std::uint32_t col = 0;

    friend bool operator==(const CellPos&, const CellPos&) = default;
};

// The '>' ending the tag whose '<' is at `lt`, skipping runs quoted by '"' or '\''; npos when
// the bytes end first.
std::size_t quoted_tag_end(std::string_view bytes, std::size_t lt);

// Where the comment, CDATA section, processing instruction or declaration that opens at `lt`
// ends (just past its terminator), npos when the bytes end first; none when `lt` opens a tag
// of an element.
std::optional<std::size_t> special_markup_end(std::string_view bytes, std::size_t lt);

// Walks the markup of `bytes` in order: `on_special(lt, end)` for each comment, CDATA section,
// instruction or declaration, `on_tag(lt, gt)` for each start or end tag, which returns false
// to stop the walk. False when the bytes end inside markup, true otherwise.
template <class OnTag, class OnSpecial>
bool walk_markup(std::string_view bytes, OnTag&& on_tag, OnSpecial&& on_special) {
    std::size_t p = 0;
    while (true) {
        const std::size_t lt = package::find_byte(bytes, p, '<');
        if (lt == std::string_view::npos) return true;
        if (const auto end = special_markup_end(bytes, lt)) {
            if (*end == std::string_view::npos) return false;
            on_special(lt, *end);
            p = *end;
            continue;
        }
        const std::size_t gt = quoted_tag_end(bytes, lt);
        if (gt == std::string_view::npos) return false;
        if (!on_tag(lt, gt)) return true;
        p = gt + 1;
    }
}

// The local name of the tag whose bytes follow its '<': up to XML white space, '/' or '>',
// after the first ':'. Starts with '/', '!' or '?' for anything but a start tag.
std::string_view local_tag_name(std::string_view after_lt);

// White space trimmed, an optional '+', then decimal digits within 32 bits; UTF-8 only.
std::optional<std::uint32_t> parse_unsigned(std::string_view text);

// `[$]letters[$]digits` in either case, white space allowed around the row digits; no upper
// bound beyond 32 bits.
std::optional<CellPos> parse_cell_ref(std::string_view text);

// Every '$' dropped, one cell or two joined by the first ':', corners ordered.
std::optional<CellRect> parse_range_ref(std::string_view text);

std::string cell_text(std::uint32_t row, std::uint32_t col);
// One cell as "A1", otherwise "A1:B2".
std::string range_text(const CellRect& rect);

// Empty, or only spaces, tabs, line feeds and carriage returns.
bool is_blank(std::string_view text);

// The range an element applies to, in either of the forms a validation keeps it: the
// attribute `name` of its start tag `tag`, or else the text of its first child element whose
// local name is `name` (the extension form, `<xm:sqref>`). None when absent or blank.
std::optional<std::string_view> element_range(std::string_view element, std::string_view tag,
                                              std::string_view name);
inline bool has_range(std::string_view element, std::string_view tag, std::string_view name) {
    return element_range(element, tag, name).has_value();
}

}  // namespace belvo::validate
