"""The structural getters of the turbo read path: merges, hyperlinks, tables, comments,
threaded comments, persons, pivots and the VBA project, on workbooks written by openpyxl
and, where openpyxl cannot make the case, on packages written as literal XML."""

import re
import shutil
import subprocess
import zipfile

import pytest

_belvo = pytest.importorskip("_belvo")
openpyxl = pytest.importorskip("openpyxl")
pa = pytest.importorskip("pyarrow")

from openpyxl.comments import Comment  # noqa: E402
from openpyxl.workbook.defined_name import DefinedName  # noqa: E402
from openpyxl.worksheet.hyperlink import Hyperlink  # noqa: E402
from openpyxl.worksheet.table import Table, TableStyleInfo  # noqa: E402
from turbo_support import REL, RNS, rels, write_package  # noqa: E402
from zip_support import replace_once, rewrite_zip  # noqa: E402

THREADED_REL = "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment"
PERSON_REL = "http://schemas.microsoft.com/office/2017/10/relationships/person"
VBA_REL = "http://schemas.microsoft.com/office/2006/relationships/vbaProject"

STRUCTURE = ["merges", "hyperlinks", "tables", "comments", "pivots", "charts", "images", "vba"]


@pytest.fixture(scope="module")
def openpyxl_book(tmp_path_factory):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["Region", "Amount", "Note"])
    ws.append(["North", 1, "x"])
    ws.append(["South", 2, "y"])
    ws.merge_cells("E1:F2")
    ws.merge_cells("H4")
    ws["A2"].hyperlink = "https://example.com/a?b=1&c=2"
    ws["B2"].hyperlink = Hyperlink(ref="B2", location="'Data'!A1", display="Go & see",
                                   tooltip="tip")
    ws["C2"].comment = Comment("first & note", "Ann")
    ws["A3"].comment = Comment("second", "Bob")
    styled = Table(displayName="Styled", ref="A1:C3")
    styled.tableStyleInfo = TableStyleInfo(name="TableStyleMedium9", showRowStripes=True)
    ws.add_table(styled)
    ws2 = wb.create_sheet("Plain")
    ws2.append(["k", "v"])
    ws2.append(["a", 1])
    ws2.add_table(Table(displayName="Bare", ref="A1:B2"))
    wb.defined_names["Total"] = DefinedName("Total", attr_text="Data!$B$2:$B$3")
    path = tmp_path_factory.mktemp("structure") / "openpyxl.xlsx"
    wb.save(path)
    return str(path)


SHEET_DATA = ('<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>h</t></is></c></row>'
              '<row r="2"><c r="A1"><v>1</v></c></row></sheetData>')


