"""A shared formula's group read as LibreOffice reads it, on every road: the master of an index
is the first of its cells in the sheet with a `ref` and text, and every other cell of the index
(a member, one with text of its own, a `ref` without text, a later cell with a `ref` and text, a
member written before the master) stands for the master's text moved to it; an index is the
decimal value its `si` writes, and one without a master of its own that LibreOffice reads as 0
(0, or past 31 bits) reads the first master of such an index, as LibreOffice does; a cell whose
`si` is no index belongs to no group and holds its value alone. The editor's reads, the turbo
reader and the dependency query agree on it; each edit that takes cells out of a group writes
them that formula, and a save leaves every other cell's formula as it was. Inputs and saves are
read by openpyxl and LibreOffice as well, and validated."""

import json
import re
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path
from xml.etree import ElementTree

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


def openpyxl_reads(path, sheet, want):
    """What openpyxl reads in each cell of `want`."""
    ws = openpyxl.load_workbook(path)[sheet]
    return {cell: ws[cell].value for cell in want}


def office_formulas(paths, tmp):
    """The formula cells of every sheet of `paths` as LibreOffice reads them: (file stem,
    sheet) to {A1 name: text without '='}, one LibreOffice run for all. LibreOffice writes a
    reference to another sheet as `$S.A1`, here written `S!A1`."""
    sheets = soffice_csv_sheets([Path(p) for p in paths], tmp, formulas=True)
    return {key: {f"{letters(c)}{r + 1}": re.sub(r"\$(\w+)\.", r"\1!", v[1:])
                  for r, row in enumerate(rows) for c, v in enumerate(row) if v.startswith("=")}
            for key, rows in sheets.items()}


def findings(path):
    return {(f["code"], f["location"]) for f in _belvo.validate_excel(path)["findings"]}


def shared_f(si="0", ref=None, text=None):
    ref = f' ref="{ref}"' if ref else ""
    return f'<f t="shared"{ref} si="{si}">{text}</f>' if text else f'<f t="shared"{ref} si="{si}"/>'


HEADER = '<row r="1"><c r="A1" t="inlineStr"><is><t>h</t></is></c></row>'


def rows_of(columns, first=1):
    """Six rows from row `first` (under a header row when that is 2): each formula column's
    `<f>` per row as given, beside B = row and D = 10 x row, each a formula so that the
    dependency query sees them."""
    rows = [HEADER] if first == 2 else []
    for i, r in enumerate(range(first, first + 6)):
        cells = {col: fs[i] for col, fs in columns.items() if i < len(fs)}
        cells |= {"B": f"<f>{r}</f>", "D": f"<f>{10 * r}</f>"}
        rows.append(f'<row r="{r}">' + "".join(f'<c r="{c}{r}">{cells[c]}</c>' for c in sorted(cells))
                    + "</row>")
    return "".join(rows)


M = shared_f()
WIDE = "4294967297"  # 2**32 + 1, which wrapped would be index 1

# name: (first row, formula columns, the formula of each cell as LibreOffice reads it,
# validation's findings on the input, and on its save after a row insert far below)
CASES = {
    # A `ref` without text makes no master: every reader takes A1's.
    "ref without text": (
        1, {"A": [shared_f(ref="A1:A6", text="B1*2"), M, shared_f(ref="A3:A6"), M, M]},
        {f"A{r}": f"B{r}*2" for r in range(1, 6)},
        {("shared_formula_ref_without_text", "A3")}, set()),
    "member with text of its own": (
        1, {"A": [shared_f(ref="A1:A4", text="B1*2"), M, shared_f(text="D3*100"), M]},
        {f"A{r}": f"B{r}*2" for r in range(1, 5)}, set(), set()),
    # Of two cells with a `ref` and text, the first is the master.
    "two masters": (
        1, {"A": [shared_f(ref="A1:A6", text="B1*2"), M, shared_f(ref="A3:A6", text="B3*100"), M, M]},
        {f"A{r}": f"B{r}*2" for r in range(1, 6)},
        {("duplicate_shared_formula_master", "A3")}, set()),
    "members before two masters": (
        1, {"A": [M, M, shared_f(ref="A3:A6", text="B3*2"), M, shared_f(ref="A5:A6", text="D5*100"), M]},
        {f"A{r}": f"B{r}*2" for r in range(1, 7)},
        {("duplicate_shared_formula_master", "A5")}, set()),
    # Two groups with one index under a header: column C takes column A's master, moved two
    # columns.
    "two columns, one index": (
        2, {"A": [shared_f(ref="A2:A7", text="B2*2")] + [M] * 5,
            "C": [shared_f(ref="C2:C7", text="B2*5")] + [M] * 5},
        {**{f"A{r}": f"B{r}*2" for r in range(2, 8)}, **{f"C{r}": f"D{r}*2" for r in range(2, 8)}},
        {("duplicate_shared_formula_master", "C2")}, set()),
    # An index past 32 bits is an index of its own, never index 1.
    "index past 32 bits": (
        2, {"A": [shared_f("1", "A2:A7", "B2*2")] + [shared_f("1")] * 5,
            "C": [shared_f(WIDE, "C2:C7", "B2*5")] + [shared_f(WIDE)] * 5},
        {**{f"A{r}": f"B{r}*2" for r in range(2, 8)}, **{f"C{r}": f"B{r}*5" for r in range(2, 8)}},
        {("shared_formula_index_oor", f"C{r}") for r in range(2, 8)},
        {("shared_formula_index_oor", f"C{r}") for r in range(2, 8)}),
    # An index is read as XML reads an unsigned integer, white space around it and a '+'
    # allowed: index 1, never index 0.
    "index with a sign and white space": (
        2, {"A": [shared_f(ref="A2:A7", text="B2*2")] + [M] * 5,
            "C": [shared_f(" +1\t", "C2:C7", "B2*5")] + [shared_f(" +1\t")] * 5},
        {**{f"A{r}": f"B{r}*2" for r in range(2, 8)}, **{f"C{r}": f"B{r}*5" for r in range(2, 8)}},
        set(), set()),
    # An index written as a character reference is its decoded value: index 1.
    "index written as a character reference": (
        2, {"A": [shared_f(ref="A2:A7", text="B2*2")] + [M] * 5,
            "C": [shared_f("&#49;", "C2:C7", "B2*5")] + [shared_f("&#x31;")] * 5},
        {**{f"A{r}": f"B{r}*2" for r in range(2, 8)}, **{f"C{r}": f"B{r}*5" for r in range(2, 8)}},
        set(), set()),
}


