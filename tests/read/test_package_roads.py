"""One package, one reading: read_excel, the turbo reader and the editor find parts, sheets
and settings in a package alike, and refuse alike what none can read."""

import datetime
import pathlib
import re
import shutil
import zipfile

import openpyxl
import pytest
import xlsxwriter
from openpyxl.utils.datetime import CALENDAR_MAC_1904
from openpyxl.worksheet.table import Table

import _belvo
import encoding_support
import rels_support
import workbook_part_support
import worksheet_part_support
from judge_support import independent_readings
from turbo_support import NS, rels, workbook_parts, write_package
from zip_support import rewrite_zip

ROOT_RELS = rels(("rId1", "officeDocument", "xl/workbook.xml"))
HEAD = '<row r="1"><c r="A1" t="inlineStr"><is><t>a</t></is></c><c r="B1" t="inlineStr"><is><t>b</t></is></c></row>'


def sheet(row2='<c r="A2"><v>1</v></c>'):
    """A header row (a, b) and row 2."""
    return f'<worksheet {NS}><sheetData>{HEAD}<row r="2">{row2}</row></sheetData></worksheet>'


def package(path, parts):
    return write_package(path, {"_rels/.rels": ROOT_RELS, **parts})


def read_values(path):
    """The first sheet as read_excel and the turbo reader give it."""
    plain = _belvo.read_excel(path).load_sheet(0).to_arrow().to_pydict()
    turbo = _belvo.read_excel_turbo(path).load_sheet(0).to_arrow().to_pydict()
    return plain, turbo


# ---- part names ----------------------------------------------------------------------------


def test_part_names_are_found_in_any_case(tmp_path):
    parts = workbook_parts({"S": sheet('<c r="A2" t="s"><v>0</v></c>')},
                           shared=["text"])
    parts["xl/_rels/workbook.xml.rels"] = rels(("rId1", "worksheet", "Worksheets/SHEET1.xml"),
                                               ("rId2", "sharedStrings", "SharedStrings.XML"))
    path = package(tmp_path / "case.xlsx", parts)
    plain, turbo = read_values(path)
    assert plain == turbo == {"a": ["text"], "b": [None]}


# ---- start tags ----------------------------------------------------------------------------


def test_a_gt_inside_a_quoted_value_does_not_end_the_tag(tmp_path):
    styles = ('<numFmts count="1"><numFmt numFmtId="164" formatCode="[&gt;=1]yyyy-mm-dd"/>'
              '<numFmt numFmtId="165" formatCode="[>=1]yyyy-mm-dd"/></numFmts>'
              '<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="165"/></cellXfs>')
    cells = '<c r="A2" s="1"><v>2</v></c><c r="B2" s="2"><v>2</v></c>'
    parts = workbook_parts({"S": sheet(cells)}, styles=styles,
                           workbook_pr='<workbookPr codeName="a>b" date1904="1"/>')
    path = package(tmp_path / "gt.xlsx", parts)
    # Serial 2 in the 1904 system, whichever way the '>' is written.
    day = datetime.datetime(1904, 1, 3)
    assert _belvo.read_excel(path).load_sheet(0).to_arrow().to_pydict() == {"a": [day], "b": [day]}
    turbo = _belvo.read_excel_turbo(path)
    turbo.load_sheet(0)
    assert turbo.date1904


# ---- which parts are the worksheets ----------------------------------------------------------


@pytest.mark.parametrize("rels_part", [None, rels(("rId7", "worksheet", "worksheets/sheet1.xml"))])
def test_a_sheet_without_a_relationship_is_listed_and_refused_alike(tmp_path, rels_part):
    # "S" names rId1, which no relationship has (or there are none); the part a writer would
    # have given it is there.
    parts = workbook_parts({"S": sheet()})
    if rels_part is None:
        del parts["xl/_rels/workbook.xml.rels"]
    else:
        parts["xl/_rels/workbook.xml.rels"] = rels_part
    path = package(tmp_path / "lost.xlsx", parts)
    message = 'worksheet "S" has no part in the package'

    plain = _belvo.read_excel(path)
    assert plain.sheet_names == ["S"]
    with pytest.raises(Exception, match=message):
        plain.load_sheet(0)
    turbo = _belvo.read_excel_turbo(path)
    assert turbo.sheet_names == ["S"]
    with pytest.raises(Exception, match=message):
        turbo.load_sheet(0)
    editor = _belvo.edit_excel(path)
    with pytest.raises(Exception, match=message):
        editor["S"]
    with pytest.raises(KeyError):
        editor["Sheet1"]


