// An element's character data as XML reads it (see character_data.hpp).
#include "package/decode/character_data.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "package/decode/start_tag.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Whether the '<' at `lt`, met inside an element's text, opens markup that the text reads
// past: a comment, CDATA section or processing instruction, or an element of a foreign
// namespace. Any other tag ends the text.
bool markup_inside_text(std::string_view input, std::size_t lt) {
    if (lt + 1 >= input.size()) return false;
    const char c = input[lt + 1];
    if (c == '/') return false;
    if (c == '!' || c == '?') return true;
    return is_foreign_name(tag_name_at(input, lt + 1).local);
}

// Where the markup that opens at `lt` inside text ends (just past it): npos when the input
// ends inside it; `lt` itself for a foreign start tag that a '<' cuts off, which is no tag
// and so ends the text there as any other damaged tag does.
std::size_t markup_inside_text_end(std::string_view input, std::size_t lt) {
    if (const auto special = special_markup_end(input, lt)) return *special;
    if (tag_end(input, lt) == npos) return tag_cut(input, lt) == npos ? npos : lt;
    const ElementEnd foreign = element_end(input, lt);
    return foreign.closed ? foreign.end : npos;
}

// Whether the markup that opens at `lt` (markup_inside_text) is a CDATA section.
bool opens_cdata(std::string_view input, std::size_t lt) {
    return input.compare(lt, 9, "<![CDATA[") == 0;
}

}  // namespace

CharacterData read_character_data(std::string_view input, std::size_t from, std::string& scratch) {
    std::size_t lt = find_byte(input, from, '<');
    if (lt == npos) return {RawText(input.substr(std::min(from, input.size()))), npos};
    if (!markup_inside_text(input, lt)) return {RawText(input.substr(from, lt - from)), lt};
    scratch.assign(input.substr(from, lt - from));
    while (true) {
        const std::size_t end = markup_inside_text_end(input, lt);
        if (end == npos) return {RawText(scratch), npos};
        if (end == lt) return {RawText(scratch), lt};
        if (opens_cdata(input, lt)) {
            // The section's text escaped, so that decoding gives it back as it stands.
            for (const char c : input.substr(lt + 9, end - 3 - (lt + 9))) {
                if (c == '&') {
                    scratch += "&amp;";
                } else if (c == '<') {
                    scratch += "&lt;";
                } else {
                    scratch += c;
                }
            }
        }
        const std::size_t next = find_byte(input, end, '<');
        if (next == npos) {
            scratch.append(input.substr(end));
            return {RawText(scratch), npos};
        }
        scratch.append(input.substr(end, next - end));
        lt = next;
        if (!markup_inside_text(input, lt)) return {RawText(scratch), lt};
    }
}

std::vector<TextPiece> text_pieces(std::string_view content) {
    std::vector<TextPiece> pieces;
    const auto text = [&](std::size_t begin, std::size_t end, bool verbatim) {
        if (end > begin) pieces.push_back({begin, end, verbatim});
    };
    for (std::size_t pos = 0;;) {
        const std::size_t lt = find_byte(content, pos, '<');
        if (lt == npos || !markup_inside_text(content, lt)) {
            text(pos, lt == npos ? content.size() : lt, false);
            return pieces;
        }
        text(pos, lt, false);
        const std::size_t end = markup_inside_text_end(content, lt);
        if (end == lt) return pieces;
        if (opens_cdata(content, lt)) text(lt + 9, end == npos ? content.size() : end - 3, true);
        if (end == npos) return pieces;
        pos = end;
    }
}

std::optional<RawText> element_character_data(std::string_view input, std::string_view local_name,
                                              std::string& scratch) {
    const auto start = find_start_tag(input, 0, local_name);
    if (!start) return std::nullopt;
    const std::size_t gt = tag_end(input, *start);
    if (gt == npos) return std::nullopt;
    if (input[gt - 1] == '/') return RawText();
    const CharacterData read = read_character_data(input, gt + 1, scratch);
    if (read.end == npos || input.compare(read.end, 2, "</") != 0) return std::nullopt;
    return read.raw;
}

std::string character_data_text(std::string_view input, std::size_t from, std::size_t end) {
    std::string data, scratch;
    const auto raw = read_character_data(input.substr(0, end), from, data).raw;
    return utf8_lossy(decode_xml_text(raw, scratch));
}

std::optional<std::string> element_text(std::string_view input, std::string_view local_name) {
    std::string data;
    const auto raw = element_character_data(input, local_name, data);
    if (!raw) return std::nullopt;
    std::string scratch;
    return utf8_lossy(decode_xml_text(*raw, scratch));
}

}  // namespace belvo::package
