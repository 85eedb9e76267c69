// The content-types part written from the entries a package holds, each part typed by the
// relationship that names it.
#include "validate/content_types_part.hpp"

#include <optional>
#include <string_view>
#include <unordered_map>

#include "base/strcat.hpp"
#include "base/text.hpp"
#include "package/part_names.hpp"
#include "package/structural/relationships.hpp"
#include "package/vocab/content_types.hpp"
#include "package/vocab/namespaces.hpp"
#include "package/vocab/relationship_types.hpp"
#include "write/xml/xml_element.hpp"

namespace belvo::validate {

namespace {

namespace ct = package::content_type;
namespace rt = package::relationship_type;

// One row shape serves both tables, but the key is matched differently in each: `rt::is` compares
// relationship rows, while extension rows are compared without regard to ASCII case. Both tables
// are constexpr, so the views they hand out stay valid for the whole run and can be kept in a map
// without copying.
struct Typed {
    std::string_view key;  // a relationship type's segment, or an extension
    std::string_view content_type;
};

// The content type of the part a relationship of each kind names.
constexpr Typed kByRelationship[] = {
    {rt::kOfficeDocument, ct::kWorkbook},
    {rt::kCoreProperties, ct::kCoreProperties},
    {rt::kExtendedProperties, ct::kExtendedProperties},
    {rt::kCustomProperties, ct::kCustomProperties},
    {rt::kWorksheet, ct::kWorksheet},
    {rt::kChartsheet, ct::kChartsheet},
    {rt::kStyles, ct::kStyles},
    {rt::kTheme, ct::kTheme},
    {rt::kSharedStrings, ct::kSharedStrings},
    {rt::kCalcChain, ct::kCalcChain},
    {rt::kSheetMetadata, ct::kSheetMetadata},
    {rt::kExternalLink, ct::kExternalLink},
    {rt::kPivotCacheDefinition, ct::kPivotCacheDefinition},
    {rt::kPivotCacheRecords, ct::kPivotCacheRecords},
    {rt::kVbaProject, ct::kVbaProject},
    {rt::kPerson, ct::kPerson},
    {rt::kTable, ct::kTable},
    {rt::kComments, ct::kComments},
    {rt::kThreadedComment, ct::kThreadedComments},
    {rt::kVmlDrawing, ct::kVmlDrawing},
    {rt::kDrawing, ct::kDrawing},
    {rt::kChart, ct::kChart},
    {rt::kPivotTable, ct::kPivotTable},
};

// Entries typed by their extension, as the application declares them: one `Default` each.
constexpr Typed kByExtension[] = {
    {"png", ct::kPng}, {"jpeg", ct::kJpeg}, {"jpg", ct::kJpeg}, {"gif", ct::kGif},
    {"bmp", ct::kBmp}, {"emf", ct::kEmf},   {"wmf", ct::kWmf},  {"vml", ct::kVmlDrawing},
};

// Scans the rows in order and takes the first match. None means the kind is not in the table, and
// the caller then skips that relationship.
std::optional<std::string_view> type_of_relationship(std::string_view type) {
    for (const Typed& row : kByRelationship)
        if (rt::is(type, row.key)) return row.content_type;
    return std::nullopt;
}

// The text after the last dot, in the entry's own case: "media/image1.PNG" gives "PNG". A slash
// after that dot means the dot belongs to a folder, so "a.b/c" gives an empty view, as does a name
// with no dot. The result points into `name`.
std::string_view extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return {};
    return name.substr(dot + 1);
}

// "xml" has no row here, so an XML part gets none, and an empty extension matches nothing either.
std::optional<std::string_view> type_of_extension(std::string_view extension) {
    for (const Typed& row : kByExtension)
        if (equals_ignoring_ascii_case(row.key, extension)) return row.content_type;
    return std::nullopt;
}

void declaration(std::string& out, std::string_view element, std::string_view key_attr,
                 std::string_view key, std::string_view content_type) {
    belvo::append(out, "<", element);
    write::attr(out, key_attr, key);
    write::attr(out, "ContentType", content_type);
    out.append("/>");
}

// Part name key → content type, from every relationship of a known kind that names a part
// the package holds; the first to name a part types it.
using Types = std::unordered_map<std::string, std::string_view, package::PartNameHash,
                                 package::PartNameEqual>;

Types types_by_relationships(const PartMap& parts, const EntryNames& names) {
    Types types;
    const package::HoldsPart holds = names.holds();
    for (const PartMap::Part& part : parts.parts()) {
        const auto folder = package::relationships_folder(part.name);
        if (!folder) continue;
        const auto bytes = parts.find(part.name);
        // A relationships part whose bytes cannot be had types nothing; the parts it would have
        // named can still be typed by another one or by the caller's fallbacks.
        if (bytes == nullptr) continue;
        for (const package::RelationshipTag& rel : package::relationship_tags(*bytes)) {
            if (!rel.has_target || rel.external) continue;
            auto type = type_of_relationship(rel.type);
            if (!type) continue;
            std::string path = package::locate_part_target(*folder, rel.target, holds).path;
            // A target that no entry answers to is dropped, so the map never types a part the
            // package lacks.
            if (!names.contains(path)) continue;
            // A workbook that relates a VBA project is a macro-enabled one.
            if (*type == ct::kVbaProject &&
                package::same_part_name(package::relationships_source(part.name),
                                        parts.layout().parts.workbook))
                types.insert_or_assign(parts.layout().parts.workbook, ct::kWorkbookMacroEnabled);
            // Keeps an earlier type, whereas the workbook's macro-enabled type above overwrites.
            // That makes the result independent of order: a plain workbook type found first is
            // replaced, and one found later changes nothing.
            types.try_emplace(std::move(path), *type);
        }
    }
    return types;
}

}  // namespace

