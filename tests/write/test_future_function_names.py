"""Functions newer than the original function set are stored with `_xlfn.` (SORT and FILTER with
`_xlfn._xlws.`), LAMBDA parameters and LET names with `_xlpm.`, so the application does not read
an unknown function. Checked in the XML, by openpyxl, by our readers (which give back the text
as written) and by LibreOffice for the functions it knows."""

import html
import io
import re
import shutil
import zipfile

import openpyxl
import pytest

import _belvo
from office_support import soffice_csv_sheets

ROWS = [[3, "a"], [1, "b"], [2, "c"], [4, "d"]]
# Cell, text as written, text as stored (None: as written), LibreOffice 7.4 knows it.
FORMULAS = [
    ("D1", "=XLOOKUP(2,A1:A4,B1:B4)", "_xlfn.XLOOKUP(2,A1:A4,B1:B4)", False),
    ("D2", '=IFS(A1>2,"big",TRUE,"small")', '_xlfn.IFS(A1>2,"big",TRUE,"small")', True),
    ("D3", "=CONCAT(B1:B4)", "_xlfn.CONCAT(B1:B4)", True),
    ("D4", '=TEXTJOIN("-",TRUE,B1:B4)', '_xlfn.TEXTJOIN("-",TRUE,B1:B4)', True),
    ("D5", "=SUM(SORT(A1:A4))", "SUM(_xlfn._xlws.SORT(A1:A4))", False),
    ("D6", "=SUM(FILTER(A1:A4,A1:A4>1))", "SUM(_xlfn._xlws.FILTER(A1:A4,A1:A4>1))", False),
    ("D7", "=ROWS(UNIQUE(A1:A4))", "ROWS(_xlfn.UNIQUE(A1:A4))", False),
    ("D8", "=SUM(SEQUENCE(3))", "SUM(_xlfn.SEQUENCE(3))", False),
    ("D9", "=LET(x,1,x+1)", "_xlfn.LET(_xlpm.x,1,_xlpm.x+1)", False),
    ("D10", "=LET(f,LAMBDA(n,n*2),f(A1))",
     "_xlfn.LET(_xlpm.f,_xlfn.LAMBDA(_xlpm.n,_xlpm.n*2),_xlpm.f(A1))", False),
    ("D11", "=STDEV.S(A1:A4)", "_xlfn.STDEV.S(A1:A4)", True),
    ("D12", '="XLOOKUP("&A1', None, True),
    ("D13", "='SORT'!A1+1", "'SORT'!A1+1", True),
    ("D14", "=XLOOK+1", None, True),
]


def coordinates(cell):
    from openpyxl.utils.cell import coordinate_to_tuple

    row, col = coordinate_to_tuple(cell)
    return row - 1, col - 1


def workbook(recalculate):
    sheets = [{"name": "S", "rows": ROWS, "formulas": {coordinates(c): text for c, text, _, _ in FORMULAS}},
              {"name": "SORT", "rows": [[5]]}]
    names = {"defined_names": [{"name": "XLOOK", "value": "=S!$A$1"},
                               {"name": "Doubled", "value": "=LAMBDA(v,v*2)"}]}
    return _belvo.write_excel_turbo_bytes(sheets, recalculate=recalculate, **names)


def stored_formulas(data):
    xml = zipfile.ZipFile(io.BytesIO(data)).read("xl/worksheets/sheet1.xml").decode()
    return {m.group(1): html.unescape(m.group(2)) for m in re.finditer(r'<c r="([A-Z]+\d+)"[^>]*><f[^>]*>(.*?)</f>', xml)}


@pytest.mark.parametrize("recalculate", [False, True])
def test_newer_names_are_stored_with_their_prefixes(recalculate, tmp_path):
    data = workbook(recalculate)
    stored = stored_formulas(data)
    for cell, text, expected, _ in FORMULAS:
        assert stored[cell] == (expected or text[1:]), cell
    workbook_xml = zipfile.ZipFile(io.BytesIO(data)).read("xl/workbook.xml").decode()
    assert "<definedName name=\"Doubled\">_xlfn.LAMBDA(_xlpm.v,_xlpm.v*2)</definedName>" in workbook_xml
    assert "<definedName name=\"XLOOK\">S!$A$1</definedName>" in workbook_xml

    path = tmp_path / "future.xlsx"
    path.write_bytes(data)
    ws = openpyxl.load_workbook(path)["S"]
    for cell, text, expected, _ in FORMULAS:
        value = ws[cell].value
        got = getattr(value, "text", value)
        assert got == "=" + (expected or text[1:]), cell

    # Our readers give back the text as written.
    written = {coordinates(c): text for c, text, _, _ in FORMULAS}
    read = _belvo.read_excel_turbo(str(path)).load_sheet(0, features=["formulas"]).formulas().to_pydict()
    # Its rows count from below the header row.
    by_cell = {(r + 1, c): "=" + t for r, c, t in zip(read["row"], read["col"], read["text"])}
    assert by_cell == {at: text for at, text in written.items() if at[0] > 0}
    sheet = _belvo.edit_excel(str(path))["S"]
    assert {cell: sheet[cell] for cell, *_ in FORMULAS} == {cell: text for cell, text, *_ in FORMULAS}


def test_recalculated_values_are_the_engines():
    data = workbook(True)
    path = io.BytesIO(data)
    cached = openpyxl.load_workbook(path, data_only=True)["S"]
    assert [cached[c].value for c in ("D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8", "D9", "D10")] == [
        "c", "big", "abcd", "a-b-c-d", 10, 9, 4, 6, 2, 6]
    assert cached["D12"].value == "XLOOKUP(3" and cached["D13"].value == 6 and cached["D14"].value == 4


def test_a_carried_formula_keeps_its_stored_bytes(tmp_path):
    # A prefix the writer would not add (a function the engine does not know) stays.
    source, out = tmp_path / "source.xlsx", tmp_path / "out.xlsx"
    source.write_bytes(_belvo.write_excel_turbo_bytes(
        [{"name": "S", "rows": ROWS, "formulas": {(0, 2): "=_xlfn.FORECAST.ETS(5,A1:A4,A1:A4)+IFS(TRUE,1)"}}]))
    assert stored_formulas(source.read_bytes())["C1"] == "_xlfn.FORECAST.ETS(5,A1:A4,A1:A4)+_xlfn.IFS(TRUE,1)"
    book = _belvo.edit_excel(str(source))
    assert book["S"]["C1"] == "=_xlfn.FORECAST.ETS(5,A1:A4,A1:A4)+IFS(TRUE,1)"
    book["S"]["E1"] = 1
    book["S"].move_range("C1", rows=1)
    book.save(str(out))
    assert stored_formulas(out.read_bytes())["C2"] == "_xlfn.FORECAST.ETS(5,A1:A4,A1:A4)+_xlfn.IFS(TRUE,1)"


@pytest.mark.skipif(shutil.which("soffice") is None, reason="LibreOffice is not installed")
def test_libreoffice_computes_the_functions_it_knows(tmp_path):
    path = tmp_path / "plain.xlsx"
    path.write_bytes(workbook(False))
    rows = soffice_csv_sheets([path], tmp_path)[("plain", "S")]
    known = {"D2": "big", "D3": "abcd", "D4": "a-b-c-d", "D12": "XLOOKUP(3", "D13": "6", "D14": "4"}
    got = {}
    for cell in known:
        r, c = coordinates(cell)
        got[cell] = rows[r][c] if r < len(rows) and c < len(rows[r]) else ""
    assert got == known
    r, c = coordinates("D11")
    assert float(rows[r][c]) == pytest.approx(1.2909944487358056)