@pytest.fixture(scope="module")
def literal_book(tmp_path_factory):
    """Threaded comments with persons, a pivot table, a chartsheet and a VBA project."""
    parts = {
        "xl/workbook.xml": (
            '<workbook><sheets><sheet name="S" sheetId="1" r:id="rId1"/>'
            '<sheet name="Chart" sheetId="2" r:id="rId2"/></sheets>'
            '<pivotCaches><pivotCache cacheId="3" r:id="rId5"/></pivotCaches></workbook>'),
        "xl/_rels/workbook.xml.rels": rels(
            ("rId1", REL + "worksheet", "worksheets/sheet1.xml"),
            ("rId2", REL + "chartsheet", "chartsheets/sheet1.xml"),
            ("rId3", PERSON_REL, "persons/person.xml"),
            ("rId4", VBA_REL, "vbaProject.bin"),
            ("rId5", REL + "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml")),
        "xl/worksheets/sheet1.xml": f"<worksheet>{SHEET_DATA}</worksheet>",
        "xl/worksheets/_rels/sheet1.xml.rels": rels(
            ("rId1", REL + "comments", "../comments1.xml"),
            ("rId2", THREADED_REL, "../threadedComments/threadedComment1.xml"),
            ("rId3", REL + "pivotTable", "../pivotTables/pivotTable1.xml")),
        "xl/comments1.xml": (
            "<comments><authors><author>tc={A}</author><author/><author>Zed</author></authors>"
            '<commentList><comment ref="B2" authorId="0"><text><t>[Threaded comment] hi</t>'
            '</text></comment><comment ref="C3" authorId="2"><text><r><t>a</t></r>'
            '<rPh sb="0" eb="1"><t>phonetic</t></rPh><r><t>b</t></r></text></comment>'
            '<comment ref="D4" authorId="7"><text><t>lost author</t></text></comment>'
            "</commentList></comments>"),
        "xl/threadedComments/threadedComment1.xml": (
            '<ThreadedComments><threadedComment ref="B2" dT="2024-05-01T10:00:00.00" '
            'personId="{P1}" id="{A}"><text>hi &amp; bye</text></threadedComment>'
            '<threadedComment ref="B2" personId="{NOBODY}" id="{B}" parentId="{A}" done="1">'
            "<text>reply</text></threadedComment></ThreadedComments>"),
        "xl/persons/person.xml": (
            '<personList><person displayName="Ann Lee" id="{P1}" userId="ann@x" '
            'providerId="AD"/><person displayName="Bo" id="{P2}"/></personList>'),
        "xl/vbaProject.bin": b"\xd0\xcf\x11\xe0 not parsed",
        "xl/pivotCache/pivotCacheDefinition1.xml": (
            '<pivotCacheDefinition><cacheSource type="worksheet"><worksheetSource ref="A1:C10" '
            'sheet="S"/></cacheSource><cacheFields count="3"><cacheField name="Region"/>'
            '<cacheField numFmtId="0"/><cacheField name="Amount"/></cacheFields>'
            "</pivotCacheDefinition>"),
        "xl/pivotTables/pivotTable1.xml": (
            '<pivotTableDefinition name="Pivot1" cacheId="3"><location ref="F1:G5"/>'
            '<rowFields count="2"><field x="0"/><field x="-2"/></rowFields>'
            '<colFields><field x="9"/></colFields><dataFields>'
            '<dataField name="Sum of Amount" fld="2"/><dataField fld="0"/></dataFields>'
            "</pivotTableDefinition>"),
        "xl/pivotTables/pivotTable2.xml": '<pivotTableDefinition name="Orphan" cacheId="42"/>',
        "xl/chartsheets/sheet1.xml": "<chartsheet/>",
    }
    return write_package(tmp_path_factory.mktemp("structure") / "literal.xlsx", parts)


def test_getters_are_none_unless_requested(openpyxl_book):
    sheet = _belvo.read_excel_turbo(openpyxl_book).load_sheet(0)
    for getter in ("merges", "hyperlinks", "tables", "comments", "comment_authors",
                   "threaded_comments", "charts", "images", "pivots"):
        assert getattr(sheet, getter)() is None, getter
    assert sheet.legacy_is_mirror is False


def test_merges_hyperlinks_and_tables(openpyxl_book):
    reader = _belvo.read_excel_turbo(openpyxl_book)
    sheet = reader.load_sheet("Data", features=["merges", "hyperlinks", "tables"])
    with zipfile.ZipFile(openpyxl_book) as z:
        sheet_xml = z.read("xl/worksheets/sheet1.xml").decode()
    written = re.findall(r'<mergeCell ref="([^"]+)"', sheet_xml)
    assert sorted(written) == ["E1:F2", "H4"]
    assert sheet.merges() == written  # in document order
    external, internal = sheet.hyperlinks()
    assert external == {"ref": "A2", "kind": "external",
                        "target": "https://example.com/a?b=1&c=2"}
    assert internal == {"ref": "B2", "kind": "internal", "location": "'Data'!A1",
                        "display": "Go & see", "tooltip": "tip"}
    (table,) = sheet.tables()
    assert table == {"name": "Styled", "display_name": "Styled", "ref": "A1:C3",
                     "header_row_count": 1, "totals_row_count": 0,
                     "columns": [{"name": "Region"}, {"name": "Amount"}, {"name": "Note"}],
                     "style_name": "TableStyleMedium9"}
    assert list(table) == ["name", "display_name", "ref", "header_row_count",
                           "totals_row_count", "columns", "style_name"]
    assert reader.tables() == [table]

    plain = reader.load_sheet("Plain", features=["tables"])
    (bare,) = plain.tables()
    assert "style_name" not in bare
    assert bare["columns"] == [{"name": "k"}, {"name": "v"}]
    # A load without tables keeps the reader's tables of the last load that asked.
    reader.load_sheet("Data", features=["merges"])
    assert reader.tables() == [bare]