@pytest.fixture(scope="module")
def cases(tmp_path_factory):
    """Each case's input and its save after a row insert far below every cell: name to (input,
    save)."""
    tmp = tmp_path_factory.mktemp("cases")
    out = {}
    for i, (name, (first, columns, _, _, _)) in enumerate(CASES.items()):
        source = workbook(tmp / f"in{i}.xlsx", {"T": rows_of(columns, first)})
        out[name] = (source, saved(source, tmp / f"out{i}.xlsx", lambda wb: wb["T"].insert_rows(20, 1)))
    return out


@pytest.mark.parametrize("name", CASES)
def test_every_road_reads_a_group_as_its_first_master_moved(cases, name):
    _, _, want, input_findings, save_findings = CASES[name]
    for path, may_leave_unread in zip(cases[name], (True, False)):
        # The turbo reader reads no formula of its header row, yet takes a master there.
        assert {k: v for k, v in turbo_formulas(path, "T").items() if k[0] in "AC"} == {
            k: v for k, v in want.items() if k[1:] != "1"}
        assert editor_formulas(path, "T", want) == want
        # Each cell reads the one cell its text names.
        for cell, text in want.items():
            col, row = re.match(r"([A-Z])(\d+)", text).groups()
            at = (0, int(cell[1:]) - 1, ord(cell[0]) - 65)
            assert _belvo.dependency_query(path, [at], "precedents") == [(0, int(row) - 1, ord(col) - 65)]
        # openpyxl reads the input's members it meets before their index's first text as "=";
        # a save leaves none such.
        read = openpyxl_reads(path, "T", want)
        assert {c: v for c, v in read.items() if not (may_leave_unread and v == "=")} == {
            c: "=" + t for c, t in want.items() if not (may_leave_unread and read[c] == "=")}
    source, out = cases[name]
    assert findings(source) == input_findings
    assert findings(out) == save_findings


@needs_office
def test_libreoffice_reads_each_input_and_its_save_as_every_road_does(cases, tmp_path):
    read = office_formulas([p for pair in cases.values() for p in pair], tmp_path)
    for i, (name, (_, _, want, _, _)) in enumerate(CASES.items()):
        for stem in (f"in{i}", f"out{i}"):
            assert {k: v for k, v in read[(stem, "T")].items() if k[0] in "AC"} == want, (name, stem)


def cell_xml(path, cell, part="sheet2"):
    """The element of `cell` in the worksheet part `part` as saved."""
    with zipfile.ZipFile(path) as z:
        xml = z.read(f"xl/worksheets/{part}.xml").decode()
    m = re.search(rf'<c r="{cell}"[ >].*?</c>', xml)
    return m.group(0) if m else ""


def test_an_insert_moves_groups_whose_indices_differ_past_32_bits_apart(tmp_path):
    _, columns, _, _, _ = CASES["index past 32 bits"]
    path = workbook(tmp_path / "wide.xlsx", {"T": rows_of(columns, 2)})
    out = saved(path, tmp_path / "out.xlsx", lambda wb: wb["T"].insert_rows(2, 1))
    assert {k: v for k, v in turbo_formulas(out, "T").items() if k[0] in "AC"} == {
        **{f"A{r}": f"B{r}*2" for r in range(3, 9)}, **{f"C{r}": f"B{r}*5" for r in range(3, 9)}}
    assert f'<f t="shared" ref="C3:C8" si="{WIDE}">B3*5</f>' in cell_xml(out, "C3", "sheet1")
    assert f'<f t="shared" ref="A3:A8" si="1">B3*2</f>' in cell_xml(out, "A3", "sheet1")
    assert findings(out) == {("shared_formula_index_oor", f"C{r}") for r in range(3, 9)}


# ---- every road writes what a cell stands for -----------------------------------------------

IRREGULAR = {
    "S": '<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row>'
         '<row r="3"><c r="A3"><v>3</v></c></row><row r="4"><c r="A4"><v>4</v></c></row>',
    # Group 0 in A2:A5 with a second master in A4; group 1 in E2:E4 names sheet S, its first
    # cell written before its master and its last a `ref` without text.
    "T": HEADER + "".join(
        f'<row r="{r}"><c r="A{r}">{f}</c><c r="B{r}"><v>{r}</v></c><c r="C{r}"><v>{10 * r}</v></c>'
        f'<c r="E{r}">{e}</c></row>'
        for r, f, e in zip(
            range(2, 6),
            [shared_f(ref="A2:A5", text="B2*2") + "<v>4</v>", M + "<v>6</v>",
             shared_f(ref="A4:A5", text="C4*100") + "<v>8</v>", M + "<v>10</v>"],
            [shared_f("1") + "<v>1</v>", shared_f("1", "E2:E4", "S!A2") + "<v>2</v>",
             shared_f("1", "E4") + "<v>3</v>", ""])),
}

