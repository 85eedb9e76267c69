"""Inserts and deletes of rows and columns: queued by the four sheet methods, replayed by the
save in call order, everything in the workbook that names the moved cells following them,
and an edit that would corrupt the workbook refused with nothing written. Each saved file is
judged as every save is: validation finds nothing, openpyxl and LibreOffice read it, and the
entries the edit does not reach keep their stored bytes."""

import re
import shutil
from pathlib import Path

import openpyxl
import pytest

import _belvo
from edit_support import carried_intact, part, raw_entries, saved, structure_workbook
from office_support import soffice_csv_sheets

DASH = "\u2014"
METHODS = ["insert_rows", "delete_rows", "insert_cols", "delete_cols"]


@pytest.fixture(scope="module")
def source(tmp_path_factory):
    return structure_workbook(tmp_path_factory.mktemp("structure") / "structure.xlsx")


def column_workbook(path):
    """Widths on B:C and C:G (20), formulas reading across columns."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"], ws["B1"], ws["C1"], ws["D4"], ws["B4"] = 1, 2, 3, 40, 4
    ws["E1"] = "=A1+B1"
    ws["E2"] = "=b4+D$4"
    ws.column_dimensions.group("B", "C", outline_level=0, hidden=False)
    ws.column_dimensions["B"].width = 12
    wb.save(path)
    return str(path)


def cols_of(path, sheet="xl/worksheets/sheet1.xml"):
    return [(int(lo), int(hi)) for lo, hi in
            re.findall(r'<col\b[^>]*?\bmin="(\d+)" max="(\d+)"', part(path, sheet))]


# ---- the methods ---------------------------------------------------------------------------


@pytest.mark.parametrize("method", METHODS)
def test_arguments(tmp_path, source, method):
    sheet = _belvo.edit_excel(source)["Sheet1"]
    with pytest.raises(ValueError, match=f"^{method}: idx is 1-based and must be >= 1$"):
        getattr(sheet, method)(0)
    with pytest.raises((OverflowError, TypeError), match="idx"):
        getattr(sheet, method)(-1)
    with pytest.raises((OverflowError, TypeError), match="amount"):
        getattr(sheet, method)(1, 2**32)
    with pytest.raises(TypeError):
        getattr(sheet, method)("1")
    # No rows or columns: nothing is queued, and a save carries every entry as stored.
    out = saved(source, tmp_path / "none.xlsx", lambda wb: getattr(wb["Sheet1"], method)(3, 0))
    assert raw_entries(out) == raw_entries(source)


# ---- the acceptance workbook ----------------------------------------------------------------


@pytest.fixture(scope="module")
def inserted(source, tmp_path_factory):
    out = tmp_path_factory.mktemp("inserted") / "inserted.xlsx"
    return saved(source, out, lambda wb: wb["Sheet1"].insert_rows(3, 2))


def test_an_insert_moves_everything_that_names_the_cells(source, inserted):
    book = openpyxl.load_workbook(inserted)
    s1, s2 = book["Sheet1"], book["Sheet2"]
    assert [s1.cell(r, 1).value for r in range(1, 8)] == [1, 2, None, None, 3, 4, 5]
    assert (s1["B1"].value, s1["C7"].value, s1["D1"].value) == ("=SUM(A1:A7)", "=A7*2", "=Sheet2!A5")
    assert [str(r) for r in s1.merged_cells.ranges] == ["A6:B6"]
    assert [str(dv.sqref) for dv in s1.data_validations.dataValidation] == ["A1:A12"]
    assert s1.tables["T"].ref == "F1:G8" and s1.tables["T"].autoFilter.ref == "F1:G8"
    assert book.defined_names["MyRange"].attr_text == "Sheet1!$A$1:$A$7"
    assert s1["A7"].comment.text == "five" and s1["A5"].comment is None
    assert re.search(r"<x:Row>6</x:Row>|<ns2:Row>6</ns2:Row>|Row>6<",
                     part(inserted, "xl/drawings/commentsDrawing1.vml"))
    assert "$A$1:$A$7</" in part(inserted, "xl/charts/chart1.xml")
    assert s2["B1"].value == "=Sheet1!A7" and s2["C1"].hyperlink.location == "Sheet1!A7"
    cache = part(inserted, "xl/pivotCache/pivotCacheDefinition1.xml")
    assert '<worksheetSource sheet="Sheet1" ref="H1:I7"/>' in cache
    assert re.search(r'<pivotCacheDefinition\b[^>]*\brefreshOnLoad="1"', cache)
    assert re.search(r'<dimension ref="A1:I6"', part(source, "xl/worksheets/sheet1.xml"))
    assert re.search(r'<dimension ref="A1:I8"', part(inserted, "xl/worksheets/sheet1.xml"))
    # What no reference reaches keeps its stored bytes, in order.
    kept, in_order = carried_intact(raw_entries(source), raw_entries(inserted))
    assert in_order
    assert {"xl/worksheets/sheet3.xml", "xl/styles.xml", "xl/theme/theme1.xml",
            "xl/pivotTables/pivotTable1.xml"} <= {e[0].decode() for e in kept}


def test_reads_see_the_sheet_as_the_save_writes_it(source):
    wb = _belvo.edit_excel(source)
    s1 = wb["Sheet1"]
    s1.set_cell(5, 1, "x")  # before the insert: it moves with its cell
    s1.insert_rows(1, 3)
    s1.set_cell(1, 1, "top")  # after it: where it is set
    assert s1["A1:A9"] == [["top"], [None], [None], [1], [2], [3], [4], ["x"], [None]]
    # A stored formula reads with its references moved.
    assert s1["B4"] == "=SUM(A4:A8)"
    # Formulas of another sheet that name the edited one move too.
    assert wb["Sheet2"]["B1"] == "=Sheet1!A8"
    s1.delete_rows(4, 1)  # the row of the stored A1 and B1
    assert s1["A4:A7"] == [[2], [3], [4], ["x"]]
    assert s1["B4"] is None and wb["Sheet2"]["B1"] == "=Sheet1!A7"


def test_queued_values_are_saved_where_their_cells_went(source, tmp_path):
    def edit(wb):
        s1 = wb["Sheet1"]
        s1.set_cell(5, 1, "x")
        s1.set_cell_style(5, 2, font={"bold": True})
        s1.insert_rows(1, 3)
        s1.set_cell(1, 1, "top")

    out = saved(source, tmp_path / "order.xlsx", edit)
    s1 = openpyxl.load_workbook(out)["Sheet1"]
    assert [s1.cell(r, 1).value for r in range(1, 9)] == ["top", None, None, 1, 2, 3, 4, "x"]
    assert s1["B8"].font.b is True and not s1["B5"].font.b


def test_deleting_the_tables_header_row_is_refused_and_writes_nothing(source, tmp_path):
    wb = _belvo.edit_excel(source)
    wb["Sheet1"].delete_rows(1)
    target = tmp_path / "refused.xlsx"
    with pytest.raises(_belvo.InvalidParametersError) as raised:
        wb.save(str(target))
    assert str(raised.value) == (
        "invalid parameters: cannot delete 1 row(s) starting at row 1 in sheet 'Sheet1': refused because it would "
        f"corrupt table part 'xl/tables/table1.xml' {DASH} it would delete the table's header "
        "row or delete every column of the table")
    assert not target.exists()


@pytest.mark.parametrize("edit, message", [
    (lambda s: s.insert_rows(1, 1_048_576),
     f"refused because it would corrupt the worksheet {DASH} row 1 would move past row 1048576"),
    (lambda s: s.insert_cols(1, 16_384),
     f"refused because it would corrupt the worksheet {DASH} cell A1 would move past column XFD"),
])
def test_edits_past_the_grid_are_refused(source, tmp_path, edit, message):
    wb = _belvo.edit_excel(source)
    edit(wb["Sheet1"])
    target = tmp_path / "refused.xlsx"
    target.write_bytes(b"previous")
    with pytest.raises(_belvo.InvalidParametersError, match=re.escape(message)):
        wb.save(str(target))
    assert target.read_bytes() == b"previous"


def test_insert_then_delete_gives_the_workbook_back(source, tmp_path):
    out = saved(source, tmp_path / "back.xlsx",
                lambda wb: (wb["Sheet1"].insert_rows(3, 2), wb["Sheet1"].delete_rows(3, 2),
                            wb["Sheet1"].insert_cols(2), wb["Sheet1"].delete_cols(2)))
    before, after = openpyxl.load_workbook(source), openpyxl.load_workbook(out)
    for name in before.sheetnames:
        assert [[c.value for c in row] for row in after[name].iter_rows()] == \
            [[c.value for c in row] for row in before[name].iter_rows()], name
    assert after.defined_names["MyRange"].attr_text == "Sheet1!$A$1:$A$5"
    assert after["Sheet1"].tables["T"].ref == "F1:G6"


# ---- ranges reaching the grid's edge ------------------------------------------------------


def edge_workbook(path):
    """Sheet S: whole columns and rows written in A1 form in cell formulas (H1:I2), a shared
    group (J1:J2), a defined name each, a validation and a conditional format over column K
    and L with formulas over column A, a chart of column A; sheet Other reads S's."""
    from openpyxl.chart import BarChart, Reference
    from openpyxl.formatting.rule import FormulaRule
    from openpyxl.workbook.defined_name import DefinedName
    from openpyxl.worksheet.datavalidation import DataValidation

    from edit_support import rewrite_zip, set_cell_xml

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "S"
    ws["A1"], ws["A9"], ws["C9"] = 1, 9, 3
    ws["H1"], ws["I1"] = "=SUM(A1:A1048576)", "=SUM(A5:A1048576)"
    ws["H2"], ws["I2"] = "=SUM(A9:XFD9)", "=SUM(C9:XFD9)"
    ws["J1"] = ws["J2"] = "=SUM($A$5:$A$1048576)"
    dv = DataValidation(type="list", formula1="$A$1:$A$1048576")
    dv.add("K1:K1048576")
    ws.add_data_validation(dv)
    ws.conditional_formatting.add("L1:L1048576", FormulaRule(formula=["SUM($A$1:$A$1048576)>0"]))
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=9))  # made 1048576 below
    ws.add_chart(chart, "N3")
    wb.defined_names["Col"] = DefinedName("Col", attr_text="S!$A$1:$A$1048576")
    wb.defined_names["Row9"] = DefinedName("Row9", attr_text="S!$A$9:$XFD$9")
    wb.create_sheet("Other")["B1"] = "=SUM(S!A1:A1048576)+SUM(S!A2:XFD2)"
    wb.save(path)

    def change(name, data):
        if name == "xl/charts/chart1.xml":
            return data.replace(b"$A$1:$A$9<", b"$A$1:$A$1048576<")
        if name != "xl/worksheets/sheet1.xml":
            return data
        text = set_cell_xml(data.decode(), "J1",
                            '><f t="shared" ref="J1:J2" si="0">SUM($A$5:$A$1048576)</f></c>')
        return set_cell_xml(text, "J2", '><f t="shared" si="0"/></c>').encode()

    rewrite_zip(path, change)
    return str(path)


