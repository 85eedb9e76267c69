// A part's bytes as text (see encoding.hpp).
#include "package/decode/encoding.hpp"

#include <optional>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "package/decode/namespaces.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

namespace {

using namespace std::string_view_literals;

// The encoding a declaration at the start of `text` names, as written; none without one.
std::optional<std::string_view> declared_encoding(std::string_view text) {
    if (!text.starts_with("<?xml") || text.size() < 6 || !is_xml_space(text[5]))
        return std::nullopt;
    // No value in a declaration holds a '>'.
    const std::size_t end = text.find('>');
    if (end == std::string_view::npos || text[end - 1] != '?') return std::nullopt;
    // A declaration's values hold no references: as written is as read.
    const auto value = find_attr_value(text.substr(0, end - 1), "encoding");
    if (!value) return std::nullopt;
    return value->bytes;
}

// Whether an encoding's name is one of UTF-16's ("UTF-16", "utf-16le", ...).
bool names_utf16(std::string_view name) {
    return name.size() >= 6 && equals_ignoring_ascii_case(name.substr(0, 6), "utf-16");
}

// The byte order a UTF-16 encoding's name spells ("UTF-16LE"); none for plain "UTF-16".
std::optional<PartEncoding> named_byte_order(std::string_view name) {
    if (name.size() != 8) return std::nullopt;
    if (equals_ignoring_ascii_case(name.substr(6), "le")) return PartEncoding::Utf16Le;
    if (equals_ignoring_ascii_case(name.substr(6), "be")) return PartEncoding::Utf16Be;
    return std::nullopt;
}

// What XML refuses in text read in `encoding` that reads as a well-formed part otherwise: a
// second mark, or a declaration naming another encoding than the bytes are in. Only UTF-16
// counts as another for UTF-8 bytes, as a declaration of a single-byte encoding may be true
// of them.
TextFault declaration_fault(std::string_view text, PartEncoding encoding) {
    if (text.starts_with("\xEF\xBB\xBF"sv)) return TextFault::SecondMark;
    const auto declared = declared_encoding(text);
    if (!declared) return TextFault::None;
    if (encoding == PartEncoding::Utf8)
        return names_utf16(*declared) ? TextFault::Utf16Declared : TextFault::None;
    if (!names_utf16(*declared)) return TextFault::OtherDeclared;
    const auto order = named_byte_order(*declared);
    return order && *order != encoding ? TextFault::OtherByteOrder : TextFault::None;
}

// Whether the text behind a UTF-8 mark is UTF-16: its first two bytes hold a zero byte, which
// no XML text does, or a UTF-16 mark.
bool utf16_behind_mark(std::string_view text) {
    return text.size() >= 2 && (text[0] == '\0' || text[1] == '\0' ||
                                detect_part_encoding(text).encoding != PartEncoding::Utf8);
}

// The declaration's encoding, rewritten to name what the text now is. A declaration that
// names none says UTF-8 already.
void declare_utf8(std::string& text) {
    const auto value = declared_encoding(text);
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
        case TextFault::Utf16Declared:
            return "UTF-8 text whose declaration names UTF-16";
        case TextFault::OtherDeclared:
            return "UTF-16 text whose declaration names another encoding";
        case TextFault::OtherByteOrder:
            return "UTF-16 text whose declaration names the other byte order";
        case TextFault::SecondMark:
            return "a second byte-order mark after the first";
        case TextFault::Utf16AfterUtf8Mark:
            return "UTF-16 text behind a UTF-8 byte-order mark";
    }
    return {};
}

bool refuses_text(TextFault fault) {
    return fault == TextFault::Utf16AfterUtf8Mark;
}

PartText part_text(std::string_view bytes, PartNames names) {
    const EncodingMark mark = detect_part_encoding(bytes);
    bytes.remove_prefix(mark.mark_bytes);
    PartText text;
    if (mark.encoding == PartEncoding::Utf8) {
        text.borrowed_ = bytes;
        text.fault_ = mark.mark_bytes != 0 && utf16_behind_mark(bytes)
                          ? TextFault::Utf16AfterUtf8Mark
                          : declaration_fault(bytes, mark.encoding);
    } else {
        // Markup is mostly ASCII, one byte for every two read.
        text.owned_.reserve(bytes.size() / 2 + 16);
        const bool paired =
            append_utf16_bytes_lossy(text.owned_, bytes, mark.encoding == PartEncoding::Utf16Be);
        text.owned_text_ = true;
        if (bytes.size() % 2 != 0)
            text.fault_ = TextFault::OddByteCount;
        else if (!paired)
            text.fault_ = TextFault::UnpairedSurrogate;
        else
            text.fault_ = declaration_fault(text.owned_, mark.encoding);
        declare_utf8(text.owned_);
    }
    if (refuses_text(text.fault_) || names == PartNames::Left) return text;
    if (auto respelled = settled_names(text.view())) {
        text.owned_ = std::move(*respelled);
        text.owned_text_ = true;
    }
    return text;
}

std::optional<std::string> settled_names(std::string_view text) {
    if (names_read_as_written(text)) return std::nullopt;
    return respell_names(text);
}

TextFault take_part_text(std::string& part, PartNames names) {
    PartText text = part_text(part, names);
    if (!text.owns_text()) {
        const TextFault fault = text.fault();
        part.erase(0, part.size() - text.view().size());
        return fault;
    }
    const TextFault fault = text.fault();
    part = std::move(text).take();
    return fault;
}

}  // namespace belvo::package