GROUPS = {**{f"A{r}": f"B{r}*2" for r in range(2, 6)}, "E2": "S!A1", "E3": "S!A2", "E4": "S!A3"}
KEPT_FINDINGS = {("duplicate_shared_formula_master", "A4"), ("shared_formula_ref_without_text", "E4")}

# (edit, the formulas of T after it, validation's findings on the save)
ROADS = {
    # Every other cell of a group whose master goes takes the master's formula.
    "value on the first master": (lambda wb: wb["T"].set_cell(2, 1, 5),
                                  {k: v for k, v in GROUPS.items() if k != "A2"},
                                  {("shared_formula_ref_without_text", "E4")}),
    "value on the second master": (lambda wb: wb["T"].set_cell(4, 1, 5),
                                   {k: v for k, v in GROUPS.items() if k != "A4"},
                                   {("shared_formula_ref_without_text", "E4")}),
    "value beside the groups": (lambda wb: wb["T"].set_cell(2, 4, 1), GROUPS, KEPT_FINDINGS),
    # A shift un-shares a group that readers take differently, whatever it reaches.
    "rows inserted far below": (lambda wb: wb["T"].insert_rows(20, 1), GROUPS, set()),
    "rows inserted through the groups": (
        lambda wb: wb["T"].insert_rows(4, 1),
        {"A2": "B2*2", "A3": "B3*2", "A5": "B5*2", "A6": "B6*2", "E2": "S!A1", "E3": "S!A2",
         "E5": "S!A3"}, set()),
    "row of the masters deleted": (
        lambda wb: wb["T"].delete_rows(2, 2),
        {"A2": "B2*2", "A3": "B3*2", "E2": "S!A3"}, set()),
    "rows inserted in the sheet it names": (
        lambda wb: wb["S"].insert_rows(2, 1),
        {**{f"A{r}": f"B{r}*2" for r in range(2, 6)}, "E2": "S!A1", "E3": "S!A3", "E4": "S!A4"},
        {("duplicate_shared_formula_master", "A4")}),
    "group moved": (
        lambda wb: wb["T"].move_range("A2:C5", rows=0, cols=6, translate=True),
        {**{f"G{r}": f"H{r}*2" for r in range(2, 6)}, "E2": "S!A1", "E3": "S!A2", "E4": "S!A3"},
        {("duplicate_shared_formula_master", "G4"), ("shared_formula_ref_without_text", "E4")}),
}