def test_every_road_resolves_sheet_targets_alike(tmp_path):
    # Targets spelled from the package root without their '/', relative with "..", and rooted.
    parts = workbook_parts({"A": sheet('<c r="A2"><v>1</v></c>'), "B": sheet('<c r="A2"><v>2</v></c>'),
                            "C": sheet('<c r="A2"><v>3</v></c>')})
    parts["xl/_rels/workbook.xml.rels"] = rels(("rId1", "worksheet", "xl/worksheets/sheet1.xml"),
                                               ("rId2", "worksheet", "../xl/worksheets/sheet2.xml"),
                                               ("rId3", "worksheet", "/xl/worksheets/sheet3.xml"))
    path = package(tmp_path / "targets.xlsx", parts)
    editor = _belvo.edit_excel(path)
    for i, name in enumerate("ABC"):
        assert _belvo.read_excel(path).load_sheet(name).to_arrow().to_pydict()["a"] == [i + 1]
        assert _belvo.read_excel_turbo(path).load_sheet(i).to_arrow().to_pydict()["a"] == [i + 1]
        assert editor[name]["A2"] == i + 1


def test_markup_that_holds_no_elements_names_no_sheet(tmp_path):
    parts = workbook_parts({"S": sheet()})
    parts["xl/workbook.xml"] = parts["xl/workbook.xml"].replace(
        "</sheets>", '<!-- <sheet name="Ghost" sheetId="2" r:id="rId1"/> -->'
                     '<![CDATA[<sheet name="Ghost2" r:id="rId1"/>]]></sheets>')
    path = package(tmp_path / "ghost.xlsx", parts)
    assert _belvo.read_excel(path).sheet_names == ["S"]
    assert _belvo.read_excel_turbo(path).sheet_names == ["S"]
    with pytest.raises(KeyError):
        _belvo.edit_excel(path)["Ghost"]


# ---- one reading of each relationship --------------------------------------------------------


@pytest.mark.parametrize("case", list(rels_support.CASES))
def test_every_road_reads_each_relationship_alike(tmp_path, case):
    """The sheet's texts come from the shared strings its real relationship names and its date
    from the styles part its real relationship names, on every road: without one the workbook
    has no styles part and B2 is a number, as LibreOffice shows it, though the package holds
    xl/styles.xml. Validation finds what it warns of, and refuses a relationships part with a
    damaged tag as openpyxl and LibreOffice do."""
    path = rels_support.build(tmp_path / f"{case}.xlsx", case)
    styled = case not in rels_support.WITHOUT_STYLES
    when = datetime.datetime(2024, 1, 31) if styled else 45322
    assert _belvo.read_excel(path).load_sheet("S").to_arrow().to_pydict() == {"name": ["alpha"], "when": [when]}
    turbo = _belvo.read_excel_turbo(path).load_sheet(0, features=["styles"])
    assert turbo.to_arrow().to_pydict() == {"name": ["alpha"], "when": [45322.0]}
    assert turbo.style_indices()[1] == [1]
    formats = [xf["number_format"] for xf in turbo.style_table()]
    # XlsxWriter's two cell formats, else the default table of a workbook without styles.
    assert formats == (["General", "yyyy-mm-dd"] if styled else ["General"])
    assert _belvo.edit_excel(path)["S"]["A1:B2"] == [["name", "when"], ["alpha", 45322]]
    findings = _belvo.validate_excel(path)["findings"]
    found = [(f["code"], f["severity"], f["part"], f["location"]) for f in findings]
    # B2 names a cell format that a workbook without styles lacks; the part under the usual
    # name that no relationship names is no finding, as no other such part is.
    no_styles = [("style_index_oor", "warning", "xl/worksheets/sheet1.xml", "s=1")]
    expected = {
        "root": [("rel_target_from_root", "warning", rels_support.RELS, f"rId{n}") for n in range(1, 5)],
        "damaged_tag": [("xml_not_wellformed", "error", rels_support.RELS, None)],
        "damaged_quote": [("xml_not_wellformed", "error", rels_support.RELS, None)],
        "external_only": no_styles,
        "styles_comment": no_styles,
        "second_styles": [("duplicate_styles_rel", "warning", rels_support.RELS, "rId0")],
    }
    assert found == expected.get(case, [])
    if case.startswith("damaged"):
        assert findings[0]["message"] == "XML is not well-formed: '<' inside tag <Relationship>"
    if case == "second_styles":
        assert findings[0]["message"] == (
            "relationship rId0 to xl/styles2.xml is a second styles relationship; a workbook has "
            "one styles part, read from the first, rId3 (xl/styles.xml)")


