// Shared by the reader harnesses: a small but complete XLSX package (root and workbook
// relationships, shared strings, styles with a date and a duration format, a table part) to
// seed the whole-reader harness and to carry the sheet scanner's input, and a walk over a
// loaded range that checks what every range promises and returns its cells in order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../cpp/support/zip_builder.hpp"
#include "base/utf8.hpp"
#include "fuzz_seeds.hpp"
#include "reader/range.hpp"

namespace belvo::fuzz {

inline constexpr std::string_view kSheetPath = "xl/worksheets/sheet1.xml";

inline constexpr std::string_view kSharedStrings =
    "<sst count=\"3\"><si><t>alpha</t></si><si><r><t>be</t></r><r><t>ta</t></r>"
    "<rPh><t>x</t></rPh></si><si><t xml:space=\"preserve\"> &amp;gamma </t></si></sst>";

// Style 0 a number, 1 a built-in date, 2 a custom duration, 3 a custom date.
inline constexpr std::string_view kStyles =
    "<styleSheet><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"[h]:mm\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"yyyy&quot;-&quot;mm\"/></numFmts>"
    "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
    "<xf numFmtId=\"165\"/></cellXfs></styleSheet>";

// A package whose first sheet "S" is `sheet1` (stored, so the scanner sees the bytes as
// given) and whose second sheet "T" holds `sheet2` with a table over it when `with_table`.
// The other parts are deflated only when `deflate` (a harness building one per input saves
// the compression).
inline std::string xlsx_package(std::string_view sheet1, std::string_view sheet2, bool with_table,
                                bool date1904 = false, bool deflate = true) {
    test::ZipBuilder zip;
    const auto add = [&](std::string name, std::string_view data) {
        if (deflate) {
            zip.add_deflated(std::move(name), data);
        } else {
            zip.add_stored(std::move(name), data);
        }
    };
    add("[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "content-types\"><Default Extension=\"xml\" ContentType=\"application/"
        "xml\"/></Types>");
    add("_rels/.rels",
        "<Relationships><Relationship Id=\"rId1\" Type=\"http://schemas."
        "openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"xl/workbook.xml\"/></Relationships>");
    std::string workbook = "<workbook>";
    if (date1904) workbook += "<workbookPr date1904=\"1\"/>";
    workbook +=
        "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
        "<sheet name=\"T\" sheetId=\"2\" state=\"hidden\" r:id=\"rId2\"/></sheets>"
        "<definedNames><definedName name=\"Area\">S!$A$1:$B$2</definedName>"
        "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"1\">T!$A:$A</definedName>"
        "</definedNames></workbook>";
    add("xl/workbook.xml", workbook);
    const auto relationship = [](std::string_view id, std::string_view type,
                                 std::string_view target) {
        return std::string("<Relationship Id=\"") + std::string(id) +
               "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
               std::string(type) + "\" Target=\"" + std::string(target) + "\"/>";
    };
    add("xl/_rels/workbook.xml.rels",
        "<Relationships>" + relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
            relationship("rId2", "worksheet", "/xl/worksheets/sheet2.xml") +
            relationship("rId3", "sharedStrings", "sharedStrings.xml") +
            relationship("rId4", "styles", "styles.xml") + "</Relationships>");
    add("xl/sharedStrings.xml", kSharedStrings);
    add("xl/styles.xml", kStyles);
    zip.add_stored(std::string(kSheetPath), sheet1);
    add("xl/worksheets/sheet2.xml", sheet2);
    if (with_table) {
        add("xl/worksheets/_rels/sheet2.xml.rels",
            "<Relationships>" + relationship("rId1", "table", "../tables/table1.xml") +
                "</Relationships>");
        add("xl/tables/table1.xml",
            "<table id=\"1\" name=\"Prices\" displayName=\"Prices\" ref=\"A1:B3\" "
            "totalsRowCount=\"1\"><tableColumns count=\"2\"><tableColumn id=\"1\" "
            "name=\"Item\"/><tableColumn id=\"2\" name=\"Cost\"/></tableColumns>"
            "</table>");
    }
    return zip.build();
}

inline constexpr std::string_view kSheetOfEveryKind =
    "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" "
    "t=\"inlineStr\"><is><t>in</t><r><t>line</t></r></is></c><c r=\"C1\" t=\"b\"><v>1</v></c>"
    "<c r=\"D1\" t=\"e\"><v>#DIV/0!</v></c><c r=\"E1\" t=\"str\"><f>A1</f><v>f&lt;x</v></c>"
    "</row><row r=\"3\"><c r=\"A3\" s=\"1\"><v>45000.5</v></c><c r=\"B3\" s=\"2\"><v>1.25</v>"
    "</c><c s=\"3\"><v>2</v></c><c><v>-1E+300</v></c><c r=\"XFD3\" t=\"d\"><v>2024-01-02T03:04:05"
    "</v></c></row><row><c t=\"s\"><v>2</v></c><c/><c t=\"n\"><v>7</v></c></row>"
    "</sheetData><tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts></worksheet>";

// One cell as the walk saw it; shared text and owned text compare alike.
struct WalkedCell {
    std::uint64_t row, col;
    reader::CellKind kind;
    std::string payload;
    bool operator==(const WalkedCell&) const = default;
};

inline std::string payload_of(const reader::Cell& c) {
    std::string out;
    switch (c.kind()) {
        case reader::CellKind::Int: {
            const std::int64_t v = c.get_int();
            out.assign(reinterpret_cast<const char*>(&v), sizeof v);
            break;
        }
        case reader::CellKind::Float:
        case reader::CellKind::DateTime: {
            const auto dt = c.get_datetime();
            const double v = c.kind() == reader::CellKind::Float ? c.get_float() : dt.serial;
            out.assign(reinterpret_cast<const char*>(&v), sizeof v);
            out += static_cast<char>(dt.kind);
            out += static_cast<char>(dt.is_1904);
            break;
        }
        case reader::CellKind::Bool:
            out = c.get_bool() ? "1" : "0";
            break;
        case reader::CellKind::Error:
            out = std::to_string(static_cast<int>(c.get_error()));
            break;
        default:
            out = c.get_text();
    }
    return out;
}

// The cells a walk checks one by one. Past them a range is only counted row by row: an ODS
// row of four cells repeated a million times reads in a tenth of a second, and a harness that
// expanded every cell of it would time out on correct behaviour.
inline constexpr std::size_t kWalkCellLimit = std::size_t{1} << 16;

// The stored cells in row and column order, the first `limit` of them. Requires that rows and
// columns ascend and lie inside the range, that a lookup by position finds the same cell, that
// no stored cell is empty, that text is UTF-8 and that the counts agree (over every row).
inline std::vector<WalkedCell> walk_range(const reader::Range& range,
                                          std::size_t limit = kWalkCellLimit) {
    std::vector<WalkedCell> cells;
    if (range.empty()) {
        require(range.cell_count() == 0 && range.height() == 0 && range.width() == 0);
        return cells;
    }
    require(range.start_row() <= range.end_row() && range.start_col() <= range.end_col());
    std::size_t count = 0;
    std::uint64_t last_row = 0;
    for (std::size_t i = 0; i < range.stored_row_count(); ++i) {
        const reader::RowView row = range.stored_row(i);
        const std::uint64_t at = row.row();
        require(at < range.height() && row.size() > 0 && (i == 0 || at > last_row));
        last_row = at;
        count += row.size();
        for (std::size_t k = 0; k < row.size() && cells.size() < limit; ++k) {
            const std::uint64_t col = row.column(k);
            require(col < range.width());
            require(k == 0 || col > row.column(k - 1));
            const reader::Cell cell = row.cell(k);
            require(!cell.is_empty());
            require(range.get(row.row(), col) == cell && row.get(col) == cell);
            if (cell.is_text()) require(belvo::is_utf8(cell.get_text()));
            reader::CellKind kind = cell.kind();
            if (kind == reader::CellKind::SharedText) kind = reader::CellKind::String;
            cells.push_back({row.row(), col, kind, payload_of(cell)});
        }
    }
    require(count == range.cell_count());
    require(range.get(range.height(), 0).is_empty() && range.get(0, range.width()).is_empty());
    return cells;
}

// The stored cells in rows at or below the sheet's row `row` (0-based), counted by rows.
inline std::size_t cells_from_row(const reader::Range& range, std::uint64_t row) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < range.stored_row_count(); ++i) {
        const reader::RowView r = range.stored_row(i);
        if (range.start_row() + r.row() >= row) count += r.size();
    }
    return count;
}

}  // namespace belvo::fuzz
