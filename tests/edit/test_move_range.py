"""Range moves: `move_range` queues a move that the save replays in call order; the cells of
the source overwrite the destination, what lies wholly inside the source (merges, links,
validations, formats, tables, pivot tables, notes) moves with them, and a move that would
split something it only partly covers is refused with nothing written. Each saved file is
judged as every save is: validation finds nothing, openpyxl and LibreOffice read it, and the
entries the move does not reach keep their stored bytes."""

import re
import shutil
from pathlib import Path

import openpyxl
import pytest
from openpyxl.comments import Comment
from openpyxl.formatting.rule import CellIsRule
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.table import Table

import _belvo
from edit_support import carried_intact, part, raw_entries, rewrite_zip, saved, structure_workbook
from office_support import soffice_csv_sheets

DASH = "\u2014"
SHEET1 = "xl/worksheets/sheet1.xml"


def refused(source, tmp_path, edit):
    """The message of the save's refusal; the target keeps what it held."""
    wb = _belvo.edit_excel(str(source))
    edit(wb)
    target = tmp_path / "refused.xlsx"
    target.write_bytes(b"previous")
    with pytest.raises(_belvo.InvalidParametersError) as raised:
        wb.save(str(target))
    assert target.read_bytes() == b"previous"
    return str(raised.value)


