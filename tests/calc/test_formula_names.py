"""Formulas that read names. A LET or LAMBDA name shadows a defined name of its spelling inside
its LET or LAMBDA (and only there) on every road: the value computed, the order of computing,
the written form. A formula is written plain only where the text proves its legacy reading
alike, else as a dynamic-array formula, with recalculation or without. Names defined by a
formula, names of names and table columns are computed. Each case stands beside its twin: the
same formula without the name, the index or the area that makes it differ."""

import io
import shutil
import zipfile

import openpyxl
import pytest

import _belvo
from names_form_support import cell_element, coordinates
from office_support import soffice_csv_sheets

SHEET = "Sheet1"
# A1:A5 = 1..5, B1:B5 = 10..50, D1 = 0, E1 the text of an area; the table T over J1:K4, its
# column y computed from x.
ROWS = [[v, 10 * v, None, 0 if v == 1 else None, "A1:A2" if v == 1 else None,
         None, None, None, None, x, y] for v, x, y in zip(range(1, 6), ["x", 1, 2, 3, None],
                                                          ["y", None, None, None, None])]
CELLS = {f"A{v}": v for v in range(1, 6)}
# As a file spells a reference to a table's own row.
TABLE_FORMULAS = {(r, 10): "=T[[#This Row],[x]]*10" for r in (1, 2, 3)}
TABLES = [{"name": "T", "ref": "J1:K4"}]
NAMES = [
    {"name": "Two", "value": "Sheet1!$A$2"},
    {"name": "Rng", "value": "Sheet1!$A$1:$A$5"},
    {"name": "Loc", "value": "Sheet1!$A$4", "local_sheet_id": 0},
    # The column the cases sit in.
    {"name": "Here", "value": "Sheet1!$G$1:$G$40"},
    {"name": "Alias", "value": "Rng"},
    {"name": "Dbl", "value": "Sheet1!$A$2:$A$6*2"},
]

# A LET or LAMBDA name spelled as a defined name: (formula, value, written as a dynamic-array
# formula), each value as `evaluate` (which knows no names) gives it too. A lambda's result
# may be anything: written in the form that holds either way.
SHADOWED = [
    ("=LET(Two,5,Two)", 5, False),
    ("=LET(x,5,x)", 5, False),
    ("=LET(Rng,A1,SUM(Rng*2))", 2, False),
    ("=LET(x,A1,SUM(x*2))", 2, False),
    ("=LET(two,A3,two+1)", 4, False),
    ("=LET(Loc,5,Loc)", 5, False),
    ("=LET(Here,A1,Here+1)", 2, False),
    ("=LAMBDA(Two,Two*2)(3)", 6, True),
    ("=LET(Two,A1:A5,SUM(Two*2))", 30, True),
]

