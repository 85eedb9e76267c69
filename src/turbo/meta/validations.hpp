// The data-validation rules of a worksheet, read from the part after `<sheetData>` by byte
// search. No default of the file format is filled in (a missing type stays absent rather
// than becoming "none"), so a caller sees exactly what the file says. Only the unprefixed
// `dataValidations` element is read; validations kept in an extension list are not seen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace belvo::turbo {

struct DataValidation {
    std::string sqref;  // as written: a blank-separated list of ranges is kept whole
    std::optional<std::string> type;
    std::optional<std::string> operator_;
    bool allow_blank = false;
    bool show_input_message = false;
    bool show_error_message = false;
    bool show_drop_down = false;
    std::optional<std::string> error_style;
    std::optional<std::string> formula1;
    std::optional<std::string> formula2;
    std::optional<std::string> prompt_title;
    std::optional<std::string> prompt;
    std::optional<std::string> error_title;
    std::optional<std::string> error;
};

// One record per `dataValidation` of the first `dataValidations` element, in document order;
// an element whose `sqref` is missing or only white space is left out. Never fails:
// truncated markup gives fewer records.
std::vector<DataValidation> parse_data_validations(std::string_view tail);

}  // namespace belvo::turbo
