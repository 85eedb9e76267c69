// Tag balance of every XML part: start and end tags must pair up by local name and no tag
// may have an empty name. Attributes, entities and namespaces are not looked at. The stack
// of open names is explicit and holds slices of the part, so deep nesting costs memory in
// proportion to the part and nothing more.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/strcat.hpp"
#include "base/utf8.hpp"
#include "package/decode/xml.hpp"
#include "validate/scan.hpp"
#include "validate/validate.hpp"

namespace belvo::validate {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_name_end(char c) {
    return package::is_xml_space(c) || c == '/';
}

// The local name of the tag name starting at `from` and ending at the first delimiter or
// at `gt`.
std::string_view tag_local_name(std::string_view bytes, std::size_t from, std::size_t gt) {
    std::size_t end = from;
    while (end < gt && !is_name_end(bytes[end]))
        ++end;
    const std::string_view name = bytes.substr(from, end - from);
    const std::size_t colon = name.find(':');
    return colon == npos ? name : name.substr(colon + 1);
}

// The first fault met; none with `cut` set when the bytes end inside markup.
std::optional<std::string> scan_tags(std::string_view bytes, bool& cut) {
    std::vector<std::string_view> open;
    std::optional<std::string> fault;
    const bool whole = walk_markup(
        bytes,
        [&](std::size_t lt, std::size_t gt) {
            if (bytes[lt + 1] == '/') {
                const std::string_view name = tag_local_name(bytes, lt + 2, gt);
                if (name.empty()) {
                    fault = "empty end tag name";
                } else if (open.empty()) {
                    fault = cat("close tag </", utf8_lossy(name), "> with no open tag");
                } else {
                    const std::string_view expected = open.back();
                    open.pop_back();
                    if (expected != name)
                        fault = cat("mismatched close tag </", utf8_lossy(name), "> (expected </",
                                    utf8_lossy(expected), ">)");
                }
            } else {
                const std::string_view name = tag_local_name(bytes, lt + 1, gt);
                if (name.empty())
                    fault = "empty tag name";
                else if (bytes[gt - 1] != '/')
                    open.push_back(name);
            }
            return !fault;
        },
        [](std::size_t, std::size_t) {});
    cut = !whole && !fault;
    if (fault || cut) return fault;
    if (!open.empty()) return cat("unclosed element <", utf8_lossy(open.back()), ">");
    return std::nullopt;
}

}  // namespace

std::optional<std::string> xml_fault(std::string_view bytes) {
    bool cut = false;
    return scan_tags(bytes, cut);
}

bool tags_balance(std::string_view bytes) {
    bool cut = false;
    return !scan_tags(bytes, cut) && !cut;
}

}  // namespace belvo::validate
