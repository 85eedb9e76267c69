"""Element text is read as XML reads character data on every road: comments and processing
instructions are left out, a CDATA section's text is taken as it stands and entities are
decoded, in values, inline strings, formulas and shared-string items, and nothing inside such
markup is an element. read_excel, the turbo reader, the editor, validation, repair, the diff
and the dependency query read one text, as openpyxl and LibreOffice do; a save that rewrites
such a text writes it plainly."""

import pathlib
import re
import shutil
import zipfile
from xml.sax.saxutils import escape

import openpyxl
import pytest

import _belvo
from judge_support import independent_readings
from office_support import soffice_csv_sheets
from zip_support import rewrite_zip

SHEET = "xl/worksheets/sheet1.xml"


def book(path, cells, items=None, other=None):
    """Our writer's package of sheet S (A1 "h" over three rows of a text and a number) with the
    cells named in `cells` rewritten ({"A2": everything after `<c r="A2"`}) and, given `items`,
    the shared-string items replaced by that markup. Given `other`, a second sheet T of
    numbers in A1:A2 whose cells `other` rewrites."""
    rows = [["h"]] + [[f"p{i}", i] for i in range(3)]
    sheets = [{"name": "S", "rows": rows}] + ([{"name": "T", "rows": [[0], [0]]}] if other else [])
    _belvo.write_excel_turbo(str(path), sheets, string_mode="sst")
    rewritten = {SHEET: cells, "xl/worksheets/sheet2.xml": other or {}}

    def change(name, data):
        text = data.decode()
        if name in rewritten:
            for ref, rest in rewritten[name].items():
                cell = re.compile(r'<c r="%s"(?: [^>]*?)?(?:/>|>.*?</c>)' % ref)
                assert cell.search(text), ref
                text = cell.sub(lambda m: f'<c r="{ref}"{rest}', text, count=1)
        elif name == "xl/sharedStrings.xml" and items is not None:
            text = re.sub(r"(<sst[^>]*>).*(</sst>)", lambda m: m[1] + items + m[2], text, flags=re.S)
        return text.encode()

    rewrite_zip(path, change)
    return str(path)


def plainly(markup):
    """`markup` as XML reads it, written without comments, instructions or CDATA sections."""
    markup = re.sub(r"<!--.*?-->|<\?.*?\?>", "", markup, flags=re.S)
    return re.sub(r"<!\[CDATA\[(.*?)\]\]>", lambda m: escape(m[1]), markup, flags=re.S)


def plain_book(path, cells, items=None):
    return book(path, {ref: plainly(rest) for ref, rest in cells.items()},
                None if items is None else plainly(items))


def shared(index):
    return f' t="s"><v>{index}</v></c>'


def inline(runs):
    return f' t="inlineStr"><is>{runs}</is></c>'


ITEMS = ('<si><t>h</t></si><!-- <si><t>X</t></si> --><si><t><![CDATA[a<b]]></t></si>'
         '<si><t>world</t></si><?note <si><t>Y</t></si>?>'
         '<si><r><t>x</t></r><![CDATA[<si><t>Z</t></si>]]><r><t>y<!-- </t></r> --></t></r></si>')

# (the cells of column A and B rewritten, the shared-string items, what every reader reads in
# rows 2 to 4 of columns A and B).
CASES = {
    "shared strings": ({"A2": shared(1), "A3": shared(2), "A4": shared(3)}, ITEMS,
                       [["a<b", 0], ["world", 1], ["xy", 2]]),
    "values": ({"B2": "><v>1<!-- x -->2</v></c>", "B3": "><v><![CDATA[42]]></v></c>",
                "B4": "><v>4<?note 5?>2</v></c>"}, None,
               [["p0", 12], ["p1", 42], ["p2", 42]]),
    # Entities in an index or a number, read as the plain text they stand for.
    "entities": ({"A2": shared("&#50;"), "A3": shared("&#x20;+2"), "A4": ' s="&#48;"' + shared(3),
                  "B2": "><v>&#49;2</v></c>", "B3": "><v>4&#x32;</v></c>", "B4": "><v><![CDATA[4]]>&#50;</v></c>"},
                 None, [["p1", 12], ["p1", 42], ["p2", 42]]),
    # XML white space around a number is no part of it.
    "white space": ({"B2": "><v> 1 </v></c>", "B3": "><v>\n42\t</v></c>", "B4": "><v>+2 </v></c>"},
                    None, [["p0", 1], ["p1", 42], ["p2", 2]]),
    "inline strings": ({"A2": inline("<t><![CDATA[<b>&amp;]]></t>"),
                        "A3": inline("<r><t>a<!-- </t></r> -->b</t></r><r><t>c</t></r>"),
                        "A4": inline("<t>d<?note <t>x</t>?>e</t>")}, None,
                       [["<b>&amp;", 0], ["abc", 1], ["de", 2]]),
}


