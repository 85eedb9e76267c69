"""Markup Compatibility's alternatives and look-alikes of other namespaces inside a worksheet's
<sheetData>, on every road. Of an `mc:AlternateContent` between rows, between cells or inside a
cell, and of a whole <sheetData> standing in one, a reader takes the first Choice whose
requirements it knows, else the Fallback; an element of another namespace with SpreadsheetML's
local name (`x14:c`, `x14:row`, the legacy drawing's `x:row`) is no row or cell. Each crafted
package below is a twin of the plain one: every road reads it as the plain one, and an edit of
it saves what the same edit of the plain one saves, where readers read."""

import pathlib
import zipfile

import pytest

import _belvo
from judge_support import independent_readings, openpyxl_reading
from turbo_support import rels, workbook_parts, write_package

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
VML_EXCEL = "urn:schemas-microsoft-com:office:excel"
ROOT_RELS = rels(("rId1", "officeDocument", "xl/workbook.xml"))
STYLES = '<cellXfs count="1"><xf numFmtId="0"/></cellXfs>'

ROW1 = ('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>2</v></c>'
        '<c r="C1"><f>B1*2</f><v>4</v></c></row>')
A2, B2, C2 = '<c r="A2" t="s"><v>1</v></c>', '<c r="B2"><v>3</v></c>', '<c r="C2"><f>B2*2</f><v>6</v></c>'
ROW3 = '<row r="3"><c r="A3"><v>7</v></c><c r="B3"><v>8</v></c><c r="C3"><f>SUM(B1:B3)</f><v>13</v></c></row>'
ROW4 = '<row r="4"><c r="A4" t="inlineStr"><is><t>inl</t></is></c></row>'
PLAIN = ROW1 + f'<row r="2">{A2}{B2}{C2}</row>' + ROW3 + ROW4


def alternative(requires, choice, fallback):
    return (f'<mc:AlternateContent xmlns:mc="{MC}"><mc:Choice Requires="{requires}">{choice}'
            f"</mc:Choice><mc:Fallback>{fallback}</mc:Fallback></mc:AlternateContent>")


def worksheet(data, root=""):
    """A worksheet whose <sheetData> is `data` (or whose content around the cells is `data`
    where that begins with an alternative)."""
    if not data.startswith("<mc:"):
        data = f"<sheetData>{data}</sheetData>"
    return (f'<worksheet xmlns="{MAIN}" xmlns:x12ac="http://schemas.microsoft.com/office/'
            f'spreadsheetml/2011/1/ac" xmlns:zz="urn:zz"{root}><dimension ref="A1:C4"/>{data}'
            '<mergeCells count="1"><mergeCell ref="E1:F2"/></mergeCells></worksheet>')


def row2(cells):
    return ROW1 + f'<row r="2">{A2}{cells}{C2}</row>' + ROW3 + ROW4


IGNORABLE = f' xmlns:mc="{MC}" mc:Ignorable="x14" xmlns:x14="{X14}"'

# (name, the crafted worksheet); the plain one is worksheet(PLAIN).
CASES = [
    ("choice-known", worksheet(row2(alternative("x12ac", B2, '<c r="B2"><v>-3</v></c>')))),
    ("choice-unknown", worksheet(row2(alternative("zz", '<c r="B2"><v>-3</v></c>', B2)))),
    ("inside-a-cell", worksheet(row2('<c r="B2">' + alternative("zz", "<v>-3</v>", "<v>3</v>") + "</c>"))),
    ("around-rows", worksheet(ROW1 + alternative(
        "zz", '<row r="2"><c r="A2"><v>-3</v></c></row><row r="9"><c r="A9"><v>-9</v></c></row>',
        f'<row r="2">{A2}{B2}{C2}</row>') + ROW3 + ROW4)),
    ("sheetdata-twice", worksheet(alternative(
        "zz", "<sheetData>" + PLAIN.replace("<v>3</v>", "<v>-3</v>") + "</sheetData>",
        f"<sheetData>{PLAIN}</sheetData>"))),
    ("x14-cell", worksheet(row2(B2 + '<x14:c r="D2"><x14:v>99</x14:v></x14:c>'), IGNORABLE)),
    ("x14-row", worksheet(PLAIN + '<x14:row r="9"><x14:c r="A9"><x14:v>99</x14:v></x14:c></x14:row>',
                          IGNORABLE)),
    ("vml-x-row", worksheet(PLAIN + '<x:row r="9"><x:c r="A9"><x:v>99</x:v></x:c></x:row>',
                            f' xmlns:mc="{MC}" mc:Ignorable="x" xmlns:x="{VML_EXCEL}"')),
]
# Where an edit of B2 lands in a branch: the cases whose B2 stands in an alternative.
IN_BRANCHES = ["choice-known", "choice-unknown", "inside-a-cell", "around-rows", "sheetdata-twice"]


