// Fuzzes the workbook fix-up passes over arbitrary part bytes: a table, a pivot cache or
// pivot table, a workbook part's defined names, a chart, another sheet's worksheet, a
// comments, threaded-comments, note-shape or drawing part, each under a row or column insert
// and the delete of the same band. No pass crashes or reads outside its part; a pass that
// answers with bytes changed something; the only failure is a refusal; a worksheet whose
// formulas cannot name another sheet is never rewritten.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "../cpp/support/zip_builder.hpp"
#include "base/grid.hpp"
#include "edit/fixup/names_charts.hpp"
#include "edit/fixup/notes.hpp"
#include "edit/fixup/pivots.hpp"
#include "edit/fixup/sheet_formulas.hpp"
#include "edit/fixup/tables.hpp"
#include "fuzz_seeds.hpp"

using namespace belvo;

namespace {

constexpr std::size_t kHeader = 9;

enum Kind : std::uint8_t {
    kTable,
    kCache,
    kPivotTable,
    kNames,
    kChart,
    kSheet,
    kComments,
    kThreads,
    kShapes,
    kDrawing,
    kKinds
};

// The part's kind and the axis (bit 7: columns), the edit's index and amount, the part.
std::string frame(Kind kind, bool columns, std::uint32_t idx, std::uint32_t amount,
                  std::string_view part) {
    std::string out(1, static_cast<char>(kind | (columns ? 0x80 : 0)));
    test::put_u32(out, idx);
    test::put_u32(out, amount);
    return out + std::string(part);
}

void check(const package::PackageResult<std::optional<std::string>>& out, std::string_view part) {
    if (!out) {
        fuzz::require(out.error().kind == package::PackageError::Kind::Refused);
        return;
    }
    if (*out) fuzz::require(**out != part);
}

void check(const std::optional<std::string>& out, std::string_view part) {
    if (out) fuzz::require(*out != part);
}

void run(Kind kind, std::string_view part, const edit::AxisEdit& e) {
    const edit::FormulaPlace on_edited{"Sheet1", e, "Sheet1"};
    const edit::FormulaPlace elsewhere{"Sheet1", e, "Sheet2"};
    const edit::FormulaPlace no_sheet{"Sheet1", e, std::nullopt};
    const edit::CellMapping cells = edit::axis_mapping(e);
    switch (kind) {
        case kTable:
            for (const auto& place : {on_edited, elsewhere}) {
                auto out = edit::fix_up_table(part, "t.xml", place);
                if (!out) {
                    fuzz::require(out.error().kind == package::PackageError::Kind::Refused);
                } else {
                    if (out->part) fuzz::require(*out->part != part);
                    for (const auto& h : out->header_cells)
                        fuzz::require(h.row < kMaxRows && h.col < kMaxCols);
                }
            }
            break;
        case kCache:
            check(edit::fix_up_pivot_cache(part, "c.xml", no_sheet), part);
            check(edit::mark_refresh_on_load(part), part);
            break;
        case kPivotTable:
            check(edit::fix_up_pivot_location(part, "p.xml", on_edited), part);
            break;
        case kNames:
            check(edit::fix_up_defined_names(part, no_sheet), part);
            break;
        case kChart:
            check(edit::fix_up_chart(part, "c.xml", no_sheet), part);
            break;
        case kSheet: {
            const auto out = edit::fix_up_sheet_formulas(part, elsewhere);
            check(out, part);
            if (part.find('!') == std::string_view::npos &&
                part.find("&#") == std::string_view::npos)
                fuzz::require(out && !*out);
            break;
        }
        case kComments:
            check(edit::fix_up_comments(part, cells), part);
            break;
        case kThreads:
            check(edit::fix_up_threaded_comments(part, cells), part);
            break;
        case kShapes:
            check(edit::fix_up_note_shapes(part, cells, &e), part);
            break;
        case kDrawing:
            check(edit::fix_up_drawing_anchors(part, e), part);
            break;
        case kKinds:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds(
        argc, argv,
        {frame(kTable, true, 2, 1,
               "<table ref=\"A1:C4\"><autoFilter ref=\"A1:C4\"><filterColumn colId=\"1\"/>"
               "<sortState ref=\"A2:C4\"><sortCondition ref=\"B2:B4\"/></sortState></autoFilter>"
               "<tableColumns count=\"3\"><tableColumn id=\"1\" name=\"a\"/><tableColumn id=\"2\" "
               "name=\"b\"><calculatedColumnFormula>Sheet1!A1</calculatedColumnFormula>"
               "</tableColumn><tableColumn id=\"3\" name=\"c\"/></tableColumns></table>"),
         frame(kCache, false, 5, 2,
               "<pivotCacheDefinition><cacheSource><worksheetSource ref=\"A1:D10\" "
               "sheet=\"Sheet1\"/></cacheSource></pivotCacheDefinition>"),
         frame(kPivotTable, false, 1, 2, "<pivotTableDefinition><location ref=\"A3:C20\"/>"),
         frame(kNames, false, 1, 2,
               "<workbook><definedNames><definedName name=\"N\">Sheet1!$A$1:$A$5,'Sheet1'!$1:$1"
               "</definedName></definedNames></workbook>"),
         frame(kChart, true, 1, 1,
               "<c:ser><c:f>Sheet1!$A$1:$A$5</c:f><c15:sqref>Sheet1!A1"
               "</c15:sqref></c:ser>"),
         frame(kSheet, false, 3, 1,
               "<worksheet><sheetData><row r=\"1\"><c r=\"B1\"><f t=\"shared\" ref=\"B1:B3\" "
               "si=\"0\">Sheet1!A1</f></c></row><row><c r=\"B2\"><f t=\"shared\" si=\"0\"/></c>"
               "</row><row><c r=\"B3\"><f t=\"shared\" si=\"0\"/></c></row></sheetData>"
               "<hyperlinks><hyperlink ref=\"A1\" location=\"Sheet1!A5\"/></hyperlinks>"
               "<dataValidations><dataValidation sqref=\"A1\"><formula1>Sheet1!$A$1</formula1>"
               "</dataValidation></dataValidations><extLst><xm:f>Sheet1!A1:A5</xm:f></extLst>"
               "</worksheet>"),
         frame(kComments, false, 5, 1,
               "<comments><commentList><comment ref=\"B5\"><text/></comment><comment "
               "ref=\"B7\"/></commentList></comments>"),
         frame(kThreads, true, 2, 1, "<threadedComment ref=\"B5\"/><threadedComment ref=\"C5\"/>"),
         frame(kShapes, false, 4, 2,
               "<xml><v:shape><x:ClientData ObjectType=\"Note\"><x:Anchor>1, 15, 3, 10, 3, 15, 7, "
               "4</x:Anchor><x:Row>4</x:Row><x:Column>1</x:Column></x:ClientData></v:shape></xml>"),
         frame(kDrawing, false, 2, 3,
               "<xdr:wsDr><xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>5"
               "</xdr:colOff><xdr:row>2</xdr:row><xdr:rowOff>9</xdr:rowOff></xdr:from><xdr:to>"
               "<xdr:col>3</xdr:col><xdr:row>8</xdr:row></xdr:to></xdr:twoCellAnchor>"
               "<xdr:oneCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:row>4</xdr:row></xdr:from>"
               "</xdr:oneCellAnchor></xdr:wsDr>")});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const bool columns = (data[0] & 0x80) != 0;
    const auto kind = static_cast<Kind>((data[0] & 0x7F) % kKinds);
    std::uint32_t idx = 0, amount = 0;
    std::memcpy(&idx, data + 1, 4);
    std::memcpy(&amount, data + 5, 4);
    const std::uint32_t limit = columns ? kMaxCols : kMaxRows;
    const std::uint32_t first = idx % (limit + 1);  // one past the last row or column included
    amount = amount % limit + 1;
    const std::string_view part(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);
    run(kind, part, edit::AxisEdit{columns, first, amount});
    run(kind, part, edit::AxisEdit{columns, first, -std::int64_t{amount}});
    return 0;
}
