"""Edits of a worksheet whose rows and cells stand in Markup Compatibility alternatives: each
crafted sheet is the plain one with an alternative whose Fallback (the branch readers take) holds
the plain cells and whose Choice holds a decoy no reader reads. An edit of the crafted package
saves what the same edit of the plain one saves: a row or column shift is never refused for
what stands in the decoy, and a value edit never loses a cell readers read, wherever the edited
or the new cell stands beside the alternative."""

import zipfile

import pytest

import _belvo
from turbo_support import rels, workbook_parts, write_package

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"


def alternative(decoy, taken):
    return (f'<mc:AlternateContent xmlns:mc="{MC}"><mc:Choice Requires="zz">{decoy}</mc:Choice>'
            f"<mc:Fallback>{taken}</mc:Fallback></mc:AlternateContent>")


ROW1 = '<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c><c r="C1"><f>A1+B1</f><v>3</v></c></row>'
A2, B2, C2 = '<c r="A2"><v>4</v></c>', '<c r="B2"><v>5</v></c>', '<c r="C2"><f>SUM(A1:B2)</f><v>12</v></c>'
ROW3 = '<row r="3"><c r="A3"><f>C2*2</f><v>24</v></c><c r="D3"><v>7</v></c></row>'

# (name, the worksheet's rows with {alt} where the alternative stands, its taken branch, its
# decoy). The plain sheet has the taken branch in place of the alternative.
SHEETS = [
    # A decoy cell whose `r` lies outside its row.
    ("r-outside-row", ROW1 + f'<row r="2">{A2}{{alt}}{C2}</row>' + ROW3, B2, '<c r="B7"><v>-5</v></c>'),
    # A shared formula whose master stands nowhere.
    ("shared-without-master", ROW1 + f'<row r="2">{A2}{B2}{{alt}}</row>' + ROW3, C2,
     '<c r="C2"><f t="shared" si="9"/><v>-12</v></c>'),
    ("unreadable-formula", ROW1 + f'<row r="2">{{alt}}{B2}{C2}</row>' + ROW3, A2,
     '<c r="A2"><f>SUM((A1</f><v>-4</v></c>'),
    # Both cells after the first stand in the alternative; the decoy has one more.
    ("two-cells", ROW1 + f'<row r="2">{A2}{{alt}}</row>' + ROW3, B2 + C2,
     '<c r="B2"><v>-5</v></c><c r="C2"><v>-12</v></c><c r="D2"><v>-1</v></c>'),
    # The taken branch holds B2 and D2: a new C2 falls between them.
    ("gap-in-the-taken-branch", ROW1 + f'<row r="2">{A2}{{alt}}</row>' + ROW3,
     B2 + '<c r="D2"><v>9</v></c>', '<c r="B2"><v>-5</v></c>'),
    ("inside-a-cell", ROW1 + f'<row r="2">{A2}<c r="B2">{{alt}}</c>{C2}</row>' + ROW3, "<v>5</v>",
     "<v>-5</v><v>-6</v>"),
    # The result of a formula: a value edit makes it stale, in the branch readers take.
    ("result-inside-a-cell", ROW1 + f'<row r="2">{A2}{B2}<c r="C2"><f>SUM(A1:B2)</f>{{alt}}</c></row>'
     + ROW3, "<v>12</v>", ""),
    # A value an array formula spilled, which a value edit makes stale with the formula.
    ("spilled-inside-a-cell", ROW1 + f'<row r="2">{A2}{B2}<c r="C2"><f t="array" ref="C2:C3">A1:A2*10</f>'
     '<v>10</v></c></row><row r="3"><c r="C3">{alt}</c></row>', "<v>40</v>", "<v>41</v><v>1</v>"),
    # A whole row, and a decoy row that names cells of another row.
    ("around-rows", ROW1 + "{alt}" + ROW3, f'<row r="2">{A2}{B2}{C2}</row>',
     '<row r="2"><c r="A9"><v>-4</v></c></row><row r="5"><c r="A5"><f>((</f></c></row>'),
]


