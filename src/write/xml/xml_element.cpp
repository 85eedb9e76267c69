// The attribute and element writers every part writer shares.
#include "write/xml/xml_element.hpp"

#include "base/strcat.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::write {

namespace {

void open_attr(std::string& out, std::string_view name) {
    out.push_back(' ');
    out.append(name);
    out.append("=\"");
}

void close_empty(std::string& out, EmptyTag close) {
    out.append(close == EmptyTag::Spaced ? " />" : "/>");
}

}  // namespace

void attr(std::string& out, std::string_view name, std::string_view value) {
    open_attr(out, name);
    escape_xml(out, value, true);
    out.push_back('"');
}

void attr_if(std::string& out, std::string_view name, const std::optional<std::string>& value) {
    if (value) attr(out, name, *value);
}

void attr_xstring(std::string& out, std::string_view name, std::string_view value) {
    open_attr(out, name);
    escape_xstring_attr(out, value);
    out.push_back('"');
}

void attr_cell_text(std::string& out, std::string_view name, std::string_view value) {
    open_attr(out, name);
    escape_cell_text_attr(out, value);
    out.push_back('"');
}

void attr_flag_if(std::string& out, std::string_view name, const std::optional<bool>& value) {
    if (value) attr_flag(out, name, *value);
}

void attr_unsigned_if(std::string& out, std::string_view name,
                      const std::optional<std::uint32_t>& value) {
    if (value) attr_unsigned(out, name, *value);
}

void attr_signed(std::string& out, std::string_view name, std::int64_t value) {
    open_attr(out, name);
    append(out, value, '"');
}

void attr_signed_if(std::string& out, std::string_view name,
                    const std::optional<std::int32_t>& value) {
    if (value) attr_signed(out, name, *value);
}

void attr_number(std::string& out, std::string_view name, double value) {
    open_attr(out, name);
    write_number_text(out, value);
    out.push_back('"');
}

void attr_integral(std::string& out, std::string_view name, double value) {
    open_attr(out, name);
    write_number_text_integral(out, value);
    out.push_back('"');
}

void val_element(std::string& out, std::string_view element, std::string_view value,
                 EmptyTag close) {
    out.push_back('<');
    out.append(element);
    attr(out, "val", value);
    close_empty(out, close);
}

void val_unsigned(std::string& out, std::string_view element, std::uint64_t value, EmptyTag close) {
    out.push_back('<');
    out.append(element);
    attr_unsigned(out, "val", value);
    close_empty(out, close);
}

void val_signed(std::string& out, std::string_view element, std::int64_t value, EmptyTag close) {
    out.push_back('<');
    out.append(element);
    attr_signed(out, "val", value);
    close_empty(out, close);
}

void val_number(std::string& out, std::string_view element, double value, EmptyTag close) {
    out.push_back('<');
    out.append(element);
    attr_number(out, "val", value);
    close_empty(out, close);
}

void text_element(std::string& out, std::string_view element, std::string_view text) {
    append(out, '<', element, '>');
    escape_xml(out, text, false);
    append(out, "</", element, '>');
}

void cell_text_element(std::string& out, std::string_view element, std::string_view text) {
    append(out, '<', element, '>');
    escape_cell_text(out, text);
    append(out, "</", element, '>');
}

}  // namespace belvo::write
