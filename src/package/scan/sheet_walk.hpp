// What every scan of a worksheet's <sheetData> shares below the general walk
// (sheet_xml.hpp): where a body may be cut into row chunks, the cell types, the column of a
// cell reference, and the walk over the two short cell shapes that make up nearly every
// sheet, which is the general walk's inner loop.
//
// Cutting: the scans check each cut against what a serial scan would do, in their own way,
// so a cut is only a guess: a "<row" inside a comment or an unclosed cell may be taken, and
// costs the scans a rescan, never a different result.
//
// The short walk: `<c attrs/>` and `<c attrs><v>text</v></c>`, the shapes of nearly every
// cell, are taken from one '<' search to the next, which visits each byte of a row once. The walk
// is a template over its sink so that the sink is inlined: a call per cell through a pointer would
// cost a visible share of the scan.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_block.hpp"
#include "base/grid.hpp"
#include "base/hot_path.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

// Whether the row tag whose '<' is at `lt` may start a chunk.
using RowCutCheck = bool (*)(std::string_view part, std::size_t lt);

// The starts of at most `count` chunks of the body [start, end) of `part`: `start` itself,
// then for k = 1 .. count - 1 the first "<row" at or after start + k * (end - start) / count
// (and after the previous cut) that `check` accepts, trying at most `max_probes` of them.
// Cuts rise strictly and lie before `end`; a null `check` accepts every "<row".
std::vector<std::size_t> row_cuts(std::string_view part, std::size_t start, std::size_t end,
                                  std::size_t count, RowCutCheck check = nullptr,
                                  int max_probes = 1);

// Whether the close tag whose "</" and name (`name`, as sheet_data_close_at has matched them)
// start at `lt` reads as one through the decode floor: the name ends there, and the tag ends
// at a '>' (XML white space before it).
bool sheet_data_close_reads(std::string_view part, std::size_t lt, std::string_view name);

// Whether a close tag of <sheetData> starts at `lt` of `part`, `name` being the element's
// name as its start tag writes it ("sheetData", "x:sheetData"), which its close tag repeats:
// "</", that name, then the tag's end as the decode floor reads it (XML white space before
// its '>'). A foreign `</x11:sheetData>` closes nothing. `lt` lies inside `part`. Inline: the
// chunk scans ask it of the '<' between rows, which are nearly never a close.
inline bool sheet_data_close_at(std::string_view part, std::size_t lt, std::string_view name) {
    // The first and last bytes of the name turn away a row's close before any comparison.
    const std::size_t n = name.size();
    return part.size() - lt >= n + 3 && part[lt + 1] == '/' && part[lt + 2] == name[0] &&
           part[lt + 1 + n] == name[n - 1] && part.compare(lt + 2, n, name) == 0 &&
           sheet_data_close_reads(part, lt, name);
}

// Whether a close tag of <sheetData> (as sheet_data_close_at reads one) starts in [from, to)
// of `part`: for the few bytes between two rows, looked at sixteen at a time for a "</", too
// few to repay a search's setup.
inline bool sheet_data_close_in(std::string_view part, std::size_t from, std::size_t to,
                                std::string_view name) {
    const char* p = part.data();
    std::size_t i = from;
    if constexpr (kVectorByteBlocks) {
        // The second block reads one byte further than the first.
        for (; i < to && i + 17 <= part.size(); i += 16) {
            auto mask = ByteBlock<16>(p + i).lt() & ByteBlock<16>(p + i + 1).any_of('/');
            if (to - i < 16) mask &= (1u << (to - i)) - 1;
            for (; mask != 0; mask &= mask - 1) {
                const auto bit = static_cast<std::size_t>(std::countr_zero(mask));
                if (sheet_data_close_at(part, i + bit, name)) return true;
            }
        }
    }
    for (; i < to; ++i)
        if (p[i] == '<' && sheet_data_close_at(part, i, name)) return true;
    return false;
}

// The first close tag of <sheetData> (as sheet_data_close_at reads one) that starts in
// [from, limit) of `part` (it may end past `limit`), or npos. The search runs on the tag's
// first seven bytes ("</sheet", "</x:she"), short enough for find_bytes's vectorised
// two-byte filter ('/' and 't' five apart, which sheet markup almost never holds); the whole
// tag would take the library's skipping search, several times slower on sheets. Each find is
// then read through the floor.
std::size_t find_sheet_data_close(std::string_view part, std::size_t from, std::size_t limit,
                                  std::string_view name = "sheetData");

// --- Cells ---------------------------------------------------------------------------------

enum class CellType : std::uint8_t { Number, Shared, Str, Inline, Bool, Error, Date };

