"""A shared formula's group read one way on every road: its master is the last of its cells
with a `ref`, and every other cell stands for the master's text moved to it, whatever text of
its own it holds. The editor's reads, the turbo reader and the dependency query agree on it;
each edit that takes cells out of a group writes them that formula, and a save leaves every
other cell's formula as it was. Saves are read back by the turbo reader, the editor, openpyxl,
read_excel and LibreOffice."""

import re
import shutil
import zipfile

import openpyxl
import pytest

import _belvo
from edit_support import rewrite_zip
from office_support import soffice_csv_sheets

needs_office = pytest.mark.skipif(shutil.which("soffice") is None, reason="no LibreOffice")


def workbook(path, sheets):
    """A workbook whose sheets (name to <sheetData> rows, in order) hold exactly those rows."""
    wb = openpyxl.Workbook()
    wb.active.title = next(iter(sheets))
    for name in list(sheets)[1:]:
        wb.create_sheet(name)
    wb.save(path)
    names = list(sheets)

    def change(name, data):
        m = re.fullmatch(r"xl/worksheets/sheet(\d+)\.xml", name)
        if not m:
            return data
        rows = sheets[names[int(m.group(1)) - 1]]
        xml = re.sub(r"<dimension [^>]*/>", "", data.decode())
        return re.sub(r"<sheetData/>|<sheetData>.*</sheetData>", lambda _: f"<sheetData>{rows}</sheetData>",
                      xml, flags=re.S).encode()

    rewrite_zip(path, change)
    return str(path)


def saved(source, out, edit):
    wb = _belvo.edit_excel(source)
    edit(wb)
    wb.save(str(out))
    return str(out)


def letters(col):
    out = ""
    while col >= 0:
        out = chr(65 + col % 26) + out
        col = col // 26 - 1
    return out


def turbo_formulas(path, sheet):
    """Each formula cell of `sheet` as the turbo reader gives it: A1 name to text. Row 1 is the
    header, which it reads no formula of."""
    batch = _belvo.read_excel_turbo(path).load_sheet(sheet, features=["formulas"]).formulas()
    return {f"{letters(r['col'])}{r['row'] + 2}": r["text"] for r in batch.to_pylist()}


def editor_formulas(path, sheet, cells):
    ws = _belvo.edit_excel(path)[sheet]
    return {cell: ws[cell][1:] for cell in cells if isinstance(ws[cell], str) and ws[cell].startswith("=")}


# ---- one reading --------------------------------------------------------------------------

HEADER = '<row r="1"><c r="A1" t="inlineStr"><is><t>h</t></is></c></row>'


def column(cells):
    """Rows 2 to 5: a formula cell in column A (its `<f>` as given) beside the values
    B = row and C = 10 x row, each a formula so that the dependency query sees them."""
    return HEADER + "".join(
        f'<row r="{r}"><c r="A{r}">{f}</c><c r="B{r}"><f>{r}</f></c><c r="C{r}"><f>{10 * r}</f></c></row>'
        for r, f in zip(range(2, 6), cells))


MEMBER = '<f t="shared" si="0"/>'
READINGS = {
    # A member with text of its own stands for the master's moved, as the others do.
    "own text": ['<f t="shared" ref="A2:A5" si="0">B2*2</f>', MEMBER, '<f t="shared" si="0">C4*100</f>',
                 MEMBER],
    # Of two cells with a `ref`, the later is the master, the earlier a member.
    "two masters": ['<f t="shared" ref="A2:A3" si="0">C2*100</f>', MEMBER,
                    '<f t="shared" ref="A4:A5" si="0">B4*2</f>', MEMBER],
    # An index past 32 bits wraps as readers read it.
    "index past 32 bits": ['<f t="shared" ref="A2:A5" si="4294967296">B2*2</f>',
                           '<f t="shared" si="4294967296"/>', '<f t="shared" si="0"/>',
                           '<f t="shared" si="8589934592"/>'],
}


