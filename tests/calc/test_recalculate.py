"""Recalculation of written workbooks: dependency order, cycles and opaque formulas left with
their supplied cached values, spills visible to their readers, names, and the 1904 system."""

import datetime
import io

import openpyxl
import pytest

import _belvo


def cached_values(data):
    """Every non-empty cell of every sheet as the spreadsheet application's cached value (formulas
    read as values)."""
    wb = openpyxl.load_workbook(io.BytesIO(data), data_only=True)
    return {
        ws.title: {c.coordinate: c.value for row in ws.iter_rows() for c in row if c.value is not None}
        for ws in wb
    }


def recalc(formulas, values=None, name="S", **sheet_keys):
    sheet = {"name": name, "formulas": formulas, **sheet_keys}
    if values:
        sheet["rows"] = values
    return cached_values(_belvo.recalculate([sheet]))[name]


def test_formulas_are_computed_after_what_they_read():
    got = recalc({(0, 0): "=B1+C1", (0, 1): "=C1", (0, 2): "=1"})
    assert got == {"A1": 2, "B1": 1, "C1": 1}
    # Supplied cached values are replaced, in any position order.
    got = recalc({(0, 1): {"text": "=A1*3", "cached": 99}, (0, 2): {"text": "=B1+1", "cached": 1}}, [[2]])
    assert (got["B1"], got["C1"]) == (6, 7)


@pytest.mark.parametrize(
    "formulas, kept",
    [
        # A cell reading itself, a two-cell cycle and its reader, all keep what they came with.
        ({(0, 0): {"text": "=A1+1", "cached": 5}}, {"A1": 5}),
        ({(0, 0): "=A1+1"}, {}),
        (
            {
                (0, 0): {"text": "=B1+1", "cached": 1},
                (0, 1): {"text": "=A1+1", "cached": 2},
                (0, 2): {"text": "=A1*2", "cached": 3},
            },
            {"A1": 1, "B1": 2, "C1": 3},
        ),
        # Whole-column reads that include the formula itself are cycles too.
        ({(9, 0): {"text": "=SUM(A:A)", "cached": 4}}, {"A10": 4}),
        # Opaque formulas and every formula reading them, directly or further on.
        (
            {
                (0, 0): {"text": '=INDIRECT("D1")', "cached": 8},
                (0, 1): {"text": "=A1+1", "cached": 9},
                (0, 2): {"text": "=B1+1", "cached": 10},
            },
            {"A1": 8, "B1": 9, "C1": 10},
        ),
        ({(0, 0): {"text": "=OFFSET(D1,0,0)", "cached": "x"}}, {"A1": "x"}),
        ({(0, 0): {"text": "=Nowhere!A1", "cached": 1}}, {"A1": 1}),
        # A result that says it could not be computed is not stored, and its readers do
        # not compute from the stale value.
        (
            {(0, 0): {"text": "=#GETTING_DATA", "cached": 5}, (0, 1): {"text": "=A1+1", "cached": 7}},
            {"A1": 5, "B1": 7},
        ),
        ({(0, 0): {"text": "=SUM(", "cached": 3}, (0, 1): {"text": "=A1", "cached": 4}}, {"A1": 3, "B1": 4}),
    ],
)
def test_uncomputable_formulas_keep_their_cached_values(formulas, kept):
    got = recalc(formulas)
    assert {k: v for k, v in got.items() if k in kept or v is not None} == kept


@pytest.mark.parametrize(
    "formula, expected",
    [
        ("=1/0", "#DIV/0!"),
        ("=D9", 0),  # an empty result shows as 0
        ('=""', None),  # an empty text is a text, which openpyxl reads back as nothing
        ("=NA()", "#N/A"),
        ('="a"&"b"', "ab"),
        ("=1<2", True),
    ],
)
def test_result_kinds(formula, expected):
    assert recalc({(0, 0): formula}).get("A1") == expected


def test_a_long_cell_text_read_through_a_function_is_written_whole():
    # 32,767 UTF-16 units, all a cell holds: handed on by a function it comes through whole,
    # while a text a formula makes one unit longer is #VALUE!.
    long = "\U0001F600" * 16383 + "x"
    handing_on = ["=A1", "=CHOOSE(1,A1)", "=INDEX(A1:A2,1)", '=IFERROR(A1,"")', "=IFNA(A1,0)",
                  "=T(A1)", '=VLOOKUP("x",A2:B2,2,FALSE)', '=LOOKUP("x",A2,A1)']
    formulas = {(0, 3 + i): f for i, f in enumerate(handing_on)} | {(1, 3): '=A1&"x"'}
    got = recalc(formulas, [[long], ["x", long]])
    assert [f for f, column in zip(handing_on, "DEFGHIJK") if got[f"{column}1"] != long] == []
    assert got["D2"] == "#VALUE!"