def test_a_styles_relationship_only_inside_a_comment_gives_no_styles_on_any_road(tmp_path):
    """The workbook has no styles part, though the package holds xl/styles.xml: B1 is the
    number 45000 on every road, as LibreOffice shows it, not the date 2023-03-15."""
    path = rels_support.commented_styles(tmp_path / "commented.xlsx")
    plain = _belvo.read_excel(path).load_sheet("S", header_row=None).to_arrow().to_pydict()
    assert list(plain.values()) == [["when", "again"], [45000, 45000]]
    turbo = _belvo.read_excel_turbo(path).load_sheet(0, features=["styles"])
    assert turbo.to_arrow().to_pydict() == {"when": ["again"], "45000": [45000.0]}
    # B2 names format 1 of a table that holds only the default of a package without styles.
    assert turbo.style_indices() == [[0], [1]]
    assert [(xf["number_format"], xf["is_date"]) for xf in turbo.style_table()] == [("General", False)]
    assert _belvo.edit_excel(path)["S"]["A1:B2"] == [["when", 45000], ["again", 45000]]
    found = [(f["code"], f["part"], f["location"]) for f in _belvo.validate_excel(path)["findings"]]
    assert found == [("style_index_oor", "xl/worksheets/sheet1.xml", "s=1")] * 2
    # openpyxl takes the styles from xl/styles.xml by name; LibreOffice, as we do, only from the
    # part the workbook relates.
    assert openpyxl.load_workbook(path)["S"]["B1"].value == datetime.datetime(2023, 3, 15)
    if shutil.which("soffice"):
        from office_support import soffice_csv_sheets

        rows = soffice_csv_sheets([pathlib.Path(path)], tmp_path)[("commented", "S")]
        assert rows == [["when", "45000"], ["again", "45000"]]


# ---- one reading of the workbook part ---------------------------------------------------------


@pytest.mark.parametrize("case", list(workbook_part_support.CASES))
def test_every_road_reads_the_workbook_part_as_xml_does(tmp_path, case):
    """A setting or a defined name inside a comment, CDATA section or instruction is none on any
    road, as openpyxl reads the part: the date system, the code name and the calculation
    settings are the real elements', and validation checks only the real names."""
    wp = workbook_part_support
    path = wp.build(tmp_path / f"{case}.xlsx", case)
    day = datetime.datetime(2028, 2, 1) if wp.date1904(case) else wp.DAY
    calc_id, full_calc = wp.real_calc(case) or (None, None)

    plain = _belvo.read_excel(path)
    assert plain.load_sheet("S").to_arrow().to_pydict() == {"when": [day]}
    assert [n.name for n in plain.defined_names()] == ["Total"]
    turbo = _belvo.read_excel_turbo(path)
    turbo.load_sheet(0, features=["workbook_meta", "defined_names"])
    props = turbo.workbook_props()
    assert (turbo.date1904, props["date1904"]) == (wp.date1904(case), wp.date1904(case))
    assert (props["code_name"], props["calc_id"], props["full_calc_on_load"]) == (
        wp.code_name(case), calc_id, full_calc)
    assert [n["name"] for n in turbo.defined_names()] == ["Total"]
    assert _belvo.validate_excel(path)["findings"] == []

    wb = openpyxl.load_workbook(path)
    assert (wb.epoch == CALENDAR_MAC_1904, wb.code_name) == (wp.date1904(case), wp.code_name(case))
    assert (wb.calculation.calcId if wb.calculation else None) == calc_id
    assert list(wb.defined_names) == ["Total"]
    assert wb["S"]["A2"].value == day