@pytest.mark.parametrize("cells", READINGS.values(), ids=READINGS.keys())
def test_every_reader_takes_a_member_as_its_master_moved(tmp_path, cells):
    path = workbook(tmp_path / "group.xlsx", {"T": column(cells)})
    want = {f"A{r}": f"B{r}*2" for r in range(2, 6)}
    assert {k: v for k, v in turbo_formulas(path, "T").items() if k[0] == "A"} == want
    assert editor_formulas(path, "T", want) == want
    # Each reads the formula cell beside it in column B, none the one in C.
    for r in range(2, 6):
        assert _belvo.dependency_query(path, [(0, r - 1, 0)], "precedents") == [(0, r - 1, 1)]


@needs_office
def test_libreoffice_takes_a_member_with_text_as_its_master_moved(tmp_path):
    # The independent reader the editor's rule follows: its values are the master's, moved.
    path = workbook(tmp_path / "own.xlsx", {"T": column(READINGS["own text"])})
    rows = soffice_csv_sheets([tmp_path / "own.xlsx"], tmp_path)[("own", "T")]
    assert [row[0] for row in rows[1:5]] == ["4", "6", "8", "10"]


# ---- every road writes what a cell stands for -----------------------------------------------

OWN_TEXT = {
    "S": '<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row>'
         '<row r="3"><c r="A3"><v>3</v></c></row><row r="4"><c r="A4"><v>4</v></c></row>',
    # Group 0 in A2:A5 with a member holding text of its own; group 1 in E2:E4 names sheet S,
    # its last member holding text of its own too.
    "T": HEADER + "".join(
        f'<row r="{r}"><c r="A{r}">{f}</c><c r="B{r}"><v>{r}</v></c><c r="C{r}"><v>{10 * r}</v></c>'
        f'<c r="E{r}">{e}</c></row>'
        for r, f, e in zip(
            range(2, 6),
            ['<f t="shared" ref="A2:A5" si="0">B2*2</f><v>4</v>', '<f t="shared" si="0"/><v>6</v>',
             '<f t="shared" si="0">C4*100</f><v>8</v>', '<f t="shared" si="0"/><v>10</v>'],
            ['<f t="shared" ref="E2:E4" si="1">S!A1</f><v>1</v>', '<f t="shared" si="1"/><v>2</v>',
             '<f t="shared" si="1">S!A4</f><v>3</v>', ''])),
}

GROUPS = {**{f"A{r}": f"B{r}*2" for r in range(2, 6)}, "E2": "S!A1", "E3": "S!A2", "E4": "S!A3"}

# (edit, the formulas of T after it, what LibreOffice computes in column A (rows 2 to 6) and E)
ROADS = {
    "value on the master": (lambda wb: wb["T"].set_cell(2, 1, 5),
                            {k: v for k, v in GROUPS.items() if k != "A2"},
                            ["5", "6", "8", "10", ""], ["1", "2", "3"]),
    "value beside the group": (lambda wb: wb["T"].set_cell(2, 4, 1), GROUPS,
                               ["4", "6", "8", "10", ""], ["1", "2", "3"]),
    "rows inserted through the group": (
        lambda wb: wb["T"].insert_rows(4, 1),
        {"A2": "B2*2", "A3": "B3*2", "A5": "B5*2", "A6": "B6*2", "E2": "S!A1", "E3": "S!A2",
         "E5": "S!A3"},
        ["4", "6", "", "8", "10"], ["1", "2", "", "3"]),
    "row of the master deleted": (
        lambda wb: wb["T"].delete_rows(2, 1),
        {"A2": "B2*2", "A3": "B3*2", "A4": "B4*2", "E2": "S!A2", "E3": "S!A3"},
        ["6", "8", "10", "", ""], ["2", "3"]),
    "rows inserted in the sheet it names": (
        lambda wb: wb["S"].insert_rows(2, 1),
        {**{f"A{r}": f"B{r}*2" for r in range(2, 6)}, "E2": "S!A1", "E3": "S!A3", "E4": "S!A4"},
        ["4", "6", "8", "10", ""], ["1", "2", "3"]),
    "group moved": (
        lambda wb: wb["T"].move_range("A2:C5", rows=0, cols=6, translate=True),
        {**{f"G{r}": f"H{r}*2" for r in range(2, 6)}, "E2": "S!A1", "E3": "S!A2", "E4": "S!A3"},
        ["", "", "", "", ""], ["1", "2", "3"]),
}


