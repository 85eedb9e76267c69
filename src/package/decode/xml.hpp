// Byte-level XML scanning for the fast path: find start and close tags by local name, take
// attribute values, decode character references. There is no parser and no tree: callers
// locate the few boundaries they need with vectorised byte and substring search and decode
// only the values they keep. Every function is pure, never fails and never reads outside
// the range it is given; "no result" is the answer to anything malformed.
//
// Conventions shared by all functions here:
// - Input is a byte range (`std::string_view`, not required to be UTF-8); offsets count from
//   its start.
// - Element names match on their local name, byte for byte, where their prefix is none or one
//   that names a namespace the readers know (`local_name_of`); an element of a foreign
//   namespace matches no local name. Attribute names match as written, prefix included. A
//   part's prefixes are bound as writers bind them once it is read as text (namespaces.hpp).
// - An attribute is preceded by XML white space (SPACE, TAB, CR, LF), may have white space on
//   either side of its '=', and has its value in double or single quotes.
// - A decode scratch buffer is owned by the caller and reused across calls; whatever it held
//   is discarded when a decoder writes into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/expected.hpp"
#include "base/utf8.hpp"

namespace belvo::package {

// Text as a part writes it, between an attribute's quotes or between tags, its references not
// yet decoded ("&#49;" for 1). A type of its own, apart from the text it stands for, so that no
// reader takes the one for the other: what raw text says is read by the readers here and in
// numbers.hpp alone, which decode it first, and code that needs the bytes themselves (a rewrite
// by byte edits, a fast check whose miss goes on to those readers) says so with `.bytes`.
struct RawText {
    std::string_view bytes;