def edge_readings(path):
    book = openpyxl.load_workbook(path)
    ws = book["S"]
    return {
        "cells": re.findall(r"<f\b[^>]*>([^<]*)</f>", part(path, "xl/worksheets/sheet1.xml")),
        "other": book["Other"]["B1"].value,
        "names": [book.defined_names[n].attr_text for n in ("Col", "Row9")],
        "validation": [(str(dv.sqref), dv.formula1) for dv in ws.data_validations.dataValidation],
        "format": [(str(cf.sqref), [f for r in cf.rules for f in r.formula])
                   for cf in ws.conditional_formatting],
        "chart": re.findall(r"<(?:c:)?f>(.*?)</(?:c:)?f>", part(path, "xl/charts/chart1.xml")),
    }


# A range over every row (column) is a whole column (row): row (column) edits leave it; an end
# on the grid's last row (column) stays there when an insert would push it past, while a
# delete moves it as any other.
@pytest.mark.parametrize("edit, cells, row9, column", [
    (lambda s: s.insert_rows(3, 2),
     ["SUM(A1:A1048576)", "SUM(A7:A1048576)", "SUM($A$7:$A$1048576)", "SUM(A11:XFD11)",
      "SUM(C11:XFD11)"], "S!$A$11:$XFD$11", "KL"),
    (lambda s: s.delete_rows(3, 2),
     ["SUM(A1:A1048576)", "SUM(A3:A1048574)", "SUM($A$3:$A$1048574)", "SUM(A7:XFD7)",
      "SUM(C7:XFD7)"], "S!$A$7:$XFD$7", "KL"),
    (lambda s: s.insert_cols(2, 2),
     ["SUM(A1:A1048576)", "SUM(A5:A1048576)", "SUM($A$5:$A$1048576)", "SUM(A9:XFD9)",
      "SUM(E9:XFD9)"], "S!$A$9:$XFD$9", "MN"),
    (lambda s: s.delete_cols(2),
     ["SUM(A1:A1048576)", "SUM(A5:A1048576)", "SUM($A$5:$A$1048576)", "SUM(A9:XFD9)",
      "SUM(B9:XFC9)"], "S!$A$9:$XFD$9", "JK"),
])
def test_ranges_reaching_the_grids_edge_keep_it(tmp_path, edit, cells, row9, column):
    source = edge_workbook(tmp_path / "edges.xlsx")
    out = saved(source, tmp_path / "out.xlsx", lambda wb: edit(wb["S"]))
    assert edge_readings(out) == {
        "cells": cells,
        "other": "=SUM(S!A1:A1048576)+SUM(S!A2:XFD2)",
        "names": ["S!$A$1:$A$1048576", row9],
        "validation": [(f"{column[0]}1:{column[0]}1048576", "$A$1:$A$1048576")],
        "format": [(f"{column[1]}1:{column[1]}1048576", ["SUM($A$1:$A$1048576)>0"])],
        "chart": ["'S'!$A$1:$A$1048576"],
    }