def book(path, sheet):
    parts = workbook_parts({"S": sheet}, shared=["hello", "world"], styles=STYLES)
    return write_package(path, {"_rels/.rels": ROOT_RELS, **parts})


@pytest.fixture(scope="module")
def written(tmp_path_factory):
    folder = tmp_path_factory.mktemp("alternatives")
    paths = {"plain": book(folder / "plain.xlsx", worksheet(PLAIN))}
    for name, sheet in CASES:
        paths[name] = book(folder / f"{name.replace('-', '_')}.xlsx", sheet)
    return paths


def readings(path):
    """What every road reads of the package."""
    plain = _belvo.read_excel(path)
    turbo = _belvo.read_excel_turbo(path)
    sheet = turbo.load_sheet(0, features="all")
    formulas = sheet.formulas()
    report = _belvo.validate_excel(path)
    return {
        "read_excel": plain.load_sheet(0, header_row=None).to_arrow().to_pydict(),
        "turbo": turbo.load_sheet(0).to_arrow().to_pydict(),
        "turbo_all": (sheet.to_arrow().to_pydict(), None if formulas is None else formulas.to_pydict(),
                      sheet.merges()),
        "editor": _belvo.edit_excel(path)["S"]["A1:D9"],
        "validation": sorted((f["code"], f["part"]) for f in report["findings"]),
    }


@pytest.mark.parametrize("name", [name for name, _ in CASES])
def test_every_road_reads_the_crafted_sheet_as_its_plain_twin(written, name):
    plain = readings(written["plain"])
    assert plain["editor"][1] == ["world", 3.0, "=B2*2", None]
    assert ("duplicate_cell", "xl/worksheets/sheet1.xml") not in plain["validation"]
    assert readings(written[name]) == plain
    diff = _belvo.diff_workbooks(written[name], written["plain"])
    assert diff["cells"] == []


def saved(tmp_path, path, name, edit):
    editor = _belvo.edit_excel(path)
    edit(editor["S"])
    out = tmp_path / f"{name}.xlsx"
    editor.save(str(out))
    return str(out)


def set_values(sheet):
    sheet["B2"] = 5
    sheet["D4"] = "new"


EDITS = {
    "set_cell": set_values,
    "insert_rows": lambda sheet: sheet.insert_rows(1, 2),
    "delete_cols": lambda sheet: sheet.delete_cols(1),
    "insert_cols": lambda sheet: sheet.insert_cols(2),
    "move_range": lambda sheet: sheet.move_range("A2:C3", rows=4, cols=1),
}


@pytest.mark.parametrize("edit", list(EDITS))
@pytest.mark.parametrize("name", [name for name, _ in CASES])
def test_an_edit_saves_what_the_same_edit_of_the_twin_saves(written, tmp_path, name, edit):
    crafted = saved(tmp_path, written[name], name.replace("-", "_"), EDITS[edit])
    plain = saved(tmp_path, written["plain"], "plain", EDITS[edit])
    assert readings(crafted) == readings(plain)
    # openpyxl judges where it reads the crafted input as its twin (it takes neither branch of
    # an alternative among cells).
    if openpyxl_reading(written[name]) == openpyxl_reading(written["plain"]):
        assert openpyxl_reading(crafted) == openpyxl_reading(plain)


