// The data-validation rules of a worksheet, read from its children after `<sheetData>`. No
// default of the file format is filled in (a missing type stays absent rather than becoming
// "none"), so a caller sees exactly what the file says. Only the worksheet's own
// `dataValidations` child is read; validations kept in an extension list are not seen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/vocab/data_validation.hpp"
#include "turbo/meta/attrs.hpp"

namespace belvo::turbo {

using package::DataValidation;

// One record per `dataValidation` of the first `dataValidations` child, in document order,
// its `sqref` split at XML white space and joined by single spaces; an element whose `sqref`
// is missing or only white space is left out. Never fails:
// truncated markup gives fewer records.
std::vector<DataValidation> parse_data_validations(const ChildList& tail);

}  // namespace belvo::turbo
