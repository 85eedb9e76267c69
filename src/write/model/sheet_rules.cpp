// A sheet's page layout, protection and range settings checked as a caller gives them.
#include "write/model/sheet_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <queue>
#include <vector>

#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "base/utf8.hpp"
#include "package/scan/a1.hpp"

namespace belvo::write {

namespace {

// Checks sheet settings one at a time and turns some into the form the model stores: a password
// hash, a header or footer text, a parsed range. Each check returns at its first failure, with a
// message built from the offending value, and changes nothing it was given. The functions share no
// state and can be called in any order, except that the merge and filter checks take ranges whose
// first row and column do not exceed the last.
constexpr std::array<std::string_view, 3> kOrientations = {"default", "portrait", "landscape"};
// The paper sizes the format numbers; 0 and anything above are no paper.
constexpr std::uint32_t kLastPaperSize = 118;
constexpr std::uint32_t kMinScale = 10;
constexpr std::uint32_t kMaxScale = 400;
constexpr std::uint32_t kMaxFitPages = 32767;

// An absent value passes, so a setting nobody gave is never refused. Both bounds are inclusive.
WriteResult<void> within(std::string_view key, std::optional<std::uint32_t> value,
                         std::uint32_t low, std::uint32_t high) {
    if (!value || (*value >= low && *value <= high)) return {};
    return refuse(cat("invalid ", key, " ", *value, ": expected ", low, " to ", high));
}

}  // namespace

// Characters are folded in from last to first, then the count is mixed in. The count is of decoded
// code points, not UTF-8 bytes. "a" (0x61) rotates to 0xC2, and 0xC2 ^ 1 ^ 0xCE4B gives "CE88"; an
// empty password gives "CE4B".
std::string legacy_password_hash(std::string_view password) {
    const std::u32string chars = decode_utf8(password);
    // Rotates left within 15 bits: bit 14 comes back as bit 0, and a bit 15 set by a character is
    // dropped.
    auto rotate = [](std::uint32_t h) { return ((h >> 14) & 1u) | ((h << 1) & 0x7FFFu); };
    std::uint32_t hash = 0;
    for (auto it = chars.rbegin(); it != chars.rend(); ++it)
        hash = rotate(hash) ^ (static_cast<std::uint32_t>(*it) & 0xFFFFu);
    hash = rotate(hash) ^ (static_cast<std::uint32_t>(chars.size()) & 0xFFFFu) ^ 0xCE4Bu;
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string out(4, '0');
    // Fills from the last digit backwards. The hash never exceeds 16 bits, so four digits hold it
    // and leading zeros stay.
    for (int i = 3; i >= 0; --i, hash >>= 4)
        out[static_cast<std::size_t>(i)] = kDigits[hash & 0xF];
    return out;
}

WriteResult<std::string> check_password_hash(std::string_view hash) {
    std::string out(hash);
    bool hex = out.size() == 4;
    for (char& c : out) {
        // Raised to upper case before the test, in the copy only, so a refusal still quotes the
        // text as given.
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        hex = hex && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    }
    if (!hex)
        return refuse(cat("invalid protection password '", hash,
                          "': an already hashed password is 4 hex digits"));
    return out;
}

WriteResult<void> check_page_setup(const package::PageSetup& setup) {
    if (setup.orientation && !std::ranges::count(kOrientations, *setup.orientation))
        return refuse(cat("invalid page_setup orientation '", *setup.orientation,
                          "': expected one of default, portrait, landscape"));
    if (auto r = within("page_setup paper_size", setup.paper_size, 1, kLastPaperSize); !r) return r;
    if (auto r = within("page_setup scale", setup.scale, kMinScale, kMaxScale); !r) return r;
    // Zero is accepted for the two fit counts, unlike paper size and scale.
    if (auto r = within("page_setup fit_to_width", setup.fit_to_width, 0, kMaxFitPages); !r)
        return r;
    return within("page_setup fit_to_height", setup.fit_to_height, 0, kMaxFitPages);
}

WriteResult<void> check_page_margins(const package::PageMargins& m) {
    const std::pair<std::string_view, double> sides[] = {
        {"left", m.left},     {"right", m.right},   {"top", m.top},
        {"bottom", m.bottom}, {"header", m.header}, {"footer", m.footer}};
    for (const auto& [name, value] : sides) {
        // The finite test is needed beside the sign test, since NaN and positive infinity are not
        // below zero.
        if (!std::isfinite(value) || value < 0)
            return refuse(cat("invalid page_margins ", name, " ", value,
                              ": expected a finite number of inches, 0 or more"));
    }
    return {};
}

WriteResult<void> check_break(bool row, std::uint32_t id) {
    const std::uint32_t last = row ? kMaxRows - 1 : kMaxCols - 1;
    if (id >= 1 && id <= last) return {};
    return refuse(cat("invalid ", row ? "row_breaks" : "col_breaks", " entry ", id,
                      ": expected 1 to ", last));
}

// Left "A" and right "B" give "&LA&RB". The texts are copied as they stand, a section given but
// empty still writes its code, and no sections give an empty string.
std::string header_footer_text(const std::optional<std::string>& left,
                               const std::optional<std::string>& center,
                               const std::optional<std::string>& right) {
    std::string out;
    if (left) append(out, "&L", *left);
    if (center) append(out, "&C", *center);
    if (right) append(out, "&R", *right);
    return out;
}

WriteResult<CellRange> parse_range_input(std::string_view key, std::string_view text) {
    if (auto range = package::parse_a1_reference(text)) return *range;
    return refuse(cat("invalid ", key, " '", text,
                      "': expected a cell or a range such as A1:C3 inside A1:XFD1048576"));
}

WriteResult<void> check_merges(std::span<const CellRange> merges) {
    std::vector<std::size_t> order(merges.size());
    std::iota(order.begin(), order.end(), 0);
    // Indices are sorted rather than ranges, so a refusal can still tell the order given.
    // Ascending first rows mean a range closed by the sweep can't meet a later one.
    std::ranges::stable_sort(order, {}, [&](std::size_t i) { return merges[i].first_row; });
    // A sweep down the rows: the ranges still open at a range's first row all hold that row,
    // so without an overlap so far their columns are apart and one neighbour decides. Tall
    // ranges beside many short ones cost a lookup each, not a pass over all that follow.
    std::map<std::uint32_t, std::size_t> open;             // by first column
    using Ending = std::pair<std::uint32_t, std::size_t>;  // last row, index
    std::priority_queue<Ending, std::vector<Ending>, std::greater<>> endings;
    for (std::size_t i : order) {
        const CellRange& range = merges[i];
        // Strictly less: a range ending on row 3 still shares that row with one starting there.
        while (!endings.empty() && endings.top().first < range.first_row) {
            open.erase(merges[endings.top().second].first_col);
            endings.pop();
        }
        // The neighbour is the open range with the greatest first column not past this one's last.
        // With A1:B5 and D1:E5 open, C3:D3 finds D1:E5, which reaches column 5, and is refused; C3
        // alone finds A1:B5, which ends at column 2, and passes.
        auto after = open.upper_bound(range.last_col);
        if (after != open.begin()) {
            const std::size_t other = std::prev(after)->second;
            if (merges[other].last_col >= range.first_col) {
                // Names the pair in the order given, whichever the sweep met first.
                const auto [x, y] = std::minmax(i, other);
                return refuse(cat("merged ranges ", package::a1_range_text(merges[x]), " and ",
                                  package::a1_range_text(merges[y]), " overlap"));
            }
        }
        // The first column is a free key here, as an open range starting in the same column would
        // have been refused above.
        open.emplace(range.first_col, i);
        endings.emplace(range.last_row, i);
    }
    return {};
}

WriteResult<void> check_auto_filter(const package::AutoFilter& filter) {
    // Column ids count from 0 at the range's first column, so B1:D9 has width 4 - 2 + 1 = 3 and
    // takes ids 0 to 2.
    const std::uint32_t width = filter.ref.last_col - filter.ref.first_col + 1;
    for (const package::FilterColumn& column : filter.columns) {
        if (column.col_id >= width)
            return refuse(cat("invalid auto_filter col_id ", column.col_id, ": the range ",
                              package::a1_range_text(filter.ref), " has ", width, " column",
                              width == 1 ? "" : "s"));
    }
    return {};
}

}  // namespace belvo::write
