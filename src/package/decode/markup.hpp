// Spans of elements and attributes found by the tag scanner (xml.hpp), and the prefix a part
// gives its elements: the pieces every rewrite of a part's markup by byte edits shares.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace belvo::package {

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;

    std::size_t size() const { return end - begin; }
    std::string_view of(std::string_view part) const { return part.substr(begin, size()); }
};

inline std::size_t offset_in(std::string_view part, std::string_view view) {
    return static_cast<std::size_t>(view.data() - part.data());
}

// The element whose start tag's '<' is at `lt`: through "/>" or its close tag's '>'. None
// when the tag or the close tag is cut off. The part may be limited to a scope by the caller.
std::optional<Span> element_at(std::string_view part, std::size_t lt);

// Whether an element's content, as written, holds more than its one text: an element of the
// format. An element of a foreign namespace is none (every reader passes over it with all it
// holds, as Markup Compatibility reads an ignorable one, and reads the text on either side of
// it as one).
bool holds_format_elements(std::string_view content);

// Whether an element's content, as written, holds an element of a foreign namespace.
bool holds_foreign_elements(std::string_view content);

// The text of an element whose references a rewrite moves, given its character data as stored
// escaped text (`escaped`, read_character_data's or `element_stored_text`'s) and its content as
// written: the content itself where a foreign element lies inside, so that a rewrite of the
// stored formula (formula/ref_walk.hpp reads markup inside stored text as XML reads it and keeps
// it where it stands) leaves the element where it stood; else `escaped`, which a rewrite writes
// plainly. Either replaces the whole content.
std::string_view formula_rewrite_text(std::string_view escaped, std::string_view content);

// The text of the element whose start tag's '<' is at `lt`, as stored escaped text that says
// what XML reads there (read_character_data: comments and instructions left out, a CDATA
// section's text escaped, foreign elements passed over), with the span of its content from its
// start tag to its close tag: a rewrite of the text replaces the whole content with the new
// escaped text (`formula_rewrite_text` for one that keeps the foreign elements). `escaped` is
// a view into `part` when no such markup lies inside, else into `scratch`. None when the
// element closes itself, is cut off or holds an element of the format.
struct StoredText {
    std::string_view escaped;
    Span content;
};
std::optional<StoredText> element_stored_text(std::string_view part, std::size_t lt,
                                              std::string& scratch);

// The first element named `name` (local name, any prefix) starting in [from, to).
std::optional<Span> child_element(std::string_view part, std::size_t from, std::size_t to,
                                  std::string_view name);

// The value of attribute `name` in the start tag at `lt` (read by whole name, either quote).
std::optional<Span> attribute_value(std::string_view part, std::size_t lt, std::string_view name);

// An attribute from the blank before its name through its closing quote, for removal;
// `attrs` is a view into `part` of a tag's attribute bytes.
std::optional<Span> attribute_extent(std::string_view part, std::string_view attrs,
                                     std::string_view name);

// The prefix ("x:", or "") of the element whose '<' is at `lt`.
std::string_view prefix_at(std::string_view part, std::size_t lt);

// Markup written without prefixes, given the prefix of the part it goes into. Text and
// attribute values hold no raw '<', so every '<' opens a tag.
std::string prefixed(std::string xml, std::string_view prefix);

}  // namespace belvo::package