@pytest.fixture(scope="module")
def road_saves(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("roads")
    source = workbook(tmp / "irregular.xlsx", IRREGULAR)
    return source, {name: saved(source, tmp / f"road{i}.xlsx", edit)
                    for i, (name, (edit, _, _)) in enumerate(ROADS.items())}


def test_the_irregular_groups_read_alike_before_any_edit(road_saves):
    source, _ = road_saves
    assert {k: v for k, v in turbo_formulas(source, "T").items() if k[0] in "AE"} == GROUPS
    assert editor_formulas(source, "T", GROUPS) == GROUPS
    assert findings(source) == KEPT_FINDINGS


@pytest.mark.parametrize("road", ROADS)
def test_a_save_writes_each_cell_the_formula_it_stood_for(road_saves, road):
    _, want, save_findings = ROADS[road]
    out = road_saves[1][road]
    assert {k: v for k, v in turbo_formulas(out, "T").items() if k[0] in "AEG"} == want
    assert editor_formulas(out, "T", [f"{c}{r}" for c in "AEG" for r in range(1, 7)]) == want
    # openpyxl reads every cell but a member written before its master, which only a group the
    # save left as it was still holds.
    read = openpyxl_reads(out, "T", want)
    unread = {c for c, v in read.items() if v == "=" and 't="shared"' in cell_xml(out, c)}
    assert unread <= {"E2"}
    assert {c: v for c, v in read.items() if c not in unread} == {
        c: "=" + t for c, t in want.items() if c not in unread}
    assert findings(out) == save_findings


def test_an_untouched_group_keeps_its_formulas_as_written(road_saves):
    # Only the cached results of the edited sheet go.
    out = road_saves[1]["value beside the groups"]
    assert cell_xml(out, "A4") == '<c r="A4"><f t="shared" ref="A4:A5" si="0">C4*100</f></c>'
    assert cell_xml(out, "E4") == '<c r="E4"><f t="shared" ref="E4" si="1"/></c>'


@needs_office
def test_libreoffice_reads_each_save_as_every_road_does(road_saves, tmp_path):
    source, saves = road_saves
    read = office_formulas([source, *saves.values()], tmp_path)
    assert {k: v for k, v in read[("irregular", "T")].items() if k[0] in "AE"} == GROUPS
    for i, (road, (_, want, _)) in enumerate(ROADS.items()):
        assert {k: v for k, v in read[(f"road{i}", "T")].items() if k[0] in "AEG"} == want, road


def test_read_excel_reads_every_save(road_saves):
    for road, out in road_saves[1].items():
        table = _belvo.read_excel(out).load_sheet("T", header_row=None).to_arrow()
        # Column B's values survive every road; the move takes them to H.
        b = table.column(7 if road == "group moved" else 1).to_pylist()
        assert len([v for v in b if v is not None]) == (2 if "deleted" in road else 4), road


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


# ---- indices LibreOffice reads as 0 ------------------------------------------------------------

# LibreOffice holds an index past 31 bits as 0. So where a group's master has such an index and
# the members have another index it reads as 0 (and no master of their own), it reads the
# members as that master's formula moved, as every road here does; openpyxl reads them as "=".
# Index 2^31 - 1 is no such index: its members read nothing anywhere.
ZERO_CASES = {
    "2^32 over 0": ("4294967296", "0", True),
    "0 over 2^31": ("0", "2147483648", True),
    "2^31 - 1 over 0": ("2147483647", "0", False),
}


def zero_rows(master, member):
    """A2 the master of index `master` over A2:A7, A3:A7 cells of index `member`, B = row."""
    rows = [HEADER]
    for r in range(2, 8):
        f = shared_f(master, "A2:A7", "B2*2") if r == 2 else shared_f(member)
        rows.append(f'<row r="{r}"><c r="A{r}">{f}<v>{2 * r}</v></c><c r="B{r}"><v>{r}</v></c></row>')
    return "".join(rows)


def zero_reads(rows, borrowed, skip=None):
    """Column A's formulas over `rows` (A2 first) as LibreOffice reads them, less row `skip`."""
    return {f"A{r}": f"B{r}*2" for r in rows if r != skip and (r == rows[0] or borrowed)}


# (edit, rows the group covers after it, a row that holds no formula after it)
ZERO_ROADS = {
    "rows inserted through the group": (lambda wb: wb["T"].insert_rows(3, 1), range(2, 9), 3),
    "rows inserted far below": (lambda wb: wb["T"].insert_rows(20, 1), range(2, 8), None),
    "value on the master": (lambda wb: wb["T"].set_cell(2, 1, 5), range(2, 8), 2),
}


@pytest.fixture(scope="module")
def zero_saves(tmp_path_factory):
    """(case, road or None for the input) to its file."""
    tmp = tmp_path_factory.mktemp("zero")
    out = {}
    for i, (case, (master, member, _)) in enumerate(ZERO_CASES.items()):
        source = workbook(tmp / f"zero{i}.xlsx", {"T": zero_rows(master, member)})
        out[(case, None)] = source
        for k, (road, (edit, _, _)) in enumerate(ZERO_ROADS.items()):
            out[(case, road)] = saved(source, tmp / f"zero{i}_{k}.xlsx", edit)
    return out


def zero_want(case, road):
    borrowed = ZERO_CASES[case][2]
    if road is None:
        return zero_reads(range(2, 8), borrowed)
    _, rows, skip = ZERO_ROADS[road]
    want = zero_reads(rows, borrowed, skip)
    # A value on the master leaves its members the formula they read.
    return {k: v for k, v in want.items() if k != "A2"} if road == "value on the master" else want


@pytest.mark.parametrize("case", ZERO_CASES)
@pytest.mark.parametrize("road", [None, *ZERO_ROADS])
def test_members_read_the_master_libreoffice_gives_their_index_on_every_road(zero_saves, case, road):
    path = zero_saves[(case, road)]
    want = zero_want(case, road)
    column_a = [f"A{r}" for r in range(2, 10)]
    assert {k: v for k, v in turbo_formulas(path, "T").items() if k[0] == "A" and v} == want
    assert editor_formulas(path, "T", column_a) == want
    # openpyxl reads a cell of an index without a master of its own as "=": the input's
    # members, and those a save leaves reading nothing; a save writes every other member as its
    # own formula.
    rows, skip = (range(2, 8), None) if road is None else ZERO_ROADS[road][1:]
    members = set(zero_reads(rows, True, skip)) - {"A2"}
    read = openpyxl_reads(path, "T", column_a)
    unread = {c for c, v in read.items() if v == "="}
    assert unread == (set() if road and ZERO_CASES[case][2] else members)
    assert {c: v for c, v in read.items() if c in want and c not in unread} == {
        c: "=" + t for c, t in want.items() if c not in unread}
    # Every save un-shares a group whose cells are of other indices too.
    oor = road is None and case == "2^32 over 0"
    assert findings(path) == ({("shared_formula_index_oor", "A2")} if oor else set())


@needs_office
def test_libreoffice_reads_every_cell_of_an_index_it_reads_as_0_as_every_road_does(zero_saves, tmp_path):
    read = office_formulas(list(zero_saves.values()), tmp_path)
    for (case, road), path in zero_saves.items():
        got = {k: v for k, v in read[(Path(path).stem, "T")].items() if k[0] == "A"}
        assert got == zero_want(case, road), (case, road)


# ---- an `si` that is no index ------------------------------------------------------------------

# Group 0 fills A2:A6 but for A4, whose `si` is the case's; C5:C6 is a master and a member of
# another `si`. Where that is no index ("-1", or none written) the cells belong to no group:
# LibreOffice reads them as their cached values (kept apart from any result), openpyxl as cells
# of an index of their own. The plain twin makes A4 a member of group 0 and C5:C6 group 1.
NO_INDEX = {"plain": ("0", "1"), "-1": ("-1", "-1"), "absent": (None, None)}
CACHED = {"A4": 77, "C5": 501, "C6": 601}


def no_index_f(si, ref=None, text=None):
    return re.sub(r' si="None"', "", shared_f(si, ref, text))


def no_index_rows(a4, c):
    rows = [HEADER]
    for r in range(2, 7):
        a = no_index_f("0", "A2:A6", "B2*2") if r == 2 else no_index_f(a4 if r == 4 else "0")
        cells = f'<c r="A{r}">{a}<v>{CACHED.get(f"A{r}", 2 * r)}</v></c><c r="B{r}"><f>{r}</f><v>{r}</v></c>'
        if r >= 5:
            f = no_index_f(c, "C5:C6", "B5*100") if r == 5 else no_index_f(c)
            cells += f'<c r="C{r}">{f}<v>{CACHED[f"C{r}"]}</v></c>'
        rows.append(f'<row r="{r}">{cells}</row>')
    return "".join(rows)


# (edit, where it moves a cell of the input: (column, row) to (column, row), none for the
# cell it sets)
NO_INDEX_ROADS = {
    "value far away": (lambda wb: wb["T"].set_cell(20, 6, 1), lambda c, r: (c, r)),
    "rows inserted far below": (lambda wb: wb["T"].insert_rows(20, 1), lambda c, r: (c, r)),
    "rows inserted through the groups": (lambda wb: wb["T"].insert_rows(3, 1),
                                         lambda c, r: (c, r + 1 if r >= 3 else r)),
    "value on the master": (lambda wb: wb["T"].set_cell(2, 1, 5),
                            lambda c, r: None if (c, r) == ("A", 2) else (c, r)),
    "range moved": (lambda wb: wb["T"].move_range("C5:C6", rows=0, cols=2),
                    lambda c, r: ("E" if c == "C" else c, r)),
}
# The roads that un-share group 0: a save that does writes each cell of no group with its
# value alone, which every reader then reads as that value.
UNSHARING = {"rows inserted through the groups", "value on the master"}


def no_index_want(case, road):
    """The formulas of columns A, C and E on every road, and the cells that hold their cached
    values alone, with those values."""
    formulas = {f"A{r}": f"B{r}*2" for r in range(2, 7)}
    kept = {}
    if case == "plain":
        formulas |= {"C5": "B5*100", "C6": "B6*100"}
    else:
        del formulas["A4"]
        kept = dict(CACHED)
    move = (lambda c, r: (c, r)) if road is None else NO_INDEX_ROADS[road][1]
    moved = lambda cells: {f"{c}{r}": v for k, v in cells.items()
                           if (to := move(k[0], int(k[1:]))) for c, r in [to]}
    return {k: moved_refs(v, move) for k, v in moved(formulas).items()}, moved(kept), move


def moved_refs(value, move):
    """A formula's references to column B moved as `move` moves their rows."""
    if not isinstance(value, str):
        return value
    return re.sub(r"B(\d+)", lambda m: f"B{move('B', int(m.group(1)))[1]}", value)


@pytest.fixture(scope="module")
def no_index_saves(tmp_path_factory):
    """(case, road or None for the input) to its file, and how openpyxl and LibreOffice read
    each, one LibreOffice run for all."""
    tmp = tmp_path_factory.mktemp("no_index")
    out = {}
    for i, (case, (a4, c)) in enumerate(NO_INDEX.items()):
        source = workbook(tmp / f"si{i}.xlsx", {"T": no_index_rows(a4, c)})
        out[(case, None)] = source
        for k, (road, (edit, _)) in enumerate(NO_INDEX_ROADS.items()):
            out[(case, road)] = saved(source, tmp / f"si{i}_{k}.xlsx", edit)
    office = None
    if shutil.which("soffice"):
        paths = [Path(p) for p in out.values()]
        office = (soffice_csv_sheets(paths, tmp / "values"), office_formulas(paths, tmp / "formulas"))
    pyxl = {key: openpyxl_reads(path, "T", [f"{c}{r}" for c in "ACE" for r in range(2, 8)])
            for key, path in out.items()}
    return out, office, pyxl


@pytest.mark.parametrize("case", NO_INDEX)
@pytest.mark.parametrize("road", [None, *NO_INDEX_ROADS])
def test_a_cell_whose_si_is_no_index_holds_its_value_on_every_road(no_index_saves, case, road):
    files, office, pyxl = no_index_saves
    path = files[(case, road)]
    formulas, kept, move = no_index_want(case, road)
    cells = [f"{c}{r}" for c in "ACE" for r in range(2, 8)]
    assert {k: v for k, v in turbo_formulas(path, "T").items() if k[0] in "ACE"} == formulas
    ws = _belvo.edit_excel(path)["T"]
    assert {c: ws[c] for c in cells if ws[c] is not None} == {
        **{c: "=" + t for c, t in formulas.items()}, **kept,
        **({"A2": 5} if road == "value on the master" else {})}
    table = _belvo.read_excel(path).load_sheet("T").to_arrow()  # row 1 the header
    assert {c: table.column(ord(c[0]) - 65)[int(c[1:]) - 2].as_py() for c in kept} == kept
    # A cell that holds no formula is no node of the dependency graph.
    for cell in CACHED:
        col, row = move(cell[0], int(cell[1:]))
        want = [(0, row - 1, 1)] if case == "plain" else []
        assert _belvo.dependency_query(path, [(0, row - 1, ord(col) - 65)], "precedents") == want, cell
    alone = road in UNSHARING
    assert findings(path) == (set() if alone else {("shared_formula_index_oor", c) for c in kept})
    # openpyxl reads each cell of the save as it read that cell of the input, moved, but a
    # cell written with its value alone, which it reads as that value.
    after = pyxl[(case, road)]
    for cell, value in pyxl[(case, None)].items():
        if (to := move(cell[0], int(cell[1:]))) and value is not None:
            want = CACHED[cell] if alone and kept and cell in CACHED else moved_refs(value, move)
            assert after[f"{to[0]}{to[1]}"] == want, cell
    if office:
        values, texts = office
        stem = Path(path).stem
        assert {k: v for k, v in texts[(stem, "T")].items() if k[0] in "ACE"} == formulas
        rows = values[(stem, "T")]
        assert {c: rows[int(c[1:]) - 1][ord(c[0]) - 65] for c in kept} == {c: str(v) for c, v in kept.items()}


def test_a_move_parting_the_cells_of_an_si_that_is_no_index_splits_nothing(tmp_path):
    # C5 carries the `ref` C5:C6, which fills nothing: moving C5 alone is no split. LibreOffice
    # reads both cells as their values before and after; openpyxl, which reads them as an index
    # of its own, reads C6 against the master it has moved.
    source = workbook(tmp_path / "in.xlsx", {"T": no_index_rows("-1", "-1")})
    out = saved(source, tmp_path / "out.xlsx", lambda wb: wb["T"].move_range("C5:C5", rows=0, cols=2))
    ws = _belvo.edit_excel(out)["T"]
    assert (ws["C5"], ws["E5"], ws["C6"]) == (None, 501, 601)
    assert findings(out) == {("shared_formula_index_oor", c) for c in ["A4", "E5", "C6"]}
    if shutil.which("soffice"):
        rows = soffice_csv_sheets([Path(out)], tmp_path)[("out", "T")]
        assert (rows[4][4], rows[5][2]) == ("501", "601")


# ---- a member whose `si` is no index, in a group a save un-shares ----------------------------

# Group 0 fills A1:A6 (A = B * 2, each cached), but A4's `si` is "x": every road reads A4 as its
# value, 8; LibreOffice reads "x" as index 0 and shows the 8 the master's formula gives there.
# Once a save un-shares group 0, LibreOffice would read A4 as a cell of a group without a
# master, so the save writes it with its value alone. The plain twin writes A4's `si` "0".
def stray_rows(si):
    rows = []
    for r in range(1, 7):
        f = shared_f("0", "A1:A6", "B1*2") if r == 1 else shared_f(si if r == 4 else "0")
        rows.append(f'<row r="{r}"><c r="A{r}">{f}<v>{2 * r}</v></c><c r="B{r}"><v>{r}</v></c></row>')
    return "".join(rows)


# (edit, where it leaves A4, whether it un-shares group 0)
STRAY_ROADS = {
    None: (None, "A4", False),
    "rows inserted through the group": (lambda wb: wb["T"].insert_rows(4, 1), "A5", True),
    "value on the master": (lambda wb: wb["T"].set_cell(1, 1, 5), "A4", True),
    "rows inserted far below": (lambda wb: wb["T"].insert_rows(20, 1), "A4", False),
}


@pytest.fixture(scope="module")
def stray_saves(tmp_path_factory):
    """(si, road) to its file: the case ("x") and its twin ("0")."""
    tmp = tmp_path_factory.mktemp("stray")
    out = {}
    for si in ("x", "0"):
        source = workbook(tmp / f"stray_{si}.xlsx", {"T": stray_rows(si)})
        for k, (road, (edit, _, _)) in enumerate(STRAY_ROADS.items()):
            out[(si, road)] = source if edit is None else saved(source, tmp / f"stray_{si}_{k}.xlsx", edit)
    return out


@pytest.mark.parametrize("road", STRAY_ROADS)
def test_a_member_of_no_group_keeps_its_value_for_every_reader_once_its_group_is_unshared(stray_saves, road):
    _, cell, unshares = STRAY_ROADS[road]
    path, twin = stray_saves[("x", road)], stray_saves[("0", road)]
    ws, twin_ws = _belvo.edit_excel(path)["T"], _belvo.edit_excel(twin)["T"]
    assert ws[cell] == 8 and twin_ws[cell] == f"=B{cell[1:]}*2"
    # Every other cell reads as its twin's.
    cells = [f"{c}{r}" for c in "AB" for r in range(1, 8) if f"{c}{r}" != cell]
    assert {c: ws[c] for c in cells} == {c: twin_ws[c] for c in cells}
    table = _belvo.read_excel(path).load_sheet("T", header_row=None).to_arrow()
    assert table.column(0)[int(cell[1:]) - 1].as_py() == 8
    # openpyxl reads index "x" as one of its own, without a master: "=" until the cell holds
    # its value alone.
    assert openpyxl_reads(path, "T", [cell])[cell] == (8 if unshares else "=")
    assert findings(path) == (set() if unshares else {("shared_formula_index_oor", cell)})
    if unshares:
        assert cell_xml(path, cell, "sheet1") == f'<c r="{cell}"><v>8</v></c>'


@needs_office
def test_libreoffice_shows_a_member_of_no_group_as_its_twin(stray_saves, tmp_path):
    # The twin's cell computes the 8 the case's holds.
    read = soffice_csv_sheets([Path(p) for p in stray_saves.values()], tmp_path)
    for road, (_, cell, _) in STRAY_ROADS.items():
        case, twin = (read[(Path(stray_saves[(si, road)]).stem, "T")] for si in ("x", "0"))
        assert case == twin, road
        assert case[int(cell[1:]) - 1][0] == "8", road


# ---- a formula's attributes written with references ------------------------------------------

# Sheet T: group 0 fills A2:A7 (A = B * 2), an array formula C2:C3 and a data table E2:E3 whose
# input is B2; sheet S: a group over A1:A3 reading T!B2. Each twin writes some values of the
# `<f>` elements with character references: every road reads it, and every edit saves it, as
# the plain book.
def head_book(path, twin):
    t = HEADER + "".join(
        f'<row r="{r}"><c r="A{r}">{shared_f(ref="A2:A7", text="B2*2") if r == 2 else M}<v>{2 * r}</v></c>'
        f'<c r="B{r}"><v>{r}</v></c>'
        + ('<c r="C2"><f t="array" ref="C2:C3">B2:B3*10</f><v>20</v></c>' if r == 2 else "")
        + ('<c r="C3"><v>30</v></c>' if r == 3 else "")
        + ('<c r="E2"><f t="dataTable" ref="E2:E3" dt2D="0" dtr="0" r1="B2"/><v>1</v></c>' if r == 2 else "")
        + ('<c r="E3"><v>2</v></c>' if r == 3 else "")
        + "</row>" for r in range(2, 8))
    s = "".join(f'<row r="{r}"><c r="A{r}">{shared_f(ref="A1:A3", text="T!B2+1") if r == 1 else M}</c></row>'
                for r in range(1, 4))
    sheets = {"T": t, "S": s}
    for old, new in twin:
        sheets = {name: rows.replace(old, new) for name, rows in sheets.items()}
    return workbook(path, sheets)


HEAD_TWINS = {
    "plain": [],
    "kinds": [('t="shared"', 't="&#115;hared"'), ('t="array"', 't="&#x61;rray"'),
              ('t="dataTable"', 't="data&#84;able"')],
    "ranges and inputs": [('ref="A2:A7"', 'ref="&#65;2:A7"'), ('ref="C2:C3"', 'ref="C2:&#67;3"'),
                          ('ref="E2:E3"', 'ref="&#69;2:E3"'), ('r1="B2"', 'r1="&#66;2"'),
                          ('ref="A1:A3"', 'ref="A&#49;:A3"')],
    "indices": [('si="0"', 'si="&#48;"')],
}
HEAD_ROADS = {
    None: None,
    "rows inserted above": lambda wb: wb["T"].insert_rows(2, 1),
    "rows inserted through the group": lambda wb: wb["T"].insert_rows(5, 1),
    "columns inserted": lambda wb: wb["T"].insert_cols(1, 1),
    "value on the master": lambda wb: wb["T"].set_cell(2, 1, 5),
    "group moved": lambda wb: wb["T"].move_range("A2:A7", rows=0, cols=6, translate=True),
    # It would split the array formula and the data table: refused.
    "rows inserted through the array": lambda wb: wb["T"].insert_rows(3, 1),
}


@pytest.fixture(scope="module")
def head_saves(tmp_path_factory):
    """(twin, road) to its file, or to the refusal's text."""
    tmp = tmp_path_factory.mktemp("heads")
    out = {}
    for i, (twin, changes) in enumerate(HEAD_TWINS.items()):
        source = head_book(tmp / f"head{i}.xlsx", changes)
        for k, (road, edit) in enumerate(HEAD_ROADS.items()):
            if edit is None:
                out[(twin, road)] = source
                continue
            try:
                out[(twin, road)] = saved(source, tmp / f"head{i}_{k}.xlsx", edit)
            except _belvo.InvalidParametersError as e:
                out[(twin, road)] = ("refused", str(e))
    return out


def head_reads(path):
    """What each road reads of `path`: the turbo reader's formulas, the editor's cells, the
    values, validation's findings and the worksheet parts' infosets."""
    cells = [f"{c}{r}" for c in "ABCDEFGHIJK" for r in range(1, 10)]
    editor = _belvo.edit_excel(path)
    with zipfile.ZipFile(path) as z:
        parts = {n: ElementTree.canonicalize(z.read(n).decode()) for n in z.namelist()
                 if n.startswith("xl/worksheets/")}
    return {
        "turbo": {s: turbo_formulas(path, s) for s in "TS"},
        "editor": {s: {c: editor[s][c] for c in cells} for s in "TS"},
        "read_excel": _belvo.read_excel(path).load_sheet("T", header_row=None).to_arrow().to_pydict(),
        "findings": findings(path),
        "parts": parts,
    }


@pytest.mark.parametrize("twin", [t for t in HEAD_TWINS if t != "plain"])
@pytest.mark.parametrize("road", HEAD_ROADS)
def test_a_formula_written_with_references_reads_and_saves_as_its_plain_twin(head_saves, twin, road):
    path, plain = head_saves[(twin, road)], head_saves[("plain", road)]
    if isinstance(plain, tuple):
        assert path == plain
        return
    assert head_reads(path) == head_reads(plain)
    # openpyxl reads an array formula and a data table as objects of their attributes.
    cells = [f"{c}{r}" for c in "ACEG" for r in range(2, 9)]
    assert {c: getattr(v, "__dict__", v) for c, v in openpyxl_reads(path, "T", cells).items()} == \
        {c: getattr(v, "__dict__", v) for c, v in openpyxl_reads(plain, "T", cells).items()}


@needs_office
def test_libreoffice_reads_every_formula_written_with_references_as_its_plain_twin(head_saves, tmp_path):
    files = {key: path for key, path in head_saves.items() if not isinstance(path, tuple)}
    read = soffice_csv_sheets([Path(p) for p in files.values()], tmp_path, formulas=True)
    for (twin, road), path in files.items():
        for sheet in "TS":
            assert read[(Path(path).stem, sheet)] == read[(Path(files[("plain", road)]).stem, sheet)], (twin, road)


def test_a_member_of_no_group_keeps_its_value_once_an_edit_of_another_sheet_unshares_its_group(tmp_path):
    # S's group reads T!B1:B3; an insert through it in T un-shares the group (its members no
    # longer move alike), and S!A2, whose `si` is no index, keeps its value alone. The twin's
    # A2 is a member of the group.
    t = "".join(f'<row r="{r}"><c r="B{r}"><v>{r}</v></c></row>' for r in range(1, 4))
    files = {}
    for si in ("x", "0"):
        s = "".join(f'<row r="{r}"><c r="A{r}">'
                    + (shared_f("0", "A1:A3", "T!B1") if r == 1 else shared_f(si if r == 2 else "0"))
                    + f"<v>{r}</v></c></row>" for r in range(1, 4))
        source = workbook(tmp_path / f"other_{si}.xlsx", {"T": t, "S": s})
        files[si] = saved(source, tmp_path / f"other_{si}_out.xlsx", lambda wb: wb["T"].insert_rows(2, 1))
    ws = _belvo.edit_excel(files["x"])["S"]
    assert [ws[f"A{r}"] for r in range(1, 4)] == ["=T!B1", 2, "=T!B4"]
    assert [_belvo.edit_excel(files["0"])["S"][f"A{r}"] for r in range(1, 4)] == ["=T!B1", "=T!B3", "=T!B4"]
    assert cell_xml(files["x"], "A2", "sheet2") == '<c r="A2"><v>2</v></c>'
    assert openpyxl_reads(files["x"], "S", ["A2"]) == {"A2": 2}
    assert findings(files["x"]) == set()
    if shutil.which("soffice"):
        read = soffice_csv_sheets([Path(p) for p in files.values()], tmp_path)
        assert read[(Path(files["x"]).stem, "S")] == read[(Path(files["0"]).stem, "S")] == [["1"], ["2"], ["3"]]


# ---- a cell written twice ----------------------------------------------------------------------

# Group 0's master C2 fills C2:C5 (C = B * 2); C5 is a cell of index 1, which has no master
# anywhere. Each case writes C2 or C3 twice. Of two cells with the same reference every road
# reads the last, and a cell of an index without a master stands for no formula.
TWICE_MASTER = shared_f(ref="C2:C5", text="B2*2")

# name: (the copies of C2, the copies of C3, what C2:C5 read)
TWICE = {
    "a member, then a member of an index without a master": (
        [TWICE_MASTER], [shared_f(), shared_f("1")], ["=B2*2", None, "=B4*2", None]),
    "a member of an index without a master, then a member": (
        [TWICE_MASTER], [shared_f("1"), shared_f()], ["=B2*2", "=B3*2", "=B4*2", None]),
    "a member, then a value": ([TWICE_MASTER], [shared_f(), "<v>7</v>"], ["=B2*2", 7, "=B4*2", None]),
    "the master, then a value": (
        [TWICE_MASTER, "<v>5</v>"], [shared_f()], [5, "=B3*2", "=B4*2", None]),
    "a value, then the master": (
        ["<v>5</v>", TWICE_MASTER], [shared_f()], ["=B2*2", "=B3*2", "=B4*2", None]),
    "the master, then a master of its own": (
        [TWICE_MASTER, shared_f(ref="C2:C5", text="B2*100")], [shared_f()],
        ["=B2*2", "=B3*2", "=B4*2", None]),
    "the master, then a member of an index without a master": (
        [TWICE_MASTER, shared_f("1")], [shared_f()], [None, "=B3*2", "=B4*2", None]),
}

# The editor's reads of C2:C6, in a child so that a crash fails one case alone: of the input,
# then of its save after each edit. The edits: a value on the cell written twice, and a row
# inserted above it.
TWICE_CHILD = r"""
import json, sys
import _belvo
source, twice, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def reads(path):
    ws = _belvo.edit_excel(path)["T"]
    return [ws[f"C{r}"] for r in range(2, 7)]
answer = {"input": reads(source)}
for name, edit in (("value", lambda ws: ws.set_cell(twice, 3, 99)),
                   ("insert", lambda ws: ws.insert_rows(twice, 1))):
    wb = _belvo.edit_excel(source)
    edit(wb["T"])
    wb.save(f"{out}_{name}.xlsx")
    answer[name] = reads(f"{out}_{name}.xlsx")
print(json.dumps(answer))
"""


def twice_rows(c2, c3):
    cells = {2: c2, 3: c3, 4: [shared_f()], 5: [shared_f("1")]}
    return HEADER + "".join(
        f'<row r="{r}"><c r="B{r}"><v>{r}</v></c>'
        + "".join(f'<c r="C{r}">{f if f.startswith("<v>") else f + f"<v>{2 * r}</v>"}</c>' for f in copies)
        + "</row>" for r, copies in cells.items())


def twice_saved_reads(want, twice):
    """C2:C6 after each edit of the cell written twice (in row `twice`)."""
    value = want + [None]
    value[twice - 2] = 99
    moved = [re.sub(r"B(\d+)", lambda m: f"B{int(m[1]) + 1}", w) if isinstance(w, str) else w for w in want]
    insert = want[:twice - 2] + [None] + moved[twice - 2:]
    return {"value": value, "insert": insert}


@pytest.mark.parametrize("case", TWICE)
def test_a_cell_written_twice_reads_its_last_copy_on_every_road_and_its_edit_saves(tmp_path, case):
    c2, c3, want = TWICE[case]
    twice = 2 if len(c2) == 2 else 3
    source = workbook(tmp_path / "twice.xlsx", {"T": twice_rows(c2, c3)})
    run = subprocess.run([sys.executable, "-c", TWICE_CHILD, source, str(twice), str(tmp_path / "out")],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr[-2000:]
    editor = json.loads(run.stdout)
    wants = {"input": want + [None], **twice_saved_reads(want, twice)}
    assert editor == wants
    for road, cells in wants.items():
        path = source if road == "input" else str(tmp_path / f"out_{road}.xlsx")
        names = [f"C{r}" for r in range(2, 7)]
        # The turbo reader gives each formula the editor reads, and no text where it reads none
        # but a cell of an index without a master.
        turbo = turbo_formulas(path, "T")
        assert {c: turbo[c] for c, w in zip(names, cells) if isinstance(w, str)} == {
            c: w[1:] for c, w in zip(names, cells) if isinstance(w, str)}
        assert all(not turbo.get(c) for c, w in zip(names, cells) if w is None)
        # read_excel gives each value the editor reads.
        table = _belvo.read_excel(path).load_sheet("T", header_row=None).to_arrow()
        column = table.column(2).to_pylist() if table.num_columns > 2 else []
        assert {c: column[r] for r, (c, w) in enumerate(zip(names, cells), 1)
                if isinstance(w, int)} == {c: w for c, w in zip(names, cells) if isinstance(w, int)}
        # openpyxl reads a cell of an index without a master as "=".
        read = openpyxl_reads(path, "T", names)
        assert {c: None if v == "=" else v for c, v in read.items()} == dict(zip(names, cells)), road