def worksheet(rows):
    return (f'<worksheet xmlns="{MAIN}"><dimension ref="A1:D3"/><sheetData>{rows}</sheetData>'
            "</worksheet>")


def book(path, rows):
    parts = workbook_parts({"S": worksheet(rows)})
    return str(write_package(path, {"_rels/.rels": rels(("rId1", "officeDocument", "xl/workbook.xml")),
                                    **parts}))


@pytest.fixture(scope="module")
def written(tmp_path_factory):
    folder = tmp_path_factory.mktemp("alternative-cells")
    paths = {}
    for name, rows, taken, decoy in SHEETS:
        stem = name.replace("-", "_")
        paths[name] = (book(folder / f"{stem}.xlsx", rows.format(alt=alternative(decoy, taken))),
                       book(folder / f"{stem}.plain.xlsx", rows.format(alt=taken)))
    return paths


def reading(path):
    return (_belvo.read_excel(path).load_sheet(0, header_row=None).to_arrow().to_pydict(),
            _belvo.edit_excel(path)["S"]["A1:F9"])


def saved(path, out, edit):
    editor = _belvo.edit_excel(path)
    edit(editor["S"])
    editor.save(str(out))
    return str(out)


def set_value(ref, value):
    def edit(sheet):
        sheet[ref] = value
    return edit


EDITS = {
    "insert_rows": lambda sheet: sheet.insert_rows(2),
    "insert_rows_above": lambda sheet: sheet.insert_rows(1, 2),
    "delete_rows": lambda sheet: sheet.delete_rows(1),
    "insert_cols": lambda sheet: sheet.insert_cols(2),
    "delete_cols": lambda sheet: sheet.delete_cols(1),
    "set_before": set_value("A2", 40),
    "set_taken": set_value("B2", 50),
    "set_after": set_value("C2", 60),
    "set_new_after": set_value("E2", "new"),
    "set_new_row": set_value("B4", 70),
    "set_formula": set_value("D2", "=A2+B2"),
    "style": lambda sheet: sheet.set_cell_style(2, 2, num_fmt="0.000"),
}


@pytest.mark.parametrize("edit", list(EDITS))
@pytest.mark.parametrize("name", [name for name, *_ in SHEETS])
def test_an_edit_saves_what_the_same_edit_of_the_plain_sheet_saves(written, tmp_path, name, edit):
    crafted, plain = written[name]
    assert reading(crafted) == reading(plain)
    outs = [saved(path, tmp_path / f"{stem}.xlsx", EDITS[edit])
            for stem, path in (("crafted", crafted), ("plain", plain))]
    assert reading(outs[0]) == reading(outs[1])


def sheet_part(path):
    with zipfile.ZipFile(path) as z:
        return z.read("xl/worksheets/sheet1.xml").decode()


def test_a_shift_moves_the_decoy_it_can_read_and_keeps_the_one_it_cannot(written, tmp_path):
    # The decoy B7 of row 2 does not read in its row: it stays as written, and B2, which
    # readers read, moves.
    out = saved(written["r-outside-row"][0], tmp_path / "r.xlsx", EDITS["insert_rows_above"])
    part = sheet_part(out)
    assert '<mc:Choice Requires="zz"><c r="B7"><v>-5</v></c></mc:Choice>' in part
    assert '<mc:Fallback><c r="B4"><v>5</v></c></mc:Fallback>' in part
    # A decoy that reads moves with the cells, so that a reader taking it finds them moved.
    out = saved(written["two-cells"][0], tmp_path / "t.xlsx", EDITS["insert_cols"])
    part = sheet_part(out)
    assert '<c r="C2"><v>-5</v></c><c r="D2"><v>-12</v></c><c r="E2"><v>-1</v></c>' in part