// The type a cell's `t` value names ("n", "s", "str", "inlineStr", "b", "e", "d"); none for
// any other text.
inline std::optional<CellType> cell_type(std::string_view t) {
    if (t == "s") return CellType::Shared;
    if (t == "n") return CellType::Number;
    if (t == "str") return CellType::Str;
    if (t == "inlineStr") return CellType::Inline;
    if (t == "b") return CellType::Bool;
    if (t == "e") return CellType::Error;
    if (t == "d") return CellType::Date;
    return std::nullopt;
}

// How many ASCII letters a cell reference begins with.
inline std::size_t ref_letters(std::string_view ref) {
    std::size_t n = 0;
    while (n < ref.size() && ((ref[n] | 0x20) >= 'a' && (ref[n] | 0x20) <= 'z'))
        ++n;
    return n;
}

// The 0-based column of a cell reference's leading letters (either case) when it has one to
// three of them; none otherwise. Not bounded by the grid (ZZZ is 18277): callers decide.
inline std::optional<std::uint32_t> ref_column(std::string_view ref) {
    std::uint32_t col = 0;
    std::size_t letters = 0;
    for (; letters < ref.size() && letters < 4; ++letters) {
        const char c = static_cast<char>(ref[letters] | 0x20);
        if (c < 'a' || c > 'z') break;
        col = col * 26 + static_cast<std::uint32_t>(c - 'a' + 1);
    }
    if (letters == 0 || letters > 3) return std::nullopt;
    return col - 1;
}

// The usual shape of a reference, one to three letters (ref_column) and a row of at most nine
// digits without a leading zero, read as the full readings of the span walk and validation
// read it; false for any other text (marks, white space, columns past ZZZ, longer rows).
// Inline, the row read in place and given through an out-parameter: a call per cell cost a
// visible share of the walk over a sheet's cells.
// One pass: a fourth letter, like a leading zero, is no digit from 1 to 9 where the row
// begins.
inline bool plain_reference(std::string_view text, CellCoord& cell) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint32_t col = 0;
    std::size_t i = 0;
    for (; i < n && i < 3; ++i) {
        const auto letter =
            static_cast<std::uint32_t>(static_cast<unsigned char>(p[i] | 0x20)) - 'a';
        if (letter > 25) break;
        col = col * 26 + letter + 1;
    }
    if (i == 0 || i == n || n - i > 9) return false;
    std::uint32_t row = static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) - '0';
    if (row - 1 > 8) return false;
    for (++i; i < n; ++i) {
        const auto digit = static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) - '0';
        if (digit > 9) return false;
        row = row * 10 + digit;
    }
    cell = CellCoord{row - 1, col - 1};
    return true;
}

// A cell in one of the short shapes, with no '<' in its start tag or its text. A walk that
// asks for it also takes a third shape, the inline string of one run,
// `<c attrs><is><t>text</t></is></c>` (the run's tag bare or with xml:space="preserve"), the
// shape streaming writers give every text cell.
struct ValueCell {
    std::size_t gt = 0;      // the '>' that ends the start tag
    std::string_view attrs;  // from after "<c" up to that '>' (a closing '/' included)
    bool self_closing = false;
    bool inline_run = false;  // `value` is the text of the lone run of an <is>, not a <v>'s
    std::string_view value;   // the text, raw; empty when self-closing
    std::size_t after = 0;    // just past the cell
};

namespace detail {

// Whether every quoted value opened in p[from, to) closes before `to`: a '>' inside a quoted
// value does not end the tag, so a shape whose first '>' lies inside quotes is a long one.
inline bool quotes_closed(const char* p, std::size_t from, std::size_t to) {
    char open = 0;
    for (std::size_t i = from; i < to; ++i) {
        const char c = p[i];
        if (open != 0) {
            if (c == open) open = 0;
        } else if (c == '"' || c == '\'') {
            open = c;
        }
    }
    return open == 0;
}

}  // namespace detail

