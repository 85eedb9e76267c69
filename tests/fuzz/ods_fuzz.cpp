// Fuzzes the ODS reader over arbitrary `content.xml` bytes, stored uncompressed in a package
// so that every mutation reaches the XML walks rather than breaking the inflation: open,
// then every sheet from its first filled row and from a fixed row. Each load must keep what
// a range promises, the fixed row must keep exactly the cells at or below it, and the same
// bytes must open to the same sheets and names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../cpp/support/zip_builder.hpp"
#include "fuzz_seeds.hpp"
#include "reader/workbook.hpp"
#include "xlsx_fixture.hpp"

using namespace belvo;

namespace {

std::vector<std::uint8_t> package_of(std::string_view content) {
    test::ZipBuilder zip;
    zip.add_stored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    zip.add_stored("content.xml", content);
    const std::string bytes = zip.build();
    return {bytes.begin(), bytes.end()};
}

constexpr std::string_view kSeed =
    "<office:document-content><office:automatic-styles><style:style style:name=\"ta1\" "
    "style:family=\"table\"><style:table-properties table:display=\"false\"/></style:style>"
    "</office:automatic-styles><office:body><office:spreadsheet>"
    "<table:table table:name=\"S\"><table:table-column table:number-columns-repeated=\"3\"/>"
    "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell/></table:table-row>"
    "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1.5\" "
    "table:number-columns-repeated=\"2\"/><table:table-cell office:value-type=\"string\">"
    "<text:p>a<text:s text:c=\"2\"/><text:span>b</text:span></text:p><text:p>c</text:p>"
    "</table:table-cell><table:covered-table-cell/><table:table-cell office:value-type=\"date\" "
    "office:date-value=\"2024-03-01\"/><table:table-cell office:value-type=\"time\" "
    "office:time-value=\"PT01H00M00S\"/><table:table-cell office:value-type=\"boolean\" "
    "office:boolean-value=\"true\"/><table:table-cell calcext:value-type=\"error\">"
    "<text:p>#N/A</text:p></table:table-cell></table:table-row></table:table>"
    "<table:table table:name=\"H\" table:style-name=\"ta1\"><table:table-row "
    "table:number-rows-repeated=\"3\"><table:table-cell office:value-type=\"float\" "
    "office:value=\"2\"/></table:table-row></table:table><table:named-expressions>"
    "<table:named-range table:name=\"N\" table:cell-range-address=\"$S.$A$1:.$B$2\"/>"
    "<table:named-expression table:name=\"E\" table:expression=\"of:=[.A1];1\"/>"
    "</table:named-expressions></office:spreadsheet></office:body></office:document-content>";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds(argc, argv, {std::string(kSeed)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    auto book = reader::Workbook::open_bytes(package_of(content));
    if (!book) return 0;
    auto again = reader::Workbook::open_bytes(package_of(content));
    fuzz::require(again && again->sheets() == book->sheets() &&
                  again->defined_names() == book->defined_names());
    for (const auto& sheet : book->sheets()) {
        auto range =
            book->worksheet_range(sheet.name, reader::HeaderRowSetting::first_filled_row());
        if (!range) continue;
        (void)fuzz::walk_range(*range);
        auto fixed = book->worksheet_range(sheet.name, reader::HeaderRowSetting::at_row(1));
        fuzz::require(fixed.has_value());
        (void)fuzz::walk_range(*fixed);
        fuzz::require(fixed->cell_count() == fuzz::cells_from_row(*range, 1));
    }
    return 0;
}