# (cell, formula, value recalculated (None: left uncomputed), written as a dynamic-array
# formula, value LibreOffice computes in the written file (None: LibreOffice 7.4 lacks a
# function of it)). The cells lie in column G, Here's.
CASES = [
    # Outside its LET the name is the workbook's; a name LET binds to a name is that name.
    ("G1", "=LET(Two,5,Two)+Two", 7, False, None),
    ("G2", "=LET(x,Two,x)", 2, False, None),
    # A reference to a table's row reads the formula's own.
    ("G3", "=T[[#This Row],[x]]", 2, False, 2),
    ("G4", "=J3", 2, False, 2),
    # An index that may be 0 gives the whole column in the engine; the legacy reading
    # intersects it.
    ("G5", "=SUM(INDEX(A1:A5,D1)*2)", 30, True, 30),
    ("G6", "=SUM(INDEX(A1:A5,0)*2)", 30, True, 30),
    ("G7", "=COUNT(1/INDEX(A1:A5,D1))", 5, True, 5),
    ("G8", "=COUNT(1/INDEX(A1:A5,0))", 5, True, 5),
    ("G9", "=SUM(INDEX(A1:A5,MATCH(3,A1:A5,0))*2)", 6, False, 6),
    ("G10", "=SUM(INDEX(A1:B5,2)*2)", 44, True, 44),
    ("G11", "=SUM(INDEX(A1:B5,2,2)*2)", 40, False, 40),
    # XLOOKUP gives a row of its return area.
    ("G12", "=SUM(XLOOKUP(3,A1:A5,A1:B5)*2)", 66, True, None),
    ("G13", "=SUM(XLOOKUP(3,A1:A5,B1:B5)*2)", 60, False, None),
    # INDIRECT's text may name several cells.
    ("G14", "=SUM(INDIRECT(E1)*2)", None, True, 6),
    ("G15", '=SUM(INDIRECT("A2")*2)', None, False, 4),
    ("G16", "=LET(x,A1:A5,SUM(x*2))", 30, True, None),
    # What stays plain.
    ("G17", "=SUMPRODUCT(Rng*Rng)", 55, False, 55),
    ("G18", "=SUM(Two*2)", 4, False, 4),
    # Table columns, names of names and names defined by a formula are computed; a name
    # whose own formula lifts over several cells is read the legacy way in a plain formula.
    ("G19", "=SUM(T[x])", 6, False, 6),
    ("G20", "=SUM(J2:J4)", 6, False, 6),
    ("G21", "=SUM(T[y])", 60, False, 60),
    ("G22", "=SUM(T[[x]:[y]])", 66, False, 66),
    ("G23", "=ROWS(T[[#All],[x]])", 4, False, 4),
    ("G24", "=SUM(Alias)", 15, False, 15),
    ("G25", "=SUM(Rng)", 15, False, 15),
    ("G26", "=SUM(Alias*Alias)", 55, True, 55),
    ("G27", "=SUM(Dbl)", 28, True, 28),
    ("G28", "=SUM(A2:A6*2)", 28, True, 28),
    ("G29", "=ROWS(Alias)", 5, False, 5),
    ("G30", "=ROW(INDEX(Alias,3))", 3, False, 3),
]
SHADOW_AT = 31  # the first row of the SHADOWED cases in column G


def case_formulas():
    formulas = {coordinates(cell): text for cell, text, *_ in CASES}
    formulas.update({(SHADOW_AT - 1 + i, 6): text for i, (text, *_) in enumerate(SHADOWED)})
    return formulas


def workbook(recalculate):
    sheet = {"name": SHEET, "rows": ROWS, "tables": TABLES,
             "formulas": {**TABLE_FORMULAS, **case_formulas()}}
    return _belvo.write_excel_turbo_bytes([sheet], recalculate=recalculate, defined_names=NAMES)


def sheet_xml(data):
    return zipfile.ZipFile(io.BytesIO(data)).read("xl/worksheets/sheet1.xml").decode()


def written_dynamic(xml, cell):
    element = cell_element(xml, cell)
    assert element is not None and "<f" in element, cell
    return f'<f t="array" ref="{cell}">' in element and ' cm="1"' in element


def test_a_let_name_shadows_the_defined_name_of_its_spelling():
    values = openpyxl.load_workbook(io.BytesIO(workbook(True)), data_only=True)[SHEET]
    for i, (text, value, _) in enumerate(SHADOWED):
        assert values[f"G{SHADOW_AT + i}"].value == value, text
        assert _belvo.evaluate(text, CELLS) == value, text


@pytest.mark.parametrize("recalculate", [False, True])
def test_each_case_is_computed_and_written_in_the_form_it_needs(recalculate):
    data = workbook(recalculate)
    xml = sheet_xml(data)
    values = openpyxl.load_workbook(io.BytesIO(data), data_only=True)[SHEET]
    for cell, text, value, dynamic, _ in CASES:
        assert written_dynamic(xml, cell) == dynamic, (cell, text)
        assert values[cell].value == (value if recalculate else None), (cell, text)
    for i, (text, _, dynamic) in enumerate(SHADOWED):
        assert written_dynamic(xml, f"G{SHADOW_AT + i}") == dynamic, text


def test_libreoffice_computes_what_the_engine_computed(tmp_path):
    paths = []
    for stem, recalculate in (("plain", False), ("recalc", True)):
        paths.append(tmp_path / f"{stem}.xlsx")
        paths[-1].write_bytes(workbook(recalculate))
    if shutil.which("soffice") is None:
        pytest.skip("LibreOffice is not installed")
    sheets = soffice_csv_sheets(paths, tmp_path)
    for path in paths:
        rows = sheets[(path.stem, SHEET)]
        for cell, text, _, _, expected in CASES:
            if expected is None:
                continue
            row, col = coordinates(cell)
            got = rows[row][col] if row < len(rows) and col < len(rows[row]) else ""
            assert got == str(expected), (path.stem, cell, text, got)
