// The workbook part (xl/workbook.xml): sheets in tab order, defined names, pivot caches.
// Read by scanning for the few elements needed; everything else in the part is skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/decode/tag_walk.hpp"
#include "package/structural/document_order_map.hpp"
#include "package/structural/relationships.hpp"
#include "package/vocab/defined_name.hpp"
#include "package/vocab/sheet_state.hpp"

namespace belvo::package {

struct WorkbookSheet {
    std::string name;                 // entity-decoded
    std::optional<std::string> r_id;  // raw
    SheetState state = SheetState::Visible;

    friend bool operator==(const WorkbookSheet&, const WorkbookSheet&) = default;
};

struct WorkbookPartInfo {
    std::vector<WorkbookSheet> sheets;               // document (tab) order
    std::vector<WorkbookDefinedName> defined_names;  // document order
};

// Cache id → package path of its pivot cache definition, in document order.
using PivotCacheMap = DocumentOrderMap<std::uint32_t, std::string>;

// "sheet" entries without `name` are skipped; names and values are entity-decoded, a name
// without `name` is "". Never fails.
WorkbookPartInfo read_workbook_sheets(std::string_view part);

// Where one `definedName` of the part lies: its start tag, its value's bytes, and the end of
// the element when its own close tag ends the value.
struct DefinedNameSite {
    WalkedTag tag;
    std::size_t value = 0;      // the value is [value, value_end): empty when the tag closes itself
    std::size_t value_end = 0;  // or is cut off; else up to its close, the list's or the part's end
    std::optional<std::size_t> end;  // just past the '>' of its own close tag
};

// The defined names `read_workbook_sheets` reads, in document order: those inside the first
// `definedNames` list, as the tag walk meets them.
class DefinedNameWalk {
  public:
    explicit DefinedNameWalk(std::string_view part);
    std::optional<DefinedNameSite> next();

  private:
    std::string_view part_;
    std::optional<TagWalk> walk_;
    // The close that ended an earlier value. No close tag lies between that value's start and
    // it, so a later value starting before it ends there too: every byte is walked for a
    // close once.
    std::size_t close_ = 0;
    std::optional<std::size_t> close_end_;  // just past it when it is a `definedName` close
};

// The defined name at `site` as `read_workbook_sheets` gives it.
WorkbookDefinedName read_defined_name(std::string_view part, const DefinedNameSite& site);

// The date system of the workbook: true when the first `workbookPr` (any prefix) has a
// `date1904` that reads true (attr_flag). Never fails.
bool read_date1904(std::string_view part);

// Range, constant or formula, decided on the value trimmed of white space.
DefinedNameKind classify_defined_name(std::string_view value);

// Each `pivotCache` with a numeric `cacheId` and an `r:id` of an internal relationship in
// `rels`, the part it names located from `folder`, the workbook part's, in the package `holds`
// answers for. A repeated cache id keeps the later path. Never fails.
PivotCacheMap read_pivot_caches(std::string_view part, const RelationshipMap& rels,
                                std::string_view folder, const HoldsPart& holds);

}  // namespace belvo::package
