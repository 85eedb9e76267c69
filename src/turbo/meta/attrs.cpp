// Element primitives of the turbo metadata readers.
#include "turbo/meta/attrs.hpp"

#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"

namespace belvo::turbo {

namespace {

// The text of `e`, a child of `in` named `local`, as package::element_text reads it from the
// element's own bytes, where the first element of its name is itself.
std::optional<std::string> text_of(std::string_view in, const std::optional<package::Element>& e,
                                   std::string_view local) {
    if (!e) return std::nullopt;
    return package::element_text(e->whole(in), local);
}

}  // namespace

std::optional<std::string> list_attr(std::string_view tag, std::string_view name) {
    const auto text = package::attr_text(tag, name);
    if (!text) return std::nullopt;
    std::string out;
    std::string_view rest = *text;
    while (true) {
        rest = package::trim_xml_space(rest);
        if (rest.empty()) return out;
        std::size_t end = 0;
        while (end < rest.size() && !package::is_xml_space(rest[end]))
            ++end;
        if (!out.empty()) out.push_back(' ');
        out.append(rest.substr(0, end));
        rest.remove_prefix(end);
    }
}

std::optional<Child> Children::next() {
    while (const auto tag = walk_.next()) {
        if (tag->close || tag->cut) continue;
        // The walk steps into the branch it takes; that branch's elements are the children.
        if (tag->stepped) continue;
        const package::Element e = package::element_from(in_, tag->lt);
        walk_.resume_at(e.end);
        if (!walk_.own(*tag)) continue;
        return Child{tag->local, e};
    }
    return std::nullopt;
}

std::optional<package::Element> Children::next(std::string_view local) {
    while (const auto child = next())
        if (child->local == local) return child->element;
    return std::nullopt;
}

void ChildList::walk() {
    Children children(in_);
    while (auto child = children.next())
        children_.push_back(*child);
}

std::optional<package::Element> ChildList::first(std::string_view local) const {
    for (const Child& c : children_)
        if (c.local == local) return c.element;
    return std::nullopt;
}

std::string_view ChildList::first_content(std::string_view local) const {
    const auto e = first(local);
    return e ? e->content(in_) : std::string_view();
}

std::optional<std::string_view> ChildList::first_start_tag(std::string_view local) const {
    const auto e = first(local);
    if (!e || e->gt == package::Element::npos) return std::nullopt;
    return e->start_tag(in_);
}

std::optional<std::string> ChildList::first_text(std::string_view local) const {
    return text_of(in_, first(local), local);
}

std::optional<package::Element> first_child(std::string_view in, std::string_view local) {
    return Children(in).next(local);
}

std::string_view root_children(std::string_view part) {
    package::TagWalk walk(part);
    while (const auto tag = walk.next()) {
        if (tag->close || tag->cut) continue;
        if (!tag->ended || tag->self_closing(part)) return {};
        return part.substr(tag->stop + 1);
    }
    return {};
}

std::optional<std::string> child_text(std::string_view in, std::string_view local) {
    return text_of(in, first_child(in, local), local);
}

}  // namespace belvo::turbo
