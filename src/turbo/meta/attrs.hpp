// The element primitives every turbo metadata reader uses. Elements are found through the
// decode floor alone (package::ReadTags, package::element_from), as a namespace-aware parser
// reads them: by local name, whatever prefix names the format's namespace; an element of a
// foreign namespace is passed over with all it holds; one branch of each `mc:AlternateContent`
// is read; an element ends where its close tag does, nesting counted and the close tag read
// as XML writes it. A reader takes the children of an element (or the stretch of a part that
// holds an element's children, like a worksheet's head and tail) one level at a time, so an
// element inside another never stands for one of its parent's children. Attribute values and
// element text are read by the package's readers (package/decode/xml.hpp), which decode them
// as XML does. None of them fails: absence and malformed input both give an empty optional.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/decode/element.hpp"
#include "package/decode/read_children.hpp"
#include "package/decode/tag_walk.hpp"

namespace belvo::turbo {

// The value of the list-typed attribute `name` (`sqref`) as XML Schema reads a list: its
// items, split at XML white space, joined by single spaces (a value of white space alone is
// the empty text).
std::optional<std::string> list_attr(std::string_view tag, std::string_view name);

// One child met by `Children`; the element's offsets count from the start of the range walked.
struct Child {
    std::string_view local;  // as the scanners compare it
    package::Element element;
};

// The children of the range `in`, in document order, as a reader of values meets them: an
// element's descendants are never visited, a close tag ends nothing (the range is its
// parent's content), a tag that a '<' cuts off is none, and a child left open (its start tag
// or its close tag cut off by the range's end) runs to the range's end, where the walk ends.
// Only SpreadsheetML's own elements are children: another namespace's element of the same
// local name (`x14:cfRule` in a branch) is none of the list's.
class Children {
  public:
    explicit Children(std::string_view in) : in_(in), walk_(in) {}

    std::optional<Child> next();
    // The next child named `local`, passing over the others.
    std::optional<package::Element> next(std::string_view local);

  private:
    std::string_view in_;
    package::ReadTags walk_;
};

// The children of a range walked once and kept, for a range several readers look into (a
// worksheet's head and tail, a styles part's sections): each reader then finds its elements
// without walking the range again, which on a tail of thousands of conditional formats would
// cost every reader a walk past all of them. Made from the text wherever a reader is handed
// one.
class ChildList {
  public:
    ChildList() = default;
    template <class Text>
        requires std::convertible_to<const Text&, std::string_view>
    ChildList(const Text& in) : in_(in) {  // NOLINT(google-explicit-constructor)
        walk();
    }

    // The range the elements' offsets count from.
    [[nodiscard]] std::string_view in() const { return in_; }
    [[nodiscard]] std::optional<package::Element> first(std::string_view local) const;
    // What the first child named `local` holds; empty when there is none.
    [[nodiscard]] std::string_view first_content(std::string_view local) const;
    // The start tag of the first child named `local`; none when there is none or its start
    // tag has no '>' (the range ends inside it).
    [[nodiscard]] std::optional<std::string_view> first_start_tag(std::string_view local) const;
    // The text of the first child named `local`, as child_text reads it.
    [[nodiscard]] std::optional<std::string> first_text(std::string_view local) const;
    // Calls `visit(element)` for every child named `local`, in order.
    template <class Visit>
    void each(std::string_view local, Visit&& visit) const {
        for (const Child& c : children_)
            if (c.local == local) visit(c.element);
    }

  private:
    void walk();

    std::string_view in_;
    std::vector<Child> children_;
};

// The first child of `in` named `local`.
std::optional<package::Element> first_child(std::string_view in, std::string_view local);

// Calls `visit(element)` for every child of `in` named `local`, in order.
template <class Visit>
void for_each_child(std::string_view in, std::string_view local, Visit&& visit) {
    Children children(in);
    while (const auto e = children.next(local))
        visit(*e);
}

// The stretch of `part` that holds the children of its root element: from past the root's
// start tag to the part's end (the root's close tag and what follows it end nothing in a walk
// of children); empty when the part has no root that reads.
std::string_view root_children(std::string_view part);

// The text of the first child of `in` named `local`, as package::element_text reads an
// element's text: empty when it closes itself, none when it is cut off or holds an element.
std::optional<std::string> child_text(std::string_view in, std::string_view local);

}  // namespace belvo::turbo
