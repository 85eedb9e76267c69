// Fuzzes the XLSX sheet scanner: the input is the worksheet part of an otherwise valid
// package. Read through the workbook (owned and by reference) it must give what one serial
// scan of its text gives, or refuse a text every road refuses; and a scan cut into row
// chunks for the parallel road must give exactly the serial result: the same cells, or the
// same first error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_seeds.hpp"
#include "package/decode/encoding.hpp"
#include "package/scan/shared_strings.hpp"
#include "reader/number_formats.hpp"
#include "reader/workbook.hpp"
#include "reader/xlsx/sheet_data.hpp"
#include "xlsx_fixture.hpp"

using namespace belvo;

namespace {

struct Scan {
    bool ok = false;
    std::string error;
    std::vector<fuzz::WalkedCell> cells;
    std::uint32_t start_row = 0, start_col = 0;
    bool operator==(const Scan&) const = default;
};

Scan scan(std::string_view xml, std::size_t min_chunk_bytes, std::size_t max_chunks) {
    static const auto shared = std::make_shared<const package::SharedStrings>(
        package::parse_shared_strings(fuzz::kSharedStrings));
    static const auto classes =
        reader::read_cell_format_classes(package::index_styles(fuzz::kStyles));
    reader::xlsx::SheetDataOptions options;
    options.shared_strings = shared.get();
    options.format_classes = &classes;
    options.min_chunk_bytes = min_chunk_bytes;
    options.max_chunks = max_chunks;
    reader::RangeBuilder builder;
    Scan out;
    // As the workbook reads a worksheet: its names left as written, for the scan to settle.
    auto read = reader::xlsx::scan_sheet_data(package::NamesLeftText(std::string(xml)), options,
                                              builder);
    if (!read.read) {
        out.error = read.read.error().text();
        return out;
    }
    builder.append(std::move(*read.read));
    const reader::Range range = std::move(builder).finish();
    out.ok = true;
    out.cells = fuzz::walk_range(range);
    out.start_row = range.start_row();
    out.start_col = range.start_col();
    return out;
}

Scan from_workbook(const reader::PlatformResult<reader::Range>& range) {
    Scan out;
    if (!range) return out;
    out.ok = true;
    out.cells = fuzz::walk_range(*range);
    out.start_row = range->start_row();
    out.start_col = range->start_col();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    std::string wide = "<worksheet><sheetData>";
    for (int r = 1; r <= 40; ++r) {
        const std::string n = std::to_string(r);
        wide += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"C" + n +
                "\" t=\"s\"><v>" + std::to_string(r % 3) + "</v></c></row>";
    }
    wide += "</sheetData></worksheet>";
    fuzz::write_seeds(argc, argv,
                      {std::string(fuzz::kSheetOfEveryKind), wide,
                       "<x:worksheet><x:sheetData><x:row r='2'><x:c r='B2' t='inlineStr'>"
                       "<x:is><x:t>a</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>",
                       "<worksheet><sheetData><row r=\"1048577\"><c><v>1</v></c></row>"
                       "</sheetData></worksheet>"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    const Scan serial = scan(xml, 1, 1);
    // The cut follows the input's size, so that inputs try many and each replays the same.
    fuzz::require(scan(xml, 1 + size % 97, 2 + size % 7) == serial);

    const std::string package = fuzz::xlsx_package(xml, "<worksheet/>", false, false, false);
    auto book =
        reader::Workbook::open_bytes(std::vector<std::uint8_t>(package.begin(), package.end()));
    fuzz::require(book.has_value());
    Scan owned = from_workbook(book->worksheet_range("S"));
    Scan shared = from_workbook(book->worksheet_range_ref("S"));
    fuzz::require(owned == shared);
    // The workbook reads the part as its text: transcoded where its first bytes say UTF-16,
    // names respelled where they are not as the format writes them, refused where that text
    // is none of the part's (UTF-16 behind a UTF-8 mark).
    const package::PartText text = package::part_text(xml);
    if (package::refuses_text(text.fault())) {
        fuzz::require(!owned.ok);
        return 0;
    }
    const Scan read = text.owns_text() ? scan(text.view(), 1, 1) : serial;
    fuzz::require(owned.ok == read.ok);
    if (read.ok) fuzz::require(owned == read);
    return 0;
}
