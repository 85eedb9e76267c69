// A start tag read in one pass from its '<': its local name, then its attributes up to its
// end. The worksheet walk reads cells and rows this way, and the rewrites of markup by byte
// edits (markup.hpp) find attribute spans with it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "package/decode/xml.hpp"

namespace belvo::package {

// The start tag at `lt`: its local name (after the first ':') and where its attributes begin.
struct XmlTagName {
    std::string_view local;
    std::size_t after = 0;
};

inline XmlTagName xml_tag_name(std::string_view in, std::size_t lt) {
    std::size_t i = lt + 1;
    std::size_t colon = std::string_view::npos;
    while (i < in.size()) {
        const char c = in[i];
        if (is_xml_space(c) || c == '/' || c == '>') break;
        if (c == ':' && colon == std::string_view::npos) colon = i;
        ++i;
    }
    const std::size_t start = colon == std::string_view::npos ? lt + 1 : colon + 1;
    return {in.substr(start, i - start), i};
}

// The end of a start tag whose attributes begin at `i`: its '>' and whether it closed itself.
struct XmlTagEnd {
    std::size_t gt = 0;
    bool self_closing = false;
};

// Walks the attributes from `i` to the tag's end, calling `on(name, value)` for each; a value
// may be quoted either way or, leniently, unquoted, with white space around '='. No result
// when the input ends inside the tag.
template <class F>
std::optional<XmlTagEnd> walk_attributes(std::string_view in, std::size_t i, F&& on) {
    const std::size_t n = in.size();
    while (true) {
        while (i < n && is_xml_space(in[i]))
            ++i;
        if (i >= n) return std::nullopt;
        const char c = in[i];
        if (c == '>') return XmlTagEnd{i, false};
        if (c == '/') {
            if (i + 1 < n && in[i + 1] == '>') return XmlTagEnd{i + 1, true};
            ++i;
            continue;
        }
        const std::size_t name_start = i;
        while (i < n && !is_xml_space(in[i]) && in[i] != '=' && in[i] != '>' && in[i] != '/')
            ++i;
        const std::string_view name = in.substr(name_start, i - name_start);
        while (i < n && is_xml_space(in[i]))
            ++i;
        if (i >= n) return std::nullopt;
        if (in[i] != '=') continue;
        ++i;
        while (i < n && is_xml_space(in[i]))
            ++i;
        if (i >= n) return std::nullopt;
        const char q = in[i];
        if (q == '"' || q == '\'') {
            // Values are short: a plain loop beats a library search.
            std::size_t close = i + 1;
            while (close < n && in[close] != q)
                ++close;
            if (close >= n) return std::nullopt;
            on(name, in.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            const std::size_t v = i;
            while (i < n && !is_xml_space(in[i]) && in[i] != '>')
                ++i;
            on(name, in.substr(v, i - v));
        }
    }
}

inline std::optional<XmlTagEnd> skip_attributes(std::string_view in, std::size_t i) {
    return walk_attributes(in, i, [](std::string_view, std::string_view) {});
}

}  // namespace belvo::package
