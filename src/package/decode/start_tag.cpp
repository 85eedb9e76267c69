// The words for a start tag XML refuses (see start_tag.hpp).
#include "package/decode/start_tag.hpp"

#include <algorithm>

#include "base/strcat.hpp"
#include "base/utf8.hpp"

namespace belvo::package {

namespace {

// The name that starts at `from`, up to what ends a name in a tag, '<' included.
std::string_view name_at(std::string_view in, std::size_t from) {
    std::size_t i = from;
    while (i < in.size() && !is_xml_space(in[i]) && in[i] != '=' && in[i] != '/' && in[i] != '>' &&
           in[i] != '<')
        ++i;
    return in.substr(from, i - from);
}

}  // namespace

std::string tag_fault_text(std::string_view in, std::size_t lt, const XmlTagFault& fault) {
    const bool end_tag = lt + 1 < in.size() && in[lt + 1] == '/';
    std::string_view name = name_at(in, std::min(in.size(), lt + (end_tag ? 2 : 1)));
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    const std::string tag = cat('<', end_tag ? "/" : "", utf8_lossy(name), '>');
    const auto attribute = [&] { return utf8_lossy(name_at(in, fault.at)); };
    switch (fault.kind) {
        case TagFault::Cut:
            return cat("'<' inside tag ", tag);
        case TagFault::Unquoted:
            return cat("unquoted value of attribute ", attribute(), " in tag ", tag);
        case TagFault::NoValue:
            return cat("attribute ", attribute(), " without a value in tag ", tag);
        case TagFault::Unended:
            break;
    }
    return cat("the part ends inside tag ", tag);
}

std::string not_wellformed_message(std::string_view part, std::string_view why) {
    return cat(part, " is not well-formed: ", why);
}

}  // namespace belvo::package
