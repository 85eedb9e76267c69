// One walk of the container's children: each element's start tag gives the attributes and
// its content the two formulas. An element or container without its closing tag runs to the
// end of the range that holds it and is the last one read.
#include "turbo/meta/validations.hpp"

#include "base/text.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "turbo/meta/attrs.hpp"

namespace belvo::turbo {

namespace {

DataValidation read_validation(std::string_view tag, std::string_view content, std::string sqref) {
    DataValidation v;
    v.sqref = std::move(sqref);
    v.formula1 = child_text(content, "formula1");
    v.formula2 = child_text(content, "formula2");
    v.type = package::attr_text(tag, "type");
    v.operator_ = package::attr_text(tag, "operator");
    v.error_style = package::attr_text(tag, "errorStyle");
    v.prompt_title = package::attr_text(tag, "promptTitle");
    v.prompt = package::attr_text(tag, "prompt");
    v.error_title = package::attr_text(tag, "errorTitle");
    v.error = package::attr_text(tag, "error");
    v.allow_blank = package::attr_bool(tag, "allowBlank").value_or(false);
    v.show_input_message = package::attr_bool(tag, "showInputMessage").value_or(false);
    v.show_error_message = package::attr_bool(tag, "showErrorMessage").value_or(false);
    v.show_drop_down = package::attr_bool(tag, "showDropDown").value_or(false);
    return v;
}

}  // namespace

std::vector<DataValidation> parse_data_validations(const ChildList& tail) {
    std::vector<DataValidation> out;
    const std::string_view body = tail.first_content("dataValidations");
    for_each_child(body, "dataValidation", [&](const package::Element& e) {
        const std::string_view tag = e.start_tag(body);
        auto sqref = list_attr(tag, "sqref");
        if (sqref && !is_whitespace_only(*sqref))
            out.push_back(read_validation(tag, e.content(body), std::move(*sqref)));
    });
    return out;
}

}  // namespace belvo::turbo
