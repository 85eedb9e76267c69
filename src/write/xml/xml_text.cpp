// Escaping tests eight bytes at a time for any byte that may need a change and copies the
// runs between such bytes in one append: cell text is mostly plain, and this is on the path
// of every string and attribute the writer produces.
#include "write/xml/xml_text.hpp"

#include <charconv>
#include <cstring>

#include "base/grid.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace belvo::write {

namespace {

// XAttribute: an attribute the reader decodes _xHHHH_ escapes in (sheet and defined names).
// CellXAttribute: such an attribute holding a cell's text (a table column's name), its
// controls escaped as the cell's are. QuotedCell and CellAttribute: content and attributes
// whose controls are written as _xHHHH_ for a reader that does not decode the escapes, so a
// literal one is left as it is. Every mode writes U+FFFE and U+FFFF as _xFFFE_ and _xFFFF_.
enum class Mode { Text, Attribute, XAttribute, CellXAttribute, Cell, QuotedCell, CellAttribute };

template <Mode M>
constexpr bool kQuotes =
    M == Mode::Attribute || M == Mode::XAttribute || M == Mode::CellXAttribute ||
    M == Mode::QuotedCell || M == Mode::CellAttribute;
template <Mode M>
constexpr bool kUnderscores = M == Mode::Cell || M == Mode::XAttribute || M == Mode::CellXAttribute;
template <Mode M>
constexpr bool kAttribute = M == Mode::Attribute || M == Mode::XAttribute ||
                            M == Mode::CellXAttribute || M == Mode::CellAttribute;

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Nonzero when some byte of `w` is zero (exact as an existence test).
constexpr std::uint64_t has_zero(std::uint64_t w) {
    return (w - kOnes) & ~w & kHighs;
}
constexpr std::uint64_t has_byte(std::uint64_t w, unsigned char c) {
    return has_zero(w ^ (kOnes * c));
}

// 0xEF leads the encodings of U+FFFE and U+FFFF; '_' may start a literal _xHHHH_.
template <Mode M>
bool word_may_need_change(std::uint64_t w) {
    std::uint64_t hit = ((w - kOnes * 0x20) & ~w & kHighs) | has_byte(w, '&') | has_byte(w, '<') |
                        has_byte(w, '>') | has_byte(w, 0xEF);
    if constexpr (kQuotes<M>) hit |= has_byte(w, '"');
    if constexpr (kUnderscores<M>) hit |= has_byte(w, '_');
    return hit != 0;
}

template <Mode M>
bool byte_may_need_change(unsigned char c) {
    if (c == '&' || c == '<' || c == '>' || c == 0xEF) return true;
    if (c < 0x20) {
        if constexpr (M == Mode::Text) return c != '\t' && c != '\n' && c != '\r';
        if constexpr (M == Mode::Cell || M == Mode::QuotedCell) return c != '\t' && c != '\n';
        return true;
    }
    return (kQuotes<M> && c == '"') || (kUnderscores<M> && c == '_');
}

bool is_hex(char c) {
    return is_ascii_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// U+FFFE or U+FFFF, which XML does not allow, encoded at `at`.
bool is_noncharacter_at(std::string_view s, std::size_t at) {
    return at + 2 < s.size() && static_cast<unsigned char>(s[at]) == 0xEF &&
           static_cast<unsigned char>(s[at + 1]) == 0xBF &&
           (static_cast<unsigned char>(s[at + 2]) & 0xFE) == 0xBE;
}

// Whether the '_' at `at` would be read back as the start of an escape ("_x", four hex
// digits, "_", the reader's test) once the text is written: dropped characters vanish from
// between, and a control character (and U+FFFE or U+FFFF) is written as an escape that
// starts with '_'.
template <Mode M>
bool starts_escape_when_written(std::string_view s, std::size_t at) {
    std::size_t next = at + 1;
    for (int matched = 0; next < s.size(); ++next) {
        if (is_noncharacter_at(s, next)) return matched == 5;
        const char c = s[next];
        if (matched == 0 && c != 'x') return false;
        if (matched >= 1 && matched <= 4 && !is_hex(c)) return false;
        if (matched == 5) {
            const auto b = static_cast<unsigned char>(c);
            return c == '_' || (b < 0x20 && c != '\t' && c != '\n');
        }
        ++matched;
    }
    return false;
}

void append_x_escape(std::string& out, std::uint16_t c) {
    constexpr char kHex[] = "0123456789ABCDEF";
    const char code[] = {
        '_', 'x', kHex[c >> 12], kHex[(c >> 8) & 0xF], kHex[(c >> 4) & 0xF], kHex[c & 0xF], '_'};
    out.append(code, sizeof code);
}

// Writes the replacement of the byte at `at` (one that may need a change) and returns how
// many bytes it consumed.
template <Mode M>
std::size_t replace_at(std::string& out, std::string_view s, std::size_t at) {
    const auto c = static_cast<unsigned char>(s[at]);
    switch (c) {
        case '&':
            out.append("&amp;");
            return 1;
        case '<':
            out.append("&lt;");
            return 1;
        case '>':
            out.append("&gt;");
            return 1;
        case '"':
            out.append("&quot;");
            return 1;
        case '_':
            out.append(starts_escape_when_written<M>(s, at) ? "_x005F_" : "_");
            return 1;
        case 0xEF:
            if (!is_noncharacter_at(s, at)) {
                out.push_back(s[at]);
                return 1;
            }
            append_x_escape(out, static_cast<std::uint16_t>(
                                     0xFFFE | (static_cast<unsigned char>(s[at + 2]) & 1)));
            return 3;
        default:
            break;
    }
    // A C0 control.
    if constexpr (kAttribute<M>) {
        if (c == '\t') out.append("&#9;");
        if (c == '\n') out.append("&#10;");
        if (c == '\r') out.append("&#13;");
        if constexpr (M == Mode::CellAttribute || M == Mode::CellXAttribute)
            if (c != '\t' && c != '\n' && c != '\r') append_x_escape(out, c);
    }
    if constexpr (M == Mode::Cell || M == Mode::QuotedCell) append_x_escape(out, c);
    return 1;
}

template <Mode M>
void escape(std::string& out, std::string_view s) {
    const char* p = s.data();
    const std::size_t n = s.size();
    std::size_t run = 0;  // start of the bytes not yet appended
    std::size_t at = 0;
    while (at < n) {
        if (at + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + at, 8);
            if (!word_may_need_change<M>(w)) {
                at += 8;
                continue;
            }
        }
        if (!byte_may_need_change<M>(static_cast<unsigned char>(p[at]))) {
            ++at;
            continue;
        }
        out.append(p + run, at - run);
        at += replace_at<M>(out, s, at);
        run = at;
    }
    out.append(p + run, n - run);
}

}  // namespace

