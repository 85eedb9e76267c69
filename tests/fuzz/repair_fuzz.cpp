// Fuzzes repair: the input is both a whole file and the first worksheet of an otherwise valid
// package. Every plan item is applied; the repaired archive must validate again without an
// error that the input did not already have (by code and part), and without an id named where
// no relationship has it that the input did not already name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../cpp/support/zip_builder.hpp"
#include "base/strcat.hpp"
#include "fuzz_seeds.hpp"
#include "package_bound.hpp"
#include "validate/repair.hpp"
#include "validate/validate.hpp"
#include "xlsx_fixture.hpp"

using namespace belvo;

namespace {

std::set<std::pair<int, std::string>> errors_of(const validate::ValidationReport& report) {
    std::set<std::pair<int, std::string>> out;
    for (const auto& f : report.findings)
        if (f.severity == validate::Severity::Error) out.emplace(static_cast<int>(f.code), f.part);
    return out;
}

// Ids named where no relationship has them, by part and id: a repair that removed a
// relationship must have removed what named it.
std::set<std::pair<std::string, std::string>> unknown_ids(const validate::ValidationReport& r) {
    std::set<std::pair<std::string, std::string>> out;
    for (const auto& f : r.findings)
        if (f.code == validate::FindingCode::MissingRel)
            out.emplace(f.part, f.location.value_or(""));
    return out;
}

// A package whose second sheet, a drawing's picture, a table and printer settings are
// missing, with a validation kept in the extension form.
std::string missing_parts() {
    test::ZipBuilder zip;
    const std::string ns =
        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    // Relationships from (id, type, target) rows, one string each: "rId1 drawing ../d.xml".
    const auto rels = [](std::initializer_list<std::string_view> rows) {
        std::string out = "<Relationships>";
        for (std::string_view row : rows) {
            const std::size_t a = row.find(' ');
            const std::size_t b = row.find(' ', a + 1);
            out += cat(
                "<Relationship Id=\"", row.substr(0, a),
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/",
                row.substr(a + 1, b - a - 1), "\" Target=\"", row.substr(b + 1), "\"/>");
        }
        return out + "</Relationships>";
    };
    zip.add_stored(
        "[Content_Types].xml",
        "<Types><Override PartName=\"/xl/workbook.xml\" ContentType=\"a.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet2.xml\" "
        "ContentType=\"a.worksheet+xml\"/></Types>");
    zip.add_stored("_rels/.rels", rels({"rId1 officeDocument xl/workbook.xml"}));
    zip.add_stored(
        "xl/workbook.xml",
        "<workbook" + ns +
            "><bookViews><workbookView activeTab=\"2\"/></bookViews><sheets>"
            "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"G\" "
            "sheetId=\"2\" r:id=\"rId2\"/><sheet name=\"T\" sheetId=\"3\" r:id=\"rId3\"/>"
            "</sheets><definedNames><definedName name=\"a\" localSheetId=\"1\">G!A1"
            "</definedName><definedName name=\"b\" localSheetId=\"2\">T!A1</definedName>"
            "</definedNames></workbook>");
    zip.add_stored("xl/_rels/workbook.xml.rels", rels({"rId1 worksheet worksheets/sheet1.xml",
                                                       "rId2 worksheet worksheets/sheet2.xml",
                                                       "rId3 worksheet worksheets/sheet3.xml"}));
    zip.add_stored("xl/worksheets/sheet1.xml",
                   "<worksheet" + ns +
                       "><sheetData/><pageSetup r:id=\"rId3\"/><drawing r:id=\"rId1\"/>"
                       "<tableParts count=\"1\"><tablePart r:id=\"rId2\"/></tableParts><extLst>"
                       "<ext><x:dataValidations count=\"2\"><x:dataValidation><xm:sqref>A1"
                       "</xm:sqref></x:dataValidation><x:dataValidation/></x:dataValidations>"
                       "</ext></extLst></worksheet>");
    zip.add_stored("xl/worksheets/_rels/sheet1.xml.rels",
                   rels({"rId1 drawing ../drawings/drawing1.xml", "rId2 table ../tables/table1.xml",
                         "rId3 printerSettings ../printerSettings/p1.bin"}));
    zip.add_stored("xl/drawings/drawing1.xml",
                   "<xdr:wsDr" + ns +
                       "><xdr:twoCellAnchor><xdr:pic><a:blip r:embed=\"rId1\"/></xdr:pic>"
                       "</xdr:twoCellAnchor><xdr:oneCellAnchor><a:hlinkClick r:id=\"rId2\"/>"
                       "</xdr:oneCellAnchor></xdr:wsDr>");
    zip.add_stored("xl/drawings/_rels/drawing1.xml.rels",
                   rels({"rId1 image ../media/image1.png", "rId2 hyperlink #S!A1"}));
    zip.add_stored("xl/worksheets/sheet3.xml", "<worksheet><sheetData/></worksheet>");
    return zip.build();
}

void check(std::string bytes) {
    validate::PackageValidation input =
        validate::validate_bytes(std::make_shared<const std::string>(std::move(bytes)));
    const auto before = errors_of(input.report);
    const auto unknown_before = unknown_ids(input.report);
    validate::RepairOptions options;
    options.min_severity = validate::Severity::Info;
    std::vector<validate::RepairAction> actions;
    auto archive = validate::repair_validated(input, options, actions);
    fuzz::require(archive.has_value());
    if (!*archive) {
        // Nothing is written for what is no package, or for one whose records share payloads
        // past what its input may inflate.
        fuzz::require((!input.is_package || input.over_budget) && actions.empty());
        return;
    }
    for (const auto& a : actions)
        if (a.code == validate::FindingCode::PartUnreadable) return;  // an entry was left out
    const validate::PackageValidation output =
        validate::validate_bytes(std::make_shared<const std::string>(std::move(**archive)));
    fuzz::require(output.is_package);
    for (const auto& error : errors_of(output.report)) {
        if (!before.contains(error))
            std::fprintf(stderr, "new error %d in %s\n", error.first, error.second.c_str());
        fuzz::require(before.contains(error));
    }
    for (const auto& id : unknown_ids(output.report))
        fuzz::require(unknown_before.contains(id));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds(
        argc, argv,
        {fuzz::xlsx_package("<worksheet><dimension ref=\"A1\"/><sheetData><row r=\"1\">"
                            "<c r=\"A1\"><v>1</v></c><c r=\"A1\"/><c r=\"C4\"/></row></sheetData>"
                            "<cols><col min=\"4\" max=\"2\"/></cols><mergeCells count=\"3\">"
                            "<mergeCell ref=\"A1:B2\"/><mergeCell ref=\"B2:C3\"/>"
                            "<mergeCell ref=\"A1:B2\"/></mergeCells><dataValidations count=\"2\">"
                            "<dataValidation/><dataValidation sqref=\" \"></dataValidation>"
                            "</dataValidations></worksheet>",
                            "<worksheet><sheetData/></worksheet>", true),
         missing_parts(),
         "<worksheet><sheetData><row r=\"1\"><c r=\"B1\"><c r=\"B1\"></c></c></row>"
         "</sheetData><mergeCells><mergeCell ref=\"A1:A2\"><mergeCell ref=\"A2\"/></mergeCell>"
         "</mergeCells></worksheet>"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (fuzz::inflates_within_bound(input)) check(std::string(input));
    check(fuzz::xlsx_package(input, "<worksheet><sheetData/></worksheet>", false, false, false));
    return 0;
}
