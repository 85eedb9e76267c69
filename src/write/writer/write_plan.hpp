// What both whole-workbook writers settle before the first worksheet: the feature bits, the
// string mode, the styles, the sheets as they will be written, the document properties, and
// the fixed texts of the parts around the worksheets. Sharing it is what makes the two
// writers produce the same parts with the same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "write/model/workbook_spec.hpp"
#include "write/sheet/satellites.hpp"
#include "write/sheet/sheet_data.hpp"
#include "write/structural/content_types.hpp"
#include "write/structural/shared_strings.hpp"

namespace belvo::write {

struct WritePlan {
    WriteFeatures features = 0;
    bool shared_strings = false;
    std::string styles_xml;
    // The sheets in workbook order: the caller's, or copies in `owned` where styles were
    // interned or rows had to be sorted and merged.
    std::vector<const SheetSpec*> sheets;
    std::vector<SheetSpec> owned;
    std::size_t worksheet_count = 1;
    // Some formula is written as a dynamic-array formula: the cell metadata part goes in.
    bool dynamic_arrays = false;
    std::string core_xml;
    std::string app_xml;
    std::string custom_xml;  // empty: no docProps/custom.xml
    std::vector<PartOverride> overrides;
    MediaRegistry media;  // filled before any sheet is rendered, then only read
};

[[nodiscard]] WritePlan plan_workbook_write(const WorkbookSpec& spec);
// The same for a workbook the caller gives up: the rows of every sheet the plan must copy
// are taken from it instead, leaving those sheets without rows. Everything else the
// writers read from the workbook stays.
[[nodiscard]] WritePlan plan_workbook_write_taking_rows(WorkbookSpec& spec);

[[nodiscard]] RowWriteOptions row_write_options(const WorkbookSpec& spec, const WritePlan& plan,
                                                bool lookup_only);

[[nodiscard]] std::string worksheet_part_name(std::size_t n);
[[nodiscard]] std::string worksheet_rels_part_name(std::size_t n);

// The parts after the worksheets and media, in archive order.
struct NamedPart {
    std::string name;
    std::string data;
};
// Each chartsheet's part and relationships part with the chart and drawing parts it brings,
// numbered after every worksheet's; adds their overrides to `plan`.
[[nodiscard]] std::vector<NamedPart> chartsheet_parts(const WorkbookSpec& spec, WritePlan& plan);
// External links, each with its relationships part; adds their overrides to `plan`.
[[nodiscard]] std::vector<NamedPart> external_link_parts(const WorkbookSpec& spec, WritePlan& plan);
// The stored bytes of every media part, in registry order.
struct MediaPart {
    std::string name;
    std::shared_ptr<const std::string> data;
};
[[nodiscard]] std::vector<MediaPart> media_parts(const WritePlan& plan);
// [shared strings], workbook, workbook relationships, package relationships, content types.
[[nodiscard]] std::vector<NamedPart> closing_parts(const WorkbookSpec& spec, const WritePlan& plan,
                                                   const SharedStringTable& table, bool has_vml);

}  // namespace belvo::write
