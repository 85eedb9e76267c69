// [Content_Types].xml against the archive: an override for the workbook and for every
// worksheet, every override naming a part that exists, and the well-known parts declared
// with the content type their kind expects. Defaults are not consulted.
#include "validate/content_types.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/strcat.hpp"
#include "base/text.hpp"
#include "package/decode/xml.hpp"
#include "package/part_names.hpp"
#include "package/structural/content_types.hpp"
#include "validate/scan.hpp"

namespace belvo::validate {

namespace {

namespace ct = package::content_type;

constexpr std::string_view kContentTypes = package::kContentTypesPart;

// A declaration with both of its attributes: `PartName` of an override or `Extension` of a
// default, with its `ContentType`.
struct Override {
    std::string_view part_name;  // leading '/' included
    std::string_view content_type;
    const package::ContentTypeDeclaration* declaration;
};

struct ExpectedType {
    std::string_view prefix;  // the exact name, or a prefix of names ending in ".xml"
    bool exact;
    std::string_view ending;  // the one shown in the finding
    // Other endings the parts under the prefix have in packages the application writes: chart
    // styles and colours beside the charts, chart shapes among the drawings, single-cell
    // tables among the tables.
    std::initializer_list<std::string_view> also = {};
};

// Pivot-cache records share their folder with the definitions; they are told apart by the
// word the part's own name starts with, as packages name them.
const ExpectedType kExpected[] = {
    {"xl/worksheets/", false, ct::ending(ct::kWorksheet)},
    {"xl/chartsheets/", false, ct::ending(ct::kChartsheet)},
    {"xl/styles.xml", true, ct::ending(ct::kStyles)},
    {"xl/sharedStrings.xml", true, ct::ending(ct::kSharedStrings)},
    {"xl/metadata.xml", true, ct::ending(ct::kSheetMetadata)},
    {"xl/tables/", false, ct::ending(ct::kTable), {ct::ending(ct::kTableSingleCells)}},
    {"xl/charts/", false, ct::ending(ct::kChart),
     {ct::ending(ct::kChartStyle), ct::ending(ct::kChartColorStyle), ct::ending(ct::kChartEx)}},
    {"xl/comments", false, ct::ending(ct::kComments)},
    {"xl/threadedComments/", false, ct::ending(ct::kThreadedComments)},
    {"xl/persons/", false, ct::ending(ct::kPerson)},
    {"xl/drawings/", false, ct::ending(ct::kDrawing), {ct::ending(ct::kChartShapes)}},
    {"xl/pivotTables/", false, ct::ending(ct::kPivotTable)},
    {"xl/pivotCache/pivotCacheRecords", false, ct::ending(ct::kPivotCacheRecords)},
    {"xl/pivotCache/", false, ct::ending(ct::kPivotCacheDefinition)},
    {"docProps/app.xml", true, ct::ending(ct::kExtendedProperties)},
    {"docProps/core.xml", true, ct::ending(ct::kCoreProperties)},
    {"xl/vbaProject.bin", true, ct::ending(ct::kVbaProject)},
};

// The workbook's, plain or macro-enabled.
constexpr std::string_view kWorkbookEnding = ct::ending(ct::kWorkbook, 2);
constexpr std::string_view kMacroWorkbookEnding = ct::ending(ct::kWorkbookMacroEnabled, 2);

std::vector<Override> declarations_of(const package::ContentTypes& types,
                                      package::ContentTypeKind kind) {
    std::vector<Override> out;
    for (const package::ContentTypeDeclaration& d : types.declarations) {
        const std::optional<std::string>& key =
            kind == package::ContentTypeKind::Override ? d.part_name : d.extension;
        if (d.kind == kind && key && d.content_type) out.push_back({*key, *d.content_type, &d});
    }
    return out;
}

// Whether a `Default` for the part's extension gives it a content type with `ending`: a
// package may declare its parts that way instead of with overrides.
bool default_covers(const std::vector<Override>& defaults, std::string_view name,
                    std::string_view ending) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos)
        return false;
    const std::string_view extension = name.substr(dot + 1);
    for (const Override& d : defaults)
        if (equals_ignoring_ascii_case(d.part_name, extension))
            return d.content_type.ends_with(ending);
    return false;
}

// The expectations by part name key: the rows under "xl/" lie beside the workbook, in its
// folder wherever that is.
class Expectations {
  public:
    explicit Expectations(std::string_view folder) {
        const std::string folder_key = package::part_name_key(folder);
        for (const ExpectedType& row : kExpected) {
            std::string prefix = package::part_name_key(row.prefix);
            if (prefix.starts_with("xl/")) prefix = cat(folder_key, prefix.substr(3));
            rows_.push_back({std::move(prefix), &row});
        }
    }

