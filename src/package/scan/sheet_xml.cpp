// Where a worksheet's <sheetData> lies (see sheet_xml.hpp).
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

std::optional<SheetDataElement> find_sheet_data(std::string_view part) {
    const auto lt = find_start_tag(part, 0, "sheetData");
    if (!lt) return std::nullopt;
    const std::size_t gt = tag_end(part, *lt);
    if (gt == std::string_view::npos) return std::nullopt;
    if (part[gt - 1] == '/') return SheetDataElement{*lt, gt + 1};
    const auto close = find_close_tag(part, gt + 1, xml_tag_name(part, *lt).local);
    if (!close) return std::nullopt;
    const std::size_t close_gt = tag_end(part, *close);
    if (close_gt == std::string_view::npos) return std::nullopt;
    return SheetDataElement{*lt, close_gt + 1};
}

}  // namespace belvo::package