# ---- columns --------------------------------------------------------------------------------


def test_column_edits(tmp_path):
    source = column_workbook(tmp_path / "cols.xlsx")
    assert cols_of(source) == [(2, 3)]
    out = saved(source, tmp_path / "ins.xlsx", lambda wb: wb["Data"].insert_cols(2))
    ws = openpyxl.load_workbook(out)["Data"]
    assert cols_of(out) == [(3, 4)]
    assert (ws["F1"].value, ws["F2"].value) == ("=A1+C1", "=C4+E$4")
    assert [ws.cell(1, c).value for c in range(1, 5)] == [1, None, 2, 3]

    wide = tmp_path / "wide.xlsx"
    wb = openpyxl.Workbook()
    wb.active.column_dimensions.group("B", "F", hidden=False)
    wb.active.column_dimensions["B"].width = 20
    wb.active["A1"] = 1
    wb.save(wide)
    assert cols_of(str(wide)) == [(2, 6)]
    out = saved(wide, tmp_path / "del.xlsx", lambda wb: wb["Sheet"].delete_cols(3, 2))
    assert cols_of(out) == [(2, 4)]
    assert re.search(r'<col\b[^>]*width="20"', part(out, "xl/worksheets/sheet1.xml"))


# ---- an independent reader that recalculates ------------------------------------------------


@pytest.mark.skipif(shutil.which("soffice") is None, reason="no LibreOffice")
def test_libreoffice_reads_the_edited_workbooks(inserted, tmp_path):
    source = column_workbook(tmp_path / "cols.xlsx")
    columns = saved(source, tmp_path / "columns.xlsx", lambda wb: wb["Data"].insert_cols(2))
    sheets = soffice_csv_sheets([Path(inserted), Path(columns)], tmp_path)
    s1 = sheets[("inserted", "Sheet1")]
    assert [row[0] for row in s1[:7]] == ["1", "2", "", "", "3", "4", "5"]
    assert s1[0][1] == "15" and s1[6][2] == "10"  # SUM(A1:A7), A7*2
    assert sheets[("inserted", "Sheet2")][0][1] == "5"  # Sheet1!A7
    data = sheets[("columns", "Data")]
    assert data[0][:6] == ["1", "", "2", "3", "", "3"] and data[1][5] == "44"
