// A1 text: cell and range references over the grid's column letters.
#include "package/scan/a1.hpp"

#include <algorithm>

#include "base/internal_error.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/sheet_walk.hpp"

namespace belvo::package {

namespace {

// Counts the ASCII letters that start at `from`, stopping at the first other byte or the end of
// the text. For "$AB$12" from 1 it gives 2, and where no letter stands it gives 0.
std::size_t letter_run(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && is_ascii_letter(text[end]))
        ++end;
    return end - from;
}

// Bijective base-26 value of 1 to 3 letters, either case: at most 18278 (ZZZ), so it may
// lie past XFD and the callers decide.
std::uint32_t letters_value(std::string_view letters) {
    const auto value = column_number_unbounded(letters);
    if (!value || letters.size() > 3) internal_failure("letters_value: not 1 to 3 letters");
    return static_cast<std::uint32_t>(*value);
}

}  // namespace

std::string a1_cell_text(std::uint32_t row, std::uint32_t col) {
    // `column_letters` takes a 1-based number, hence the + 1. The row is widened to 64 bits first,
    // so that the largest 32-bit row writes 4294967296 instead of wrapping to 0.
    return cat(column_letters(col + 1), std::uint64_t{row} + 1);
}

std::string a1_range_text(const CellRange& range) {
    std::string out = a1_cell_text(range.first_row, range.first_col);
    if (range.first_row != range.last_row || range.first_col != range.last_col) {
        out.push_back(':');
        out += a1_cell_text(range.last_row, range.last_col);
    }
    return out;
}

CellCoord parse_cell_ref_lenient(std::string_view text) {
    CellCoord cell;
    cell.col = ref_column(text).value_or(0);
    // The number in the text is 1-based and the stored row 0-based. Row 0 is held at 0, as
    // subtracting 1 would wrap, so "A0" and "A1" read as the same cell.
    if (auto number = parse_u32(text.substr(ref_letters(text))))
        cell.row = *number == 0 ? 0 : *number - 1;
    return cell;
}

CellRange parse_ref_range(std::string_view bytes) {
    // The whole text is dropped, not just the side with the bad bytes, so both corners read as A1.
    if (!is_utf8(bytes)) bytes = {};
    std::size_t colon = bytes.find(':');
    CellCoord start = parse_cell_ref_lenient(bytes.substr(0, colon));
    // With no colon, `substr(0, npos)` above took the whole text, and that one cell serves as both
    // corners.
    CellCoord end =
        colon == std::string_view::npos ? start : parse_cell_ref_lenient(bytes.substr(colon + 1));
    return {start.row, start.col, end.row, end.col};
}

bool within_grid(const CellRange& range) {
    // All four numbers are tested because a leniently read range may have its corners in either
    // order: "A9999999:A1" has only its first row past the grid. The numbers are 0-based, so the
    // limits themselves are already outside.
    return range.first_row < kMaxRows && range.last_row < kMaxRows && range.first_col < kMaxCols &&
           range.last_col < kMaxCols;
}

std::optional<CellRange> parse_ref_range_checked(std::string_view bytes) {
    CellRange range = parse_ref_range(bytes);
    // Only the bounds are refused here. Text that does not read has already become A1 and comes
    // back as a result.
    if (!within_grid(range)) return std::nullopt;
    return range;
}

std::optional<CellCoord> parse_cell_ref_strict(std::string_view text) {
    std::size_t pos = 0;
    if (pos < text.size() && text[pos] == '$') ++pos;
    std::size_t letters = letter_run(text, pos);
    // This keeps the precondition of `letters_value`, which treats any other count as an internal
    // failure.
    if (letters < 1 || letters > 3) return std::nullopt;
    std::uint32_t col = letters_value(text.substr(pos, letters));
    pos += letters;
    if (pos < text.size() && text[pos] == '$') ++pos;
    std::string_view digits = text.substr(pos);
    // The sign is refused by hand, since the number reader accepts a leading '+', which the
    // lenient parser relies on.
    if (digits.empty() || digits.front() == '+') return std::nullopt;
    auto row = parse_u32(digits);
    // Row and column are both still 1-based here, so the limits are inclusive: "XFD1048576" passes
    // and gives {1048575, 16383}, while ZZZ (18278) is refused.
    if (!row || *row < 1 || *row > kMaxRows || col > kMaxCols) return std::nullopt;
    return CellCoord{*row - 1, col - 1};
}

std::optional<CellRange> parse_a1_reference(std::string_view text) {
    std::size_t colon = text.find(':');
    std::optional<CellCoord> first = parse_cell_ref_strict(text.substr(0, colon));
    if (!first) return std::nullopt;
    std::optional<CellCoord> last = first;
    if (colon != std::string_view::npos) {
        std::string_view rest = text.substr(colon + 1);
        if (rest.find(':') != std::string_view::npos) return std::nullopt;
        last = parse_cell_ref_strict(rest);
        if (!last) return std::nullopt;
    }
    // Rows and columns are ordered separately, so any two opposite corners give the same range:
    // "C5:A2" becomes rows 1 to 4 and columns 0 to 2.
    return CellRange{std::min(first->row, last->row), std::min(first->col, last->col),
                     std::max(first->row, last->row), std::max(first->col, last->col)};
}

Expected<std::uint32_t, RowFault> parse_row_number(std::string_view text,
                                                   RowNumberRules rules) {
    // Space is trimmed before the sign is taken, so " +5 " can read as 5, while "+ 5" is
    // malformed.
    if (rules.trim_space) {
        while (!text.empty() && is_xml_space(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && is_xml_space(text.back()))
            text.remove_suffix(1);
    }
    if (rules.plus_sign && text.starts_with('+')) text.remove_prefix(1);
    // Digits are counted after the space and the sign are gone, but leading zeros count towards
    // the limit.
    if (text.empty() || (rules.max_digits != 0 && text.size() > rules.max_digits))
        return std::unexpected(RowFault::Malformed);
    const std::uint64_t last = rules.past_grid ? UINT32_MAX : kMaxRows;
    std::uint64_t value = 0;
    for (const char c : text) {
        // Digits are still checked once the value has stopped growing, so "99999999x" is Malformed
        // rather than Beyond.
        if (c < '0' || c > '9') return std::unexpected(RowFault::Malformed);
        // Saturates past the last row, so any number of digits reads without wrapping.
        if (value <= last) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > last) return std::unexpected(RowFault::Beyond);
    if (value == 0 && !rules.zero) return std::unexpected(RowFault::Malformed);
    return static_cast<std::uint32_t>(value);
}

Expected<std::uint32_t, RowFault> parse_row_attribute(std::string_view text, RowNumberRules rules) {
    rules.trim_space = true;
    rules.plus_sign = true;
    return parse_row_number(text, rules);
}

CellRefParts parse_cell_ref(std::string_view text, RowNumberRules row_rules) {
    CellRefParts parts;
    parts.letters = ref_letters(text);
    parts.column = ref_column(text);
    if (row_rules.past_grid && parts.letters > 3) {
        const auto number = column_number_unbounded(text.substr(0, parts.letters));
        // `ref_column` covers up to three letters, so only longer runs are worked out here: "AAAA"
        // is 18279 and is stored as 18278.
        if (number && *number <= UINT32_MAX) parts.column = static_cast<std::uint32_t>(*number - 1);
    }
    // The row stays 1-based although the column is 0-based: "C7" gives column 2 and row 7. It is
    // read even where there are no letters, so each part can be judged alone.
    parts.row = parse_row_number(text.substr(parts.letters), row_rules);
    return parts;
}

}  // namespace belvo::package
