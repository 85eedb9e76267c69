// Where a worksheet's <sheetData> body begins (see sheet_xml.hpp).
#include "package/scan/sheet_xml.hpp"

namespace belvo::package {

Expected<std::optional<std::size_t>, WalkEnd> sheet_data_body(std::string_view part) {
    const auto start = find_start_tag(part, 0, "sheetData");
    if (!start) return std::nullopt;
    const auto head = skip_attributes(part, xml_tag_name(part, *start).after);
    if (!head) return std::unexpected(WalkEnd::Truncated);
    if (head->self_closing) return std::nullopt;
    return head->gt + 1;
}

}  // namespace belvo::package
