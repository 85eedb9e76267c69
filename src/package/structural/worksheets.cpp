// The worksheet parts of a package, from its workbook part and relationships.
#include "package/structural/worksheets.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "base/strcat.hpp"
#include "package/decode/xml.hpp"
#include "package/part_names.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/workbook.hpp"
#include "package/vocab/relationship_types.hpp"

namespace belvo::package {

namespace {

constexpr std::string_view kConventionalPrefix = "xl/worksheets/sheet";
constexpr std::string_view kXmlSuffix = ".xml";

// The X of "xl/worksheets/sheet<X>.xml", when it is not empty and names no folder.
std::optional<std::string_view> conventional_stem(std::string_view path) {
    if (path.size() <= kConventionalPrefix.size() + kXmlSuffix.size() ||
        !path.starts_with(kConventionalPrefix) || !path.ends_with(kXmlSuffix))
        return std::nullopt;
    const std::string_view stem = path.substr(
        kConventionalPrefix.size(), path.size() - kConventionalPrefix.size() - kXmlSuffix.size());
    if (stem.find('/') != std::string_view::npos) return std::nullopt;
    return stem;
}

}  // namespace

std::string workbook_part_path(std::string_view root_rels, std::string_view fallback) {
    // Seen from the root, a target has no other reading to fall back on.
    const HoldsPart any = [](std::string_view) { return true; };
    return target_by_type(root_rels, relationship_type::kOfficeDocument, "", any)
        .value_or(std::string(fallback));
}

WorkbookParts workbook_parts(std::string_view workbook, std::string_view rels,
                             const HoldsPart& holds, std::string_view extension) {
    WorkbookParts parts;
    parts.workbook = workbook;
    parts.rels = rels_path_of(workbook);
    parts.folder = folder_of(workbook);
    const auto related = [&](std::string_view type) {
        return target_by_type(rels, type, parts.folder, holds);
    };
    parts.shared_strings = related(relationship_type::kSharedStrings)
                               .value_or(cat(parts.folder, "sharedStrings", extension));
    parts.styles = related(relationship_type::kStyles);
    parts.cell_metadata = related(relationship_type::kSheetMetadata);
    return parts;
}

WorkbookParts usual_workbook_parts() {
    return workbook_parts(kWorkbookPartPath, "", [](std::string_view) { return false; });
}

std::optional<std::string> workbook_part_fault(std::string_view path, const std::string* workbook) {
    if (!part_name_ends_with(path, ".xml"))
        return cat("not an XLSX package: the workbook part is ", path);
    if (workbook == nullptr || !find_start_tag(*workbook, 0, "workbook"))
        return cat("not an XLSX package: no workbook part ", path);
    return std::nullopt;
}

std::vector<WorkbookSheetPart> workbook_sheet_parts(std::string_view workbook,
                                                    const RelationshipMap& rels,
                                                    std::string_view folder,
                                                    const HoldsPart& holds) {
    return workbook_sheet_parts(read_workbook_sheets(workbook).sheets, rels, folder, holds);
}

std::vector<WorkbookSheetPart> workbook_sheet_parts(std::span<const WorkbookSheet> sheets,
                                                    const RelationshipMap& rels,
                                                    std::string_view folder,
                                                    const HoldsPart& holds) {
    std::vector<WorkbookSheetPart> out;
    out.reserve(sheets.size());
    for (const WorkbookSheet& sheet : sheets) {
        WorkbookSheetPart entry{sheet.name, sheet.state, RelationshipKind::Other, {}};
        if (const Relationship* rel = sheet.r_id ? rels.find(*sheet.r_id) : nullptr) {
            entry.kind = rel->kind;
            entry.path = related_part(*rel, folder, holds);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

std::string sheet_without_part_message(std::string_view sheet) {
    return cat("worksheet \"", sheet, "\" has no part in the package");
}

std::vector<WorksheetPart> list_worksheet_parts(std::string_view workbook,
                                                std::string_view workbook_rels,
                                                std::span<const std::string> entries,
                                                const HoldsPart& holds, WorksheetOrder order,
                                                std::string_view folder) {
    // Without either part no sheet has a part: only the entries are read.
    std::vector<WorkbookSheetPart> sheets;
    if (!workbook.empty() && !workbook_rels.empty())
        sheets = workbook_sheet_parts(workbook, read_relationships(workbook_rels), folder, holds);
    return list_worksheet_parts(sheets, entries, order);
}

std::vector<WorksheetPart> list_worksheet_parts(std::span<const WorkbookSheetPart> sheets,
                                                std::span<const std::string> entries,
                                                WorksheetOrder order) {
    std::vector<WorksheetPart> parts;
    std::unordered_set<std::string, PartNameHash, PartNameEqual> listed;
    for (const WorkbookSheetPart& sheet : sheets) {
        if (!sheet.path) continue;
        // A relationship of another kind still names a worksheet by its conventional name.
        if (sheet.kind != RelationshipKind::Worksheet && !conventional_stem(*sheet.path))
            continue;
        if (!listed.insert(*sheet.path).second) continue;
        parts.push_back({*sheet.path, sheet.name});
    }
    for (const std::string& entry : entries) {
        if (!conventional_stem(entry) || !listed.insert(entry).second) continue;
        parts.push_back({entry, std::nullopt});
    }
    sort_worksheet_parts(parts, order);
    return parts;
}

void sort_worksheet_parts(std::vector<WorksheetPart>& parts, WorksheetOrder order) {
    switch (order) {
        case WorksheetOrder::Tab:
            break;
        case WorksheetOrder::PartNumber:
            std::ranges::stable_sort(
                parts, {}, [](const WorksheetPart& p) { return worksheet_part_number(p.path); });
            break;
        case WorksheetOrder::PartPath:
            std::ranges::sort(parts, {}, &WorksheetPart::path);
            break;
    }
}

std::string worksheet_fallback_name(std::string_view path) {
    if (const auto stem = conventional_stem(path)) return cat("Sheet", *stem);
    return std::string(path);
}

std::uint32_t worksheet_part_number(std::string_view path) {
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    while (path.starts_with(kConventionalPrefix))
        path.remove_prefix(kConventionalPrefix.size());
    while (path.ends_with(kXmlSuffix))
        path.remove_suffix(kXmlSuffix.size());
    if (path.starts_with('+')) path.remove_prefix(1);
    if (path.empty()) return kNone;
    std::uint64_t n = 0;
    for (const char c : path) {
        if (c < '0' || c > '9') return kNone;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > kNone) return kNone;
    }
    return static_cast<std::uint32_t>(n);
}

}  // namespace belvo::package
