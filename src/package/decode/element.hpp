// An element found by its name, with where it ends as `element_end` reads it (nesting counted,
// an end tag read as XML writes it, white space before its '>'): the one answer readers take
// instead of searching for a close tag of their own.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace belvo::package {

struct Element {
    static constexpr std::size_t npos = std::string_view::npos;
    std::size_t lt = 0;
    // Its start tag's '>'; npos when the input ends inside that tag.
    std::size_t gt = npos;
    // Its close tag's '<'; npos when it closes itself or is left open.
    std::size_t close = npos;
    // Just past its close tag, or its own tag when it closes itself; the input's end when it
    // is left open (its start or close tag cut off, or no close tag), where a reader of what
    // it holds stops.
    std::size_t end = 0;
    bool self_closing = false;
    bool closed = false;  // it closes itself or has its close tag

    // From its '<' up to, not including, its start tag's '>' (as start_tag_at reads a tag
    // without one); a self-closing tag ends with its '/'.
    [[nodiscard]] std::string_view start_tag(std::string_view in) const;
    // What it holds: from past its start tag up to its close tag, or to the input's end when it
    // is left open; empty when it closes itself.
    [[nodiscard]] std::string_view content(std::string_view in) const;
    // From its '<' to its end.
    [[nodiscard]] std::string_view whole(std::string_view in) const {
        return in.substr(lt, end - lt);
    }
};

// The element whose start tag's '<' is at `lt`.
Element element_from(std::string_view in, std::size_t lt);

// The first element named `local_name` (as find_start_tag finds it) starting at or after
// `from`; none when there is none.
std::optional<Element> find_element(std::string_view in, std::size_t from,
                                    std::string_view local_name);

// The first element named `local_name`, whole: from its '<' to its end (`Element::whole`).
std::optional<std::string_view> element_span(std::string_view in, std::string_view local_name);

}  // namespace belvo::package
