// Fuzzes the workbook-part readers (sheets, defined names, pivot caches) over arbitrary
// bytes; the pivot caches resolve through relationships read from the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_seeds.hpp"
#include "package/decode/xml.hpp"
#include "package/structural/workbook.hpp"

using namespace belvo;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds(
        argc, argv,
        {"<workbook><sheets><sheet name=\"A&amp;B\" sheetId=\"1\" r:id=\"rId1\"/><sheet "
         "name=\"H\" state=\"hidden\" r:id=\"rId2\"/></sheets><definedNames><definedName "
         "name=\"_xlnm.Print_Area\" localSheetId=\"0\">Sheet1!$A$1:$B$2</definedName>"
         "<definedName name=\"x\" hidden=\"1\"/></definedNames><pivotCaches><pivotCache "
         "cacheId=\"3\" r:id=\"rId1\"/></pivotCaches></workbook>"
         "<Relationship Id=\"rId1\" Target=\"pivotCache/def1.xml\"/>",
         "<definedNames><definedName name=\"n\">\xE3\x80\x80"
         "1.5 </definedNames><definedName"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view part(reinterpret_cast<const char*>(data), size);
    package::WorkbookPartInfo info = package::read_workbook_sheets(part);
    for (const auto& sheet : info.sheets)
        fuzz::require(belvo::is_utf8(sheet.name));
    for (const auto& dn : info.defined_names) {
        fuzz::require(belvo::is_utf8(dn.name) && belvo::is_utf8(dn.value));
        fuzz::require(!dn.reserved || dn.name.ends_with(*dn.reserved));
    }
    // A part is held when its name stands in the bytes, so both readings of a target are tried.
    const package::HoldsPart holds = [&](std::string_view name) {
        return part.find(name) != std::string_view::npos;
    };
    (void)package::read_pivot_caches(part, package::read_relationships(part), "xl/", holds);
    (void)package::classify_defined_name(part);
    return 0;
}