@pytest.mark.parametrize("name", IN_BRANCHES)
def test_a_value_lands_in_the_branch_readers_take_and_a_move_moves_every_branch(written, tmp_path, name):
    edited = saved(tmp_path, written[name], "set", set_values)
    with zipfile.ZipFile(edited) as z:
        part = z.read("xl/worksheets/sheet1.xml").decode()
    # The branch not taken keeps what it held; the one taken holds the new value. A cell
    # written anew holds its one value: an alternative inside it goes with its old content.
    assert ("<v>-3</v>" in part) == (name != "inside-a-cell")
    assert _belvo.edit_excel(edited)["S"]["B2"] == 5.0
    moved = saved(tmp_path, written[name], "moved", lambda sheet: sheet.insert_rows(1, 2))
    with zipfile.ZipFile(moved) as z:
        part = z.read("xl/worksheets/sheet1.xml").decode()
    # Every branch moved: a reader of either finds its cells two rows down.
    assert 'r="B2"' not in part and 'r="A2"' not in part and 'r="2"' not in part
    assert _belvo.edit_excel(moved)["S"]["B4"] == 3.0


FAULTS = pathlib.Path(__file__).resolve().parents[3] / "shared" / "faults10"


@pytest.mark.parametrize("name", ["ac_ws_cell_x12ac", "ac_ws_cell_zz", "ac_ws_sheetdata_zz",
                                  "ns_x14_c_in_row", "ns_vmlx_row_in_sheetdata"])
def test_the_shared_fault_packages_read_and_edit_as_their_twins(tmp_path, name):
    crafted, plain = FAULTS / f"{name}.xlsx", FAULTS / f"{name}.plain.xlsx"
    if not crafted.is_file():
        pytest.skip("the shared fault packages are not beside the repository")
    assert readings(str(crafted)) == readings(str(plain))
    assert _belvo.diff_workbooks(str(crafted), str(plain))["cells"] == []
    edits = [saved(tmp_path, str(path), path.stem.replace(".", "_"), set_values)
             for path in (crafted, plain)]
    assert readings(edits[0]) == readings(edits[1])


def test_libreoffice_reads_each_edit_as_the_twins(written, tmp_path):
    paths = {"plain": saved(tmp_path, written["plain"], "plain", set_values)}
    for name in IN_BRANCHES:
        paths[name] = saved(tmp_path, written[name], name.replace("-", "_"), set_values)
    found = independent_readings(paths.values(), tmp_path)
    office = {name: found[pathlib.Path(path).stem][1] for name, path in paths.items()}
    if office["plain"] is None:
        pytest.skip("LibreOffice is not installed")
    for name, sheets in office.items():
        assert sheets == office["plain"], name


def test_a_text_cell_without_a_value_is_empty_however_written(tmp_path):
    """`<c t="str"></c>` is `<c t="str"/>`: no value on every road, and a column of numbers
    stays one of numbers."""
    def sheet(empty):
        return worksheet('<row r="1"><c r="A1" t="inlineStr"><is><t>n</t></is></c></row>'
                         '<row r="2"><c r="A2"><v>1</v></c></row>'
                         f'<row r="3">{empty}</row><row r="4"><c r="A4"><v>4</v></c></row>')
    paths = [book(tmp_path / f"{k}.xlsx", sheet(empty)) for k, empty in
             enumerate(['<c r="A3" t="str"/>', '<c r="A3" t="str"></c>', '<c r="A3" t="str">\n</c>'])]
    seen = [readings(path) for path in paths]
    assert seen[0]["turbo"] == {"n": [1.0, None, 4.0]}
    assert seen[0]["editor"][2][0] is None
    assert seen[1] == seen[0] and seen[2] == seen[0]