# ---- one reading of the worksheet ------------------------------------------------------------


@pytest.mark.parametrize("case", list(worksheet_part_support.CASES))
def test_every_road_reads_the_worksheet_as_xml_does(tmp_path, case):
    """Cells, their <sheetData>, merges, hyperlinks, sheet properties and column widths inside a
    comment, CDATA section or instruction are none on any road, as openpyxl reads the part."""
    path = worksheet_part_support.build(tmp_path / f"{case}.xlsx", case)
    assert _belvo.read_excel(path).load_sheet("S").to_arrow().to_pydict() == {"name": ["x"], "n": [1]}
    sheet = _belvo.read_excel_turbo(path).load_sheet(0, features=["merges", "hyperlinks", "sheet_meta"])
    assert sheet.to_arrow().to_pydict() == {"name": ["x"], "n": [1.0]}
    assert (sheet.merges(), sheet.hyperlinks(), sheet.code_name, sheet.tab_color) == ([], [], None, None)
    assert sheet.column_dimensions() == []
    assert _belvo.edit_excel(path)["S"]["A1:B3"] == [["name", "n"], ["x", 1], [None, None]]
    assert _belvo.validate_excel(path)["findings"] == []

    ws = openpyxl.load_workbook(path)["S"]
    assert [[c.value for c in row] for row in ws.iter_rows()] == worksheet_part_support.ROWS
    assert (list(ws.merged_cells.ranges), ws._hyperlinks, ws.sheet_properties.tabColor) == ([], [], None)
    assert ws.calculate_dimension() == "A1:B2" and "A" not in ws.column_dimensions


def test_a_sheet_relationship_spelled_from_the_root_names_its_table_on_every_road(tmp_path):
    path = tmp_path / "table.xlsx"
    wb = openpyxl.Workbook()
    wb.active.title = "S"
    wb.active.append(["k", "v"])
    wb.active.append([1, 2])
    wb.active.add_table(Table(displayName="T", ref="A1:B2"))
    wb.save(path)
    rels = "xl/worksheets/_rels/sheet1.xml.rels"
    with zipfile.ZipFile(path) as z:
        entries = {name: z.read(name) for name in z.namelist()}
    entries[rels] = entries[rels].replace(b'Target="/xl/tables/table1.xml"', b'Target="xl/tables/table1.xml"')
    path = write_package(path, entries)

    assert _belvo.read_excel(path).table_names() == ["T"]
    (table,) = _belvo.read_excel_turbo(path).load_sheet(0, features=["tables"]).tables()
    assert table["ref"] == "A1:B2"
    # The editor's shift reaches the table the relationship names.
    editor = _belvo.edit_excel(path)
    editor["S"].insert_rows(1, 1)
    out = str(tmp_path / "shifted.xlsx")
    editor.save(out)
    with zipfile.ZipFile(out) as z:
        assert re.search(r'<table [^>]*ref="A2:B3"', z.read("xl/tables/table1.xml").decode())
    assert [(f["code"], f["part"]) for f in _belvo.validate_excel(path)["findings"]] == [
        ("rel_target_from_root", rels)]


# ---- one reading of a part's encoding ---------------------------------------------------------


@pytest.fixture(scope="module")
def encoded_books(tmp_path_factory):
    """{case: (path, (openpyxl's reading, LibreOffice's))} of every case of encoding_support,
    and None for the package as written; LibreOffice reads them all in one run."""
    folder = tmp_path_factory.mktemp("encodings")
    cases = [None, *encoding_support.CASES]
    paths = {case: encoding_support.build(folder / f"{str(case).replace('_', '')}.xlsx", case)
             for case in cases}
    readings = independent_readings(list(paths.values()), folder / "office")
    return {case: (path, readings[pathlib.Path(path).stem]) for case, path in paths.items()}