def test_spills_fill_plain_cells_and_are_read_by_later_formulas():
    got = recalc(
        {
            (1, 0): "=SEQUENCE(3)",
            (0, 1): "=SUM(A2:A4)",  # read before the anchor in position order
            (1, 2): "=A1:C1*2",
            (9, 5): "=COUNT(A:A)",
        },
        [[1, 2, 3]],
    )
    assert [got[c] for c in ("A2", "A3", "A4")] == [1, 2, 3]
    assert got["B1"] == 6
    assert [got[c] for c in ("C2", "D2", "E2")] == [2, 12, 6]  # B1 read as computed
    assert got["F10"] == 4  # A1 and the three spilled numbers; whole columns reach the spill


def test_a_spill_that_collides_is_an_error_at_the_anchor():
    got = recalc(
        {(0, 0): {"text": "=SEQUENCE(3)", "cached": 1}, (0, 1): "=A1", (0, 3): "=SEQUENCE(2)", (1, 3): "=1"},
        [[None, None, None], [None, None, None], [None, None, "x"]],
    )
    assert got["A1"] == 1 and got["A2"] == 2 and got["A3"] == 3
    assert got["D1"] == "#SPILL!"
    assert got["D2"] == 1
    # A spilled array colliding with another array's spill.
    got = recalc({(0, 0): "=SEQUENCE(3)", (1, 0): "=SEQUENCE(2)"})
    assert "#SPILL!" in got.values()


def test_a_spill_past_the_grid_is_left_uncomputed():
    data = _belvo.recalculate([{"formulas": {(1048574, 0): {"text": "=SEQUENCE(3)", "cached": 9}}}])
    ws = openpyxl.load_workbook(io.BytesIO(data), data_only=True, read_only=True).active
    assert [row for row in ws.iter_rows(min_row=1048570, values_only=True) if row != (None,)] == [(9,)]


def test_range_reads_start_where_the_reference_starts():
    # The used area begins at B3; the reads must not slide up to it.
    values = [[None, None], [None, None], [None, "x"], [None, "y"], [None, None]]
    formulas = {
        (0, 3): '=MATCH("x",B1:B5,0)',
        (1, 3): '=XMATCH("y",B1:B5)',
        (2, 3): "=ROWS(B1:B5)",
        (3, 3): '=MATCH("y",B:B,0)',
        (4, 3): "=SUMPRODUCT((B1:B5=\"x\")*ROW(B1:B5))",
    }
    got = recalc(formulas, values)
    assert [got[c] for c in ("D1", "D2", "D3", "D4", "D5")] == [3, 4, 5, 4, 3]
    context = {"B3": "x", "B4": "y"}
    for cell, formula in formulas.items():
        assert _belvo.evaluate(formula, context) == got["D%d" % (cell[0] + 1)], formula


def test_unknown_names_are_left_alone():
    # Never cached as #NAME?: the formula keeps what it came with.
    got = recalc({(0, 0): {"text": "=Missing+1", "cached": 2}, (0, 1): "=LET(x,2,x*3)"})
    assert got == {"A1": 2, "B1": 6}


def test_unknown_functions_keep_their_cached_values_and_so_do_their_readers():
    # A user-defined or add-in function is computed by nobody here: its formula and every
    # formula reading it keep what they came with (or nothing), while `evaluate` says #NAME?.
    got = recalc(
        {
            (0, 0): {"text": "=MYFUNC(1)", "cached": 7},
            (0, 1): {"text": "=_xludf.NUMFMT(A1)", "cached": "7.0"},
            (0, 2): {"text": "=A1*2", "cached": 14},
            (0, 3): "=UNKNOWNFN(1)",
            (0, 4): "=LET(f,LAMBDA(x,x+1),f(2))",
            (0, 5): "=IF(TRUE,1,MYFUNC(2))",
            (1, 0): "=C1+1",
            (1, 1): "=E1+1",
        }
    )
    # A2 reads C1, which reads A1: left alone too; B2 reads a computed lambda call.
    assert got == {"A1": 7, "B1": "7.0", "C1": 14, "E1": 3, "B2": 4}
    assert "F1" not in got  # never evaluated, even where the call would not be reached
    assert _belvo.evaluate("=MYFUNC(1)") == "#NAME?"


def test_other_sheets_and_the_1904_system():
    sheets = [
        {"name": "Data", "rows": [[1], [2]]},
        {"name": "Out", "formulas": {(0, 0): "=SUM(Data!A1:A2)", (0, 1): "=SUM(Data:Out!A1)", (0, 2): '=YEAR(0)'}},
    ]
    got = cached_values(_belvo.write_excel_turbo_bytes(sheets, recalculate=True))["Out"]
    assert (got["A1"], got["C1"]) == (3, 1900)
    assert got.get("B1") is None  # a span of sheets cannot be read as one value: left alone
    got = cached_values(_belvo.write_excel_turbo_bytes(sheets, recalculate=True, date1904=True))["Out"]
    assert got["C1"] == 1904


