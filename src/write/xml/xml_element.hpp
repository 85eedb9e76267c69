// Attributes and small elements as every part writer appends them: a text value is always
// escaped, numbers are written by the shared number texts. The `_if` forms write nothing
// for an absent value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "write/xml/xml_text.hpp"

namespace belvo::write {

// ` name="value"`, escaped as escape_xml's attribute mode.
void attr(std::string& out, std::string_view name, std::string_view value);
void attr_if(std::string& out, std::string_view name, const std::optional<std::string>& value);
// ` name="value"` whose reader decodes _xHHHH_ escapes (escape_xstring_attr).
void attr_xstring(std::string& out, std::string_view name, std::string_view value);
// ` name="value"` holding a cell's text (escape_cell_text_attr).
void attr_cell_text(std::string& out, std::string_view name, std::string_view value);
// ` name="1"` or ` name="0"`. Inline, as the row and cell writers call these per row and cell.
inline void attr_flag(std::string& out, std::string_view name, bool value) {
    out.push_back(' ');
    out.append(name);
    out.append(value ? "=\"1\"" : "=\"0\"");
}
void attr_flag_if(std::string& out, std::string_view name, const std::optional<bool>& value);
// Decimal integers.
inline void attr_unsigned(std::string& out, std::string_view name, std::uint64_t value) {
    out.push_back(' ');
    out.append(name);
    out.append("=\"");
    write_decimal(out, value);
    out.push_back('"');
}
void attr_unsigned_if(std::string& out, std::string_view name,
                      const std::optional<std::uint32_t>& value);
void attr_signed(std::string& out, std::string_view name, std::int64_t value);
void attr_signed_if(std::string& out, std::string_view name,
                    const std::optional<std::int32_t>& value);
// A number as every part writes it (write_number_text).
void attr_number(std::string& out, std::string_view name, double value);
// The same with whole numbers up to 2^53 written without a fraction (write_number_text_integral).
void attr_integral(std::string& out, std::string_view name, double value);

// `<element val="value"/>`, the value escaped; `Spaced` closes with " />", the form of the
// styles part and of rich-text run properties.
enum class EmptyTag : std::uint8_t { Tight, Spaced };
void val_element(std::string& out, std::string_view element, std::string_view value,
                 EmptyTag close = EmptyTag::Tight);
void val_unsigned(std::string& out, std::string_view element, std::uint64_t value,
                  EmptyTag close = EmptyTag::Tight);
void val_signed(std::string& out, std::string_view element, std::int64_t value,
                EmptyTag close = EmptyTag::Tight);
void val_number(std::string& out, std::string_view element, double value,
                EmptyTag close = EmptyTag::Tight);

// `<element>text</element>`, the text escaped for element content (escape_xml's text mode).
void text_element(std::string& out, std::string_view element, std::string_view text);
// The same for text a reader decodes _xHHHH_ escapes in (escape_cell_text).
void cell_text_element(std::string& out, std::string_view element, std::string_view text);

}  // namespace belvo::write
