"""Parts are read as a namespace-aware XML parser reads them: an element ends where XML ends it,
an end tag holding white space before its '>' (`</si\n>`, `</t >`), and an element of a namespace
the root declares ignorable (`<x11:si>`, `<x11:t>`) is none of the format's, nor is anything it
holds. Each example reads as its plain twin on every road that reads the part: read_excel, the
fast path, the editor's reads, validation and the diff for shared strings; read_excel, the fast
path, the editor's saves and validation for tables, comments, defined names and the worksheet's
tail. LibreOffice judges the
shared-string examples, and openpyxl those it reads as a namespace-aware reader does."""

import pathlib
import re

import openpyxl
import pytest
from openpyxl.comments import Comment
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.table import Table

import _belvo
from judge_support import independent_readings
from zip_support import replace_once, rewrite_zip

FOREIGN = ('xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
           'xmlns:x11="urn:x11" mc:Ignorable="x11"')

# ---- shared strings ----------------------------------------------------------------------

PLAIN_ITEMS = "<si><t>h</t></si><si><t>hello</t></si><si><t>world</t></si>"
ITEMS = {
    "an item's end tag with a line end": "<si><t>h</t></si><si><t>hello</t></si\n><si><t>world</t></si>",
    "a run's end tag with a blank": ("<si><t>h</t></si><si><t>hello</t ></si>"
                                     "<si><r><t>wor</t ></r><r><t>ld</t></r></si>"),
    "a foreign item": ("<si><t>h</t></si><x11:si><t>ghost</t></x11:si><si><t>hello</t></si>"
                       "<si><t>world</t></si>"),
    "a foreign run": ("<si><t>h</t></si><si><t>hello</t></si><si><r><t>wor</t></r>"
                      "<x11:t>ghost</x11:t><r><x11:t>ghost</x11:t><t>ld</t></r></si>"),
}


def strings_book(path, items):
    """Sheet S of A1:A3 = h, hello, world as shared strings 0 to 2, the items written `items`
    under a root that declares the namespace x11 ignorable."""
    _belvo.write_excel_turbo(str(path), [{"name": "S", "rows": [["h"], ["hello"], ["world"]]}],
                             string_mode="sst")

    def change(name, data):
        if name != "xl/sharedStrings.xml":
            return data
        text = re.sub(r"(<sst\b[^>]*)>.*(</sst>)", lambda m: f"{m[1]} {FOREIGN}>{items}{m[2]}",
                      data.decode(), flags=re.S)
        return text.encode()

    rewrite_zip(path, change)
    return str(path)


