// Elements found by name (see element.hpp).
#include "package/decode/element.hpp"

#include "package/decode/start_tag.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/vocab/namespaces.hpp"

namespace belvo::package {

// Finds elements by name and records their bounds as offsets, so an Element must be read against
// the same text it was found in. The searches build their results through element_from and differ
// in whether they meet every element or follow a reader's walk. The prefix test looks at the first
// uncut start tag alone, and a missing declaration counts as SpreadsheetML.
bool x_names_spreadsheet_ml(std::string_view part) {
    TagWalk walk(part, 0, Branches::EveryTag);
    while (const auto tag = walk.next()) {
        if (tag->close || tag->cut) continue;
        // A part read as text binds `x` to SpreadsheetML or to that namespace alone.
        return attr_text(tag->bytes(part), "xmlns:x") != xmlns::kVmlExcel;
    }
    return true;
}

std::string_view Element::start_tag(std::string_view in) const {
    return gt == npos ? start_tag_at(in, lt) : in.substr(lt, gt - lt);
}

std::string_view Element::content(std::string_view in) const {
    if (gt == npos || self_closing) return {};
    // With gt at 2 and close at 5, this is the two bytes from 3 on.
    return in.substr(gt + 1, (close == npos ? in.size() : close) - (gt + 1));
}

Element element_from(std::string_view in, std::size_t lt) {
    Element e;
    e.lt = lt;
    e.gt = tag_end(in, lt);
    // Holds for a start tag that is cut off: the early return below leaves gt and close at npos
    // and closed false.
    e.end = in.size();
    if (e.gt == Element::npos) return e;
    if (in[e.gt - 1] == '/') {
        e.self_closing = true;
        e.closed = true;
        e.end = e.gt + 1;
        return e;
    }
    const ElementEnd end = element_end(in, lt);
    e.close = end.close;
    e.end = end.end;
    e.closed = end.closed;
    return e;
}

std::optional<Element> find_element(std::string_view in, std::size_t from,
                                    std::string_view local_name) {
    const auto lt = find_start_tag(in, from, local_name);
    if (!lt) return std::nullopt;
    return element_from(in, *lt);
}

std::optional<Element> ChosenElements::next() {
    const auto tag = walk_.next_start(local_);
    if (!tag) return std::nullopt;
    Element e = element_from(in_, tag->lt);
    // Passing the whole element keeps a nested one of the same name from being met. One left open
    // ends at the input's end, so nothing is met after it.
    walk_.resume_at(e.end);
    return e;
}

std::optional<Element> chosen_element(std::string_view in, std::size_t from,
                                      std::string_view local_name) {
    return ChosenElements(in, local_name, from).next();
}

std::optional<std::string_view> chosen_element_span(std::string_view in,
                                                    std::string_view local_name) {
    const auto element = chosen_element(in, 0, local_name);
    if (!element) return std::nullopt;
    return element->whole(in);
}

std::optional<std::string> chosen_element_text(std::string_view in, std::string_view local_name) {
    const auto span = chosen_element_span(in, local_name);
    if (!span) return std::nullopt;
    // The span begins with the element found, so element_text, searching from the span's start,
    // lands on the same one.
    return element_text(*span, local_name);
}

}  // namespace belvo::package
