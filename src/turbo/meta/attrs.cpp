// Attribute and element primitives of the turbo metadata readers. Attributes are read with
// the package layer's tag walk, which takes white space before a name and either quote, and
// never mistakes text inside another value for an attribute.
#include "turbo/meta/attrs.hpp"

#include "base/number_text.hpp"
#include "base/utf8.hpp"
#include "package/decode/xml.hpp"

namespace belvo::turbo {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool ends_name(std::string_view s, std::size_t at) {
    return at >= s.size() || s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r' ||
           s[at] == '/' || s[at] == '>';
}

}  // namespace

std::optional<std::string_view> find_attr_value(std::string_view slice, std::string_view name) {
    return package::find_attr_value(slice, name);
}

std::optional<std::string> decoded_attr_value(std::string_view slice, std::string_view name,
                                              std::string& scratch) {
    auto raw = find_attr_value(slice, name);
    if (!raw) return std::nullopt;
    return utf8_lossy(package::decode_xml_text(*raw, scratch));
}

std::optional<std::uint32_t> u32_attr_value(std::string_view slice, std::string_view name) {
    auto raw = find_attr_value(slice, name);
    if (!raw) return std::nullopt;
    return package::parse_xml_u32(*raw);
}

std::optional<std::uint8_t> u8_attr_value(std::string_view slice, std::string_view name) {
    auto n = u32_attr_value(slice, name);
    if (!n || *n > 0xFF) return std::nullopt;
    return static_cast<std::uint8_t>(*n);
}

std::optional<double> parse_f64(std::string_view text) {
    if (text.empty() || text.find('(') != npos) return std::nullopt;
    if (text[0] == '+') {
        text.remove_prefix(1);
        if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
    }
    auto parsed = parse_decimal(text);
    if (!parsed) return std::nullopt;
    return parsed->value;
}

std::optional<double> f64_attr_value(std::string_view slice, std::string_view name) {
    auto raw = find_attr_value(slice, name);
    if (!raw || !is_utf8(*raw)) return std::nullopt;
    return parse_f64(*raw);
}

std::optional<bool> bool_attr_value(std::string_view slice, std::string_view name) {
    auto raw = find_attr_value(slice, name);
    if (!raw) return std::nullopt;
    if (*raw == "1") return true;
    if (raw->size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i)
        if ((static_cast<unsigned char>((*raw)[i]) | 0x20) != "true"[i]) return false;
    return true;
}

std::optional<std::string> first_element_text(std::string_view slice, std::string_view name,
                                              std::string& scratch) {
    const std::string open = "<" + std::string(name);
    const std::string close = "</" + std::string(name) + ">";
    std::size_t at = package::find_markup_text(slice, 0, open);
    if (at == npos || !ends_name(slice, at + open.size())) return std::nullopt;
    std::size_t gt = package::tag_end(slice, at);
    if (gt == npos) return std::nullopt;
    if (slice[gt - 1] == '/') return std::string();
    std::size_t end = package::find_markup_text(slice, gt + 1, close);
    if (end == npos) return std::nullopt;
    return utf8_lossy(package::decode_xml_text(slice.substr(gt + 1, end - gt - 1), scratch));
}

std::size_t find_open_text(std::string_view slice, std::size_t from, std::string_view open) {
    if (open.empty() || open.back() != ' ') return package::find_markup_text(slice, from, open);
    const std::string_view name = open.substr(0, open.size() - 1);
    for (std::size_t at = package::find_markup_text(slice, from, name); at != npos;
         at = package::find_markup_text(slice, at + 1, name)) {
        const std::size_t next = at + name.size();
        if (next < slice.size() && package::is_xml_space(slice[next])) return at;
    }
    return npos;
}

std::optional<LocatedElement> locate_element(std::string_view slice, std::string_view open,
                                             std::string_view close, bool check_boundary,
                                             bool unclosed_to_end) {
    std::size_t at = find_open_text(slice, 0, open);
    if (at == npos) return std::nullopt;
    const bool ends_in_blank = !open.empty() && open.back() == ' ';
    if (check_boundary && !ends_in_blank && !ends_name(slice, at + open.size()))
        return std::nullopt;
    std::size_t gt = package::tag_end(slice, at);
    if (gt == npos) {
        if (!unclosed_to_end) return std::nullopt;
        return LocatedElement{slice.substr(at), false, {}};
    }
    LocatedElement e{slice.substr(at, gt - at), slice[gt - 1] == '/', {}};
    if (!e.self_closing) {
        std::size_t end = package::find_markup_text(slice, gt + 1, close);
        e.body = slice.substr(gt + 1, (end == npos ? slice.size() : end) - gt - 1);
    }
    return e;
}

}  // namespace belvo::turbo