def workbook(path, cells, setup=None, patch=None):
    """A one-sheet workbook ("S") of `cells` {A1: value}; `setup(ws)` adds to it before the
    save and `patch(sheet_xml)` rewrites its worksheet part after."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "S"
    for ref, value in cells.items():
        ws[ref] = value
    if setup:
        setup(ws)
    wb.save(path)
    if patch:
        rewrite_zip(path, lambda name, data: patch(data.decode()).encode() if name == SHEET1 else data)
    return str(path)


def values(path, sheet="S"):
    ws = openpyxl.load_workbook(path)[sheet]
    return {c.coordinate: c.value for row in ws.iter_rows() for c in row if c.value is not None}


def rows_of(path):
    return [int(r) for r in re.findall(r'<row r="(\d+)"', part(path, SHEET1))]


# ---- arguments --------------------------------------------------------------------------------


@pytest.mark.parametrize("text", ["A1:B2:C3", "A0", "", "XFE1", "A1:", "1A", "A1048577"])
def test_a_range_that_is_no_a1_range_is_refused(tmp_path, text):
    wb = _belvo.edit_excel(workbook(tmp_path / "a.xlsx", {"A1": 1}))
    with pytest.raises(ValueError) as raised:
        wb["S"].move_range(text, rows=1)
    assert str(raised.value) == f"move_range: '{text}' is not a valid A1 range"


@pytest.mark.parametrize("kwargs, name, error", [
    ({"rows": "1"}, "rows", TypeError),
    ({"cols": 1.5}, "cols", TypeError),
    ({"rows": 2**63}, "rows", OverflowError),
    ({"translate": 1}, "translate", TypeError),
])
def test_argument_types(tmp_path, kwargs, name, error):
    wb = _belvo.edit_excel(workbook(tmp_path / "a.xlsx", {"A1": 1}))
    with pytest.raises(error, match=f"'{name}'"):
        wb["S"].move_range("A1", **kwargs)
    assert wb["S"]["A1"] == 1  # nothing queued


def test_defaults_and_a_move_of_nothing(tmp_path):
    source = workbook(tmp_path / "a.xlsx", {"A1": 1, "B1": 2})
    wb = _belvo.edit_excel(source)
    s = wb["S"]
    s.move_range("A1:B2")  # rows and cols default to 0: nothing is queued
    s.move_range("A1:B2", rows=0, cols=0)
    assert s["A1:B1"] == [[1, 2]]
    out = tmp_path / "same.xlsx"
    wb.save(str(out))
    assert part(out, SHEET1) == part(source, SHEET1)
    # A range written backwards, in lower case and with anchors is the same range.
    s.move_range("$b$1:a1", rows=2)
    assert s["A1:B3"] == [[None, None], [None, None], [1, 2]]


# ---- the sheet's cells ------------------------------------------------------------------------


@pytest.mark.parametrize("translate, b12", [(True, "=B11*2"), (False, "=A1*2")])
def test_formulas_move_translated_or_as_written(tmp_path, translate, b12):
    source = workbook(tmp_path / "a.xlsx", {"A1": 1, "A2": "=A1*2", "C1": "=A1+A2"})
    wb = _belvo.edit_excel(source)
    wb["S"].move_range("A1:A2", rows=10, cols=1, translate=translate)
    # Reads see the move before the save.
    assert wb["S"]["A1:A2"] == [[None], [None]]
    assert wb["S"]["B11:B12"] == [[1], [b12]]
    out = saved(source, tmp_path / "out.xlsx",
                lambda w: w["S"].move_range("A1:A2", rows=10, cols=1, translate=translate))
    # A formula pointing at the moved cells keeps its text.
    assert values(out) == {"B11": 1, "B12": b12, "C1": "=A1+A2"}


@pytest.mark.parametrize("element", ["<f>B1*2</f>", "<f>B1*2"], ids=["closed", "left open"])
def test_a_formula_left_open_moves_translated_as_a_closed_one(tmp_path, element):
    # An <f> left open holds its text up to the next tag; neither openpyxl nor LibreOffice reads
    # a part holding one, so the input is judged by the editor's reads and the fast path's.
    source = workbook(tmp_path / "a.xlsx", {"A1": "=B1*2", "B1": 1},
                      patch=lambda x: re.sub(r"<f>B1\*2</f>", element, x))
    assert _belvo.edit_excel(source)["S"]["A1"] == "=B1*2"
    out = saved(source, tmp_path / "out.xlsx",
                lambda w: w["S"].move_range("A1", rows=2, cols=2, translate=True))
    assert '<c r="C3"><f>D3*2</f>' in part(out, SHEET1)
    assert _belvo.edit_excel(out)["S"]["C3"] == "=D3*2"
    batch = _belvo.read_excel_turbo(out).load_sheet("S", features=["formulas"]).formulas()
    assert batch.to_pylist() == [{"row": 1, "col": 2, "kind": "plain", "text": "D3*2", "ref": None}]
    assert values(out) == {"B1": 1, "C3": "=D3*2"}
    if shutil.which("soffice"):
        rows = soffice_csv_sheets([Path(out)], tmp_path, formulas=True)[("out", "S")]
        assert rows[2][2] == "=D3*2"


@pytest.mark.parametrize("cells, move, expected, rows", [
    # Overlapping source and destination: every cell once; a new row follows row 3.
    ({"A1": 1, "A2": 2, "A3": 3}, ("A1:A3", 1, 0), {"A2": 1, "A3": 2, "A4": 3}, [1, 2, 3, 4]),
    # Upwards over the source.
    ({"A1": 1, "A2": 2, "A3": 3}, ("A2:A3", -1, 0), {"A1": 2, "A2": 3}, [1, 2, 3]),
    # Within a row: the old B5 is overwritten, the cells stay in column order.
    ({"A5": "a", "B5": "b", "C5": "c", "D5": "d"}, ("C5", 0, -1), {"A5": "a", "B5": "c", "D5": "d"}, [5]),
    # A destination row without an element is placed among the rows, never after a higher one.
    ({"A1": 1, "A10": 10}, ("A1", 4, 0), {"A5": 1, "A10": 10}, [1, 5, 10]),
    ({"A10": 10, "A20": 20}, ("A20", -15, 2), {"A10": 10, "C5": 20}, [5, 10, 20]),
    # A source without cells still overwrites the destination.
    ({"A1": 1, "C3": 3}, ("A5:B9", -4, 2), {"A1": 1}, [1, 3]),
])
def test_cells_leave_and_overwrite(tmp_path, cells, move, expected, rows):
    source = workbook(tmp_path / "a.xlsx", cells)
    text, dr, dc = move
    out = saved(source, tmp_path / "out.xlsx", lambda wb: wb["S"].move_range(text, rows=dr, cols=dc))
    assert values(out) == expected
    assert rows_of(out) == rows


def test_rewritten_rows_lose_spans_and_self_closing_rows_open(tmp_path):
    source = workbook(tmp_path / "a.xlsx", {"A1": 1, "B3": 2, "A12": 5},
                      patch=lambda x: x.replace('<row r="12"', '<row r="9" spans="1:1"/><row r="12" spans="1:2"'))
    out = saved(source, tmp_path / "out.xlsx", lambda wb: wb["S"].move_range("A1", rows=8))
    xml = part(out, SHEET1)
    assert '<row r="9"><c r="A9"' in xml and "</row>" in xml.split('<row r="9">')[1]
    assert '<row r="12" spans="1:2">' in xml  # untouched rows keep theirs
    assert values(out) == {"A9": 1, "B3": 2, "A12": 5}


def test_dimension_grows_and_never_shrinks(tmp_path):
    source = workbook(tmp_path / "a.xlsx", {"A1": 1, "C3": 3})
    out = saved(source, tmp_path / "out.xlsx", lambda wb: wb["S"].move_range("A1", rows=20, cols=5))
    assert '<dimension ref="A1:F21"' in part(out, SHEET1)


# ---- shared and array formulas -----------------------------------------------------------------


def shared_patch(xml):
    xml = re.sub(r'<c r="B2"[^>]*>.*?</c>', '<c r="B2"><f t="shared" ref="B2:B9" si="0">A2*2</f></c>', xml)
    for r in range(3, 10):
        xml = re.sub(rf'<c r="B{r}"[^>]*>.*?</c>', f'<c r="B{r}"><f t="shared" si="0"/></c>', xml)
    return xml


@pytest.fixture
def shared(tmp_path):
    cells = {f"A{r}": r for r in range(1, 11)} | {f"B{r}": 0 for r in range(2, 10)}
    return workbook(tmp_path / "shared.xlsx", cells, patch=shared_patch)


@pytest.mark.parametrize("translate, b4", [(False, "=A3*2"), (True, "=A4*2")])
def test_a_whole_shared_group_moves_with_its_range(shared, tmp_path, translate, b4):
    out = saved(shared, tmp_path / "out.xlsx",
                lambda wb: wb["S"].move_range("B2:B9", rows=1, translate=translate))
    xml = part(out, SHEET1)
    assert re.search(r'<c r="B3"><f t="shared" ref="B3:B10" si="0">A\d\*2</f>', xml)
    # An independent reader expands the members from the moved master.
    ws = openpyxl.load_workbook(out)["S"]
    assert ws["B4"].value == b4 and ws["B2"].value is None
    wb = _belvo.edit_excel(out)
    assert wb["S"]["B4"] == b4 and wb["S"]["B2"] is None
    # Half of the group is refused.
    message = refused(shared, tmp_path, lambda w: w["S"].move_range("B2:B5", cols=2, translate=translate))
    assert message.endswith(f"corrupt the worksheet {DASH} it would split the shared formula B2:B9")


def test_arrays_move_whole(tmp_path):
    source = workbook(tmp_path / "a.xlsx", {"A1": 1, "A2": 2, "C1": 0, "C2": 0},
                      patch=lambda x: re.sub(r'<c r="C1"[^>]*>.*?</c>',
                                             '<c r="C1"><f t="array" ref="C1:C2">A1:A2*2</f><v>2</v></c>', x))
    out = saved(source, tmp_path / "out.xlsx", lambda wb: wb["S"].move_range("C1:C2", rows=3, cols=1))
    assert '<c r="D4"><f t="array" ref="D4:D5">A1:A2*2</f>' in part(out, SHEET1)


@pytest.mark.parametrize("move, what", [
    (("B2:B5", 0, 4), "the shared formula B2:B9"),  # takes part of the group
    (("D1:D3", 1, -2), "the shared formula B2:B9"),  # overwrites part of one that stays
    (("C1", 0, 1), "the array formula D1:D2"),
    (("E2:E3", 0, -1), "the array formula D1:D2"),  # overwrites part of it
])
def test_splitting_a_shared_group_or_an_array_is_refused(tmp_path, move, what):
    def patch(x):
        x = shared_patch(x)
        return re.sub(r'<c r="D1"[^>]*>.*?</c>', '<c r="D1"><f t="array" ref="D1:D2">A1:A2</f></c>', x)

    cells = {f"A{r}": r for r in range(1, 11)} | {f"B{r}": 0 for r in range(2, 10)} | {"D1": 0, "D2": 0}
    source = workbook(tmp_path / "a.xlsx", cells, patch=patch)
    text, dr, dc = move
    message = refused(source, tmp_path, lambda wb: wb["S"].move_range(text, rows=dr, cols=dc))
    assert message.endswith(f"refused because it would corrupt the worksheet {DASH} it would split {what}")
    assert "cannot move range " in message and "in sheet 'S'" in message


@pytest.mark.parametrize("text, rows, cols", [
    ("A1", -1, 0), ("XFD1", 0, 1), ("A1048576", 1, 0), ("B2", 0, -2), ("A1", 2**62, 0),
    ("A1", -(2**63), 0),
])
def test_a_destination_past_the_grid_is_refused(tmp_path, text, rows, cols):
    source = workbook(tmp_path / "a.xlsx", {"A1": 1})
    message = refused(source, tmp_path, lambda wb: wb["S"].move_range(text, rows=rows, cols=cols))
    assert message.startswith("invalid parameters: cannot move range ")
    assert message.endswith(
        f"refused because it would corrupt the worksheet {DASH} a destination corner would leave the "
        "grid (rows 1..=1,048,576, columns 1..=16,384), an implicit-numbered row/cell lies inside the "
        "moved region, or a shared-formula ref= would leave the grid")


def test_the_refusal_names_the_move(tmp_path):
    source = workbook(tmp_path / "a.xlsx", {"A1": 1})
    message = refused(source, tmp_path, lambda wb: wb["S"].move_range("C4:A2", rows=-5, cols=2))
    assert message.startswith("invalid parameters: cannot move range 2:1-4:3 by rows=-5 cols=2 in sheet 'S'")


def test_an_implicit_row_in_the_way_is_refused(tmp_path):
    source = workbook(tmp_path / "a.xlsx", {"A1": 1, "A2": 2, "A5": 5},
                      patch=lambda x: x.replace('<row r="2"', "<row").replace('<c r="A5"', "<c"))
    message = refused(source, tmp_path, lambda wb: wb["S"].move_range("A2", rows=1))
    assert "implicit-numbered row/cell" in message
    # Out of the way, they do not stop a move.
    out = saved(source, tmp_path / "out.xlsx", lambda wb: wb["S"].move_range("A1", cols=2))
    assert values(out) == {"A2": 2, "A5": 5, "C1": 1}


# ---- what lies outside the cells -----------------------------------------------------------


def outside(ws):
    ws.merge_cells("B2:C2")
    ws.merge_cells("C3:D3")
    dv = DataValidation(type="whole", operator="between", formula1="B2", formula2="100")
    dv.add("B2")
    dv.add("D5")
    dv.add("E6")
    ws.add_data_validation(dv)
    ws.conditional_formatting.add("B2:C3", CellIsRule(operator="greaterThan", formula=["B2"]))
    ws.conditional_formatting.add("B2:D3", CellIsRule(operator="lessThan", formula=["0"]))
    ws["B2"].hyperlink = "https://example.com/"
    ws["F1"].hyperlink = "https://example.org/"


def test_ranges_wholly_inside_the_source_move_others_stay(tmp_path):
    source = workbook(tmp_path / "a.xlsx", {"B2": 1, "C3": 2}, setup=outside,
                      patch=lambda x: x.replace('sqref="B2 D5 E6"', 'sqref="B2 D5  E6"')
                      .replace('ref="B2" r:id', 'ref="$B$2" r:id'))
    assert 'ref="$B$2" r:id' in part(source, SHEET1)
    out = saved(source, tmp_path / "out.xlsx", lambda wb: wb["S"].move_range("B2:C3", rows=10))
    xml = part(out, SHEET1)
    assert re.findall(r'<mergeCell ref="([^"]+)"', xml) == ["C3:D3", "B12:C12"]
    assert 'sqref="B12 D5 E6"' in xml and "<formula1>B2</formula1>" in xml
    assert re.findall(r'<conditionalFormatting sqref="([^"]+)"', xml) == ["B12:C13", "B2:D3"]
    assert re.findall(r'<hyperlink [^>]*ref="([^"]+)"', xml) == ["F1", "B12"]
    ws = openpyxl.load_workbook(out)["S"]
    assert ws["B12"].hyperlink.target == "https://example.com/"


def test_a_merge_moved_onto_one_that_stays_is_refused(tmp_path):
    def merges(ws):
        ws.merge_cells("A1:B1")
        ws.merge_cells("E5:F5")

    source = workbook(tmp_path / "a.xlsx", {"A1": 1, "E5": 2}, setup=merges)
    message = refused(source, tmp_path, lambda wb: wb["S"].move_range("A1:B1", rows=4, cols=3))
    assert message.endswith(f"refused because it would corrupt the worksheet {DASH} the moved merged "
                            "range D5:E5 would overlap the merged range E5:F5")
    # Beside it, the merges keep apart and the saved file is valid.
    out = saved(source, tmp_path / "out.xlsx", lambda wb: wb["S"].move_range("A1:B1", rows=4, cols=1))
    assert sorted(re.findall(r'<mergeCell ref="([^"]+)"', part(out, SHEET1))) == ["B5:C5", "E5:F5"]


def test_extension_list_ranges_move_when_wholly_inside(tmp_path):
    ext = ('<extLst><ext uri="{05C60535-1F16-4fd2-B633-F4F36F0B64E0}" '
           'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">'
           '<x14:sparklineGroups xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">'
           '<x14:sparklineGroup><x14:sparklines>'
           '<x14:sparkline><xm:f>S!A1:A3</xm:f><xm:sqref>B1</xm:sqref></x14:sparkline>'
           '<x14:sparkline><xm:f>S!A1:A3</xm:f><xm:sqref>D1</xm:sqref></x14:sparkline>'
           '</x14:sparklines></x14:sparklineGroup></x14:sparklineGroups></ext></extLst>')
    source = workbook(tmp_path / "a.xlsx", {"A1": 1, "A2": 2, "A3": 3},
                      patch=lambda x: x.replace("</worksheet>", ext + "</worksheet>"))
    out = saved(source, tmp_path / "out.xlsx", lambda wb: wb["S"].move_range("B1:C1", rows=4))
    xml = part(out, SHEET1)
    assert "<xm:sqref>B5</xm:sqref>" in xml and "<xm:sqref>D1</xm:sqref>" in xml
    assert xml.count("<xm:f>S!A1:A3</xm:f>") == 2


# ---- tables, pivots, notes (the structure workbook) --------------------------------------


@pytest.fixture(scope="module")
def structure(tmp_path_factory):
    return structure_workbook(tmp_path_factory.mktemp("structure") / "structure.xlsx")


def test_a_table_inside_the_source_moves_with_it(structure, tmp_path):
    out = saved(structure, tmp_path / "out.xlsx", lambda wb: wb["Sheet1"].move_range("F1:G6", rows=10))
    ws = openpyxl.load_workbook(out)["Sheet1"]
    assert ws.tables["T"].ref == "F11:G16" and ws.tables["T"].autoFilter.ref == "F11:G16"
    assert (ws["F11"].value, ws["G16"].value, ws["F1"].value) == ("Name", 60, None)


@pytest.mark.parametrize("text, rows, cols, what", [
    ("F1:F6", 0, 5, "table part 'xl/tables/table1.xml'"),  # splits it
    ("A1:B2", 0, 5, "table part 'xl/tables/table1.xml'"),  # overwrites part of it
    ("A1:B2", 0, 6, "table part 'xl/tables/table1.xml'"),
])
def test_a_move_that_splits_or_overwrites_a_table_is_refused(structure, tmp_path, text, rows, cols, what):
    message = refused(structure, tmp_path, lambda wb: wb["Sheet1"].move_range(text, rows=rows, cols=cols))
    assert message.endswith(f"it would corrupt {what} {DASH} the move would split the table or overwrite it")


def test_pivot_caches_over_the_source_or_destination_refresh(structure, tmp_path):
    cache = "xl/pivotCache/pivotCacheDefinition1.xml"
    marked = re.compile(r'<pivotCacheDefinition\b[^>]*\brefreshOnLoad="1"')
    assert not marked.search(part(structure, cache))
    # The pivot table is on Sheet2; its cache reads Sheet1!H1:I5, which the destination covers.
    out = saved(structure, tmp_path / "into.xlsx",
                lambda wb: wb["Sheet1"].move_range("K20:L21", rows=-19, cols=-2))
    assert marked.search(part(out, cache))
    far = saved(structure, tmp_path / "far.xlsx", lambda wb: wb["Sheet1"].move_range("K20:L21", rows=5))
    assert part(far, cache) == part(structure, cache)


def test_a_pivot_table_moves_or_refuses(structure, tmp_path):
    table = "xl/pivotTables/pivotTable1.xml"
    location = re.search(r'<location ref="([^"]+)"', part(structure, table)).group(1)
    assert location.startswith("A10:")
    out = saved(structure, tmp_path / "out.xlsx", lambda wb: wb["Sheet2"].move_range("A1:Z40", rows=2))
    assert re.search(r'<location ref="A12:', part(out, table))
    message = refused(structure, tmp_path, lambda wb: wb["Sheet2"].move_range("A10", cols=30))
    assert f"corrupt pivot part '{table}' {DASH} the move would split" in message


def test_notes_follow_their_cells_and_overwritten_ones_go(structure, tmp_path):
    vml = "xl/drawings/commentsDrawing1.vml"
    out = saved(structure, tmp_path / "out.xlsx", lambda wb: wb["Sheet1"].move_range("A5", cols=10))
    ws = openpyxl.load_workbook(out)["Sheet1"]
    assert ws["K5"].comment.text == "five" and ws["A5"].comment is None
    assert re.search(r"Column>10<", part(out, vml))
    gone = saved(structure, tmp_path / "gone.xlsx", lambda wb: wb["Sheet1"].move_range("A3", rows=2))
    ws = openpyxl.load_workbook(gone)["Sheet1"]
    assert ws["A5"].value == 3 and ws["A5"].comment is None
    # Its note shape goes with it.
    shapes = re.compile(r"<\w+:shape\b")
    assert len(shapes.findall(part(structure, vml))) == 1
    assert shapes.findall(part(gone, vml)) == []


def test_a_comment_moves_to_its_new_cell(tmp_path):
    source = workbook(tmp_path / "a.xlsx", {"A1": 1}, setup=lambda ws: setattr(ws["A1"], "comment", Comment("c", "me")))
    out = saved(source, tmp_path / "out.xlsx", lambda wb: wb["S"].move_range("A1", cols=1))
    assert openpyxl.load_workbook(out)["S"]["B1"].comment.text == "c"
    assert re.search(r"Column>1<", part(out, "xl/drawings/commentsDrawing1.vml"))


def test_what_the_move_does_not_reach_keeps_its_bytes(structure, tmp_path):
    out = saved(structure, tmp_path / "out.xlsx", lambda wb: wb["Sheet1"].move_range("A1:A2", rows=20))
    kept, in_order = carried_intact(raw_entries(structure), raw_entries(out))
    assert in_order
    names = {e[0].decode() for e in kept}
    assert {"xl/worksheets/sheet3.xml", "xl/tables/table1.xml", "xl/styles.xml",
            "xl/pivotTables/pivotTable1.xml", "xl/charts/chart1.xml"} <= names
    # Formulas and names pointing at the moved cells keep their text.
    book = openpyxl.load_workbook(out)
    assert book["Sheet1"]["B1"].value == "=SUM(A1:A5)"
    assert book.defined_names["MyRange"].attr_text == "Sheet1!$A$1:$A$5"


# ---- call order ------------------------------------------------------------------------


def test_queued_values_move_with_the_move(tmp_path):
    source = workbook(tmp_path / "a.xlsx", {"A1": 1, "A12": 12, "B1": "=A1"})

    def edit(wb):
        s = wb["S"]
        s.set_cell(1, 1, 5)
        s.set_cell(11, 1, "overwritten")  # in the destination, outside the source: dropped
        s.set_cell_style(1, 1, font={"bold": True})
        s.set_cell(2, 1, "two")
        s.move_range("A1:A2", rows=10, translate=True)
        assert s["A1"] is None and s["A11:A12"] == [[5], ["two"]]
        s.set_cell(1, 1, "after")  # after the move: where it is set

    out = saved(source, tmp_path / "out.xlsx", edit)
    ws = openpyxl.load_workbook(out)["S"]
    assert values(out) == {"A1": "after", "A11": 5, "A12": "two", "B1": "=A1"}
    assert ws["A11"].font.b is True and not ws["A1"].font.b


def test_moves_replay_in_call_order_with_inserts(tmp_path):
    source = workbook(tmp_path / "a.xlsx", {"A1": 1, "A2": "=A1+1"})

    def edit(wb):
        s = wb["S"]
        s.move_range("A1:A2", cols=2, translate=True)
        s.insert_rows(1)
        assert s["C2:C3"] == [[1], ["=C2+1"]]

    out = saved(source, tmp_path / "out.xlsx", edit)
    assert values(out) == {"C2": 1, "C3": "=C2+1"}


def test_a_move_and_its_reverse_give_the_workbook_back(tmp_path):
    def setup(ws):
        ws.merge_cells("B2:C2")
        dv = DataValidation(type="whole", operator="between", formula1="0", formula2="9")
        dv.add("B3:C4")
        ws.add_data_validation(dv)
        ws["C3"].hyperlink = "https://example.com/"
        ws["B4"].comment = Comment("note", "me")

    cells = {"B2": "m", "B3": 3, "C3": "=B3*2", "B4": "=SUM(B3:C3)", "C4": "=$B$3", "A1": "=B3"}
    source = workbook(tmp_path / "a.xlsx", cells, setup=setup)
    out = saved(source, tmp_path / "out.xlsx",
                lambda wb: (wb["S"].move_range("B2:C4", rows=7, cols=3, translate=True),
                            wb["S"].move_range("E9:F11", rows=-7, cols=-3, translate=True)))
    before, after = openpyxl.load_workbook(source)["S"], openpyxl.load_workbook(out)["S"]
    assert values(out) == values(source)
    assert [str(r) for r in after.merged_cells.ranges] == ["B2:C2"]
    assert [str(dv.sqref) for dv in after.data_validations.dataValidation] == ["B3:C4"]
    assert after["C3"].hyperlink.target == before["C3"].hyperlink.target
    assert after["B4"].comment.text == "note"


# ---- an independent reader that recalculates --------------------------------------------


@pytest.mark.skipif(shutil.which("soffice") is None, reason="no LibreOffice")
def test_libreoffice_reads_the_moved_cells(structure, tmp_path):
    source = workbook(tmp_path / "a.xlsx", {"A1": 1, "A2": "=A1*2", "A3": 3})
    moved = saved(source, tmp_path / "moved.xlsx",
                  lambda wb: wb["S"].move_range("A1:A2", rows=10, cols=1, translate=True))
    kept = saved(source, tmp_path / "kept.xlsx", lambda wb: wb["S"].move_range("A1:A2", rows=10, cols=1))
    table = saved(structure, tmp_path / "table.xlsx", lambda wb: wb["Sheet1"].move_range("F1:G6", rows=10))
    sheets = soffice_csv_sheets([Path(moved), Path(kept), Path(table)], tmp_path)
    m, k = sheets[("moved", "S")], sheets[("kept", "S")]
    assert m[2][0] == "3" and m[10][1] == "1" and m[11][1] == "2"
    assert k[10][1] == "1" and k[11][1] == "0"  # =A1*2 over the vacated A1
    t = sheets[("table", "Sheet1")]
    assert [row[5:7] for row in t[10:16]] == [["Name", "Qty"]] + [[f"n{r}", str(r * 10)] for r in range(2, 7)]
    assert t[0][5:7] == ["", ""]
