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

TagName long_tag_name(std::string_view in, std::size_t begin, std::size_t end, std::size_t colon) {
    constexpr std::size_t npos = std::string_view::npos;
    const std::size_t n = in.size();
    if constexpr (kVectorByteBlocks) {
        while (n - end >= 32) {
            const ByteBlock<32> block(in.data() + end);
            const std::uint32_t ends = block.any_of(' ', '\n', '\t', '\r', '/', '>', '<');
            std::uint32_t colons = block.any_of(':');
            // Drops each ':' past the byte that ends the name, since it belongs to an attribute
            // such as xmlns:r. With the first ending byte at bit 5 the mask is 31, which keeps
            // bits 0 to 4.
            if (ends != 0) colons &= (1u << __builtin_ctz(ends)) - 1;
            if (colons != 0 && colon == npos)
                colon = end + static_cast<std::size_t>(__builtin_ctz(colons));
            if (ends != 0) {
                end += static_cast<std::size_t>(__builtin_ctz(ends));
                break;
            }
            end += 32;
        }
    }
    // Reads what is too short for a block, or all the rest where blocks are not in use. After the
    // break above, `in[end]` already ends the name.
    while (end < n && !ends_tag_name_byte(in[end])) {
        if (in[end] == ':' && colon == npos) colon = end;
        ++end;
    }
    const std::string_view qualified = in.substr(begin, end - begin);
    // `colon` counts from the start of `in`, but local_name_of wants it from the start of the
    // name: begin 10 and colon 12 give 2, the length of the prefix.
    return {qualified, local_name_of(qualified, colon == npos ? npos : colon - begin), end};
}

std::string tag_fault_text(std::string_view in, std::size_t lt, const XmlTagFault& fault) {
    const bool end_tag = lt + 1 < in.size() && in[lt + 1] == '/';
    // The clamp gives an empty name for an `lt` at or past the end, where name_at's substr would
    // throw.
    const std::string_view name =
        local_part(name_at(in, std::min(in.size(), lt + (end_tag ? 2 : 1))));
    const std::string tag = cat('<', end_tag ? "/" : "", utf8_lossy(name), '>');
    // Called only for the two faults that name an attribute, as it reads a name at `fault.at`.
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
