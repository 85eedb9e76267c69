// Numbers and flags a part writes as text, read as XML Schema reads them: an index into a
// table the package lists, an unsigned or a signed integer, a double, a flag. Each reader takes the
// text as it stands in the part (xml.hpp's RawText: an attribute value or an element's character
// data, its references not yet decoded) and decodes it only where it holds a '&', which a number
// written plainly never does, so the common case costs one pass over a few digits. Text already
// decoded (a walk's values as XML reads them) is read by the parse_* readers, which decode
// nothing: read as raw text again, "&amp;#49;" would be 1. Attribute readers that find the
// value by name (`attr_u32`, `attr_index`, `attr_integer`, `attr_double`, `attr_bool`, below)
// stand on these.
//
// XML Schema's integer types: XML white space around the digits is ignored, a leading '+' is
// allowed, and a '-' only before a zero where the type is unsigned ("-0" is zero). Any other
// text is no number.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "package/decode/xml.hpp"

namespace belvo::package {

// An unsigned 32-bit decimal inside a text (a reference's row): an optional single '+', then
// one or more ASCII digits and nothing else, at most 4294967295. No white space and no
// references: for digits that are part of a larger text, not a value of their own.
std::optional<std::uint32_t> parse_u32(std::string_view digits);

// An unsigned 32-bit integer written as `raw`, as XML Schema reads one.
std::optional<std::uint32_t> read_xml_u32(RawText raw);
// The same of text already decoded.
std::optional<std::uint32_t> parse_xml_u32(std::string_view text);

// A signed integer written as `raw` (a pivot table's field index, whose values field is -2),
// at most 4294967295 in magnitude.
std::optional<std::int64_t> read_xml_integer(RawText raw);

// A signed 64-bit integer written as `raw` (a drawing's coordinate in EMUs), as XML Schema
// reads a long.
std::optional<std::int64_t> read_xml_long(RawText raw);

// An index into a table a part lists: a cell's style `s`, a shared-string cell's `<v>`, of any
// length. An index past 32 bits names no item, since no package lists 4294967295 of them: it
// reads as that, past every table, so that every road finds it out of range where 32-bit
// arithmetic would wrap it onto an item.
// `digits` may lie in `scratch`, which must not hold `raw`.
struct TableIndex {
    std::uint32_t value = 0;  // 4294967295 for any index past 32 bits
    std::string_view digits;  // as written less its sign and leading zeros, for messages
};
std::optional<TableIndex> read_table_index(RawText raw, std::string& scratch);
// The same of text already decoded; `digits` lies in `text`.
std::optional<TableIndex> parse_table_index(std::string_view text);

// A double written as `raw`, as xsd:double reads one: white space around it ignored, a decimal
// with an optional exponent ("1", "-.5", "2.5E-3"), or "INF", "+INF", "-INF" and "NaN" in that
// letter case; any other text ("infinity", "inf", "0x1p3", "1,5") is no double.
std::optional<double> read_xml_double(RawText raw);
// A float written as `raw`, as xsd:float reads one: read_xml_double's text, rounded once to
// the nearest float; a value past the floats reads as the infinity or zero of its sign.
std::optional<float> read_xml_float(RawText raw);
// A double's text once decoded and trimmed: an optional '+' (not before another sign), then
// what parse_decimal takes.
std::optional<double> parse_double_text(std::string_view text);

// A flag written as `raw`: true when it reads "1" or "true", white space around it ignored;
// any other text ("TRUE" among them, as XML Schema's booleans have one letter case) is false.
bool read_xml_flag(RawText raw);

// The text a cell's number or flag is read from when `raw` (its `<v>`, references not
// decoded) does not read as it stands: references decoded where it holds any, then the XML
// white space around it dropped. None when that text is `raw` itself, which then reads no
// better. The text may lie in `scratch`, which must not hold `raw`.
std::optional<std::string_view> value_text_again(RawText raw, std::string& scratch);

// --- Typed attributes and elements ------------------------------------------------------

// The value of attribute `name` read by its type, as XML Schema reads it (above): none
// when the attribute is missing or its text is no value of the type.
std::optional<std::uint32_t> attr_u32(std::string_view tag, std::string_view name);
std::optional<std::int64_t> attr_integer(std::string_view tag, std::string_view name);
std::optional<std::int64_t> attr_long(std::string_view tag, std::string_view name);
// `digits` may lie in `scratch`.
std::optional<TableIndex> attr_index(std::string_view tag, std::string_view name,
                                     std::string& scratch);
std::optional<double> attr_double(std::string_view tag, std::string_view name);
std::optional<float> attr_float(std::string_view tag, std::string_view name);
// A flag (read_xml_flag): none when the attribute is missing, else whether it reads true.
std::optional<bool> attr_bool(std::string_view tag, std::string_view name);

// attr_integer within the range of `Int` (a style's `indent` within 8 bits); none outside it.
template <std::integral Int>
std::optional<Int> attr_int(std::string_view tag, std::string_view name) {
    const auto n = attr_integer(tag, name);
    if (!n || !std::in_range<Int>(*n)) return std::nullopt;
    return static_cast<Int>(*n);
}

// attr_bool, false when the attribute is missing.
bool attr_flag(std::string_view tag, std::string_view name);

// The text of the first element with that local name read as an unsigned integer
// (read_xml_u32 of xml.hpp's element_character_data, so that its references are decoded once).
std::optional<std::uint32_t> element_u32(std::string_view input, std::string_view local_name);

// The same, read as a signed 64-bit integer (read_xml_long).
std::optional<std::int64_t> element_long(std::string_view input, std::string_view local_name);

}  // namespace belvo::package