def turbo_reading(path):
    book = _belvo.read_excel_turbo(path)
    sheet = book.load_sheet(0, features=["styles", "workbook_meta"])
    props = book.workbook_props()
    return (book.sheet_names, sheet.to_arrow().to_pydict(), sheet.style_table(),
            props["app"], props["calc_id"], props["full_calc_on_load"])


@pytest.mark.parametrize("case", list(encoding_support.CASES))
def test_every_road_reads_a_part_in_utf16_as_its_text(encoded_books, case):
    """A sheet in UTF-16 either way round, marked or declared, the shared strings, the workbook
    part or its relationships in UTF-16, every part in UTF-16, and a sheet behind a UTF-8 mark
    all read "hello" and "world" on every road, as openpyxl and LibreOffice read them; the
    turbo reader's styles and workbook settings are those of the package written in UTF-8."""
    path, (by_openpyxl, by_office) = encoded_books[case]
    rows = [["hello"], ["world"]]
    assert by_openpyxl["S"] == rows
    if by_office is not None:
        assert by_office["S"] == rows
    assert _belvo.read_excel(path).load_sheet("S").to_arrow().to_pydict() == {"hello": ["world"]}
    assert turbo_reading(path) == turbo_reading(encoded_books[None][0])
    assert turbo_reading(path)[1] == {"hello": ["world"]}
    assert _belvo.edit_excel(path)["S"]["A1:A2"] == rows
    assert _belvo.validate_excel(path)["findings"] == []


@pytest.mark.parametrize(
    "damage, world, fault",
    [
        pytest.param(lambda data: data + b"\0", "world", "UTF-16 text of an odd number of bytes",
                     id="odd_bytes"),
        pytest.param(lambda data: data.replace("world".encode("utf-16-le"),
                                               "wor\ud800ld".encode("utf-16-le", "surrogatepass")),
                     "wor\ufffdld", "UTF-16 text with an unpaired surrogate", id="lone_surrogate"),
    ],
)
def test_utf16_that_xml_refuses_reads_leniently_and_is_not_well_formed(tmp_path, damage, world, fault):
    """What XML refuses in UTF-16 reads as U+FFFD, as ill-formed UTF-8 does, and validation
    finds the part not well-formed."""
    path = encoding_support.build(tmp_path / "damaged.xlsx", "shared_strings")
    rewrite_zip(path, lambda name, data: damage(data) if name == encoding_support.STRINGS else data)
    assert _belvo.read_excel(path).load_sheet("S").to_arrow().to_pydict() == {"hello": [world]}
    assert _belvo.read_excel_turbo(path).load_sheet(0).to_arrow().to_pydict() == {"hello": [world]}
    assert _belvo.edit_excel(path)["S"]["A2"] == world
    findings = _belvo.validate_excel(path)["findings"]
    assert [(f["code"], f["part"], f["message"]) for f in findings] == [
        ("xml_not_wellformed", encoding_support.STRINGS, f"XML is not well-formed: {fault}")]


def test_a_utf16_part_deflate_compresses_as_far_as_it_can_reads_on_every_road(tmp_path):
    """A sheet in UTF-16 holding 32 MB of white space compresses about a thousandfold, as far
    as DEFLATE goes: no entries overlap, so every road reads it, its text however long."""
    path = encoding_support.build(
        tmp_path / "padded.xlsx", "sheet_le",
        edit_sheet=lambda xml: xml.replace("</sheetData>", " " * 16_000_000 + "</sheetData>"))
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(encoding_support.SHEET)
        assert info.file_size > 900 * info.compress_size
    assert _belvo.read_excel(path).load_sheet("S").to_arrow().to_pydict() == {"hello": ["world"]}
    assert turbo_reading(path)[1] == {"hello": ["world"]}
    book = _belvo.edit_excel(path)
    assert book["S"]["A1:A2"] == [["hello"], ["world"]]
    book["T"].set_cell(2, 1, 3)
    book.save(str(tmp_path / "saved.xlsx"))
    assert _belvo.validate_excel(path)["findings"] == []
    assert _belvo.diff_workbooks(path, str(tmp_path / "saved.xlsx"))["cells"] != []
    assert _belvo.dependency_query(path, [], "roots") == [(1, 0, 1)]


