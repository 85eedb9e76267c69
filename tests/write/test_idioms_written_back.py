"""The idioms of older workbooks, given with the `@` the application shows for a formula stored
without dynamic-array metadata, recalculated and written back: openpyxl reads the stored text
(`@` as `_xlfn.SINGLE`) and the cached values, our readers read the cached values and the
formulas with their `@`, and the editor reads them, moves them and writes them back."""

import openpyxl

import _belvo

ROWS = [[r, v] for r, v in zip(range(1, 11), ["p", "q", "r", 4, 5, 6, 7, 8, 9, 10])]

# (cell, formula as given and as our readers show it, as stored, cached value)
IDIOMS = [
    ("D1", '=@A:A&"/"&@B:B', '=_xlfn.SINGLE(A:A)&"/"&_xlfn.SINGLE(B:B)', "1/p"),
    ("D2", '=@A:A&"/"&@B:B', '=_xlfn.SINGLE(A:A)&"/"&_xlfn.SINGLE(B:B)', "2/q"),
    ("D3", '=@A:A&"/"&@B:B', '=_xlfn.SINGLE(A:A)&"/"&_xlfn.SINGLE(B:B)', "3/r"),
    ("E1", "=SUMPRODUCT((A4:A10>2)*(B4:B10))", None, 49),
    ("E2", "=LOOKUP(2,1/(A1:A3>1),B1:B3)", None, "r"),
    ("E3", "=SUM(INDEX(A1:A10,3):INDEX(A1:A10,5))", None, 12),
    ("E4", "=SUM(INDEX(B1:B10,2))", None, 0),
    ("E5", "=@ROW(A1:A3)", "=_xlfn.SINGLE(ROW(A1:A3))", 1),
]


def coordinates(a1):
    col, row = openpyxl.utils.cell.coordinate_from_string(a1)
    return row - 1, openpyxl.utils.cell.column_index_from_string(col) - 1


def formula_text(value):
    """An openpyxl cell value's formula text, array formulas included."""
    return getattr(value, "text", value)


def test_idioms_are_written_back_with_their_cached_values(tmp_path):
    path = tmp_path / "idioms.xlsx"
    formulas = {coordinates(cell): given for cell, given, _, _ in IDIOMS}
    path.write_bytes(_belvo.recalculate([{"name": "S", "rows": ROWS, "formulas": formulas}]))

    texts = openpyxl.load_workbook(path)["S"]
    cached = openpyxl.load_workbook(path, data_only=True)["S"]
    for cell, given, stored, value in IDIOMS:
        assert formula_text(texts[cell].value) == (stored or given), cell
        assert cached[cell].value == value, cell

    # Our readers: the cached values, and the formulas as given, `@` and all.
    values = _belvo.read_excel(str(path)).load_sheet(0, header_row=None).to_arrow()
    assert values.column(3).to_pylist()[:3] == ["1/p", "2/q", "3/r"]
    assert values.column(4).to_pylist()[:5] == ["49", "r", "12", "0", "1"]  # a mixed column
    read = _belvo.read_excel_turbo(str(path)).load_sheet(0, features=["formulas"]).formulas().to_pydict()
    # Its rows count from below the header row.
    by_cell = {(r + 1, c): "=" + t for r, c, t in zip(read["row"], read["col"], read["text"])}
    assert by_cell == {at: given for at, given in formulas.items() if at[0] > 0}
    sheet = _belvo.edit_excel(str(path))["S"]
    assert {cell: sheet[cell] for cell, *_ in IDIOMS} == {cell: given for cell, given, *_ in IDIOMS}


def test_the_editor_moves_idioms_and_keeps_their_form(tmp_path):
    path, out = tmp_path / "idioms.xlsx", tmp_path / "moved.xlsx"
    formulas = {coordinates(cell): given for cell, given, _, _ in IDIOMS}
    path.write_bytes(_belvo.recalculate([{"name": "S", "rows": ROWS, "formulas": formulas}]))
    book = _belvo.edit_excel(str(path))
    book["S"].insert_rows(1, 1)
    book.save(str(out))

    sheet = _belvo.edit_excel(str(out))["S"]
    assert sheet["D2"] == '=@A:A&"/"&@B:B'
    assert sheet["E3"] == "=LOOKUP(2,1/(A2:A4>1),B2:B4)"
    assert sheet["E6"] == "=@ROW(A2:A4)"
    texts = openpyxl.load_workbook(out)["S"]
    assert formula_text(texts["D2"].value) == '=_xlfn.SINGLE(A:A)&"/"&_xlfn.SINGLE(B:B)'
    assert formula_text(texts["E6"].value) == "=_xlfn.SINGLE(ROW(A2:A4))"
    assert texts["E6"].value.ref == "E6"
