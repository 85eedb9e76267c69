"""The editor's Python surface: `edit_excel`, `EditableWorkbook` and `EditableSheet`, their
arguments, their errors, item reads and writes, and what a save keeps of the model."""

import datetime as dt
import re

import openpyxl
import pytest

import _belvo
from edit_support import fixture_workbook, part


@pytest.fixture
def fixture(tmp_path):
    return fixture_workbook(tmp_path / "fixture.xlsx")


@pytest.fixture
def book(fixture):
    return _belvo.edit_excel(fixture)


def test_classes_are_registered_and_not_constructible():
    names = list(vars(_belvo))
    at = names.index("edit_excel")
    assert names[at - 1] == "write_excel_turbo_bytes"
    assert names[at + 1:at + 3] == ["EditableWorkbook", "EditableSheet"]
    assert names[at + 3] == "validate_excel"
    for cls in (_belvo.EditableWorkbook, _belvo.EditableSheet):
        with pytest.raises(TypeError):
            cls()


def test_opening_and_saving_take_a_path(tmp_path, fixture, book):
    with pytest.raises(TypeError, match="argument 'path'"):
        _belvo.edit_excel(1)
    with pytest.raises(TypeError, match="argument 'path'"):
        book.save(None)
    # Opening reads its file: one that is not there is an io error naming it.
    missing = tmp_path / "missing.xlsx"
    with pytest.raises(_belvo.BelvoError,
                       match=f"^belvo error: io error: {re.escape(str(missing))}: No such file"):
        _belvo.edit_excel(missing)
    (tmp_path / "not.xlsx").write_bytes(b"not a zip at all")
    with pytest.raises(_belvo.BelvoError, match="format error"):
        _belvo.edit_excel(str(tmp_path / "not.xlsx"))


def test_sheets_by_exact_name(book):
    with pytest.raises(KeyError, match="Sheet 'sheet1' not found in workbook"):
        book["sheet1"]
    with pytest.raises(TypeError, match="argument 'sheet_name'"):
        book[0]
    first, second = book["Sheet1"], book["Sheet1"]
    assert first is not second
    first.set_cell(1, 3, "seen")
    assert second["C1"] == "seen"
    with pytest.raises(TypeError):
        book["Sheet1"] = 1


class Unprintable:
    def __str__(self):
        raise RuntimeError("no text")


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (lambda s: s.set_cell(0, 1, 5), ValueError,
         r"set_cell: \(0, 1\) is out of grid \(rows 1..=1048576, columns 1..=16384\)"),
        (lambda s: s.set_cell(1, 16385, 5), ValueError, r"set_cell: \(1, 16385\) is out of grid"),
        (lambda s: s.set_cell(-1, 1, 5), OverflowError, "argument 'row'"),
        (lambda s: s.set_cell(1, 2**32, 5), OverflowError, "argument 'col'"),
        (lambda s: s.set_cell("1", 1, 5), TypeError, "argument 'row'"),
        (lambda s: s.set_cell(1, 1, Unprintable()), RuntimeError, "no text"),
        (lambda s: s.set_cell_style(1048577, 1), ValueError, r"set_cell_style: \(1048577, 1\)"),
        (lambda s: s.set_cell_style(0, 1, num_fmt=5), TypeError, "argument 'num_fmt'"),
        (lambda s: s.set_cell_style(1, 1, font="bold"), ValueError, "font must be a dict"),
        (lambda s: s.set_cell_style(1, 1, 5), TypeError, "positional"),
    ],
)
def test_argument_errors_store_nothing(book, call, error, message):
    sheet = book["Sheet1"]
    with pytest.raises(error, match=message):
        call(sheet)
    assert sheet["A1"] == 1.0


def test_values_as_reads_see_them(book):
    s = book["Sheet1"]
    assert s["A1"] == 1.0 and s["B1"] == "=SUM(A1:A5)" and s["B3"] == "=A3*2"
    assert s["Z99"] is None and s["D1"] == "merged"
    cases = [(5, 5.0), (True, True), ("#N/A", "#N/A"), ("=SUM(A2:A3)", "=SUM(A2:A3)"),
             (None, None), ({"rich": [{"text": "a"}, {"text": "b", "font": {"b": True}}]}, "ab"),
             (dt.datetime(1900, 3, 1, 12), 61.5), (float("nan"), None), (float("inf"), "#NUM!")]
    for value, read in cases:
        s.set_cell(1, 1, value)
        assert s["A1"] == read, value
    s["A1:B2"] = [[1, "x"], (None, 2.5)]
    assert s["A1:B2"] == [[1.0, "x"], [None, 2.5]]
    assert s["B2:A1"] == s["$A$1:$B$2"]
    assert s["A1:A1"] == 1.0
    s["C9:C9"] = 3
    assert s["c9"] == 3.0


