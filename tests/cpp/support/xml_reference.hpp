// The tag-finding rules followed literally: a plain '<'-by-'<' walk, passing over comments,
// CDATA sections, instructions and declarations whole and over tags a '<' cuts off, that the
// fast, name-first tag search of the XML scanner is checked against (unit tests and fuzzing).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "package/decode/xml.hpp"
#include "package/vocab/namespaces.hpp"

namespace belvo::testing {

// The local name after a prefix the readers know; a name of a foreign prefix matches none.
inline std::string_view reference_local(std::string_view name) {
    auto colon = name.find(':');
    if (colon == std::string_view::npos) return name;
    if (!package::xmlns::is_format_prefix(name.substr(0, colon))) return name;
    return name.substr(colon + 1);
}

// Where the comment, CDATA section, instruction or declaration opening at `p` ends; npos
// when the input ends first; `p` itself when no such markup opens there.
inline std::size_t reference_markup_end(std::string_view in, std::size_t p) {
    const std::string_view rest = in.substr(p);
    std::size_t end = std::string_view::npos;
    if (rest.starts_with("<!--")) {
        end = in.find("-->", p + 4);
        return end == std::string_view::npos ? end : end + 3;
    }
    if (rest.starts_with("<![CDATA[")) {
        end = in.find("]]>", p + 9);
        return end == std::string_view::npos ? end : end + 3;
    }
    if (rest.starts_with("<?")) {
        end = in.find("?>", p + 2);
        return end == std::string_view::npos ? end : end + 2;
    }
    if (rest.starts_with("<!")) {
        end = in.find('>', p + 2);
        return end == std::string_view::npos ? end : end + 1;
    }
    return p;
}

// Whether a '<' cuts off the tag at `p`: the first '>' outside quotes (either quote) ends the
// tag, and a '<' before it, quoted or not, cuts it off. A tag the input ends first is whole.
inline bool reference_cut(std::string_view in, std::size_t p) {
    char quote = 0;
    for (std::size_t i = p + 1; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '<') return true;
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return false;
        }
    }
    return false;
}

inline std::optional<std::size_t> reference_start_tag(std::string_view in, std::size_t from,
                                                      std::string_view name) {
    for (std::size_t p = from; p < in.size(); ++p) {
        if (in[p] != '<' || p + 1 >= in.size()) continue;
        if (const std::size_t end = reference_markup_end(in, p); end != p) {
            if (end == std::string_view::npos) return std::nullopt;
            p = end - 1;
            continue;
        }
        char next = in[p + 1];
        if (next == '/') continue;
        std::size_t e = p + 1;
        while (e < in.size() && !package::is_xml_space(in[e]) && in[e] != '/' && in[e] != '>')
            ++e;
        if (e > p + 1 && reference_local(in.substr(p + 1, e - p - 1)) == name &&
            !reference_cut(in, p))
            return p;
    }
    return std::nullopt;
}

inline std::optional<std::size_t> reference_close_tag(std::string_view in, std::size_t from,
                                                      std::string_view name) {
    for (std::size_t p = from; p + 1 < in.size(); ++p) {
        if (in[p] != '<') continue;
        if (const std::size_t end = reference_markup_end(in, p); end != p) {
            if (end == std::string_view::npos) return std::nullopt;
            p = end - 1;
            continue;
        }
        if (in[p + 1] != '/') continue;
        if (p + 2 >= in.size()) return std::nullopt;
        std::size_t e = p + 2;
        while (e < in.size() && !package::is_xml_space(in[e]) && in[e] != '>')
            ++e;
        if (reference_local(in.substr(p + 2, e - p - 2)) == name && !reference_cut(in, p)) return p;
    }
    return std::nullopt;
}

}  // namespace belvo::testing
