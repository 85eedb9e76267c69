// The check of a worksheet: its cells and what they name against the workbook's styles,
// shared strings and sheets, whole or in pieces of rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "validate/findings.hpp"
#include "validate/part_map.hpp"
#include "validate/pieces.hpp"

namespace belvo::validate {

// What the worksheets are compared with, read once per package: the numbers of cell formats,
// differential formats and shared strings (0 switches the check that uses it off, and so does
// no count of cell formats) and the workbook's sheet names. Without a styles part, or one
// holding no cell format, every style index but the default's (0) names a format that is not
// there.
struct SheetContext {
    std::uint64_t shared_string_count = 0;
    // None when the styles part's cellXfs start tag is cut off.
    std::optional<std::uint64_t> cell_xf_count;
    std::uint64_t dxf_count = 0;
    std::vector<std::string> sheet_names;
    bool styles_part = true;
};
SheetContext sheet_context(const PartMap& parts);
// The same with the shared strings' bytes already in hand.
SheetContext sheet_context(const PartMap& parts, std::string_view shared_strings);

// Where a worksheet is cut for both of its walks: about every `piece_bytes` of its body, a
// row with a number; none for a body shorter than two pieces.
std::vector<std::size_t> worksheet_cuts(std::string_view bytes,
                                        std::size_t piece_bytes = kPieceBytes);

void check_worksheet(const std::string& name, std::string_view bytes, const SheetContext& context,
                     ValidationReport& report, std::vector<RepairPlanItem>* plan);
// The same in the pieces `cuts` gives (rising offsets of rows inside the body). With `fault`,
// the part's tag balance is found in the same walk and put there, as `xml_fault` gives it.
void check_worksheet(const std::string& name, std::string_view bytes,
                     std::span<const std::size_t> cuts, const SheetContext& context,
                     ValidationReport& report, std::vector<RepairPlanItem>* plan,
                     std::optional<std::string>* fault = nullptr);

}  // namespace belvo::validate