# ---- tags and encodings XML refuses -----------------------------------------------------------

REFUSED_SHEET = "xl/worksheets/sheet1.xml"


def retagged(old, new):
    def change(data):
        text = data.decode()
        assert old in text, old
        return text.replace(old, new, 1).encode()

    return change


def utf16_behind_utf8_mark(data):
    return encoding_support.utf8_marked(encoding_support.utf16(data))


# Each case: how S's worksheet part is rewritten, and what XML refuses in it; each refused case
# beside its plain twin (None), which XML takes and every road reads.
XML_REFUSES = {
    "row_cut": (retagged('<row r="1" spans="1:2">', '<row r="1" spans="1:2" '),
                "'<' inside tag <row>"),
    "row_ended": (retagged('<row r="1" spans="1:2">', '<row r="1" spans="1:2" >'), None),
    "cell_cut": (retagged('<c r="A1" t="s">', '<c r="A1" t="s" x="<">'), "'<' inside tag <c>"),
    "cell_gt_quoted": (retagged('<c r="A1" t="s">', '<c r="A1" t="s" x=">">'), None),
    "cell_unquoted": (retagged('<c r="B1" t="s">', '<c r=B1 t="s">'),
                      "unquoted value of attribute r in tag <c>"),
    "cell_single_quoted": (retagged('<c r="B1" t="s">', "<c r='B1' t=\"s\">"), None),
    "row_unquoted": (retagged('<row r="2" spans="1:2">', '<row r=2 spans="1:2">'),
                     "unquoted value of attribute r in tag <row>"),
    "row_spaced": (retagged('<row r="2" spans="1:2">', '<row r = "2" spans="1:2">'), None),
    "cell_valueless": (retagged('<c r="B2">', '<c r="B2" s>'),
                       "attribute s without a value in tag <c>"),
    "cell_valued": (retagged('<c r="B2">', '<c r="B2" s="0">'), None),
    "utf16_behind_utf8_mark": (utf16_behind_utf8_mark,
                               "UTF-16 text behind a UTF-8 byte-order mark"),
    "utf16_marked": (encoding_support.utf16, None),
}
S_ROWS = [["a", "b"], [1, 2]]


def refusing_book(path, case):
    """XlsxWriter's workbook of sheet S (A1 "a", B1 "b", A2 1, B2 2) and sheet T (A1 1), S's
    worksheet part rewritten as XML_REFUSES[case] says."""
    wb = xlsxwriter.Workbook(str(path))
    wb.add_worksheet("S").write_row("A1", S_ROWS[0])
    wb.get_worksheet_by_name("S").write_row("A2", S_ROWS[1])
    wb.add_worksheet("T").write("A1", 1)
    wb.close()
    change = XML_REFUSES[case][0]
    rewrite_zip(path, lambda name, data: change(data) if name == REFUSED_SHEET else data)
    return str(path)


@pytest.fixture(scope="module")
def refusing_saves(tmp_path_factory):
    """{case: (input, save of T!B1 = 5 or the message of its refusal, {"in": readings, "out":
    readings})} for every case of XML_REFUSES, the readings openpyxl's and LibreOffice's
    (judge_support); LibreOffice reads them all in one run."""
    folder = tmp_path_factory.mktemp("xml_refuses")
    made = {}
    for case in XML_REFUSES:
        source = refusing_book(folder / f"in{case.replace('_', '')}.xlsx", case)
        wb = _belvo.edit_excel(source)
        wb["T"]["B1"] = 5
        out = str(folder / f"out{case.replace('_', '')}.xlsx")
        try:
            wb.save(out)
        except Exception as error:  # noqa: BLE001 - the refusal is what the test reads
            out = str(error)
        made[case] = (source, out)
    saved = [p for pair in made.values() for p in pair if p.endswith(".xlsx")]
    readings = independent_readings(saved, folder / "office")
    stem = lambda path: pathlib.Path(path).stem
    return {case: (source, out, {"in": readings[stem(source)], "out": readings.get(stem(out))})
            for case, (source, out) in made.items()}