// Builds the type map first, then passes once over the entries: a typed entry gets an override,
// one with a known extension relies on a shared default, and the rest are listed as untyped.
WrittenContentTypes content_types_from_parts(const PartMap& parts, const EntryNames& names) {
    Types types = types_by_relationships(parts, names);
    const WorkbookLayout& layout = parts.layout();
    // The workbook and its worksheets where no relationship types them: every check asks for
    // their overrides.
    for (std::string_view name : names.ordered()) {
        // This must run after the relationships have been read: it only fills gaps, so a
        // macro-enabled workbook keeps that type.
        if (layout.is_workbook(name)) types.try_emplace(std::string(name), ct::kWorkbook);
        if (layout.is_worksheet(name)) types.try_emplace(std::string(name), ct::kWorksheet);
    }
    WrittenContentTypes out;
    std::string defaults, overrides;
    // These two defaults are written whatever the package holds, which is why entries ending in
    // "rels" can be passed over below.
    declaration(defaults, "Default", "Extension", "rels", ct::kRelationships);
    declaration(defaults, "Default", "Extension", "xml", ct::kXml);
    std::vector<std::string_view> declared;  // the defaults by extension written so far
    for (std::string_view name : names.ordered()) {
        if (name.ends_with('/')) continue;  // a folder
        // Looked up before the extension, so a ".vml" part typed by a relationship gets its own
        // override and does not by itself cause a default to be written.
        if (const auto found = types.find(name); found != types.end()) {
            // Entry names carry no leading slash, but a `PartName` starts with one.
            declaration(overrides, "Override", "PartName", cat("/", name), found->second);
            continue;
        }
        const std::string_view extension = extension_of(name);
        if (equals_ignoring_ascii_case(extension, "rels")) continue;
        const auto type = type_of_extension(extension);
        // An XML part that no relationship typed ends here too, although the "xml" default still
        // covers it.
        if (!type) {
            out.untyped.emplace_back(name);
            continue;
        }
        bool written = false;
        // Extensions match in any case, so "a.png" and "b.PNG" share one default, spelled as the
        // first of them; a second one would declare the same extension twice.
        for (std::string_view d : declared)
            written = written || equals_ignoring_ascii_case(d, extension);
        if (written) continue;
        declaration(defaults, "Default", "Extension", extension, *type);
        declared.push_back(extension);
    }
    // The loop meets defaults and overrides in mixed order; collecting them in two strings puts
    // every default ahead of the overrides.
    out.xml = cat("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types xmlns=\"",
                  package::xmlns::kContentTypes, "\">", defaults, overrides, "</Types>");
    return out;
}

}  // namespace belvo::validate