    constexpr RawText() = default;
    constexpr explicit RawText(std::string_view written) : bytes(written) {}
};

constexpr bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether a value as written holds a character or entity reference. Values in a walk's hot
// path are a few bytes: a loop beats the call of a library search.
constexpr bool holds_reference(std::string_view value) {
    for (const char c : value)
        if (c == '&') return true;
    return false;
}

// --- Names -------------------------------------------------------------------------------

// The name a scanner compares for an element written `qualified`, whose first ':' is at
// `colon` (npos: none): the part after the prefix where the prefix names a namespace the
// readers know, else the whole name, which holds a ':' and so is no name a reader looks for.
std::string_view local_name_of(std::string_view qualified, std::size_t colon);

// Whether a name `local_name_of` gave is a foreign element's (it keeps its prefix).
[[nodiscard]] inline bool is_foreign_name(std::string_view local) {
    return local.find(':') != std::string_view::npos;
}

// The part of a qualified name after its prefix, whatever namespace the prefix names
// ("table-cell" for "table:table-cell"); the whole name when it has no prefix. For a reader of
// a format whose prefixes are its own (ODS) and for messages. Prefixes are a few bytes long: a
// plain loop beats a library search called for every tag.
constexpr std::string_view local_part(std::string_view qualified) {
    for (std::size_t i = 0; i < qualified.size(); ++i)
        if (qualified[i] == ':') return qualified.substr(i + 1);
    return qualified;
}

// --- Fast search -------------------------------------------------------------------------

// Offset of the first `c` at or after `from`, or npos.
std::size_t find_byte(std::string_view hay, std::size_t from, char c);

// Offset of the first occurrence of `needle` at or after `from`, or npos. An empty needle is
// found at `from` when `from` is inside the range or at its end.
std::size_t find_bytes(std::string_view hay, std::size_t from, std::string_view needle);

// --- Tags and elements -------------------------------------------------------------------

// Whether the name of a tag that a literal search found ("<row") ends at `at`: XML white
// space, '/' or '>' follows, or the input ends there. A '<' there cuts the tag off, which
// makes it no tag.
inline bool ends_tag_name(std::string_view s, std::size_t at) {
    return at >= s.size() || is_xml_space(s[at]) || s[at] == '/' || s[at] == '>';
}

// Offset of the '<' of the first start tag at or after `from` whose local name is
// `local_name`. As XML reads them, a comment, CDATA section, processing instruction or
// declaration that opens at or after `from` is passed over whole (nothing inside it is a tag,
// and one left open hides the rest of the input); `from` is taken to lie outside them. A tag
// that a '<' cuts off before its '>' (`tag_cut`) is none.
std::optional<std::size_t> find_start_tag(std::string_view input, std::size_t from,
                                          std::string_view local_name);

// Offset of the '<' of the first `</` close tag at or after `from` whose local name is
// `local_name`, markup that holds no tags and tags cut off passed over as `find_start_tag`
// does. Nesting is not counted.
std::optional<std::size_t> find_close_tag(std::string_view input, std::size_t from,
                                          std::string_view local_name);

// The text of the first element with that local name, as XML reads its character data
// (read_character_data, then decoded), as owned text (lossy UTF-8): empty for a self-closing
// element and for one that holds only foreign elements, none when it is missing, cut off or
// holds an element of the format.
std::optional<std::string> element_text(std::string_view input, std::string_view local_name);

// element_text's text as written, before it is decoded (read_character_data's `raw`): for the
// number readers of numbers.hpp, which decode inside. A view into `input`, or into `scratch`
// when a comment, instruction, CDATA section or foreign element lies inside.
std::optional<RawText> element_character_data(std::string_view input, std::string_view local_name,
                                              std::string& scratch);

// The text of an element whose content begins at `from` and whose close tag (found by the
// caller) begins at `end`, as element_text reads it: its character data up to the first tag of
// the format before `end`, decoded, as owned text (lossy UTF-8).
std::string character_data_text(std::string_view input, std::size_t from, std::size_t end);

// Offset of the '>' that ends the tag starting at `lt`, searched before `limit` (clamped to
// the input), or npos. A '>' inside a quoted attribute value (either quote) is text, so the
// tag ends at the first '>' outside quotes; a value whose closing quote is missing runs past
// the limit (npos). XML allows no '<' inside a tag, in a value or out of one: a '<' before
// the '>' cuts the tag off (npos, and `tag_cut` says where). Comments, declarations and
// processing instructions (`<!`, `<?`) end at their first '>'.
std::size_t tag_end(std::string_view input, std::size_t lt,
                    std::size_t limit = std::string_view::npos);

// Where the tag starting at `lt` is cut off: the first '<' after it when that stands before
// its '>'; npos when the tag ends at its '>' or runs to the end of the input. A tag cut off is
// no tag: the searches pass over it and read what the '<' opens on its own, so a damaged tag
// never swallows the tags after it.
std::size_t tag_cut(std::string_view input, std::size_t lt);

// The bytes of the tag starting at `lt`, from its '<' up to (not including) the '>' that
// `tag_end` finds before `limit`; up to the '<' that cuts it off, else the limit (or the
// input's end), when there is none. A self-closing tag ends with its '/'.
std::string_view start_tag_at(std::string_view input, std::size_t lt,
                              std::size_t limit = std::string_view::npos);

// Where the comment, CDATA section, processing instruction or declaration that opens at `lt`
// ends (just past its terminator: "-->", "]]>", "?>", or '>' for a declaration), npos when the
// input ends first; none when `lt` opens no such markup. What lies inside is no markup.
std::optional<std::size_t> special_markup_end(std::string_view input, std::size_t lt);

// Whether `text` holds the end of a comment, CDATA section or processing instruction ("-->",
// "]]>", "?>"). A tag found by searching backwards lies inside such markup only when one
// follows it, so a search from the end asks this of what follows its find.
bool holds_special_markup_end(std::string_view text);

// --- Attributes ---------------------------------------------------------------------------

// The end of a start tag whose attributes begin at `i`: its '>' and whether it closed itself.
struct XmlTagEnd {
    std::size_t gt = 0;
    bool self_closing = false;
    // `on` stopped the walk before the tag's end; `gt` is then the closing quote of the value
    // it stopped at.
    bool stopped = false;
};

// What XML refuses in a start tag: a '<' before its '>' (which cuts it off, as `tag_end` reads
// it), an attribute value without quotes, an attribute name without '=' and a value. A tag
// the input ends inside is `Unended`: no fault of the tag itself, since a piece of a part may
// end there.
enum class TagFault : std::uint8_t { Unended, Cut, Unquoted, NoValue };

struct XmlTagFault {
    TagFault kind = TagFault::Unended;
    std::size_t at = 0;  // the '<' that cuts the tag, or the name of the attribute at fault
};

// Walks the attributes from `i` to the tag's end, calling `on(name, value)` for each value in
// quotes of either kind (its RawText), with white space allowed around '='. An unquoted value
// or a name without a value is passed over, and the tag is then the first such fault once its
// '>' is reached; a '<' cuts the tag off where it stands, inside a value or out of one. This is
// the one reading of a tag's attributes: every other walk of them (`for_each_attr_value`, the
// attribute searches below, the start tag and worksheet walks, the ODS reader's) is this one.
// An `on` that answers a bool stops the walk by answering false.
template <class F>
Expected<XmlTagEnd, XmlTagFault> walk_attributes_past(std::string_view in, std::size_t i, F&& on);
template <class F>
[[gnu::always_inline]] inline Expected<XmlTagEnd, XmlTagFault> walk_attributes(std::string_view in,
                                                                              std::size_t i,
                                                                              F&& on) {
    // Most tags inside a sheet's cells (`<v>`, `<is>`, `<t>`) hold no attribute: their '>'
    // ends them where they are met, without a call or what an attribute's reading sets up.
    if (i < in.size() && in[i] == '>') return XmlTagEnd{i, false};
    return walk_attributes_past(in, i, std::forward<F>(on));
}

// walk_attributes of a tag that holds more than its '>'.
template <class F>
Expected<XmlTagEnd, XmlTagFault> walk_attributes_past(std::string_view in, std::size_t i, F&& on) {
    const std::size_t n = in.size();
    std::optional<XmlTagFault> refused;
    const auto end = [&](XmlTagEnd tag) -> Expected<XmlTagEnd, XmlTagFault> {
        if (refused) return std::unexpected(*refused);
        return tag;
    };
    const auto fault = [](TagFault kind, std::size_t at) {
        return std::unexpected(XmlTagFault{kind, at});
    };
    const auto refuse = [&](TagFault kind, std::size_t at) {
        if (!refused) refused = XmlTagFault{kind, at};
    };
    while (true) {
        while (i < n && is_xml_space(in[i]))
            ++i;
        if (i >= n) return fault(TagFault::Unended, n);
        const char c = in[i];
        if (c == '>') return end({i, false});
        if (c == '<') return fault(TagFault::Cut, i);
        if (c == '/') {
            if (i + 1 < n && in[i + 1] == '>') return end({i + 1, true});
            ++i;
            continue;
        }
        const std::size_t name_start = i;
        while (i < n && !is_xml_space(in[i]) && in[i] != '=' && in[i] != '>' && in[i] != '/' &&
               in[i] != '<')
            ++i;
        const std::string_view name = in.substr(name_start, i - name_start);
        while (i < n && is_xml_space(in[i]))
            ++i;
        if (i >= n) return fault(TagFault::Unended, n);
        if (in[i] != '=') {
            refuse(TagFault::NoValue, name_start);
            continue;
        }
        ++i;
        while (i < n && is_xml_space(in[i]))
            ++i;
        if (i >= n) return fault(TagFault::Unended, n);
        const char q = in[i];
        if (q == '"' || q == '\'') {
            // Values are short: a plain loop beats a library search.
            std::size_t close = i + 1;
            while (close < n && in[close] != q && in[close] != '<')
                ++close;
            if (close >= n) return fault(TagFault::Unended, n);
            if (in[close] == '<') return fault(TagFault::Cut, close);
            const RawText value(in.substr(i + 1, close - i - 1));
            if constexpr (std::is_void_v<std::invoke_result_t<F&, std::string_view, RawText>>) {
                on(name, value);
            } else if (!on(name, value)) {
                return end({close, false, true});
            }
            i = close + 1;
        } else {
            refuse(TagFault::Unquoted, name_start);
            while (i < n && !is_xml_space(in[i]) && in[i] != '>' && in[i] != '<')
                ++i;
        }
    }
}

// Where the attributes of `tag` begin: past its name where it opens with '<' (the bytes of a
// start tag, its name ending as start_tag.hpp's tag_name_at reads it), else at its start (a
// tag's attributes alone).
inline std::size_t attributes_at(std::string_view tag) {
    if (tag.empty() || tag[0] != '<') return 0;
    std::size_t i = 1;
    while (!ends_tag_name(tag, i) && tag[i] != '<')
        ++i;
    return i;
}

// walk_attributes over the bytes of one start tag, from its '<' or its attributes alone, for
// a reader that asks for its values by name: `visit(name, value)` answers whether to go on.
// Such bytes mostly end before the tag's '>', where the walk answers `Unended`.
template <class Visit>
Expected<XmlTagEnd, XmlTagFault> for_each_attr_value(std::string_view tag, Visit&& visit) {
    return walk_attributes(
        tag, attributes_at(tag),
        [&](std::string_view name, RawText value) -> bool { return visit(name, value); });
}

inline Expected<XmlTagEnd, XmlTagFault> skip_attributes(std::string_view in, std::size_t i) {
    return walk_attributes(in, i, [](std::string_view, RawText) {});
}

// The value of attribute `name` in the bytes of one start tag as written, its references not
// decoded: of the values `for_each_attr_value` hands on, the first of that
// name (a value in quotes; one without them is passed over whole). For
// rewrites that replace a value by byte edits and for the readers below and in numbers.hpp:
// whoever reads what a value says takes one of those, which decode inside.
std::optional<RawText> find_attr_value(std::string_view tag, std::string_view name);

// The value of attribute `name` as XML reads it, as owned text (lossy UTF-8): references
// decoded, and each literal white-space character (a line end counted once) read as a space,
// as XML normalises an attribute's value; a space, tab or line end written as a character
// reference stays as written.
std::optional<std::string> attr_text(std::string_view tag, std::string_view name);

// attr_text, then the escapes of an escaped string (`decode_xstring`): for the names the schema
// types as escaped strings (sheet names, defined names).
std::optional<std::string> attr_xstring(std::string_view tag, std::string_view name);

// A value held as written (`find_attr_value`, a walk's attribute view) as XML reads it: `raw`
// itself where it holds no reference and no white space XML reads otherwise (nearly always),
// else decoded into `scratch`. For walks that hand values on as views; readers take attr_text.
std::string_view attr_value_text(RawText raw, std::string& scratch);

// Whether attribute `name` reads as `text` (attr_text's reading), without copying it.
bool attr_is(std::string_view tag, std::string_view name, std::string_view text);

// --- Text ---------------------------------------------------------------------------------

// Resolves the five predefined entities and decimal/hex character references, and applies
// XML's end-of-line handling (a literal CR LF or lone CR reads as LF; a `&#13;` reference
// stays a CR). Returns the input itself (no copy, scratch untouched) when it holds no '&'
// and no CR; otherwise the decoded bytes in `scratch`, valid until the scratch is next
// written. A '&' that begins no known reference is kept with everything up to its ';'; one
// with no ';' after it is kept as is.
std::string_view decode_xml_text(RawText text, std::string& scratch);

// `decode_xml_text`, then the escapes of an escaped string (ST_Xstring) as text runs of
// shared and inline strings use them: `_xHHHH_` stands for the UTF-16 code unit HHHH (a
// surrogate pair written as two escapes is joined; a lone surrogate reads as U+FFFD), so
// `_x005F_` escapes the underscore of a literal `_xHHHH_`.
//
// `marks` may say that the part the text comes from holds no literal CR or no "_x" at all,
// which spares the searches for them in each text that holds no reference.
struct TextMarks {
    bool line_ends = true;
    bool escapes = true;
};
TextMarks text_marks(std::string_view part);
std::string_view decode_xstring(RawText text, std::string& scratch, TextMarks marks = {});

// The character data of an element's content from `from` up to the tag that ends it (the
// first close tag, or start tag of an element of the format), as XML reads it under Markup
// Compatibility: comments and processing instructions are left out, a CDATA section's text is
// taken as it stands, and an element of a foreign namespace (an ignorable one no reader
// understands: once a part is read as text, a name `local_name_of` keeps the prefix of) is
// passed over with all it holds, the text on either side of it joined. An element of a
// namespace the readers know ends the text: a text element of the format holds text alone.
// `raw` is that text as plain escaped text, to be decoded as any element text is: a view into
// `input` when no such markup lies inside (nearly always; one byte search), else built in
// `scratch` with the CDATA text escaped, so that every reader decodes it the one way. `end` is
// the '<' of the ending tag; npos when the input ends first (a comment, CDATA section,
// instruction or foreign element left open, or no tag at all), and `raw` then holds what was
// read before.
struct CharacterData {
    RawText raw;
    std::size_t end = 0;
};
CharacterData read_character_data(std::string_view input, std::size_t from, std::string& scratch);

// `text` less the XML white space at either end.
std::string_view trim_xml_space(std::string_view text);

}  // namespace belvo::package
