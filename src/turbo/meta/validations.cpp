// One pass over the container's body: each element's start tag gives the attributes and its
// content the two formulas. An element or container without its closing tag runs to the end
// of the range that holds it and is the last one read.
#include "turbo/meta/validations.hpp"

#include "base/text.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "turbo/meta/attrs.hpp"

namespace belvo::turbo {

namespace {

constexpr std::size_t npos = std::string_view::npos;

DataValidation read_validation(std::string_view tag, std::string_view content, std::string sqref) {
    DataValidation v;
    v.sqref = std::move(sqref);
    v.formula1 = package::element_text(content, "formula1");
    v.formula2 = package::element_text(content, "formula2");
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

std::vector<DataValidation> parse_data_validations(std::string_view tail) {
    std::vector<DataValidation> out;
    const auto container = locate_element(tail, "<dataValidations", "</dataValidations>", true);
    if (!container || container->self_closing) return out;
    const std::string_view body = container->body;
    std::size_t from = 0;
    while (from <= body.size()) {
        const std::size_t at = find_open_text(body, from, "<dataValidation ");
        if (at == npos) break;
        const std::size_t gt = package::tag_end(body, at);
        const std::size_t tag_end = gt == npos ? body.size() : gt;
        const std::string_view tag = body.substr(at, tag_end - at);
        std::string_view content;
        std::size_t end = tag_end;
        if (gt != npos && body[gt - 1] != '/') {
            const std::size_t close = package::find_markup_text(body, gt + 1, "</dataValidation>");
            end = close == npos ? body.size() : close;
            content = body.substr(gt + 1, end - gt - 1);
        }
        auto sqref = package::attr_text(tag, "sqref");
        if (sqref && !is_whitespace_only(*sqref))
            out.push_back(read_validation(tag, content, std::move(*sqref)));
        from = end + 1;
    }
    return out;
}

}  // namespace belvo::turbo
