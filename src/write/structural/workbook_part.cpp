// The workbook part and relationships. Sheet-level defined names (filter database, print
// titles, print area) are derived here from the sheets, after the workbook's own names.
#include "write/structural/workbook_part.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "base/strcat.hpp"
#include "package/formula/future_names.hpp"
#include "package/scan/a1.hpp"
#include "package/vocab/namespaces.hpp"
#include "package/vocab/relationship_types.hpp"
#include "write/xml/xml_element.hpp"

namespace belvo::write {

namespace {

constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
namespace relationship_type = package::relationship_type;

// Always quoted, apostrophes doubled: 'O''Brien'.
std::string quoted_sheet_name(std::string_view name) {
    std::string out = "'";
    for (char c : name) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    out.push_back('\'');
    return out;
}

package::WorkbookDefinedName sheet_name_entry(std::string name, std::string value,
                                              std::uint32_t sheet, bool hidden) {
    return {.name = std::move(name), .value = std::move(value), .scope = sheet, .hidden = hidden};
}

std::vector<package::WorkbookDefinedName> all_defined_names(const WorkbookSpec& spec) {
    std::vector<package::WorkbookDefinedName> names = spec.defined_names;
    for (std::size_t p = 0; p < spec.sheets.size(); ++p) {
        const SheetSpec& sheet = spec.sheets[p];
        const auto local = static_cast<std::uint32_t>(p);
        const std::string quoted = quoted_sheet_name(sheet.name);
        if (sheet.auto_filter) {
            names.push_back(sheet_name_entry(
                "_FilterDatabase",
                quoted + "!" + absolute_range_ref(package::a1_range_text(sheet.auto_filter->ref)),
                local, true));
        }
        if (sheet.print_titles)
            names.push_back(sheet_name_entry("Print_Titles", *sheet.print_titles, local, false));
        if (sheet.print_area) {
            names.push_back(sheet_name_entry(
                "Print_Area", quoted + "!" + absolute_range_ref(*sheet.print_area), local, false));
        }
    }
    return names;
}

// A reserved name given bare ("Print_Area") is written with its prefix; a name read from a
// file already carries it.
void append_defined_names(std::string& out,
                          const std::vector<package::WorkbookDefinedName>& names) {
    if (names.empty()) return;
    out.append("<definedNames>");
    std::string prefixed;
    for (const package::WorkbookDefinedName& dn : names) {
        out.append("<definedName");
        attr_xstring(out, "name",
                     package::is_reserved_name(dn.name) ? cat(package::kReservedNamePrefix, dn.name)
                                                        : dn.name);
        attr_unsigned_if(out, "localSheetId", dn.scope);
        if (dn.hidden) attr_flag(out, "hidden", true);
        out.push_back('>');
        escape_xml(out, package::with_storage_prefixes(dn.value, prefixed), false);
        out.append("</definedName>");
    }
    out.append("</definedNames>");
}

void append_relationship(std::string& out, std::string_view type, std::string_view target,
                         std::string_view id) {
    out.append("<Relationship");
    attr(out, "Type", relationship_type::office(type));
    attr(out, "Target", target);
    attr(out, "Id", id);
    out.append("/>");
}

}  // namespace

std::string write_workbook_xml(const WorkbookSpec& spec, std::span<const WorksheetEntry> worksheets,
                               std::span<const std::string> chartsheet_names,
                               std::span<const PivotCacheBinding> bindings,
                               std::span<const std::string> pivot_cache_rids) {
    std::string out;
    out.reserve(1024);
    out.append(kDeclaration);
    belvo::append(out, "\n<workbook xmlns=\"", package::xmlns::kSpreadsheetMain, "\" xmlns:r=\"",
                  package::xmlns::kOfficeRelationships, "\">");
    out.append(spec.date1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr/>");
    if (spec.lock_structure) out.append("<workbookProtection lockStructure=\"1\"/>");
    out.append("<bookViews><workbookView");
    attr_unsigned(out, "activeTab", spec.active_tab);
    out.append("/></bookViews><sheets>");
    std::uint64_t rid = 0;
    auto append_sheet = [&](std::string_view name, std::string_view state) {
        ++rid;
        out.append("<sheet");
        attr_xstring(out, "name", name);
        attr_unsigned(out, "sheetId", rid);
        if (!state.empty()) attr(out, "state", state);
        attr(out, "r:id", cat("rId", rid));
        out.append("/>");
    };
    for (const WorksheetEntry& ws : worksheets) {
        append_sheet(ws.name, ws.visibility == package::SheetState::Visible
                                  ? std::string_view{}
                                  : package::sheet_state_text(ws.visibility));
    }
    for (const std::string& name : chartsheet_names)
        append_sheet(name, "");
    out.append("</sheets>");
    if (!spec.external_links.empty()) {
        out.append("<externalReferences>");
        for (std::size_t i = 0; i < spec.external_links.size(); ++i) {
            out.append("<externalReference");
            attr(out, "r:id", cat("rId", ++rid));
            out.append("/>");
        }
        out.append("</externalReferences>");
    }
    append_defined_names(out, all_defined_names(spec));
    out.append("<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/>");
    if (!bindings.empty()) {
        out.append("<pivotCaches>");
        for (std::size_t i = 0; i < std::min(bindings.size(), pivot_cache_rids.size()); ++i) {
            out.append("<pivotCache");
            attr_unsigned(out, "cacheId", bindings[i].cache_id);
            attr(out, "r:id", pivot_cache_rids[i]);
            out.append("/>");
        }
        out.append("</pivotCaches>");
    }
    out.append("</workbook>");
    return out;
}

std::string write_workbook_rels_xml(std::size_t worksheet_count, std::size_t chartsheet_count,
                                    std::size_t external_link_count, bool has_shared_strings,
                                    std::span<const PivotCacheBinding> bindings,
                                    std::span<const std::string> pivot_cache_rids,
                                    bool has_cell_metadata) {
    std::string out;
    out.reserve(1024);
    out.append(kDeclaration);
    belvo::append(out, "\n<Relationships xmlns=\"", package::xmlns::kPackageRelationships, "\">");
    std::uint64_t rid = 0;
    std::string id;
    std::string target;
    auto next = [&](std::string_view type, std::string_view prefix, std::uint64_t n,
                    std::string_view suffix) {
        id = cat("rId", ++rid);
        target.assign(prefix);
        if (n > 0) write_decimal(target, n);
        target.append(suffix);
        append_relationship(out, type, target, id);
    };
    for (std::size_t n = 1; n <= worksheet_count; ++n)
        next(relationship_type::kWorksheet, "worksheets/sheet", n, ".xml");
    for (std::size_t n = 1; n <= chartsheet_count; ++n)
        next(relationship_type::kChartsheet, "chartsheets/sheet", n, ".xml");
    for (std::size_t n = 1; n <= external_link_count; ++n)
        next(relationship_type::kExternalLink, "externalLinks/externalLink", n, ".xml");
    next(relationship_type::kStyles, "styles.xml", 0, "");
    next(relationship_type::kTheme, "theme/theme1.xml", 0, "");
    if (has_shared_strings) next(relationship_type::kSharedStrings, "sharedStrings.xml", 0, "");
    for (std::size_t k = 0; k < std::min(bindings.size(), pivot_cache_rids.size()); ++k) {
        target.assign("pivotCache/pivotCacheDefinition");
        write_decimal(target, bindings[k].pivot_index + 1);
        target.append(".xml");
        append_relationship(out, relationship_type::kPivotCacheDefinition, target,
                            pivot_cache_rids[k]);
    }
    // Numbered after the pivot caches, which take the ids that follow the shared strings.
    rid += std::min(bindings.size(), pivot_cache_rids.size());
    if (has_cell_metadata) next(relationship_type::kSheetMetadata, "metadata.xml", 0, "");
    out.append("</Relationships>");
    return out;
}

std::string write_root_rels_xml(bool with_custom_properties) {
    std::string out(kDeclaration);
    belvo::append(out, "<Relationships xmlns=\"", package::xmlns::kPackageRelationships, "\">");
    belvo::append(out, "<Relationship Type=\"",
                  relationship_type::office(relationship_type::kOfficeDocument),
                  "\" Target=\"xl/workbook.xml\" Id=\"rId1\"/>");
    belvo::append(out, "<Relationship Type=\"",
                  relationship_type::package(relationship_type::kCoreProperties),
                  "\" Target=\"docProps/core.xml\" Id=\"rId2\"/>");
    belvo::append(out, "<Relationship Type=\"",
                  relationship_type::office(relationship_type::kExtendedProperties),
                  "\" Target=\"docProps/app.xml\" Id=\"rId3\"/>");
    if (with_custom_properties) {
        belvo::append(out, "<Relationship Type=\"",
                      relationship_type::office(relationship_type::kCustomProperties),
                      "\" Target=\"docProps/custom.xml\" Id=\"rId4\"/>");
    }
    out.append("</Relationships>");
    return out;
}

}  // namespace belvo::write