def test_legacy_comments_from_openpyxl(openpyxl_book):
    reader = _belvo.read_excel_turbo(openpyxl_book)
    sheet = reader.load_sheet(0, features=["comments", "defined_names"])
    batch = sheet.comments()
    assert batch.schema.names == ["ref", "author", "text"]
    assert batch.schema.field("author").type == pa.dictionary(pa.int32(), pa.string())
    assert not any(f.nullable for f in batch.schema)
    assert batch.column("ref").to_pylist() == ["C2", "A3"]
    assert batch.column("author").to_pylist() == ["Ann", "Bob"]
    assert batch.column("text").to_pylist() == ["first & note", "second"]
    assert sheet.comment_authors() == ["Ann", "Bob"]
    assert sheet.threaded_comments() == []
    assert sheet.legacy_is_mirror is False
    assert reader.persons() == []
    assert [d["name"] for d in reader.defined_names()] == ["Total"]

    # Requested on a sheet without comments: an empty batch and empty lists.
    other = reader.load_sheet("Plain", features=["comments"])
    assert other.comments().num_rows == 0
    assert other.comment_authors() == []


# Values of the openpyxl book written as XML may write them; each set reads as the plain book.
STRUCTURE_TWINS = {
    "xl/comments/comment1.xml": {
        "<author>Ann</author>": "<author><![CDATA[A]]>n<!-- </author> -->n</author>",
        "<t>first &amp; note</t>": "<t><![CDATA[first & ]]><?pi?>note</t>",
        'ref="A3" authorId="1"': 'ref="A&#51;" authorId=" &#49; "',
    },
    "xl/worksheets/sheet1.xml": {
        '<mergeCell ref="E1:F2"': '<mergeCell ref="E1:F&#50;"',
        '<hyperlink ref="B2"': '<hyperlink ref="&#66;2"',
    },
    "xl/tables/table1.xml": {'name="Styled"': 'name="Styl&#101;d"'},
}


def test_values_read_as_their_plain_twin(openpyxl_book, tmp_path):
    """Authors, comment runs, references and names written with CDATA sections, comments or
    references read as written plainly, as openpyxl and LibreOffice read them."""
    twin = tmp_path / "twin.xlsx"
    rewrite_zip(openpyxl_book, replace_once(STRUCTURE_TWINS), to=twin)
    features = ["comments", "merges", "hyperlinks", "tables"]

    def reading(path):
        sheet = _belvo.read_excel_turbo(str(path)).load_sheet(0, features=features)
        return (sheet.comments().to_pylist(), sheet.comment_authors(), sheet.merges(),
                sheet.hyperlinks(), sheet.tables())

    got = reading(twin)
    assert got == reading(openpyxl_book)
    assert got[0][0] == {"ref": "C2", "author": "Ann", "text": "first & note"}
    judged = openpyxl.load_workbook(twin)["Data"]
    assert (judged["C2"].comment.author, judged["C2"].comment.text) == ("Ann", "first & note")
    assert judged["A3"].comment.author == "Bob"
    assert sorted(str(r) for r in judged.merged_cells.ranges) == ["E1:F2", "H4"]
    assert list(judged.tables) == ["Styled"]
    if shutil.which("soffice") is None:
        return
    profile, conv = tmp_path / "profile", tmp_path / "conv"
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                    "--convert-to", "xlsx", "--outdir", str(conv), str(twin), openpyxl_book],
                   check=True, capture_output=True, timeout=300)
    office = reading(conv / "twin.xlsx")
    assert office == reading(conv / "openpyxl.xlsx")
    # LibreOffice saves the comments without their authors.
    assert {(c["ref"], c["text"]) for c in office[0]} == {("C2", "first & note"), ("A3", "second")}