    // The expectation for the part's content type; none when the part has no expected type.
    const ExpectedType* of(std::string_view name) const {
        const std::string key = package::part_name_key(name);
        for (const auto& [prefix, row] : rows_)
            if (row->exact ? key == prefix : key.starts_with(prefix) && key.ends_with(".xml"))
                return row;
        return nullptr;
    }

  private:
    std::vector<std::pair<std::string, const ExpectedType*>> rows_;
};

bool has_expected_type(const ExpectedType& row, std::string_view content_type) {
    if (content_type.ends_with(row.ending)) return true;
    for (std::string_view ending : row.also)
        if (content_type.ends_with(ending)) return true;
    return false;
}

}  // namespace

RepairOp override_removal(std::string_view types, const package::ContentTypeDeclaration& d) {
    const std::string_view tag = types.substr(d.begin, d.end - d.begin);
    RepairOp op{RepairOpKind::RemoveElement, "Override", "PartName", {}, std::nullopt, d.begin};
    op.value = package::attr_text(tag, "PartName").value_or("");
    return op;
}

void check_content_types(const PartMap& parts, const EntryNames& names, ValidationReport& report,
                         std::vector<RepairPlanItem>* plan) {
    const auto xml = parts.find(kContentTypes);
    if (xml == nullptr) return;
    const package::ContentTypes types = package::read_content_types(*xml);
    const std::vector<Override> overrides =
        declarations_of(types, package::ContentTypeKind::Override);
    const std::vector<Override> defaults = declarations_of(types, package::ContentTypeKind::Default);
    // One sorted array rather than a node per name: a package may declare a million.
    std::vector<std::string> declared_names;
    declared_names.reserve(overrides.size());
    for (const Override& o : overrides)
        declared_names.push_back(package::part_name_key(o.part_name));
    std::sort(declared_names.begin(), declared_names.end());
    auto declared = [&](std::string_view part_name) {
        return std::binary_search(declared_names.begin(), declared_names.end(),
                                  package::part_name_key(part_name));
    };
    const WorkbookLayout& layout = parts.layout();
    const std::string& workbook = layout.parts.workbook;
    if (!declared(cat("/", workbook)) && !default_covers(defaults, workbook, kWorkbookEnding) &&
        !default_covers(defaults, workbook, kMacroWorkbookEnding))
        report.push(FindingCode::MissingContentType, Severity::Error, std::string(kContentTypes),
                    cat("/", workbook), "no content-type override for the workbook");
    for (std::string_view name : names.ordered())
        if (layout.is_worksheet(name) && !declared(cat("/", name)) &&
            !default_covers(defaults, name, ct::ending(ct::kWorksheet)))
            report.push(FindingCode::MissingContentType, Severity::Warning,
                        std::string(kContentTypes), std::string(name),
                        cat("no content-type override for worksheet ", name));

    const Expectations expectations(layout.parts.folder);
    for (const Override& o : overrides) {
        std::string_view name = o.part_name;
        while (name.starts_with('/'))
            name.remove_prefix(1);
        if (layout.is_workbook(name)) {
            if (!o.content_type.ends_with(kWorkbookEnding) &&
                !o.content_type.ends_with(kMacroWorkbookEnding))
                report.push(FindingCode::ContentTypeMismatch, Severity::Warning,
                            std::string(kContentTypes), std::string(name),
                            cat("declared content type '", o.content_type, "' does not match part ",
                                name, " (expected *", kWorkbookEnding, ")"));
        } else if (const ExpectedType* row = expectations.of(name);
                   row != nullptr && !has_expected_type(*row, o.content_type)) {
            report.push(FindingCode::ContentTypeMismatch, Severity::Warning,
                        std::string(kContentTypes), std::string(name),
                        cat("declared content type '", o.content_type, "' does not match part ",
                            name, " (expected *", row->ending, ")"));
        }
        if (!names.contains(name)) {
            // The workbook's override is required whether or not its part is there: dropping
            // it would trade this warning for an error.
            const bool repairable = !layout.is_workbook(name);
            report.push(
                FindingCode::MissingPartForContentType, Severity::Warning,
                std::string(kContentTypes), std::string(name),
                cat("content-type override names part ", name, " which is not in the archive"),
                repairable);
            if (repairable && plan)
                plan->push_back({override_removal(*xml, *o.declaration), std::string(kContentTypes),
                                 cat("dropped content-type override for missing part ", name),
                                 Severity::Warning, FindingCode::MissingPartForContentType});
        }
    }
}

}  // namespace belvo::validate