def test_a_sheet_in_several_columns_before_one_in_a_single_column_keeps_its_order():
    # B1 reads C2, which reads C3; a later sheet's formulas all lie in column A.
    sheets = [
        {"name": "Wide", "formulas": {(0, 1): "=SUM(C1:C3)", (1, 2): "=C3+1", (2, 2): "=1"}},
        {"name": "Tall", "formulas": {(r, 0): f"=Wide!B1+{r}" for r in range(20)}},
    ]
    got = cached_values(_belvo.recalculate(sheets))
    assert (got["Wide"]["B1"], got["Tall"]["A20"]) == (3, 22)


def test_sheet_names_compare_as_the_writer_tells_them_apart():
    # Full Unicode case folding, not ASCII only: the writer refuses "ärger" beside "Ärger" as
    # one name, so a formula naming either reads that sheet.
    sheets = [
        {"name": "Ärger", "rows": [[5]]},
        {"name": "Straße", "rows": [[7]]},
        {"name": "Out", "formulas": {(0, 0): "='ärger'!A1+1", (0, 1): "=STRASSE!A1*2",
                                      (0, 2): "=SUM('ÄRGER'!A1:A2)"}},
    ]
    got = cached_values(_belvo.recalculate(sheets))["Out"]
    assert got == {"A1": 6, "B1": 14, "C1": 5}


def test_dates_of_a_1904_workbook_read_as_its_serials():
    # The cell is written as its 1904 serial; formulas read that serial, not the 1900 one.
    sheets = [{"name": "S", "rows": [[datetime.date(2000, 1, 1)]],
               "formulas": {(0, 1): "=A1+1", (0, 2): "=A1", (0, 3): "=YEAR(A1)",
                            (0, 4): '=TEXT(A1,"yyyy-mm-dd")'}}]
    data = _belvo.write_excel_turbo_bytes(sheets, date1904=True, recalculate=True)
    wb = openpyxl.load_workbook(io.BytesIO(data), data_only=True)
    assert wb.epoch == openpyxl.utils.datetime.CALENDAR_MAC_1904
    row = [c.value for c in wb["S"][1]]
    assert row[1:] == [35065, 35064, 2000, "2000-01-01"]
    got = cached_values(_belvo.write_excel_turbo_bytes(sheets, recalculate=True))["S"]
    assert (got["B1"], got["C1"], got["D1"]) == (36527, 36526, 2000)


def test_every_writer_recalculates(tmp_path):
    sheets = [{"rows": [[2]], "formulas": {(0, 1): "=A1*21"}}]
    path = tmp_path / "a.xlsx"
    _belvo.write_excel_turbo(str(path), sheets, recalculate=True)
    stream = tmp_path / "b.xlsx"
    _belvo.write_excel_turbo_stream(str(stream), sheets, recalculate=True)
    for data in (path.read_bytes(), stream.read_bytes(), _belvo.recalculate(sheets)):
        assert cached_values(data)["Sheet1"]["B1"] == 42
        assert b'fullCalcOnLoad="1"' in _read_part(data, "xl/workbook.xml")
    # Without the option nothing is computed.
    assert "B1" not in cached_values(_belvo.write_excel_turbo_bytes(sheets))["Sheet1"]


def _read_part(data, name):
    import zipfile

    return zipfile.ZipFile(io.BytesIO(data)).read(name)


def test_recalculate_takes_only_sheets():
    with pytest.raises(TypeError):
        _belvo.recalculate([{"rows": [[1]]}], recalculate=False)
    with pytest.raises(ValueError, match="sheets must be non-empty"):
        _belvo.recalculate([])


def test_large_areas_read_again_see_values_set_since():
    # Formulas read the same 2,000-cell column while a spill and a formula result land in it.
    formulas = {(0, 1): "=SUM(A1:A2000)", (1, 0): "=SEQUENCE(1500)", (1999, 0): "=7", (0, 2): "=SUM(A1:A2000)*2"}
    got = recalc(formulas)
    assert (got["B1"], got["C1"]) == (1125757, 2251514)


def test_implicit_intersection_takes_the_formulas_row():
    got = recalc({(1, 0): "=@D1:D3", (1, 1): "=D1:D3", (2, 2): "=SUM(B2:B4)"}, [[None, None, None, 10], [None, None, None, 20], [None, None, None, 30]])
    assert got["A2"] == 20
    assert [got["B2"], got["B3"], got["B4"]] == [10, 20, 30]
    assert got["C3"] == 60
