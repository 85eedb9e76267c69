// Fuzzes the worksheet scanner: any bytes give either a format error or a sheet whose kept
// rows each hold cells, whose rows and columns lie inside the grid, and whose every text
// (values, formulas, cached values, formula references) is valid UTF-8; a scan listing shared
// formulas by group lists only formula cells of groups with a master.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "base/grid.hpp"
#include "base/utf8.hpp"
#include "fuzz_seeds.hpp"
#include "package/scan/shared_strings.hpp"
#include "write/scanner/sheet_scanner.hpp"

using namespace belvo;

namespace {

void require_utf8(std::string_view text) {
    fuzz::require(is_utf8(text));
}

void check_value(const write::CellInput& value) {
    if (const auto* text = std::get_if<write::cell::Text>(&value)) require_utf8(text->text);
    if (const auto* formula = write::formula_if(&value)) {
        require_utf8(formula->text);
        require_utf8(formula->cached.text);
        if (const auto* array = std::get_if<write::ArrayFormula>(&formula->kind)) {
            require_utf8(array->ref);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds(
        argc, argv,
        {"<worksheet><sheetData><row r=\"1\" spans=\"1:3\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c>"
         "<c r=\"B1\" t=\"inlineStr\"><is><r><t xml:space=\"preserve\"> a</t></r><rPh><t>b</t>"
         "</rPh></is></c><c r=\"C1\" t=\"b\"><v>TRUE</v></c></row><row><c t=\"e\"><v>#N/A</v>"
         "</c><c><v>1e3</v></c></row></sheetData></worksheet>",
         "<row r=\"1\"><c r=\"B1\"><f t=\"shared\" ref=\"B1:B9\" si=\"0\">A1*$A$1</f><v>2</v></c>"
         "</row><row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/></c><c r=\"C3\"><f t=\"array\" "
         "ref=\"C3:C4\">SUM(A1:A2)</f></c><c r=\"D3\"><f t=\"dataTable\" dt2D=\"1\" r1=\"A1\"/>"
         "</c></row><row r=\"1048576\"><c r=\"XFD1048576\"/></row>",
         "<x:row\tr='2'><x:c r='c2'><x:v>&amp;&#x41;</x:v></x:c></x:row><row r=\"9\"><c r=\"A",
         "<row r=\"2\"><c r=\"C2\"><f t=\"shared\" ref=\"C2:C4\" si=\"0\">B2*2</f></c></row>"
         "<row r=\"3\"><c r=\"C3\"><f t=\"shared\" si=\"0\"/></c><c r=\"C3\"><f t=\"shared\" "
         "si=\"1\"/></c></row>"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const package::SharedStrings sst =
        package::parse_shared_strings("<sst><si><t>one</t></si><si><t>two</t></si></sst>");
    const std::string_view part(reinterpret_cast<const char*>(data), size);
    const auto sheet = write::scan_sheet_cells(part, sst, {});
    if (!sheet) {
        fuzz::require(sheet.error().kind == package::PackageError::Kind::Format);
        return 0;
    }
    for (const write::RowSpec& row : sheet->rows) {
        fuzz::require(!row.cells.empty());
        fuzz::require(row.row <= kMaxRows);
        for (const write::SheetCell& cell : row.cells) {
            fuzz::require(cell.col >= 1 && cell.col <= kMaxCols);
            check_value(cell.value);
        }
    }
    // Listed by group, each member is a formula cell of the sheet whose group has a master:
    // its reader makes the member's text into that formula.
    write::SharedFormulaCells members;
    const auto listed = write::scan_sheet_cells(part, sst, {}, write::ScanKeep::Cells, nullptr,
                                                &members);
    fuzz::require(listed.has_value());
    for (const write::SharedFormulaCell& c : members.cells) {
        fuzz::require(c.row_record < listed->rows.size());
        const write::RowSpec& row = listed->rows[c.row_record];
        fuzz::require(c.cell < row.cells.size());
        fuzz::require(write::formula_if(&row.cells[c.cell].value) != nullptr);
        fuzz::require(members.texts.master(c.group) != nullptr);
    }
    return 0;
}