def test_threaded_comments_persons_and_mirror(literal_book):
    reader = _belvo.read_excel_turbo(literal_book)
    sheet = reader.load_sheet("S", features=["comments"])
    assert sheet.legacy_is_mirror is True
    # The empty author keeps its place, so authorId 2 is still Zed.
    assert sheet.comment_authors() == ["tc={A}", "", "Zed"]
    batch = sheet.comments()
    assert batch.column("author").to_pylist() == ["tc={A}", "Zed", ""]
    assert batch.column("text").to_pylist() == ["[Threaded comment] hi", "ab", "lost author"]
    first, reply = sheet.threaded_comments()
    assert first == {"ref": "B2", "id": "{A}", "person_id": "{P1}",
                     "person_display_name": "Ann Lee", "parent_id": None, "done": False,
                     "text": "hi & bye", "datetime": "2024-05-01T10:00:00.00", "row": 1,
                     "col": 1}
    assert list(first) == ["ref", "id", "person_id", "person_display_name", "parent_id", "done",
                           "text", "datetime", "row", "col"]
    assert reply["person_display_name"] == ""
    assert reply["parent_id"] == "{A}" and reply["done"] is True
    assert reader.persons() == [
        {"id": "{P1}", "display_name": "Ann Lee", "user_id": "ann@x", "provider_id": "AD"},
        {"id": "{P2}", "display_name": "Bo", "user_id": None, "provider_id": None},
    ]


def test_pivots(literal_book):
    sheet = _belvo.read_excel_turbo(literal_book).load_sheet(0, features=["pivots"])
    (pivot,) = sheet.pivots()
    assert pivot == {
        "sheet": 0, "name": "Pivot1", "location_ref": "F1:G5", "cache_id": 3,
        "row_fields": ["Region"], "col_fields": ["field9"],
        "data_fields": [{"name": "Sum of Amount", "fld": 2}, {"name": "Region", "fld": 0}],
        # The unnamed field keeps its place, so field 2 is still Amount.
        "cache_field_names": ["Region", "", "Amount"],
        "cache_source": {"type": "worksheet", "sheet": "S", "ref": "A1:C10", "name": None},
        "cache_part": "xl/pivotCache/pivotCacheDefinition1.xml",
    }
    assert list(pivot) == ["sheet", "name", "location_ref", "cache_id", "row_fields",
                           "col_fields", "data_fields", "cache_field_names", "cache_source",
                           "cache_part"]


def test_unknown_pivot_cache_id(tmp_path):
    path = write_package(tmp_path / "orphan.xlsx", {
        "xl/workbook.xml": '<workbook><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>'
                           "</workbook>",
        "xl/_rels/workbook.xml.rels": rels(("rId1", REL + "worksheet", "worksheets/sheet1.xml")),
        "xl/worksheets/sheet1.xml": f"<worksheet>{SHEET_DATA}</worksheet>",
        "xl/worksheets/_rels/sheet1.xml.rels": rels(
            ("rId1", REL + "pivotTable", "../pivotTables/pivotTable2.xml")),
        "xl/pivotTables/pivotTable2.xml":
            '<pivotTableDefinition name="Orphan" cacheId="42"><rowFields><field x="1"/>'
            "</rowFields></pivotTableDefinition>",
    })
    (pivot,) = _belvo.read_excel_turbo(path).load_sheet(0, features=["pivots"]).pivots()
    assert pivot["cache_id"] == 42
    assert pivot["row_fields"] == ["field1"]
    assert pivot["cache_part"] == ""
    assert pivot["cache_source"] == {"type": "", "sheet": None, "ref": None, "name": None}


def test_vba_project(literal_book, openpyxl_book):
    reader = _belvo.read_excel_turbo(literal_book)
    assert reader.has_vba is False and reader.vba_project() is None
    reader.load_sheet(0, features=["vba"])
    assert reader.has_vba is True
    assert reader.vba_project() == b"\xd0\xcf\x11\xe0 not parsed"
    # A later load without vba keeps what the last vba load found.
    reader.load_sheet(0)
    assert reader.has_vba is True

    plain = _belvo.read_excel_turbo(openpyxl_book)
    plain.load_sheet(0, features="all")
    assert plain.has_vba is False and plain.vba_project() is None


