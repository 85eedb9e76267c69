// Element primitives of the turbo metadata readers.
#include "turbo/meta/attrs.hpp"

#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"

namespace belvo::turbo {

namespace {

constexpr std::size_t npos = std::string_view::npos;

}  // namespace

std::optional<std::uint8_t> u8_attr_value(std::string_view slice, std::string_view name) {
    const auto n = package::attr_u32(slice, name);
    if (!n || *n > 0xFF) return std::nullopt;
    return static_cast<std::uint8_t>(*n);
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
    if (check_boundary && !ends_in_blank && !package::ends_tag_name(slice, at + open.size()))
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
