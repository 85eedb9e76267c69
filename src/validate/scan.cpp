#include "validate/scan.hpp"

#include <algorithm>

#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "base/utf8.hpp"
#include "package/decode/xml.hpp"

namespace belvo::validate {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && package::is_xml_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && package::is_xml_space(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::size_t quoted_tag_end(std::string_view bytes, std::size_t lt) {
    for (std::size_t i = lt + 1; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '>') return i;
        if (c == '"' || c == '\'') {
            i = bytes.find(c, i + 1);
            if (i == npos) return npos;
        }
    }
    return npos;
}

std::optional<std::size_t> special_markup_end(std::string_view bytes, std::size_t lt) {
    const std::string_view rest = bytes.substr(lt);
    std::string_view close;
    std::size_t from = lt + 2;
    if (rest.starts_with("<!--")) {
        close = "-->";
        from = lt + 4;
    } else if (rest.starts_with("<![CDATA[")) {
        close = "]]>";
        from = lt + 9;
    } else if (rest.starts_with("<?")) {
        close = "?>";
    } else if (rest.starts_with("<!")) {
        close = ">";
    } else {
        return std::nullopt;
    }
    const std::size_t end = package::find_bytes(bytes, from, close);
    return end == npos ? npos : end + close.size();
}

std::string_view local_tag_name(std::string_view after_lt) {
    std::size_t end = 0;
    while (end < after_lt.size() && !package::is_xml_space(after_lt[end]) && after_lt[end] != '/' &&
           after_lt[end] != '>')
        ++end;
    // A leading '/' belongs to an end tag's marker, not to a name delimiter.
    if (end == 0 && !after_lt.empty() && after_lt[0] == '/') return after_lt.substr(0, 1);
    const std::string_view name = after_lt.substr(0, end);
    const std::size_t colon = name.find(':');
    return colon == npos ? name : name.substr(colon + 1);
}

std::optional<std::uint32_t> parse_unsigned(std::string_view text) {
    if (!is_utf8(text)) return std::nullopt;
    return package::parse_u32(trim(text));
}

std::optional<CellPos> parse_cell_ref(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == '$')
        ++i;
    std::uint64_t col = 0;
    const std::size_t letters_from = i;
    while (i < text.size() && is_ascii_letter(text[i])) {
        col = col * 26 + static_cast<std::uint64_t>((text[i] | 0x20) - 'a' + 1);
        if (col > 0xFFFFFFFFu) return std::nullopt;
        ++i;
    }
    if (i == letters_from) return std::nullopt;
    while (i < text.size() && text[i] == '$')
        ++i;
    if (i == text.size()) return std::nullopt;
    const auto row = package::parse_u32(trim(text.substr(i)));
    if (!row || *row == 0) return std::nullopt;
    return CellPos{*row, static_cast<std::uint32_t>(col)};
}

std::optional<CellRect> parse_range_ref(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (char c : text)
        if (c != '$') plain.push_back(c);
    const std::string_view view = plain;
    const std::size_t colon = view.find(':');
    std::optional<CellPos> a;
    std::optional<CellPos> b;
    if (colon == npos) {
        a = b = parse_cell_ref(view);
    } else {
        if (colon == 0 || colon + 1 == view.size()) return std::nullopt;
        a = parse_cell_ref(view.substr(0, colon));
        b = parse_cell_ref(view.substr(colon + 1));
    }
    if (!a || !b) return std::nullopt;
    return CellRect{std::min(a->row, b->row), std::min(a->col, b->col), std::max(a->row, b->row),
                    std::max(a->col, b->col)};
}

std::string cell_text(std::uint32_t row, std::uint32_t col) {
    return cat(column_letters(col), row);
}

std::string range_text(const CellRect& rect) {
    std::string text = cell_text(rect.first_row, rect.first_col);
    if (rect.first_row != rect.last_row || rect.first_col != rect.last_col)
        append(text, ':', cell_text(rect.last_row, rect.last_col));
    return text;
}

bool is_blank(std::string_view text) {
    for (char c : text)
        if (!package::is_xml_space(c)) return false;
    return true;
}

std::optional<std::string_view> element_range(std::string_view element, std::string_view tag,
                                              std::string_view name) {
    if (auto value = package::find_attr_value(tag, name)) {
        if (!is_blank(*value)) return value;
    }
    auto child = package::find_start_tag(element, tag.size(), name);
    if (!child) return std::nullopt;
    const std::size_t gt = quoted_tag_end(element, *child);
    if (gt == npos || element[gt - 1] == '/') return std::nullopt;
    auto close = package::find_close_tag(element, gt + 1, name);
    if (!close) return std::nullopt;
    const std::string_view text = element.substr(gt + 1, *close - gt - 1);
    if (is_blank(text)) return std::nullopt;
    return text;
}

}  // namespace belvo::validate