// Fills `cell` with the cell whose "<c" is at `lt` (the name already known to end there) when
// it has a short shape that ends inside `in`; false otherwise. (An out-parameter rather than
// an optional: copying the optional out cost a store-forwarding stall per cell.)
//
// A number's text is a few bytes long, shorter than what a library search needs to repay its
// call, so its end is looked for in one 16-byte compare (a byte at a time near the input's
// end); a longer text goes on with the library search. `kInline` takes the one-run inline
// string shape too.
template <bool kInline = false>
BELVO_HOT_PATH
bool match_value_cell(std::string_view in, std::size_t lt, ValueCell& cell) {
    constexpr std::size_t kShortText = 32;
    const std::size_t n = in.size();
    const char* p = in.data();
    // The first '>' ends the tag; a '<' before it makes the shape a long one. Most start tags
    // end within 32 bytes, found in two 16-byte compares instead of two library searches.
    std::size_t gt = std::string_view::npos;
    // The '<'s of the 32 bytes after "<c", which usually hold the value's end too.
    std::uint32_t lts = 0;
    if (kVectorByteBlocks && n - (lt + 2) >= 32) {
        const ByteBlock<32> block(p + lt + 2);
        const std::uint32_t gts = block.gt();
        if (gts != 0) [[likely]] {
            lts = block.lt();
            const int at = std::countr_zero(gts);
            const std::uint32_t before = (std::uint32_t{1} << at) - 1;
            if ((lts & before) != 0) return false;
            gt = lt + 2 + static_cast<std::size_t>(at);
            // Double-quoted values come in pairs; a single quote takes the byte walk.
            const std::uint32_t doubles = block.dquote() & before;
            const std::uint32_t singles = block.squote() & before;
            if (singles != 0 ? !detail::quotes_closed(p, lt + 2, gt) : std::popcount(doubles) % 2)
                return false;
        }
    }
    if (gt == std::string_view::npos) {
        gt = find_byte(in, lt + 2, '>');
        if (gt == std::string_view::npos) return false;
        if (std::memchr(p + lt + 2, '<', gt - (lt + 2)) != nullptr) return false;
        if (!detail::quotes_closed(p, lt + 2, gt)) return false;
    }
    cell.attrs = in.substr(lt + 2, gt - (lt + 2));
    cell.gt = gt;
    cell.self_closing = p[gt - 1] == '/';
    cell.inline_run = false;
    if (cell.self_closing) {
        cell.value = {};
        cell.after = gt + 1;
        return true;
    }
    std::size_t text_start = gt + 4;
    bool run = false;
    if (n - gt < 4) return false;
    if (std::memcmp(p + gt + 1, "<v>", 3) != 0) {
        if constexpr (!kInline) {
            return false;
        } else {
            constexpr std::string_view bare = "<is><t>";
            constexpr std::string_view preserve = "<is><t xml:space=\"preserve\">";
            const std::string_view rest = in.substr(gt + 1);
            if (rest.starts_with(bare)) {
                text_start = gt + 1 + bare.size();
            } else if (rest.starts_with(preserve)) {
                text_start = gt + 1 + preserve.size();
            } else {
                return false;
            }
            run = true;
        }
    }
    std::size_t text_end = text_start;
    // The bits of `lts` from the text's start on: the first is its end.
    const std::size_t seen = text_start - (lt + 2);
    const std::uint32_t ahead = seen < 32 ? lts >> seen : 0;
    if (ahead != 0) {
        text_end += static_cast<std::size_t>(std::countr_zero(ahead));
    } else if (kVectorByteBlocks && n - text_end >= 16) {
        if (const std::uint32_t lts = ByteBlock<16>(p + text_end).lt())
            text_end += static_cast<std::size_t>(std::countr_zero(lts));
        else
            text_end = find_byte(in, text_end + 16, '<');
    } else {
        const std::size_t short_end = std::min(n, text_end + kShortText);
        while (text_end < short_end && p[text_end] != '<')
            ++text_end;
        if (text_end == short_end) text_end = find_byte(in, text_end, '<');
    }
    if (text_end == std::string_view::npos) return false;
    // Compares of a constant length, which the compiler makes a load or two each.
    std::size_t close = 8;
    if (!run) {
        if (n - text_end < 8 || std::memcmp(p + text_end, "</v></c>", 8) != 0) return false;
    } else {
        close = 13;
        if (n - text_end < 13 || std::memcmp(p + text_end, "</t></is></c>", 13) != 0) return false;
        cell.inline_run = true;
    }
    cell.value = in.substr(text_start, text_end - text_start);
    cell.after = text_end + close;
    return true;
}

// Where a short walk stopped: just past the last cell it took (or where it began), and the
// '<' it stopped at, npos when none follows inside the input.
struct WalkStop {
    std::size_t pos = 0;
    std::size_t lt = std::string_view::npos;
};

// Takes the short-shape cells from `pos` on (text between them is skipped): calls `take(cell)`
// for each in order, and stops at the first '<' that does not begin a short cell inside `in`
// or whose cell `take` refuses by returning false. `kInline` as for match_value_cell.
template <bool kInline = false, class Take>
WalkStop walk_value_cells(std::string_view in, std::size_t pos, Take&& take) {
    while (true) {
        // Cells usually follow each other without white space.
        const std::size_t lt = pos < in.size() && in[pos] == '<' ? pos : find_byte(in, pos, '<');
        if (lt == std::string_view::npos) return {pos, lt};
        if (lt + 1 >= in.size() || in[lt + 1] != 'c' || !ends_tag_name(in, lt + 2))
            return {pos, lt};
        ValueCell cell;
        if (!match_value_cell<kInline>(in, lt, cell) || !take(std::as_const(cell)))
            return {pos, lt};
        pos = cell.after;
    }
}

}  // namespace belvo::package
