// A part's bytes as text (see encoding.hpp).
#include "package/decode/encoding.hpp"

#include "base/utf8.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

namespace {

using namespace std::string_view_literals;

// The declaration's encoding, rewritten to name what the text now is. A declaration that
// names none says UTF-8 already.
void declare_utf8(std::string& text) {
    if (!text.starts_with("<?xml") || text.size() < 6 || !is_xml_space(text[5])) return;
    // No value in a declaration holds a '>'.
    const std::size_t end = text.find('>');
    if (end == std::string::npos || text[end - 1] != '?') return;
    const std::string_view declaration = std::string_view(text).substr(0, end - 1);
    const auto value = find_attr_value(declaration, "encoding");
    if (!value) return;
    text.replace(static_cast<std::size_t>(value->data() - text.data()), value->size(), "UTF-8");
}

}  // namespace

EncodingMark detect_part_encoding(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF"sv)) return {PartEncoding::Utf8, 3};
    if (bytes.starts_with("\xFF\xFE"sv)) return {PartEncoding::Utf16Le, 2};
    if (bytes.starts_with("\xFE\xFF"sv)) return {PartEncoding::Utf16Be, 2};
    if (bytes.starts_with("<\0?\0"sv)) return {PartEncoding::Utf16Le, 0};
    if (bytes.starts_with("\0<\0?"sv)) return {PartEncoding::Utf16Be, 0};
    return {};
}

std::string_view text_fault_message(TextFault fault) {
    switch (fault) {
        case TextFault::None:
            return {};
        case TextFault::OddByteCount:
            return "UTF-16 text of an odd number of bytes";
        case TextFault::UnpairedSurrogate:
            return "UTF-16 text with an unpaired surrogate";
    }
    return {};
}

PartText part_text(std::string_view bytes) {
    const EncodingMark mark = detect_part_encoding(bytes);
    bytes.remove_prefix(mark.mark_bytes);
    PartText text;
    if (mark.encoding == PartEncoding::Utf8) {
        text.borrowed_ = bytes;
        return text;
    }
    // Markup is mostly ASCII, one byte for every two read.
    text.owned_.reserve(bytes.size() / 2 + 16);
    const bool paired =
        append_utf16_bytes_lossy(text.owned_, bytes, mark.encoding == PartEncoding::Utf16Be);
    text.transcoded_ = true;
    if (bytes.size() % 2 != 0)
        text.fault_ = TextFault::OddByteCount;
    else if (!paired)
        text.fault_ = TextFault::UnpairedSurrogate;
    declare_utf8(text.owned_);
    return text;
}

TextFault take_part_text(std::string& part) {
    PartText text = part_text(part);
    if (!text.transcoded()) {
        part.erase(0, part.size() - text.view().size());
        return TextFault::None;
    }
    const TextFault fault = text.fault();
    part = std::move(text).take();
    return fault;
}

}  // namespace belvo::package
