// Workbook-level properties of a turbo load: the calculation and workbook settings of
// xl/workbook.xml, read as every road reads that part, and the core and extended document
// properties, each the text of the first element of its local name (any prefix). Nothing here
// fails, and markup that does not read leaves a field unset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "package/vocab/doc_props.hpp"

namespace belvo::turbo {

struct WorkbookProps {
    std::optional<std::string> code_name;
    bool date1904 = false;
    std::optional<bool> full_calc_on_load;
    std::optional<std::uint32_t> calc_id;
};

WorkbookProps parse_workbook_pr(std::string_view workbook_xml);
package::CoreProperties parse_core_props(std::string_view core_xml);
// The application and its version; the company is not read.
package::AppProperties parse_app_props(std::string_view app_xml);

}  // namespace belvo::turbo