@pytest.fixture(scope="module")
def books(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("character_data")
    return {name: (book(tmp / f"in{i}.xlsx", cells, items), plain_book(tmp / f"plain{i}.xlsx", cells, items))
            for i, (name, (cells, items, _)) in enumerate(CASES.items())}


@pytest.mark.parametrize("name", CASES)
def test_every_road_reads_character_data(books, name, tmp_path):
    path, plain = books[name]
    want = CASES[name][2]
    columns = {"h": [a for a, _ in want], "p0": [b for _, b in want]}
    assert _belvo.read_excel(path).load_sheet("S").to_arrow().to_pydict() == {
        "h": columns["h"], "__UNNAMED__1": columns["p0"]}
    assert _belvo.read_excel_turbo(path).load_sheet(0).to_arrow().to_pydict() == {
        "h": columns["h"], "": columns["p0"]}
    assert _belvo.edit_excel(path)["S"]["A2:B4"] == want
    assert _belvo.validate_excel(path)["findings"] == []
    # Written plainly, the same workbook holds the same cells.
    assert _belvo.diff_workbooks(path, plain)["cells"] == []
    repaired = tmp_path / "repaired.xlsx"
    _belvo.repair_excel(path, str(repaired))
    assert _belvo.edit_excel(str(repaired))["S"]["A2:B4"] == want


def test_openpyxl_and_libreoffice_read_the_inputs_so(books, tmp_path):
    readings = independent_readings([pathlib.Path(p) for p, _ in books.values()], tmp_path)
    for i, (name, (_, _, want)) in enumerate(CASES.items()):
        opened, office = readings[f"in{i}"]
        assert opened["S"][1:] == want, name
        if office is not None:
            assert office["S"][1:] == [[a, str(b)] for a, b in want], name


# A shared formula whose master's text holds a comment or is a CDATA section; B2:B4 are
# formulas too, so that the dependency query sees the cells each member reads. Sheet T holds a
# group of its own whose master's text reads S the same way.
GROUP = {"A3": '><f t="shared" si="0"/><v>4</v></c>', "A4": '><f t="shared" si="0"/><v>6</v></c>',
         "B2": "><f>1</f><v>1</v></c>", "B3": "><f>2</f><v>2</v></c>", "B4": "><f>3</f><v>3</v></c>"}
MASTERS = {
    "comment": '><f t="shared" ref="A2:A4" si="0">B2<!-- x -->*2</f><v>2</v></c>',
    "cdata": '><f t="shared" ref="A2:A4" si="0"><![CDATA[B2*2]]></f><v>2</v></c>',
}
FORMULAS = {"A2": "=B2*2", "A3": "=B3*2", "A4": "=B4*2", "B2": "=1", "B3": "=2", "B4": "=3"}
OTHER = {"A2": '><f t="shared" si="0"/><v>0</v></c>'}


def formula_book(path, master, write=lambda markup: markup):
    """The workbook of the group whose master is MASTERS[master], its markup as `write`
    writes it."""
    other = {"A1": MASTERS[master].replace('ref="A2:A4"', 'ref="A1:A2"').replace("B2", "S!B3"), **OTHER}
    return book(path, {"A2": write(MASTERS[master]), **GROUP}, other={k: write(v) for k, v in other.items()})


def other_formulas(path):
    sheet = _belvo.edit_excel(str(path))["T"]
    return [sheet["A1"], sheet["A2"]]


def editor_formulas(path, cells):
    sheet = _belvo.edit_excel(str(path))["S"]
    return {c: sheet[c] for c in cells}


def turbo_formulas(path):
    sheet = _belvo.read_excel_turbo(str(path)).load_sheet(0, features=["formulas"])
    batch = sheet.formulas().to_pydict()
    # Data rows count from 0 below the header row.
    return {f"{chr(65 + c)}{r + 2}": "=" + t for r, c, t in zip(batch["row"], batch["col"], batch["text"])}


@pytest.mark.parametrize("master", MASTERS)
def test_every_road_reads_a_masters_text_as_character_data(master, tmp_path):
    path = formula_book(tmp_path / "in.xlsx", master)
    assert editor_formulas(path, FORMULAS) == FORMULAS
    assert other_formulas(path) == ["=S!B3*2", "=S!B4*2"]
    assert turbo_formulas(path) == FORMULAS
    assert [_belvo.dependency_query(path, [(0, r, 0)], "precedents") for r in (1, 2, 3)] == [
        [(0, r, 1)] for r in (1, 2, 3)]
    assert _belvo.validate_excel(path)["findings"] == []
    assert _belvo.diff_workbooks(path, formula_book(tmp_path / "plain.xlsx", master, plainly))["cells"] == []
    opened = openpyxl.load_workbook(path)["S"]
    assert {c.coordinate: c.value for row in opened["A2:B4"] for c in row} == FORMULAS


# Each edit of S, the formulas of S's column A it leaves and those of T.
EDITS = {
    "the master's row deleted": (lambda s: s.delete_rows(2, 1), {"A2": "=B2*2", "A3": "=B3*2"},
                                 ["=S!B2*2", "=S!B3*2"]),
    "a row inserted above": (lambda s: s.insert_rows(1, 1), {"A3": "=B3*2", "A4": "=B4*2", "A5": "=B5*2"},
                             ["=S!B4*2", "=S!B5*2"]),
    "the group moved": (lambda s: s.move_range("A2:B4", rows=3, translate=True),
                        {"A5": "=B5*2", "A6": "=B6*2", "A7": "=B7*2"}, ["=S!B3*2", "=S!B4*2"]),
    "a value over the master": (lambda s: s.set_cell(2, 1, 5), {"A3": "=B3*2", "A4": "=B4*2"},
                                ["=S!B3*2", "=S!B4*2"]),
}


@pytest.fixture(scope="module")
def saves(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("formula_saves")
    out = {}
    for m, master in enumerate(MASTERS):
        source = formula_book(tmp / f"in{m}.xlsx", master)
        out[(master, None)] = pathlib.Path(source)
        for e, (edit, _, _) in enumerate(EDITS.values()):
            wb = _belvo.edit_excel(source)
            edit(wb["S"])
            wb.save(str(tmp / f"out{m}{e}.xlsx"))
            out[(master, e)] = tmp / f"out{m}{e}.xlsx"
    return out


def a_column(formulas):
    return {c: v for c, v in formulas.items() if c[0] == "A" and v and str(v).startswith("=")}


@pytest.mark.parametrize("master", MASTERS)
@pytest.mark.parametrize("edit", EDITS)
def test_a_save_writes_a_masters_text_plainly(saves, master, edit):
    _, want, other = EDITS[edit]
    out = saves[(master, list(EDITS).index(edit))]
    cells = [f"A{r}" for r in range(1, 8)]
    assert a_column(editor_formulas(out, cells)) == want
    assert other_formulas(out) == other
    assert a_column(turbo_formulas(out)) == want
    assert _belvo.validate_excel(str(out))["findings"] == []
    # A part the save rewrote holds the texts plainly; T is carried as it was when no formula
    # of it changed.
    rewritten = [SHEET] + (["xl/worksheets/sheet2.xml"] if other != ["=S!B3*2", "=S!B4*2"] else [])
    with zipfile.ZipFile(out) as z:
        for part in rewritten:
            assert not re.search(r"<!--|<!\[CDATA\[", z.read(part).decode()), part
    opened = openpyxl.load_workbook(out)
    assert a_column({c.coordinate: c.value for row in opened["S"].iter_rows() for c in row}) == want
    assert [opened["T"]["A1"].value, opened["T"]["A2"].value] == other


@pytest.mark.skipif(shutil.which("soffice") is None, reason="no LibreOffice")
def test_libreoffice_reads_each_save_so(saves, tmp_path):
    paths = list(saves.values())
    read = soffice_csv_sheets(paths, tmp_path, formulas=True)
    source = {c: v for c, v in FORMULAS.items() if c[0] == "A"}, ["=S!B3*2", "=S!B4*2"]
    for (master, e), path in saves.items():
        want, other = source if e is None else list(EDITS.values())[e][1:]
        rows = read[(path.stem, "S")]
        got = {f"A{r + 1}": row[0] for r, row in enumerate(rows) if row and row[0].startswith("=")}
        assert got == want, (master, e)
        # LibreOffice writes a reference to another sheet $S.B3.
        assert [row[0].replace("$S.", "S!") for row in read[(path.stem, "T")]] == other, (master, e)


def test_white_space_around_an_error_or_a_date_is_no_part_of_it(tmp_path):
    padded = book(tmp_path / "padded.xlsx", {"B2": ' t="e"><v> #N/A </v></c>',
                                             "B3": ' t="e"><v>&#x20;#NUM!</v></c>'})
    plain = book(tmp_path / "plain.xlsx", {"B2": ' t="e"><v>#N/A</v></c>',
                                           "B3": ' t="e"><v>#NUM!</v></c>'})
    for path in (padded, plain):
        assert _belvo.read_excel_turbo(path).load_sheet(0).to_arrow().to_pydict()[""][:2] == [
            "#N/A", "#NUM!"]
        assert _belvo.edit_excel(path)["S"]["B2:B3"] == [["#N/A"], ["#NUM!"]]
    dates = [book(tmp_path / f"date{i}.xlsx", {"B2": f' t="d"><v>{v}</v></c>'})
             for i, v in enumerate([" 2024-03-15 ", "2024-03-15"])]
    assert len({str(_belvo.read_excel_turbo(p).load_sheet(0).to_arrow().to_pydict()[""][0])
                for p in dates}) == 1
    assert _belvo.read_excel_turbo(dates[0]).load_sheet(0).to_arrow().to_pydict()[""][0] is not None