@pytest.fixture(scope="module")
def road_saves(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("roads")
    source = workbook(tmp / "own.xlsx", OWN_TEXT)
    return {name: saved(source, tmp / f"road{i}.xlsx", edit)
            for i, (name, (edit, _, _, _)) in enumerate(ROADS.items())}


def cell_xml(path, cell, part="sheet2"):
    """The element of `cell` in the worksheet part `part` as saved."""
    with zipfile.ZipFile(path) as z:
        xml = z.read(f"xl/worksheets/{part}.xml").decode()
    m = re.search(rf'<c r="{cell}"[ >].*?</c>', xml)
    return m.group(0) if m else ""


@pytest.mark.parametrize("road", ROADS)
def test_a_save_writes_each_cell_the_formula_it_stood_for(road_saves, road):
    _, want, _, _ = ROADS[road]
    out = road_saves[road]
    assert turbo_formulas(out, "T") == want
    assert editor_formulas(out, "T", [f"{c}{r}" for c in "AEG" for r in range(1, 7)]) == want
    # A cell the save took out of its group holds that formula as its own, as openpyxl reads.
    sheet = openpyxl.load_workbook(out)["T"]
    unshared = {cell: text for cell, text in want.items() if 't="shared"' not in cell_xml(out, cell)}
    assert {cell: sheet[cell].value for cell in unshared} == {c: "=" + t for c, t in unshared.items()}
    assert _belvo.validate_excel(out)["findings"] == []


def test_an_untouched_group_keeps_its_formulas_as_written(road_saves):
    # Only the cached results of the edited sheet go.
    out = road_saves["value beside the group"]
    assert cell_xml(out, "A4") == '<c r="A4"><f t="shared" si="0">C4*100</f></c>'


@needs_office
def test_libreoffice_computes_what_each_road_wrote(road_saves, tmp_path):
    from pathlib import Path

    sheets = soffice_csv_sheets([Path(p) for p in road_saves.values()], tmp_path)
    for i, (road, (_, _, column_a, column_e)) in enumerate(ROADS.items()):
        rows = sheets[(f"road{i}", "T")]
        rows += [[]] * (6 - len(rows))
        cell = lambda row, col: rows[row][col] if col < len(rows[row]) else ""
        # The moved group's values land in column G.
        col = 6 if road == "group moved" else 0
        assert [cell(r, col) for r in range(1, 6)] == (
            ["4", "6", "8", "10", ""] if road == "group moved" else column_a), road
        assert [cell(r, 4) for r in range(1, 1 + len(column_e))] == column_e, road


def test_read_excel_reads_every_save(road_saves):
    for road, out in road_saves.items():
        table = _belvo.read_excel(out).load_sheet("T", header_row=None).to_arrow()
        # Column B's values survive every road; the move takes them to H.
        b = table.column(7 if road == "group moved" else 1).to_pylist()
        assert len([v for v in b if v is not None]) == (3 if "deleted" in road else 4), road


# ---- a member left open ----------------------------------------------------------------------

OPEN_MEMBER = {
    "S": '<row r="1"><c r="B1"><v>1</v></c></row><row r="2"><c r="B2"><v>2</v></c></row>'
         '<row r="3"><c r="B3"><v>3</v></c></row>',
    # A2's <f> is never closed; rows 3 and 4 hold formulas whose </f> an un-share reading past
    # A2's end would take for A2's.
    "T": '<row r="1"><c r="A1"><f t="shared" ref="A1:A2" si="0">S!B1</f><v>1</v></c></row>'
         '<row r="2"><c r="A2"><f t="shared" si="0"></c></row>'
         '<row r="3"><c r="A3"><v>3</v></c><c r="B3"><f>A3*2</f><v>6</v></c></row>'
         '<row r="4"><c r="A4"><v>4</v></c><c r="B4"><f>A4*2</f><v>8</v></c></row>',
}

# (edit, T's cells as openpyxl reads them, T's rows as LibreOffice computes them)
OPEN_ROADS = {
    "other sheet's rows inserted": (
        lambda wb: wb["S"].insert_rows(2, 1),
        {"A1": "=S!B1", "A2": "=S!B3", "A3": 3, "B3": "=A3*2", "A4": 4, "B4": "=A4*2"},
        [["1"], ["2"], ["3", "6"], ["4", "8"]]),
    "own rows inserted": (
        lambda wb: wb["T"].insert_rows(2, 1),
        {"A1": "=S!B1", "A2": None, "A3": "=S!B2", "A4": 3, "B4": "=A4*2", "A5": 4, "B5": "=A5*2"},
        [["1"], [], ["2"], ["3", "6"], ["4", "8"]]),
    "value on the master": (
        lambda wb: wb["T"].set_cell(1, 1, 5),
        {"A1": 5, "A2": "=S!B2", "A3": 3, "B3": "=A3*2", "A4": 4, "B4": "=A4*2"},
        [["5"], ["2"], ["3", "6"], ["4", "8"]]),
}


@pytest.fixture(scope="module")
def open_saves(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("open")
    source = workbook(tmp / "open.xlsx", OPEN_MEMBER)
    return {name: saved(source, tmp / f"open{i}.xlsx", edit)
            for i, (name, (edit, _, _)) in enumerate(OPEN_ROADS.items())}


@pytest.mark.parametrize("road", OPEN_ROADS)
def test_a_member_left_open_is_unshared_alone(open_saves, road):
    _, want, _ = OPEN_ROADS[road]
    out = open_saves[road]
    sheet = openpyxl.load_workbook(out)["T"]
    assert {cell: sheet[cell].value for cell in want} == want
    ws = _belvo.edit_excel(out)["T"]
    assert {cell: ws[cell] for cell in want} == want
    values = _belvo.read_excel(out).load_sheet("T", header_row=None).to_arrow().column(0).to_pylist()
    assert values[-2:] == [3, 4]


@needs_office
def test_libreoffice_reads_every_cell_after_a_member_left_open(open_saves, tmp_path):
    from pathlib import Path

    sheets = soffice_csv_sheets([Path(p) for p in open_saves.values()], tmp_path)
    for i, (road, (_, _, rows)) in enumerate(OPEN_ROADS.items()):
        got = [[v for v in row if v] for row in sheets[(f"open{i}", "T")]]
        assert got == rows, road


# ---- an index past 32 bits -----------------------------------------------------------------

def test_an_insert_moves_a_group_whose_index_is_past_32_bits_whole(tmp_path):
    path = workbook(tmp_path / "wide.xlsx", {"T": column(READINGS["index past 32 bits"])})
    out = saved(path, tmp_path / "out.xlsx", lambda wb: wb["T"].insert_rows(2, 1))
    assert {k: v for k, v in turbo_formulas(out, "T").items() if k[0] == "A"} == {
        f"A{r}": f"B{r}*2" for r in range(3, 7)}
    assert '<f t="shared" ref="A3:A6" si="4294967296">B3*2</f>' in cell_xml(out, "A3", "sheet1")
    findings = _belvo.validate_excel(path)["findings"]
    assert {(f["code"], f["location"]) for f in findings} == {
        ("shared_formula_index_oor", "A2"), ("shared_formula_index_oor", "A3"),
        ("shared_formula_index_oor", "A5")}