@pytest.mark.parametrize("case", list(XML_REFUSES))
def test_every_road_refuses_alike_a_sheet_xml_refuses(refusing_saves, case):
    """A row or cell tag cut by '<', an unquoted or valueless attribute and UTF-16 behind a
    UTF-8 mark: read_excel, the turbo reader and the editor refuse the sheet with one message
    naming the part and what XML refuses, never reading its cells as empty or None, and
    validation finds the part not well-formed in the same words; openpyxl refuses the package.
    Each plain twin reads on every road as openpyxl and LibreOffice read it."""
    source, _, readings = refusing_saves[case]
    why = XML_REFUSES[case][1]
    by_openpyxl, by_office = readings["in"]
    findings = [(f["code"], f["part"], f["message"]) for f in _belvo.validate_excel(source)["findings"]]
    turbo = _belvo.read_excel_turbo(source)
    editor = _belvo.edit_excel(source)
    if why is None:
        assert _belvo.read_excel(source).load_sheet("S").to_arrow().to_pydict() == {"a": [1], "b": [2]}
        assert turbo.load_sheet(0).to_arrow().to_pydict() == {"a": [1.0], "b": [2.0]}
        assert editor["S"]["A1:B2"] == S_ROWS
        assert findings == []
        assert by_openpyxl["S"] == S_ROWS
        if by_office is not None:
            assert by_office["S"] == [["a", "b"], ["1", "2"]]
        return
    message = re.escape(f"{REFUSED_SHEET} is not well-formed: {why}")
    with pytest.raises(Exception, match=message):
        _belvo.read_excel(source).load_sheet("S")
    with pytest.raises(Exception, match=message):
        turbo.load_sheet(0)
    with pytest.raises(Exception, match=message):
        editor["S"]["A1:B2"]
    assert findings == [("xml_not_wellformed", REFUSED_SHEET, f"XML is not well-formed: {why}")]
    assert by_openpyxl == "ParseError"
    # The refusal is the part's: the other sheet reads on every road.
    assert _belvo.read_excel(source).load_sheet("T", header_row=None).to_arrow().to_pydict() == {
        "__UNNAMED__0": [1]}
    assert turbo.load_sheet(1).to_arrow().to_pydict() == {"1": []}
    assert editor["T"]["A1"] == 1


@pytest.mark.parametrize("case", list(XML_REFUSES))
def test_a_save_carries_a_sheet_xml_refuses_as_it_stands(refusing_saves, case, tmp_path):
    """A save that edits another sheet carries a sheet whose tags XML refuses as it was, byte
    for byte, as it carries any sheet its walk cannot read: validation, openpyxl and LibreOffice
    read the save's S as they read the input's, and its T with the new value. A save reads every
    sheet's text, so a sheet in UTF-16 behind a UTF-8 mark refuses it. An edit of the sheet itself
    is refused, naming what XML refuses in it."""
    source, out, readings = refusing_saves[case]
    why = XML_REFUSES[case][1]
    if case == "utf16_behind_utf8_mark":
        assert out == f"belvo error: format error: {REFUSED_SHEET} is not well-formed: {why}"
        return
    with zipfile.ZipFile(source) as a, zipfile.ZipFile(out) as b:
        assert a.read(REFUSED_SHEET) == b.read(REFUSED_SHEET)
    assert _belvo.validate_excel(out)["findings"] == _belvo.validate_excel(source)["findings"]
    assert _belvo.edit_excel(out)["T"]["A1:B1"] == [[1, 5]]
    (in_openpyxl, in_office), (out_openpyxl, out_office) = readings["in"], readings["out"]
    if why is None:
        assert out_openpyxl == {"S": S_ROWS, "T": [[1, 5]]} and in_openpyxl["S"] == S_ROWS
    else:
        assert in_openpyxl == out_openpyxl == "ParseError"
    if in_office is not None:
        assert out_office["S"] == in_office["S"]
        assert out_office["T"] == [["1", "5"]]
    if why is not None:
        wb = _belvo.edit_excel(source)
        wb["S"]["C1"] = 5
        with pytest.raises(Exception, match=re.escape(why)):
            wb.save(str(tmp_path / "edited.xlsx"))