void escape_xml(std::string& out, std::string_view text, bool attribute_mode) {
    if (attribute_mode)
        escape<Mode::Attribute>(out, text);
    else
        escape<Mode::Text>(out, text);
}

void escape_cell_text(std::string& out, std::string_view text) {
    escape<Mode::Cell>(out, text);
}

void escape_xstring_attr(std::string& out, std::string_view text) {
    escape<Mode::XAttribute>(out, text);
}

void escape_cell_text_attr(std::string& out, std::string_view text) {
    escape<Mode::CellXAttribute>(out, text);
}

void escape_xstring(std::string& out, std::string_view text, bool attribute_mode) {
    if (attribute_mode)
        escape<Mode::CellAttribute>(out, text);
    else
        escape<Mode::QuotedCell>(out, text);
}

std::string escape_attr_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    escape<Mode::Attribute>(out, text);
    return out;
}

void write_decimal(std::string& out, std::uint64_t v) {
    char buf[20];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void write_cell_ref(std::string& out, std::uint32_t row, std::uint32_t col) {
    out.append(column_letters(col));
    write_decimal(out, row);
}

std::string write_range_ref(std::uint32_t first_row, std::uint32_t first_col,
                            std::uint32_t last_row, std::uint32_t last_col) {
    std::string out;
    write_cell_ref(out, first_row, first_col);
    out.push_back(':');
    write_cell_ref(out, last_row, last_col);
    return out;
}

std::string_view truncate_cell_text(std::string_view text) {
    // A UTF-16 unit takes at least one byte, so a short text needs no count.
    if (text.size() <= kMaxCellChars) return text;
    return text.substr(0, utf16_floor_offset(text, kMaxCellChars));
}

std::string strip_dollar_signs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '$') out.push_back(c);
    return out;
}

std::string absolute_cell_ref(std::string_view cell) {
    const std::string plain = strip_dollar_signs(cell);
    std::size_t letters = 0;
    while (letters < plain.size() && is_ascii_letter(plain[letters]))
        ++letters;
    // The letters of a bijective base-26 number are its own canonical form once upper-cased.
    std::string out = "$";
    for (std::size_t i = 0; i < letters; ++i)
        out.push_back(ascii_upper(plain[i]));
    out.push_back('$');
    std::string_view rest = std::string_view(plain).substr(letters);
    if (rest.starts_with('+')) rest.remove_prefix(1);
    std::uint32_t row = 0;
    const auto res = std::from_chars(rest.data(), rest.data() + rest.size(), row);
    const bool read =
        !rest.empty() && res.ec == std::errc{} && res.ptr == rest.data() + rest.size();
    write_decimal(out, read ? row : 1);
    return out;
}

std::string absolute_range_ref(std::string_view range) {
    if (range.find('$') != std::string_view::npos) return std::string(range);
    const std::size_t colon = range.find(':');
    if (colon == std::string_view::npos) return absolute_cell_ref(range);
    std::string out = absolute_cell_ref(range.substr(0, colon));
    out.push_back(':');
    out.append(absolute_cell_ref(range.substr(colon + 1)));
    return out;
}

std::string format_anchored_cell_ref(const AnchoredRef& ref) {
    std::string out;
    if (const auto* cell = std::get_if<AnchoredCell>(&ref)) {
        if (cell->col_absolute) out.push_back('$');
        out.append(column_letters(cell->col));
        if (cell->row_absolute) out.push_back('$');
        write_decimal(out, cell->row);
    } else if (const auto* row = std::get_if<AnchoredRow>(&ref)) {
        if (row->absolute) out.push_back('$');
        write_decimal(out, row->row);
    } else {
        const auto& column = std::get<AnchoredColumn>(ref);
        if (column.absolute) out.push_back('$');
        out.append(column_letters(column.col));
    }
    return out;
}

}  // namespace belvo::write