@pytest.fixture(scope="module")
def string_books(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("end_tags")
    plain = strings_book(tmp / "plain.xlsx", PLAIN_ITEMS)
    return plain, {name: strings_book(tmp / f"in{i}.xlsx", items)
                   for i, (name, items) in enumerate(ITEMS.items())}


def string_readings(path):
    return (_belvo.read_excel(path).load_sheet("S").to_arrow().to_pydict(),
            _belvo.read_excel_turbo(path).load_sheet(0).to_arrow().to_pydict(),
            _belvo.edit_excel(path)["S"]["A1:A3"],
            _belvo.validate_excel(path)["findings"])


@pytest.mark.parametrize("name", ITEMS)
def test_every_road_reads_shared_strings_as_xml_reads_them(string_books, name):
    plain, books = string_books
    got = string_readings(books[name])
    assert got == string_readings(plain)
    assert got == ({"h": ["hello", "world"]}, {"h": ["hello", "world"]},
                   [["h"], ["hello"], ["world"]], [])
    assert _belvo.diff_workbooks(plain, books[name])["cells"] == []


def test_openpyxl_and_libreoffice_read_the_shared_strings_so(string_books, tmp_path):
    _, books = string_books
    readings = independent_readings([pathlib.Path(p) for p in books.values()], tmp_path)
    for i, name in enumerate(ITEMS):
        opened, office = readings[f"in{i}"]
        # openpyxl takes the text of a foreign element among a run's, as no namespace-aware
        # reader does.
        if name != "a foreign run":
            assert opened["S"] == [["h"], ["hello"], ["world"]], name
        if office is not None:
            assert office["S"] == [["h"], ["hello"], ["world"]], name


# ---- tables, comments, defined names and the worksheet's tail -----------------------------

TABLE = "xl/tables/table1.xml"
COMMENTS = "xl/comments/comment1.xml"
WORKBOOK = "xl/workbook.xml"
SHEET = "xl/worksheets/sheet1.xml"

# The openpyxl book written otherwise; each set reads as the plain book.
STRUCTURE_TWINS = {
    "end tags with white space": {
        TABLE: {'<tableColumn id="1" name="k" />': '<tableColumn id="1" name="k"></tableColumn >',
                "</tableColumns>": "</tableColumns\n>", "</table>": "</table >"},
        COMMENTS: {"</author>": "</author >", "</comment>": "</comment\n>",
                   "<t>first note</t>": "<t>first </t ><t>note</t\t>"},
        WORKBOOK: {"</definedName>": "</definedName\n>", "</definedNames>": "</definedNames >"},
        SHEET: {'type="whole" />': 'type="whole"></dataValidation\n>'},
    },
    "foreign elements": {
        TABLE: {"<table ": f"<table {FOREIGN} ",
                '<tableColumn id="2" name="v" />':
                    '<x11:tableColumn id="9" name="ghost"/><tableColumn id="2" name="v"/>'
                    '<x11:more><tableColumn id="8" name="ghost"/></x11:more>'},
        COMMENTS: {"<comments ": f"<comments {FOREIGN} ",
                   "<commentList>": '<commentList><x11:comment ref="B1"><text><t>ghost</t></text>'
                                    '</x11:comment>',
                   "<t>first note</t>": "<t>first note</t><x11:t>ghost</x11:t>",
                   "</authors>": "<x11:author>ghost</x11:author></authors>"},
        WORKBOOK: {"<workbook ": f"<workbook {FOREIGN} ",
                   "<definedNames>": '<definedNames><x11:definedName name="Ghost">S!$A$1'
                                     "</x11:definedName>"},
        SHEET: {"<worksheet ": f"<worksheet {FOREIGN} ",
                "<tableParts ": '<x11:tableParts count="9"/><tableParts '},
    },
}


@pytest.fixture(scope="module")
def structure_book(tmp_path_factory):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "S"
    ws.append(["k", "v"])
    ws.append(["a", 1])
    ws.add_table(Table(displayName="T", ref="A1:B2"))
    ws["B2"].comment = Comment("first note", "Ann")
    ws.add_data_validation(DataValidation(type="whole", sqref="C1:C4"))
    wb.defined_names["Total"] = DefinedName("Total", attr_text="S!$B$2")
    path = tmp_path_factory.mktemp("structure") / "plain.xlsx"
    wb.save(path)
    return str(path)


def structure_readings(path, saved):
    reader = _belvo.read_excel(path)
    table = reader.load_table("T", header_row=None)
    turbo = _belvo.read_excel_turbo(path)
    sheet = turbo.load_sheet(0, features=["tables", "comments", "defined_names"])
    editor = _belvo.edit_excel(path)
    editor["S"].insert_rows(1, 1)
    editor.save(saved)
    again = _belvo.read_excel_turbo(saved)
    moved = again.load_sheet(0, features=["tables", "comments", "defined_names"])
    return (reader.table_names(), [c.name for c in table.selected_columns],
            table.to_arrow().to_pydict(), sheet.tables(), sheet.comments().to_pylist(),
            sheet.comment_authors(), turbo.defined_names(), moved.tables(),
            moved.comments().to_pylist(), again.defined_names(), _belvo.validate_excel(path))


@pytest.mark.parametrize("twin", STRUCTURE_TWINS)
def test_tables_comments_and_names_read_as_their_plain_twin(structure_book, twin, tmp_path):
    path = tmp_path / "twin.xlsx"
    rewrite_zip(structure_book, replace_once(STRUCTURE_TWINS[twin]), to=path)
    got = structure_readings(str(path), str(tmp_path / "twin_saved.xlsx"))
    assert got == structure_readings(structure_book, str(tmp_path / "plain_saved.xlsx"))
    assert got[:2] == (["T"], ["k", "v"])
    assert [c["name"] for c in got[3][0]["columns"]] == ["k", "v"]
    assert got[4:6] == ([{"ref": "B2", "author": "Ann", "text": "first note"}], ["Ann"])
    assert [(n["name"], n["value"]) for n in got[9]] == [("Total", "S!$B$3")]
    assert got[10]["findings"] == []


def test_the_worksheets_tail_lies_past_an_end_tag_with_white_space(structure_book, tmp_path):
    """read_excel and the editor find the table parts the tail lists past `</sheetData >`; the
    fast path finds the tail through a scan of its own, tested with it."""
    path = tmp_path / "twin.xlsx"
    rewrite_zip(structure_book, replace_once({SHEET: {"</sheetData>": "</sheetData >"}}), to=path)
    assert _belvo.read_excel(str(path)).table_names() == ["T"]
    editor = _belvo.edit_excel(str(path))
    editor["S"].insert_rows(1, 1)
    editor.save(str(tmp_path / "saved.xlsx"))
    assert _belvo.read_excel(str(tmp_path / "saved.xlsx")).load_table("T", header_row=None) \
        .to_arrow().to_pydict() == {"k": ["a"], "v": [1]}
    assert _belvo.validate_excel(str(path))["findings"] == []
