// Formula text of the workbook that lives on no sheet: defined names (named ranges, print
// areas and titles, filter databases) and the series, categories and titles of charts. Every
// qualifier of a text that names the edited sheet moves, not only the first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "edit/fixup/stored_formula.hpp"
#include "package/error.hpp"

namespace belvo::edit {

// The workbook part with the text of every `definedName` shifted, in every `definedNames`
// list and every branch of an alternative, a reference the edit deletes keeping its sheet
// (`Sheet1!#REF!`); none when nothing moved.
// Refused, naming the name, for text that names another sheet but cannot be read.
[[nodiscard]] package::PackageResult<std::optional<std::string>> fix_up_defined_names(
    std::string_view workbook, const FormulaPlace& place);

// A chart part (`chart_part` its name) with every series reference (`c:f`, and the full
// references of filtered series) shifted; none when nothing moved. Refused, naming the part,
// for a reference that cannot be read.
[[nodiscard]] package::PackageResult<std::optional<std::string>> fix_up_chart(
    std::string_view chart, std::string_view chart_part, const FormulaPlace& place);

}  // namespace belvo::edit
