// Fuzzes the whole reader road over arbitrary bytes: open from bytes, then every sheet's
// cells (owned, by reference for XLSX, from the first filled row and from a fixed row), the
// defined names and every table. The same bytes must open to the same workbook, both loads
// of a sheet must give the same cells, a fixed header row must keep exactly the cells at or
// below it, and a table's data cells must be the cells of its sheet at the same places.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_seeds.hpp"
#include "reader/workbook.hpp"
#include "xlsx_fixture.hpp"

using namespace belvo;

namespace {

void read_sheet(reader::Workbook& book, const std::string& name) {
    const auto first_filled = reader::HeaderRowSetting::first_filled_row();
    auto owned = book.worksheet_range(name, first_filled);
    // Loads by reference are XLSX's alone; the other formats refuse them by design.
    if (book.is_xlsx()) {
        auto shared = book.worksheet_range_ref(name, first_filled);
        fuzz::require(owned.has_value() == shared.has_value());
        if (owned) fuzz::require(fuzz::walk_range(*shared) == fuzz::walk_range(*owned));
    }
    if (!owned) return;
    (void)fuzz::walk_range(*owned);

    // From sheet row 1 (0-based) on: the same cells but those of the first row, shifted.
    auto fixed = book.worksheet_range(name, reader::HeaderRowSetting::at_row(1));
    fuzz::require(fixed.has_value());
    (void)fuzz::walk_range(*fixed);
    fuzz::require(fixed->cell_count() == fuzz::cells_from_row(*owned, 1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string tiny =
        "<worksheet><sheetData><row r=\"2\"><c r=\"B2\"><v>1</v></c></row>"
        "</sheetData></worksheet>";
    const std::string table_sheet =
        "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Item</t></is>"
        "</c><c r=\"B1\" t=\"inlineStr\"><is><t>Cost</t></is></c></row><row r=\"2\"><c r=\"A2\" "
        "t=\"s\"><v>1</v></c><c r=\"B2\"><v>3</v></c></row></sheetData><tableParts count=\"1\">"
        "<tablePart r:id=\"rId1\"/></tableParts></worksheet>";
    fuzz::write_seeds(argc, argv,
                      {fuzz::xlsx_package(fuzz::kSheetOfEveryKind, table_sheet, true),
                       fuzz::xlsx_package(tiny, "<worksheet/>", false, true)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto book = reader::Workbook::open_bytes(std::vector<std::uint8_t>(data, data + size));
    if (!book) return 0;
    // The same bytes open to the same workbook.
    auto again = reader::Workbook::open_bytes(std::vector<std::uint8_t>(data, data + size));
    fuzz::require(again && again->sheets() == book->sheets() &&
                  again->defined_names() == book->defined_names());
    for (const auto& sheet : book->sheets())
        read_sheet(*book, sheet.name);

    auto names = book->table_names();
    if (!names) return 0;
    for (const auto& name : *names) {
        auto table = book->table_by_name(name);
        if (!table) continue;
        fuzz::require(table->name == name);
        auto sheet =
            book->worksheet_range(table->sheet_name, reader::HeaderRowSetting::first_filled_row());
        // A table reads only the cells of its area, so it may load where its sheet fails.
        if (!sheet) continue;
        const reader::Range& area = table->data;
        for (const auto& c : fuzz::walk_range(area)) {
            const std::uint64_t row = area.start_row() + c.row, col = area.start_col() + c.col;
            fuzz::require(row >= sheet->start_row() && col >= sheet->start_col());
            const auto same = sheet->get(row - sheet->start_row(), col - sheet->start_col());
            fuzz::require(fuzz::payload_of(same) == c.payload);
        }
    }
    return 0;
}