def test_range_assignment_checks_everything_first(book):
    s = book["Sheet1"]
    cases = [
        ("A1:B2", 5, "range assignment value must be a 2D list or tuple"),
        ("A1:B1", [1, 2], "range assignment expects 1 rows, got 2"),
        ("A1:B2", [[1, 2], 3], "each range-assignment row must be a list or tuple"),
        ("A1:B2", [[1, 2], [3]], "range assignment expects 2 columns per row, got 1"),
    ]
    for key, value, message in cases:
        with pytest.raises(TypeError, match=message):
            s[key] = value
    with pytest.raises(RuntimeError, match="no text"):
        s["A1:B1"] = [[7, Unprintable()]]
    assert s["A1:B1"] == [[1.0, "=SUM(A1:A5)"]]
    for key in ["A0", "A1:B2:C3", "XFE1", "", "1A"]:
        with pytest.raises(ValueError, match=f"'{key}' is not a valid A1 cell or range"):
            s[key]
    with pytest.raises(TypeError, match="argument 'key'"):
        s[1]
    for key in ["A1", 5, "nonsense"]:
        with pytest.raises(NotImplementedError, match="can't delete item"):
            del s[key]


def test_conversion_runs_no_code_that_loses_a_row(book):
    class Shrinking(float):
        def __float__(self):
            rows.clear()
            return 2.0

    rows = [[1, Shrinking(0)], [3, 4]]
    book["Sheet3"]["A5:B6"] = rows
    assert book["Sheet3"]["A5:B6"] == [[1.0, 0.0], [3.0, 4.0]]


def test_styles_replace_whole_records(tmp_path, book):
    s = book["Sheet1"]
    s.set_cell_style(1, 1, font={"bold": True})
    s.set_cell_style(1, 1, fill={"fg_color": "FF00FF00"})
    s.set_cell_style(2, 1, font={"italic": True})
    s.set_cell_style(2, 1, font=None)
    with pytest.raises(TypeError):
        s.set_cell_style(2, 1, font={"bold": "very"})
    book.save(str(tmp_path / "out.xlsx"))
    sheet = openpyxl.load_workbook(tmp_path / "out.xlsx")["Sheet1"]
    assert sheet["A1"].font.b is not True and sheet["A1"].fill.fgColor.rgb == "FF00FF00"
    assert sheet["A2"].font.i is not True


def test_saves_render_every_edit_queued_so_far(tmp_path, fixture, book):
    book["Sheet1"].set_cell(1, 1, "first")
    book.save(fixture)  # over the opened path
    book["Sheet1"].set_cell(2, 1, "second")
    book.save(str(tmp_path / "second.xlsx"))
    second = openpyxl.load_workbook(tmp_path / "second.xlsx")["Sheet1"]
    assert (second["A1"].value, second["A2"].value, second["A3"].value) == ("first", "second", 3)
    # The model keeps the bytes read at open; the file saved over them is a new one.
    reopened = _belvo.edit_excel(fixture)
    assert reopened["Sheet1"]["A1"] == "first" and reopened["Sheet1"]["A2"] == 2.0


def test_a_missing_sheet_part_reads_as_empty(tmp_path, fixture):
    from edit_support import rewrite_zip

    rewrite_zip(fixture, lambda name, data: None if name == "xl/worksheets/sheet2.xml" else data)
    sheet = _belvo.edit_excel(fixture)["Sheet2"]
    assert sheet["A1:B2"] == [[None, None], [None, None]]
    sheet.set_cell(1, 1, 4)
    assert sheet["A1"] == 4.0


def test_a_sheet_whose_part_does_not_read_raises_at_each_read(tmp_path, fixture):
    from edit_support import rewrite_zip

    rewrite_zip(fixture, lambda name, data: b'<worksheet><sheetData><row r="9999999"><c r="A9999999">'
                b"<v>1</v></c></row></sheetData></worksheet>" if name == "xl/worksheets/sheet3.xml" else data)
    sheet = _belvo.edit_excel(fixture)["Sheet3"]
    for _ in range(2):
        with pytest.raises(ValueError, match="format error"):
            sheet["A1"]


def test_text_set_with_equals_stays_text(tmp_path, book):
    book["Sheet3"].set_cell(3, 1, "=SUM(A2:A3)")
    book.save(str(tmp_path / "t.xlsx"))
    assert '<c r="A3" t="inlineStr"><is><t>=SUM(A2:A3)</t></is></c>' in part(tmp_path / "t.xlsx",
                                                                           "xl/worksheets/sheet3.xml")