def test_vba_relationship_to_missing_part(tmp_path):
    path = write_package(tmp_path / "vba.xlsm", {
        "xl/workbook.xml": '<workbook><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>'
                           "</workbook>",
        "xl/_rels/workbook.xml.rels": rels(("rId1", REL + "worksheet", "worksheets/sheet1.xml"),
                                           ("rId2", VBA_REL, "vbaProject.bin")),
        "xl/worksheets/sheet1.xml": f"<worksheet>{SHEET_DATA}</worksheet>",
    })
    reader = _belvo.read_excel_turbo(path)
    reader.load_sheet(0, features=["vba"])
    assert reader.has_vba is True
    assert reader.vba_project() is None


def test_chartsheet(literal_book):
    sheet = _belvo.read_excel_turbo(literal_book).load_sheet("Chart", features="all")
    assert sheet.sheet_kind == "chartsheet"
    assert sheet.merges() == [] and sheet.tables() == [] and sheet.pivots() == []
    assert sheet.comment_authors() == [] and sheet.threaded_comments() == []
    assert sheet.comments().num_rows == 0
    assert isinstance(sheet.charts(), list) and isinstance(sheet.images(), list)


def test_merges_without_sheet_data_and_inside_text(tmp_path):
    def book(sheet_xml):
        return write_package(tmp_path / f"m{len(sheet_xml)}.xlsx", {
            "xl/workbook.xml": f'<workbook {RNS}><sheets><sheet name="S" sheetId="1" r:id="rId1"/>'
                               "</sheets></workbook>",
            "xl/_rels/workbook.xml.rels": rels(("rId1", "worksheet", "worksheets/sheet1.xml")),
            "xl/worksheets/sheet1.xml": sheet_xml,
        })

    no_data = book('<worksheet><mergeCells><mergeCell ref="A1:B2"/></mergeCells></worksheet>')
    assert _belvo.read_excel_turbo(no_data).load_sheet(0, features=["merges"]).merges() == []
    in_text = book('<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is>'
                   '<t>&lt;mergeCell ref="C3"/&gt;</t></is></c></row></sheetData>'
                   '<mergeCells><mergeCell ref="A1:B2"/></mergeCells></worksheet>')
    sheet = _belvo.read_excel_turbo(in_text).load_sheet(0, features=["merges"])
    assert sheet.merges() == ["A1:B2"]
    assert sheet.column_names == ['<mergeCell ref="C3"/>']


def test_results_identical_run_after_run(literal_book, openpyxl_book):
    def snapshot(path, index):
        reader = _belvo.read_excel_turbo(path)
        sheet = reader.load_sheet(index, features="all")
        return (sheet.merges(), sheet.hyperlinks(), sheet.tables(), sheet.comment_authors(),
                sheet.comments().to_pylist(), sheet.threaded_comments(), sheet.pivots(),
                sheet.legacy_is_mirror, reader.persons(), reader.vba_project(), reader.tables())

    for path in (literal_book, openpyxl_book):
        first = snapshot(path, 0)
        for _ in range(3):
            assert snapshot(path, 0) == first


def test_docstrings():
    cls = _belvo._TurboSheet
    expected = {
        "merges": 'Merged ranges as A1 strings (`"A1:B2"`); None if merges not requested.',
        "hyperlinks": "Hyperlinks as dicts; None if not requested.",
        "comment_authors": "Comment author list (when comments were requested); else None.",
        "threaded_comments": "Threaded comments (Office 2018+); None if comments not requested.",
        "charts": "Chart metadata on this sheet; None if charts not requested.",
        "images": "Images on this sheet (bytes + anchor); None if images not requested.",
        "pivots": "Pivot table metadata on this sheet; None if pivots not requested.",
        "tables": "Tables on this sheet; None if tables not requested.",
        "legacy_is_mirror": "True when legacy comments are Excel mirrors of threaded comments "
                            "on this sheet.",
    }
    for name, doc in expected.items():
        assert getattr(cls, name).__doc__ == doc, name
    assert cls.merges.__text_signature__ == "($self)"
