// The records a worksheet writer hands back beside the worksheet text: the parts made beside
// it, the worksheet's relationships and the part numbers already taken. The satellites and the
// pivot parts fill them as the worksheet does, so they live below all three.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace belvo::write {

// Part numbers already used in the workbook; each grows by one just before a part of its
// kind is numbered, so the first chart is chart1.
struct SheetPartCounters {
    std::uint64_t charts_used = 0;
    std::uint64_t drawings_used = 0;
    std::uint64_t tables_used = 0;
    std::uint64_t comments_used = 0;
    std::uint64_t pivots_used = 0;  // skipped pivots keep their number
};

// One relationship of a worksheet's relationships part; numbered rId1, rId2, ... in order.
struct SheetRelationship {
    std::string type;
    std::string target;
    std::optional<std::string> target_mode;
    std::optional<std::string> id;  // in place of its rId number
};

// A part produced beside a worksheet.
struct PackagePart {
    std::string name;  // without a leading '/'
    std::string data;
    std::optional<std::string> content_type;
};

// What a worksheet writer hands back besides the worksheet text.
struct SheetRenderOutput {
    std::vector<PackagePart> parts;            // in production order
    std::optional<std::string> relationships;  // the worksheet's relationships part
};

}  // namespace belvo::write
