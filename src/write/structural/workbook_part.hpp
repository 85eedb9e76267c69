// xl/workbook.xml, its relationships part and the package's root relationships. One rId
// counter runs through both workbook parts: worksheets, chartsheets, external links, then
// styles, theme, shared strings and pivot caches, so the ids the workbook part refers to
// are the ids its relationships part declares.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "write/model/workbook_spec.hpp"

namespace belvo::write {

// One worksheet as the sheet list names it.
struct WorksheetEntry {
    std::string_view name;
    package::SheetState visibility = package::SheetState::Visible;
};

// A pivot table's workbook-wide number and the cache id it refers to.
struct PivotCacheBinding {
    std::uint64_t pivot_index = 0;
    std::uint32_t cache_id = 0;
};

[[nodiscard]] std::string write_workbook_xml(const WorkbookSpec& spec,
                                             std::span<const WorksheetEntry> worksheets,
                                             std::span<const std::string> chartsheet_names,
                                             std::span<const PivotCacheBinding> bindings,
                                             std::span<const std::string> pivot_cache_rids);

[[nodiscard]] std::string write_workbook_rels_xml(std::size_t worksheet_count,
                                                  std::size_t chartsheet_count,
                                                  std::size_t external_link_count,
                                                  bool has_shared_strings,
                                                  std::span<const PivotCacheBinding> bindings,
                                                  std::span<const std::string> pivot_cache_rids,
                                                  bool has_cell_metadata = false);

// with_custom_properties: docProps/custom.xml is written too.
[[nodiscard]] std::string write_root_rels_xml(bool with_custom_properties);

}  // namespace belvo::write
