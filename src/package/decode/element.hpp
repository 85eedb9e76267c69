// An element found by its name, with where it ends as `element_end` reads it (nesting counted,
// an end tag read as XML writes it, white space before its '>'): the one answer readers take
// instead of searching for a close tag of their own. A reader of values finds the elements it
// reads as the tag walk's reader does (`ChosenElements`, `chosen_element`): one branch of each
// `mc:AlternateContent`, foreign elements passed over whole. The plain searches
// (`find_element`) meet every element of the name, for a rewrite that must reach all of them.
// Whether an element is SpreadsheetML's own, not one of another namespace the readers know that
// shares its local name (`x14:cfRule`, `x14:dataValidation`), is told here once for every road;
// a reader of a list asks it through `ReadTags` (read_children.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "package/decode/tag_walk.hpp"

namespace belvo::package {

// Whether the prefix `x` names SpreadsheetML in the part `part`. Writers bind it so (the Open
// XML SDK writes a whole part under it) and to the legacy drawing's Excel namespace, whose
// `x:row` is no row: the root's declaration says which, as a respelled part declares every
// prefix there. A part that binds it to that namespace nowhere on its root takes `x` for
// SpreadsheetML, as writers of worksheets do.
[[nodiscard]] bool x_names_spreadsheet_ml(std::string_view part);

// Whether the element whose name `tag_name_at` read from `name_at` on, its local name `local`,
// is one of SpreadsheetML's: unprefixed (and not foreign), or under `x` where `x_names_x()`
// says that names SpreadsheetML, asked only for such a name. Every other prefix the readers
// know names another namespace (`x14:`, `xm:`, `xdr:`…), whose elements are never
// SpreadsheetML's whatever their local names.
template <class XNamesSpreadsheet>
[[nodiscard]] bool spreadsheet_ml_name(std::string_view part, std::size_t name_at,
                                       std::string_view local, XNamesSpreadsheet&& x_names_x) {
    if (local.data() == part.data() + name_at) [[likely]] {
        // A foreign name keeps its prefix. Names are a few bytes: a loop beats a library call
        // made for every tag.
        for (const char c : local)
            if (c == ':') return false;
        return true;
    }
    const auto prefix = static_cast<std::size_t>(local.data() - (part.data() + name_at)) - 1;
    return prefix == 1 && part[name_at] == 'x' && x_names_x();
}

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

// The elements named `local_name` that a reader of values meets in `in` from `from` on, in
// document order, as the tag walk reads them for one (`Branches::Chosen`): inside the branch
// it takes of each `mc:AlternateContent`, never inside an element of a foreign namespace. An
// element met is passed over whole, so none inside it is met.
class ChosenElements {
  public:
    ChosenElements(std::string_view in, std::string_view local_name, std::size_t from = 0)
        : in_(in), local_(local_name), walk_(in, from) {}

    std::optional<Element> next();
    // Where markup that every reader must meet goes after the element `next` gave last: just
    // past it, or past the outermost alternative that holds it (TagWalk::after_alternatives).
    [[nodiscard]] std::size_t after_last(const Element& last) const {
        return walk_.after_alternatives(last.end);
    }
    // Where it goes before that element: its '<', or the outermost alternative's.
    [[nodiscard]] std::size_t before_last(const Element& last) const {
        return walk_.before_alternatives(last.lt);
    }

  private:
    std::string_view in_;
    std::string_view local_;
    TagWalk walk_;
};

// The first element named `local_name` a reader of values meets in `in` from `from` on
// (`ChosenElements`); none when there is none.
std::optional<Element> chosen_element(std::string_view in, std::size_t from,
                                      std::string_view local_name);

// That element whole, from its '<' to its end (`Element::whole`).
std::optional<std::string_view> chosen_element_span(std::string_view in,
                                                    std::string_view local_name);

// That element's text, as xml.hpp's element_text reads an element's text: empty when it closes
// itself, none when it is missing, cut off or holds an element.
std::optional<std::string> chosen_element_text(std::string_view in, std::string_view local_name);

}  // namespace belvo::package
