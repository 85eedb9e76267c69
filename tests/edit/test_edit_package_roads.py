"""The editor finds parts as the package says, not as a writer usually names them: part names
compare without regard to ASCII case, the workbook part is the one the package's
relationships name, each relationship is read as every other road reads it, and a calculation
chain dropped by a save takes its relationship with it wherever the workbook's relationships
part lies."""

import datetime
import pathlib
import re
import shutil
import subprocess
import sys
import zipfile

import openpyxl
import pytest

import _belvo
import edit_support
import encoding_support
import rels_support
import workbook_part_support
import worksheet_part_support
from edit_support import chart_workbook, names, part, rewrite_zip, saved
from judge_support import independent_readings


def renamed(path, renames, text_changes=()):
    """The package at `path` with entries renamed ({old: new}) and, in every XML part, each
    (old, new) text of `text_changes` replaced."""
    def change(name, data):
        for old, new in text_changes:
            data = data.replace(old.encode(), new.encode())
        return renames.get(name, name), data

    rewrite_zip(path, change)
    return str(path)


@pytest.fixture
def mixed_case(tmp_path):
    """The worksheet part is xl/worksheets/Sheet1.xml, its relationships are stored as
    xl/worksheets/_rels/sheet1.xml.rels and its content-type override names
    /xl/worksheets/sheet1.xml."""
    path = chart_workbook(tmp_path / "mixed.xlsx")
    return renamed(path, {"xl/worksheets/sheet1.xml": "xl/worksheets/Sheet1.xml"},
                   [('Target="/xl/worksheets/sheet1.xml"', 'Target="/xl/worksheets/Sheet1.xml"'),
                    ('Target="worksheets/sheet1.xml"', 'Target="worksheets/Sheet1.xml"')])


def anchor_rows(path):
    return [int(r) for r in re.findall(r"<(?:\w+:)?from><(?:\w+:)?col>\d+</(?:\w+:)?col>"
                                       r"<(?:\w+:)?colOff>-?\d+</(?:\w+:)?colOff><(?:\w+:)?row>(\d+)<",
                                       part(path, "xl/drawings/drawing1.xml"))]


def series(path):
    return re.findall(r"<(?:\w+:)?f>([^<]*)<", part(path, "xl/charts/chart1.xml"))


def test_relationships_of_a_part_named_in_another_case_follow_an_insert(mixed_case, tmp_path):
    assert "xl/worksheets/Sheet1.xml" in zipfile.ZipFile(mixed_case).namelist()
    assert anchor_rows(mixed_case) == [1] and series(mixed_case) == ["'Sheet1'!$A$1:$A$5"]
    out = saved(mixed_case, tmp_path / "out.xlsx", lambda wb: wb["Sheet1"].insert_rows(1, 3))
    assert anchor_rows(out) == [4]
    assert series(out) == ["'Sheet1'!$A$4:$A$8"]
    # The rewritten parts keep their stored names: nothing is added beside them.
    assert sorted(zipfile.ZipFile(out).namelist()) == sorted(zipfile.ZipFile(mixed_case).namelist())
    assert [c.value for c in openpyxl.load_workbook(out)["Sheet1"]["A"]][:8] == [None] * 3 + [1, 2, 3, 4, 5]


@pytest.mark.skipif(shutil.which("soffice") is None, reason="no LibreOffice")
def test_libreoffice_reads_the_moved_chart_and_anchor(mixed_case, tmp_path):
    out = saved(mixed_case, tmp_path / "out.xlsx", lambda wb: wb["Sheet1"].insert_rows(1, 3))
    subprocess.run(["soffice", f"-env:UserInstallation=file://{tmp_path / 'profile'}", "--headless",
                    "--convert-to", "xlsx", "--outdir", str(tmp_path / "lo"), out],
                   check=True, capture_output=True, timeout=300)
    again = str(tmp_path / "lo" / "out.xlsx")
    assert [s.replace("'", "") for s in series(again)] == ["Sheet1!$A$4:$A$8"]
    assert anchor_rows(again) == [4]


def test_validation_and_repair_find_parts_by_any_case(mixed_case, tmp_path):
    assert _belvo.validate_excel(mixed_case)["findings"] == []
    result = _belvo.repair_excel(mixed_case, str(tmp_path / "repaired.xlsx"), severity="info")
    assert result["report"]["findings"] == []


# ---- parts in UTF-16 ----------------------------------------------------------------------------


def set_value(sheet, ref, value):
    def edit(wb):
        wb[sheet][ref] = value
    return edit


@pytest.mark.parametrize("case", ["sheet_le", "sheet_be", "sheet_unmarked", "sheet_utf8_mark", "every_part"])
def test_a_save_writes_a_part_it_rewrites_in_utf8_and_carries_the_others_as_stored(tmp_path, case):
    """A save that edits sheet S writes its part in UTF-8, its declaration saying so; one that
    edits only sheet T carries S's part byte for byte. Every other part is as stored or, where
    the save rewrote it, UTF-8 saying so; openpyxl and LibreOffice read both saves."""
    es = encoding_support
    path = es.build(tmp_path / "in.xlsx", case)
    touched = saved(path, tmp_path / "touched.xlsx", set_value("S", "A3", "again"))
    untouched = saved(path, tmp_path / "untouched.xlsx", set_value("T", "A2", 5))
    source = zipfile.ZipFile(path)
    for out, edited, carried in [(touched, es.SHEET, es.OTHER_SHEET), (untouched, es.OTHER_SHEET, es.SHEET)]:
        with zipfile.ZipFile(out) as z:
            assert z.read(carried) == source.read(carried)
            for name in es.encoded_parts(path, case):
                data = z.read(name)
                assert es.says_utf8(data) if name == edited else data == source.read(name) or es.says_utf8(data), name

    readings = independent_readings([touched, untouched], tmp_path / "office")
    for stem, rows in [("touched", [["hello"], ["world"], ["again"]]), ("untouched", [["hello"], ["world"]])]:
        by_openpyxl, by_office = readings[stem]
        assert by_openpyxl["S"] == rows
        if by_office is not None:
            assert by_office["S"] == rows
    assert readings["untouched"][0]["T"][1][0] == 5


# ---- what a read costs -----------------------------------------------------------------------

SHARED_STRING_CHILD = r"""
import resource, sys
import _belvo
resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
sheet = _belvo.edit_excel(sys.argv[1])["S"]
print(len(sheet["A1"]), len(sheet["A4000"]), sheet["A4001"], [len(r[0] or "") for r in sheet["A3999:A4001"]])
"""


def one_string_in_many_cells(path, rows):
    """A package whose sheet S holds one 1 MiB shared string in A1:A`rows`."""
    from turbo_support import NS, rels, workbook_parts, write_package

    cells = "".join(f'<row r="{r}"><c r="A{r}" t="s"><v>0</v></c></row>' for r in range(1, rows + 1))
    parts = workbook_parts({"S": f"<worksheet {NS}><sheetData>{cells}</sheetData></worksheet>"},
                           shared=["x" * (1 << 20)])
    parts["_rels/.rels"] = rels(("rId1", "officeDocument", "xl/workbook.xml"))
    return write_package(path, parts)


def test_a_shared_string_is_held_once_however_many_cells_use_it(tmp_path):
    # 4,000 cells of one 1 MiB string: a scan that copied it per cell would need 4 GB. A child
    # with bounded memory keeps such a failure from taking the session with it.
    path = one_string_in_many_cells(tmp_path / "shared.xlsx", 4000)
    run = subprocess.run([sys.executable, "-c", SHARED_STRING_CHILD, path], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["1048576", "1048576", "None", "[1048576,", "1048576,", "0]"]


LONG_TEXT_READ_CHILD = """
import resource, sys
import _belvo
resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
sheet = _belvo.edit_excel(sys.argv[1])["S"]
sheet.set_cell(2, 2, "y" * 100)
sheet["A1"]
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
for key in ["A1:A12000", "A1:B3", "B1:B12000"]:
    try:
        values = sheet[key]
        print(key, "read", sum(len(v or "") for row in values for v in row))
    except ValueError as e:
        print(key, "refused", e)
    if key == "A1:A12000":
        print("grew", (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) // 1024)
"""


def test_a_read_counts_the_text_its_values_hold(tmp_path):
    # 12,000 cells of one 1 MiB shared string (a 64 KB file): a read of them all would answer
    # with 12 GiB; it is refused before any of it is made, while a read of a few of them, or of
    # a column of short texts, is answered.
    path = one_string_in_many_cells(tmp_path / "long.xlsx", 12000)
    run = subprocess.run([sys.executable, "-c", LONG_TEXT_READ_CHILD, path], capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0] == ("A1:A12000 refused cannot read A1:A12000: its 12000 cells would take more "
                        "than 1.0 GiB; read it in smaller ranges")
    assert int(lines[1].split()[1]) < 16  # MiB: the refused read made nothing
    assert lines[2:] == [f"A1:B3 read {3 * (1 << 20) + 100}", "B1:B12000 read 100"]


@pytest.mark.parametrize("key, cells", [("A1:XFD1048576", 17179869184), ("A1:XFD10000", 163840000)])
def test_a_read_too_large_to_answer_is_refused_before_it_allocates(tmp_path, key, cells):
    path = chart_workbook(tmp_path / "one.xlsx")
    sheet = _belvo.edit_excel(str(path))["Sheet1"]
    with pytest.raises(ValueError, match=f"^cannot read {key}: its {cells} cells would take more "
                                         r"than 1\.0 GiB; read it in smaller ranges$"):
        sheet[key]
    assert sheet["A1:B2"] == [[1, None], [2, None]]


# ---- the workbook part -----------------------------------------------------------------------

CALC_CHAIN = ("<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
              '<c r="A2" i="1"/></calcChain>')
CALC_CHAIN_REL = ('<Relationship Id="rId99" Type="http://schemas.openxmlformats.org/officeDocument/'
                  '2006/relationships/calcChain" Target="calcChain.xml"/>')
CALC_CHAIN_TYPE = ('<Override PartName="/{}calcChain.xml" ContentType="application/vnd.openxmlformats-'
                   'officedocument.spreadsheetml.calcChain+xml"/>')


def data_workbook(path, folder="xl/", rels_name="workbook.xml.rels"):
    """Data: A1 = 1, A2 = A1*2 (cached 2), a calculation chain and the defined name Two =
    Data!$A$2; every part of xl/ moved to `folder`, the workbook's relationships part named
    `rels_name`."""
    from openpyxl.workbook.defined_name import DefinedName

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"], ws["A2"], ws["B1"] = 1, "=A1*2", "text"
    wb.defined_names["Two"] = DefinedName("Two", attr_text="Data!$A$2")
    wb.save(path)

    def change(name, data):
        text = data.decode()
        if name == "xl/_rels/workbook.xml.rels":
            text = text.replace("</Relationships>", CALC_CHAIN_REL + "</Relationships>")
            name = "xl/_rels/" + rels_name
        elif name == "[Content_Types].xml":
            text = text.replace("</Types>", CALC_CHAIN_TYPE.format("xl/") + "</Types>")
        elif name == "xl/worksheets/sheet1.xml":
            text = text.replace("<f>A1*2</f><v></v>", "<f>A1*2</f><v>2</v>")
        text = text.replace("/xl/", "/" + folder).replace('"xl/workbook.xml"', f'"{folder}workbook.xml"')
        if name.startswith("xl/"):
            name = folder + name[3:]
        return name, text

    rewrite_zip(path, change, [(folder + "calcChain.xml", CALC_CHAIN)])
    return str(path)


WORKBOOK_PLACES = [("wb/", "workbook.xml.rels"), ("xl/", "Workbook.xml.rels")]


@pytest.mark.parametrize("folder, rels_name", WORKBOOK_PLACES)
def test_the_workbook_part_is_the_one_the_package_names(tmp_path, folder, rels_name):
    source = data_workbook(tmp_path / "moved.xlsx", folder, rels_name)
    assert _belvo.read_excel(source).sheet_names == ["Data"]
    wb = _belvo.edit_excel(source)
    assert wb["Data"]["A1:B1"] == [[1, "text"]]
    wb["Data"].insert_rows(1)
    wb["Data"]["A2"] = 5
    out = str(tmp_path / "out.xlsx")
    wb.save(out)
    names = zipfile.ZipFile(out).namelist()
    # The calculation chain goes with its relationship and its declaration.
    assert folder + "calcChain.xml" not in names
    assert "calcChain" not in part(out, folder + "_rels/" + rels_name)
    assert "calcChain" not in part(out, "[Content_Types].xml")
    assert sorted(names) == sorted(n for n in zipfile.ZipFile(source).namelist()
                                   if n != folder + "calcChain.xml")
    # The defined name in the workbook part moved with its cell.
    assert "Data!$A$3" in part(out, folder + "workbook.xml")
    assert "Data!$A$2" not in part(out, folder + "workbook.xml")
    assert _belvo.edit_excel(out)["Data"]["A1:B3"] == [[None, None], [5, "text"], ["=A2*2", None]]
    # openpyxl finds a workbook part anywhere but its relationships only by their usual name;
    # validation looks for the workbook at its usual place.
    if rels_name == "workbook.xml.rels":
        rows = openpyxl.load_workbook(out)["Data"].iter_rows(values_only=True)
        assert [list(r) for r in rows] == [[None, None], [5, "text"], ["=A2*2", None]]
    if folder == "xl/":
        assert _belvo.validate_excel(out)["findings"] == []


@pytest.mark.parametrize("name, damage, value, message", [
    # A <calcPr> tag that never ends: the recalculation flag has nowhere to go.
    ("workbook.xml", lambda x: re.sub(r"<calcPr[^>]*>.*", '<calcPr calcId="1', x, flags=re.S), 5,
     "unterminated <calcPr> tag in wb/workbook.xml"),
    # A list left open: a date's format cannot be added to it.
    ("styles.xml", lambda x: x.replace("</fonts>", ""), datetime.date(2024, 1, 2),
     "cannot extend wb/styles.xml: its <fonts> list does not read"),
])
def test_a_damaged_part_is_named_where_the_package_keeps_it(tmp_path, name, damage, value, message):
    source = data_workbook(tmp_path / "moved.xlsx", "wb/")
    damaged = str(tmp_path / "damaged.xlsx")
    rewrite_zip(source, lambda entry, data: damage(data.decode()) if entry == "wb/" + name else data,
                to=damaged, compression=zipfile.ZIP_STORED)
    wb = _belvo.edit_excel(damaged)
    wb["Data"]["A3"] = value
    with pytest.raises(_belvo.BelvoError, match=re.escape(message)):
        wb.save(str(tmp_path / "out.xlsx"))


def test_a_package_without_a_workbook_part_is_refused_as_read_excel_refuses_it(tmp_path):
    import io

    empty = io.BytesIO()
    zipfile.ZipFile(empty, "w").close()
    path = tmp_path / "stray.xlsx"
    path.write_bytes(b"x" + empty.getvalue())
    message = "not an XLSX package: no workbook part xl/workbook.xml"
    with pytest.raises(Exception, match=message):
        _belvo.read_excel(str(path))
    with pytest.raises(Exception, match=message):
        _belvo.edit_excel(str(path))


# ---- refusals name their cause -----------------------------------------------------------------

DASH = "\u2014"


@pytest.mark.parametrize("rows, edit, why", [
    ('<row r="6"><c r="A6"><v>6</v></c></row><row><c><v>7</v></c></row>',
     lambda s: s.insert_rows(3), "row 7 has no r attribute"),
    ('<row r="1"><c r="A1"><v>1</v></c><c><v>2</v></c></row>',
     lambda s: s.insert_cols(2), "cell B1 has no r attribute"),
    ('<row r="0"><c r="A1"><v>1</v></c></row>', lambda s: s.insert_rows(1), "row 0 is outside the grid"),
    # A value, a style or a move meets the same row and names the same cause.
    ('<row r="0"><c r="A1"><v>1</v></c></row>', lambda s: s.set_cell(2, 2, 1),
     "row 0 is outside the grid"),
    ('<row r="0"><c r="A1"><v>1</v></c></row>', lambda s: s.set_cell_style(2, 2, font={"bold": True}),
     "row 0 is outside the grid"),
    ('<row r="0"><c r="A1"><v>1</v></c></row>', lambda s: s.move_range("A1:A2", 2, 0),
     "row 0 is outside the grid"),
    ('<row r="2"><c r="A0"><v>1</v></c></row>', lambda s: s.set_cell(5, 1, 1),
     "cell A0 is outside the grid or outside its row"),
    ('<row r="1048576"><c r="A1048576"><v>1</v></c></row>', lambda s: s.insert_rows(2),
     "row 1048576 would move past row 1048576"),
])
def test_a_refused_edit_names_its_one_cause(tmp_path, rows, edit, why):
    from turbo_support import NS, rels, workbook_parts, write_package

    parts = workbook_parts({"S": f"<worksheet {NS}><sheetData>{rows}</sheetData></worksheet>"})
    parts["_rels/.rels"] = rels(("rId1", "officeDocument", "xl/workbook.xml"))
    wb = _belvo.edit_excel(write_package(tmp_path / "s.xlsx", parts))
    edit(wb["S"])
    with pytest.raises(_belvo.InvalidParametersError) as refused:
        wb.save(str(tmp_path / "out.xlsx"))
    message = str(refused.value)
    assert f"in sheet 'S': refused because it would corrupt the worksheet {DASH} {why}" in message
    assert message.endswith(why)


def test_a_sheet_whose_relationship_is_typed_as_the_calculation_chain_is_kept(tmp_path):
    # A damaged workbook: the second sheet's relationship says calcChain. A value save drops
    # the chain, but this one is the sheet's: its part, relationship and declaration stay.
    source = str(tmp_path / "typed.xlsx")
    wb = openpyxl.Workbook()
    wb.active.title = "S"
    wb.active["A1"] = 1
    wb.create_sheet("T")["A1"] = "=S!A1+1"
    wb.save(source)
    sheet_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"
    chain_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain"

    def retype(name, data):
        if name != "xl/_rels/workbook.xml.rels":
            return data
        text = data.decode()
        tag = re.search(r'<Relationship [^>]*Target="/?(?:xl/)?worksheets/sheet2.xml"[^>]*/>', text)
        return text.replace(tag.group(0), tag.group(0).replace(sheet_type, chain_type)).encode()

    rewrite_zip(source, retype)
    edited = _belvo.edit_excel(source)
    assert edited["T"]["A1"] == "=S!A1+1"
    edited["S"]["A2"] = 5
    out = str(tmp_path / "out.xlsx")
    edited.save(out)
    assert "xl/worksheets/sheet2.xml" in zipfile.ZipFile(out).namelist()
    assert "sheet2.xml" in part(out, "xl/_rels/workbook.xml.rels")
    assert "sheet2.xml" in part(out, "[Content_Types].xml")
    reopened = _belvo.edit_excel(out)
    assert reopened["T"]["A1"] == "=S!A1+1"
    assert reopened["S"]["A1:A2"] == [[1], [5]]


# The sheet's part under its usual name, and under one no writer gives a worksheet.
@pytest.mark.parametrize("target", [None, "/xl/sheets/tab2.xml"])
def test_a_chain_typed_sheet_relationship_to_a_missing_part_stays(tmp_path, target):
    # The same damage, and the package lacks the sheet's part and its declaration: the
    # relationship is still the one the workbook's sheet names, so a save keeps it rather
    # than leave that name dangling.
    source = tmp_path / "typed.xlsx"
    wb = openpyxl.Workbook()
    wb.active.title = "S"
    wb.active["A1"] = 1
    wb.create_sheet("T")["A1"] = 2
    wb.save(source)
    with zipfile.ZipFile(source) as z:
        rels = z.read("xl/_rels/workbook.xml.rels").decode()
    tag = re.search(r'<Relationship [^>]*Target="/?(?:xl/)?worksheets/sheet2.xml"[^>]*/>', rels)
    retyped = re.sub(r'Type="[^"]+"', f'Type="{edit_support.CALC_CHAIN_TYPE}"', tag.group(0))
    if target:
        retyped = re.sub(r'Target="[^"]+"', f'Target="{target}"', retyped)

    def change(name, data):
        if name == "xl/worksheets/sheet2.xml":
            return None
        if name == "[Content_Types].xml":
            return re.sub(rb'<Override PartName="/xl/worksheets/sheet2.xml"[^>]*/>', b"", data)
        if name == "xl/_rels/workbook.xml.rels":
            return data.replace(tag.group(0).encode(), retyped.encode())
        return data

    rewrite_zip(source, change)
    edited = _belvo.edit_excel(str(source))
    edited["S"]["A2"] = 5
    out = tmp_path / "out.xlsx"
    edited.save(str(out))
    assert retyped in part(out, "xl/_rels/workbook.xml.rels")
    codes = {f["code"] for f in _belvo.validate_excel(str(out))["findings"]}
    assert "missing_rel" not in codes
    assert _belvo.edit_excel(str(out))["S"]["A1:A2"] == [[1], [5]]


CHAIN_CONTENT_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"
WB_RELS = "xl/_rels/workbook.xml.rels"
SHEET_RELS = "xl/worksheets/_rels/sheet1.xml.rels"
RELATIONSHIP = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
NO_RELATIONSHIPS = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>'


def chain_typed(tmp_path, target, real_chain=None, rels=WB_RELS, chain="xl/calcChain.xml",
                as_chain=(), more=()):
    """S: A1 "text" (a shared string), A2 1, B1 =A2+1; relationships part `rels` gains rId9,
    typed as the calculation chain, naming `target`. With `real_chain`, `chain` is a chain,
    "declared" as one by an override or "undeclared" (no override of its own). Each part of
    `as_chain` is declared a chain by an override before its own declaration (readers take
    the later one by its type, the first is the one that names the part); `more` holds the
    (relationships part, type, target) of further relationships rId10, rId11, …"""
    import xlsxwriter

    path = tmp_path / "chain.xlsx"
    book = xlsxwriter.Workbook(str(path))
    sheet = book.add_worksheet("S")
    sheet.write("A1", "text")
    sheet.write("A2", 1)
    sheet.write_formula("B1", "=A2+1", None, 2)
    book.close()
    assert "xl/sharedStrings.xml" in names(path)
    added = {rels: [f'<Relationship Id="rId9" Type="{RELATIONSHIP}calcChain" Target="{target}"/>']}
    for n, (where, kind, to) in enumerate(more, start=10):
        added.setdefault(where, []).append(
            f'<Relationship Id="rId{n}" Type="{RELATIONSHIP}{kind}" Target="{to}"/>')
    declared = [f'<Override PartName="/{p}" ContentType="{CHAIN_CONTENT_TYPE}"/>' for p in as_chain]
    if real_chain == "declared":
        declared.append(f'<Override PartName="/{chain}" ContentType="{CHAIN_CONTENT_TYPE}"/>')

    def change(name, data):
        if name in added:
            return data.replace(b"</Relationships>", "".join(added.pop(name)).encode() + b"</Relationships>")
        if name == "[Content_Types].xml":
            return data.replace(b"<Override ", "".join(declared).encode() + b"<Override ", 1)
        return data

    new = []
    if real_chain:
        new.append((chain, b'<calcChain xmlns="http://schemas.openxmlformats.org/'
                           b'spreadsheetml/2006/main"><c r="B1" i="1"/></calcChain>'))
    rewrite_zip(path, change, new)
    for name, tags in added.items():  # relationships parts the package lacked
        rewrite_zip(path, lambda n, d: d, [(name, NO_RELATIONSHIPS.replace(
            "/>", ">" + "".join(tags) + "</Relationships>"))])
    return path


def wrong_kinds(path):
    return {(f["part"], f["location"]) for f in _belvo.validate_excel(str(path))["findings"]
            if f["code"] == "wrong_rel_kind"}


# (target of rId9, the part it resolves to, how the chain is there, further damage, whether the
# save keeps the part). The save keeps a relationship exactly where validation calls its type
# wrong, and leaves nothing dangling.
CHAIN_TARGETS = [
    ("sharedStrings.xml", "xl/sharedStrings.xml", None, {}, True),
    ("../[Content_Types].xml", "[Content_Types].xml", None, {}, True),
    ("../_rels/.rels", "_rels/.rels", None, {}, True),
    ("workbook.xml", "xl/workbook.xml", None, {}, True),
    ("worksheets/sheet1.xml", "xl/worksheets/sheet1.xml", None, {}, True),
    ("calcChain.xml", "xl/calcChain.xml", "declared", {}, False),
    # No declaration of its own and nothing else names it: it has no role but the chain's.
    ("calcChain.xml", "xl/calcChain.xml", "undeclared", {}, False),
    # The shared strings declared a chain are still every reader's shared strings.
    ("sharedStrings.xml", "xl/sharedStrings.xml", None, {"as_chain": ["xl/sharedStrings.xml"]},
     True),
    # A real chain that another kind of relationship names too stays for it.
    ("calcChain.xml", "xl/calcChain.xml", "declared",
     {"more": [(WB_RELS, "customXml", "calcChain.xml")]}, True),
    # Two relationships to one chain: both go with it.
    ("calcChain.xml", "xl/calcChain.xml", "undeclared",
     {"more": [(WB_RELS, "calcChain", "calcChain.xml")]}, False),
    # A ".rels" name outside a relationships folder is no relationships part.
    ("chain.rels", "xl/chain.rels", "undeclared", {"chain": "xl/chain.rels"}, False),
    # A sheet's relationships are read alike: one to the shared strings stays, one to the
    # workbook's chain goes with it.
    ("../sharedStrings.xml", "xl/sharedStrings.xml", None, {"rels": SHEET_RELS}, True),
    ("../calcChain.xml", "xl/calcChain.xml", "declared",
     {"rels": SHEET_RELS, "more": [(WB_RELS, "calcChain", "calcChain.xml")]}, False),
]


@pytest.mark.parametrize("target, part_name, real_chain, damage, kept", CHAIN_TARGETS)
def test_a_calculation_chain_relationship_takes_only_a_calculation_chain(tmp_path, target,
                                                                         part_name, real_chain,
                                                                         damage, kept):
    source = chain_typed(tmp_path, target, real_chain, **damage)
    rels = damage.get("rels", WB_RELS)
    assert wrong_kinds(source) == ({(rels, "rId9")} if kept else set())
    before_types = part(source, "[Content_Types].xml")
    wb = _belvo.edit_excel(str(source))
    wb["S"].set_cell(2, 2, 42)
    out = tmp_path / "out.xlsx"
    wb.save(str(out))
    assert (part_name in names(out)) == kept
    assert ('Id="rId9"' in part(out, rels)) == kept
    declared = f'PartName="/{part_name}"' in before_types
    assert (f'PartName="/{part_name}"' in part(out, "[Content_Types].xml")) == (kept and declared)
    codes = {f["code"] for f in _belvo.validate_excel(str(out))["findings"]}
    assert not codes & {"dangling_rel", "missing_rel"}
    # Nothing else is lost: every road reads the text, the number and the edit.
    book = openpyxl.load_workbook(out)
    assert [book["S"]["A1"].value, book["S"]["A2"].value, book["S"]["B2"].value] == ["text", 1, 42]
    sheet = _belvo.read_excel(str(out)).load_sheet("S", header_row=None).to_arrow().to_pydict()
    # A column mixing text and a number reads as text.
    assert sheet == {"__UNNAMED__0": ["text", "1"], "__UNNAMED__1": [None, 42]}
    reopened = _belvo.edit_excel(str(out))
    assert reopened["S"]["A1:B2"] == [["text", "=A2+1"], [1, 42]]


@pytest.mark.skipif(shutil.which("soffice") is None, reason="no LibreOffice")
def test_libreoffice_reads_what_a_chain_typed_relationship_named(tmp_path):
    from office_support import soffice_csv_sheets

    outs = []
    for stem, target, damage in [("strings", "sharedStrings.xml", {}),
                                 ("workbook", "workbook.xml", {}),
                                 ("declared", "sharedStrings.xml",
                                  {"as_chain": ["xl/sharedStrings.xml"]})]:
        folder = tmp_path / stem
        folder.mkdir()
        wb = _belvo.edit_excel(str(chain_typed(folder, target, **damage)))
        wb["S"].set_cell(2, 2, 42)
        out = tmp_path / f"{stem}.xlsx"
        wb.save(str(out))
        outs.append(out)
    sheets = soffice_csv_sheets(outs, tmp_path)
    for out in outs:
        assert sheets[(out.stem, "S")][:2] == [["text", "2"], ["1", "42"]]


def case_twins(tmp_path):
    """xl/worksheets/SHEET1.xml (A1 = 222, first) and xl/worksheets/sheet1.xml (A1 = 1), the
    workbook's relationship naming worksheets/Sheet1.XML."""
    path = tmp_path / "twins.xlsx"
    wb = openpyxl.Workbook()
    wb.active.title = "S"
    wb.active["A1"] = 1
    wb.save(path)

    def change(name, data):
        if name == "xl/worksheets/sheet1.xml":
            return [("xl/worksheets/SHEET1.xml", data.replace(b"<v>1</v>", b"<v>222</v>")),
                    (name, data)]
        if name == "xl/_rels/workbook.xml.rels":
            return data.replace(b"worksheets/sheet1.xml", b"worksheets/Sheet1.XML")
        return data

    rewrite_zip(path, change)
    return path


def test_an_edit_between_case_twins_lands_in_the_entry_every_road_reads(tmp_path):
    source = case_twins(tmp_path)
    assert _belvo.edit_excel(str(source))["S"]["A1"] == 222
    wb = _belvo.edit_excel(str(source))
    wb["S"].set_cell(5, 2, 42)
    out = tmp_path / "out.xlsx"
    wb.save(str(out))
    # The edited part stands where its entry stood, before its twin, which is carried as is.
    assert names(out) == names(source)
    assert "<v>1</v>" in part(out, "xl/worksheets/sheet1.xml")
    reopened = _belvo.edit_excel(str(out))
    assert [reopened["S"]["A1"], reopened["S"]["B5"]] == [222, 42]
    sheet = _belvo.read_excel(str(out)).load_sheet("S", header_row=None).to_arrow().to_pydict()
    assert sheet["__UNNAMED__0"][0] == 222 and sheet["__UNNAMED__1"][4] == 42
    turbo = _belvo.read_excel_turbo(str(out)).load_sheet(0).to_arrow().to_pydict()
    assert list(turbo)[0] == "222" and turbo[list(turbo)[1]][3] == 42


def without_styles(tmp_path):
    """A valid package with no styles part: S holds A1 = 1."""
    path = tmp_path / "bare.xlsx"
    wb = openpyxl.Workbook()
    wb.active.title = "S"
    wb.active["A1"] = 1
    wb.save(path)

    def change(name, data):
        if name == "xl/styles.xml":
            return None
        if name == "[Content_Types].xml":
            return re.sub(rb'<Override [^>]*/xl/styles.xml"[^>]*/>', b"", data)
        if name == "xl/_rels/workbook.xml.rels":
            return re.sub(rb'<Relationship [^>]*/styles"[^>]*/>', b"", data)
        return data

    rewrite_zip(path, change)
    assert "xl/styles.xml" not in names(path)
    assert _belvo.validate_excel(str(path))["findings"] == []
    return path


DATES = {"B1": datetime.date(2024, 1, 31), "C1": datetime.datetime(2024, 1, 31, 6, 30),
         "D1": datetime.time(6, 30), "E1": datetime.timedelta(hours=30)}


def test_dates_on_a_package_without_styles_part_write_one(tmp_path):
    out = saved(without_styles(tmp_path), tmp_path / "out.xlsx",
                lambda wb: [wb["S"].set_cell(1, 2 + i, v) for i, v in enumerate(DATES.values())])
    assert "xl/styles.xml" in names(out)
    assert "styles.xml" in part(out, "xl/_rels/workbook.xml.rels")
    assert 'PartName="/xl/styles.xml"' in part(out, "[Content_Types].xml")
    sheet = openpyxl.load_workbook(out)["S"]
    assert sheet["B1"].value == datetime.datetime(2024, 1, 31)
    assert sheet["C1"].value == datetime.datetime(2024, 1, 31, 6, 30)
    assert sheet["D1"].value == datetime.time(6, 30)
    assert sheet["E1"].is_date and sheet["A1"].value == 1
    read = _belvo.read_excel(str(out)).load_sheet("S", header_row=None).to_arrow()
    assert read.column(1).to_pylist() == [datetime.datetime(2024, 1, 31)]
    assert read.column(2).to_pylist() == [datetime.datetime(2024, 1, 31, 6, 30)]
    assert read.column(4).to_pylist() == [datetime.timedelta(hours=30)]


def test_a_style_on_a_package_without_styles_part_writes_one(tmp_path):
    out = saved(without_styles(tmp_path), tmp_path / "out.xlsx",
                lambda wb: wb["S"].set_cell_style(1, 1, font={"bold": True}))
    assert "xl/styles.xml" in names(out)
    assert openpyxl.load_workbook(out)["S"]["A1"].font.b


@pytest.mark.skipif(shutil.which("soffice") is None, reason="no LibreOffice")
def test_libreoffice_shows_dates_written_without_a_styles_part(tmp_path):
    from office_support import soffice_csv_sheets

    out = saved(without_styles(tmp_path), tmp_path / "dates.xlsx",
                lambda wb: wb["S"].set_cell(1, 2, DATES["B1"]))
    row = soffice_csv_sheets([pathlib.Path(out)], tmp_path)[("dates", "S")][0]
    # Shown as a date in the locale's short form, not as the serial 45322.
    assert row[0] == "1" and "31" in row[1] and row[1] != "45322"


CHARTSHEET_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet"


@pytest.mark.parametrize("retyped", [False, True])
def test_a_missing_sheet_part_is_written_only_where_the_workbook_relates_a_worksheet(tmp_path,
                                                                                     retyped):
    source = tmp_path / "missing.xlsx"
    wb = openpyxl.Workbook()
    wb.active.title = "S"
    wb.create_sheet("T")
    wb.save(source)

    def change(name, data):
        if name == "xl/worksheets/sheet2.xml":
            return None
        if name == "[Content_Types].xml":
            return re.sub(rb'<Override PartName="/xl/worksheets/sheet2.xml"[^>]*/>', b"", data)
        if name == "xl/_rels/workbook.xml.rels" and retyped:
            return re.sub(rb'(<Relationship [^>]*)relationships/worksheet("[^>]*sheet2.xml)',
                          rb"\1relationships/chartsheet\2", data)
        return data

    rewrite_zip(source, change)
    edited = _belvo.edit_excel(str(source))
    edited["T"].set_cell(1, 1, 7)
    out = tmp_path / "out.xlsx"
    if retyped:
        with pytest.raises(_belvo.BelvoError, match="the workbook relates it as no worksheet"):
            edited.save(str(out))
        return
    edited.save(str(out))
    assert 'PartName="/xl/worksheets/sheet2.xml"' in part(out, "[Content_Types].xml")
    assert openpyxl.load_workbook(out)["T"]["A1"].value == 7


# ---- one reading of each relationship --------------------------------------------------------

NEW_DAY = datetime.date(2024, 2, 1)


def saves_once(folder, build, edit):
    """`saved(case)`: the package `build(path, case)` makes and its save after `edit(workbook)`,
    as (source, output) paths, made once when first asked for."""
    made = {}

    def saved(case):
        if case not in made:
            source = build(folder / f"in_{case}.xlsx", case)
            wb = _belvo.edit_excel(source)
            edit(wb)
            out = folder / f"out_{case}.xlsx"
            wb.save(str(out))
            made[case] = (pathlib.Path(source), out)
        return made[case]

    return saved


@pytest.fixture(scope="module")
def relationship_saves(tmp_path_factory):
    """A case of rels_support, its package and a save of a date written to S!B3."""

    def edit(wb):
        wb["S"]["B3"] = NEW_DAY

    return saves_once(tmp_path_factory.mktemp("relationship_saves"), rels_support.build, edit)


def openpyxl_rows(path):
    try:
        return [[c.value for c in row] for row in openpyxl.load_workbook(path)["S"].iter_rows()]
    except Exception as e:  # what openpyxl makes of the package is the point
        return type(e).__name__


@pytest.mark.parametrize("case", list(rels_support.CASES))
def test_a_save_takes_the_relationships_every_road_reads(relationship_saves, case):
    source, out = relationship_saves(case)
    # The save finds the styles relationship the readers take and writes into the part it
    # names: the relationships stay as written. A workbook whose styles relationship is only
    # external or only inside a comment has no styles part, though the package holds
    # xl/styles.xml: the save carries that part as it is and writes a new one, which the
    # external relationship is aimed at rather than joined by a second, and one added under a
    # fresh id names where there is none.
    without_styles = case in rels_support.WITHOUT_STYLES
    expected = part(source, rels_support.RELS)
    if case == "external_only":
        expected = expected.replace('Target="http://example.com/styles.xml" TargetMode="External"',
                                    'Target="styles1.xml"')
    if case == "styles_comment":
        expected = expected.replace("</Relationships>", f'<Relationship Id="rId5" Type="{rels_support.REL}'
                                    'styles" Target="styles1.xml"/></Relationships>')
    assert part(out, rels_support.RELS) == expected
    assert sorted(names(out)) == sorted(names(source) + (["xl/styles1.xml"] if without_styles else []))
    if without_styles:
        assert part(out, "xl/styles.xml") == part(source, "xl/styles.xml")
        assert 'PartName="/xl/styles1.xml"' in part(out, "[Content_Types].xml")
    day = datetime.datetime(2024, 2, 1)
    table = _belvo.read_excel(str(out)).load_sheet("S").to_arrow().to_pydict()
    # B2 stays the number it was; beside the new date, the column reads as text.
    old = "45322" if without_styles else datetime.datetime(2024, 1, 31)
    assert table == {"name": ["alpha", None], "when": [old, str(day) if without_styles else day]}
    assert _belvo.edit_excel(str(out))["S"]["A1:B3"] == [["name", "when"], ["alpha", 45322], [None, 45323]]
    # Validation agrees with the save: it finds nothing the package did not have, and B2's
    # format, which the workbook without styles lacked, the new styles part holds.
    codes = lambda path: [(f["code"], f["location"]) for f in _belvo.validate_excel(str(path))["findings"]]
    assert codes(out) == ([] if without_styles else codes(source))
    # openpyxl reads the save as it read the package, with the new date; but it takes the
    # styles from xl/styles.xml by name, which lacks the new date's format.
    before = openpyxl_rows(source)
    if without_styles:
        assert openpyxl_rows(out) == "IndexError"
    else:
        assert openpyxl_rows(out) == (before + [[None, day]] if isinstance(before, list) else before)


# How LibreOffice reads each package: as written, but nothing of a sheet whose target is spelled
# from the root, neither texts nor styles past a damaged relationships part, serials where the
# styles relationship it takes is external or none names the styles part, and the styles of the
# second styles relationship, whose Id sorts first, where the workbook has two.
LIBREOFFICE_READS = {
    "root": [[]],
    "damaged_tag": [["", ""], ["", "45322"]],
    "damaged_quote": [["", ""], ["", "45322"]],
    "external_only": [["name", "when"], ["alpha", "45322"]],
    "styles_comment": [["name", "when"], ["alpha", "45322"]],
    "second_styles": [["name", "when"], ["alpha", "4532200.00%"]],
}


@pytest.mark.skipif(shutil.which("soffice") is None, reason="no LibreOffice")
def test_libreoffice_reads_each_save_as_it_read_its_package(relationship_saves, tmp_path):
    from office_support import soffice_csv_sheets

    saves = [relationship_saves(case) for case in rels_support.CASES]
    sheets = soffice_csv_sheets([path for pair in saves for path in pair], tmp_path)
    written = [["name", "when"], ["alpha", "2024-01-31"]]
    for case in rels_support.CASES:
        before = sheets[(f"in_{case}", "S")]
        after = sheets[(f"out_{case}", "S")]
        assert before == LIBREOFFICE_READS.get(case, written), case
        if case == "root":
            assert after == before
        elif case.startswith("damaged") or case == "second_styles":
            # A serial: LibreOffice reads no styles past a damaged part, and where there are
            # two it takes the styles part the new date's format is not in.
            assert after == before + [["", "45323"]], case
        else:
            # The new date shows as a date, and the old cells as they did.
            assert after[:2] == before and after[2][0] == "" and "2024" in after[2][1], (case, after)


def test_a_date_saved_to_a_workbook_whose_styles_relationship_is_in_a_comment(tmp_path):
    """The workbook has no styles part, so the save writes one the readers use, under a name no
    part holds, related under an id the relationships part spells nowhere and declared; the
    unrelated xl/styles.xml stays as it was, and B1 and B2 stay the number 45000."""
    source = pathlib.Path(rels_support.commented_styles(tmp_path / "commented.xlsx"))
    out = saved(source, tmp_path / "dated.xlsx", lambda wb: wb["S"].set_cell(3, 2, NEW_DAY))
    assert sorted(names(out)) == sorted(names(source) + ["xl/styles1.xml"])
    assert part(out, "xl/styles.xml") == part(source, "xl/styles.xml")
    rels = part(out, rels_support.RELS)
    assert rels == part(source, rels_support.RELS).replace(
        "</Relationships>", f'<Relationship Id="rId4" Type="{rels_support.REL}styles" Target="styles1.xml"/>'
                            "</Relationships>")
    assert re.search(r'<Override PartName="/xl/styles1.xml" ContentType="[^"]*styles\+xml"/>',
                     part(out, "[Content_Types].xml"))

    day = datetime.datetime(2024, 2, 1)
    plain = _belvo.read_excel(str(out)).load_sheet("S", header_row=None).to_arrow().to_pydict()
    assert list(plain.values())[1] == ["45000", "45000", str(day)]  # mixed: read as text
    turbo = _belvo.read_excel_turbo(str(out)).load_sheet(0, features=["styles"])
    table = turbo.style_table()
    assert [table[i]["is_date"] for i in turbo.style_indices()[1]] == [False, True]
    assert _belvo.edit_excel(str(out))["S"]["B1:B3"] == [[45000], [45000], [45323]]
    # Validation agrees with the save: the new part holds the format B1 and B2 name.
    assert [f["code"] for f in _belvo.validate_excel(str(source))["findings"]] == ["style_index_oor"] * 2
    assert _belvo.validate_excel(str(out))["findings"] == []
    # openpyxl takes the styles from xl/styles.xml by name: it lacks the new date's format.
    with pytest.raises(IndexError):
        openpyxl.load_workbook(out)
    if shutil.which("soffice"):
        from office_support import soffice_csv_sheets

        rows = soffice_csv_sheets([pathlib.Path(out)], tmp_path)[("dated", "S")]
        assert rows[:2] == [["when", "45000"], ["again", "45000"]]
        # The new date in the locale's short form, not the serial 45323.
        assert rows[2][0] == "" and "2024" in rows[2][1], rows


# ---- one reading of the workbook part ---------------------------------------------------------


@pytest.fixture(scope="module")
def workbook_part_saves(tmp_path_factory):
    """A case of workbook_part_support, its package and a save of NEW_DAY written to S!A3."""

    def edit(wb):
        wb["S"]["A3"] = NEW_DAY

    folder = tmp_path_factory.mktemp("workbook_part_saves")
    return saves_once(folder, workbook_part_support.build, edit)


@pytest.mark.parametrize("case", list(workbook_part_support.CASES))
def test_a_save_reads_the_workbook_part_as_every_road_does(workbook_part_saves, case):
    wp = workbook_part_support
    source, out = workbook_part_saves(case)
    # The recalculation flag goes on the calcPr the readers read, or a calcPr is added where
    # only a comment holds one; nothing else of the part changes.
    if case == "calc_only_in_comment":
        expected = part(source, wp.WORKBOOK).replace(
            "</definedNames>", '</definedNames><calcPr fullCalcOnLoad="1"/>')
    else:
        expected = part(source, wp.WORKBOOK).replace(
            wp.REAL_CALC, '<calcPr calcId="191029" fullCalcOnLoad="1"/>')
    assert part(out, wp.WORKBOOK) == expected
    # The date is written in the date system the readers read.
    serial = 45323 - (1462 if wp.date1904(case) else 0)
    assert re.search(rf'<c r="A3"[^>]*><v>{serial}(\.0)?</v>', part(out, "xl/worksheets/sheet1.xml"))
    day = datetime.datetime(2028, 2, 1) if wp.date1904(case) else wp.DAY
    new_day = datetime.datetime(2024, 2, 1)
    assert _belvo.read_excel(str(out)).load_sheet("S").to_arrow().to_pydict() == {"when": [day, new_day]}
    assert _belvo.validate_excel(str(out))["findings"] == []
    wb = openpyxl.load_workbook(out)
    assert [wb["S"]["A2"].value, wb["S"]["A3"].value] == [day, new_day]
    # A calcPr without calcId reads as openpyxl's default id.
    assert (wb.calculation.calcId, wb.calculation.fullCalcOnLoad) == (
        124519 if case == "calc_only_in_comment" else 191029, True)


@pytest.mark.skipif(shutil.which("soffice") is None, reason="no LibreOffice")
def test_libreoffice_reads_each_workbook_part_and_its_save_as_the_readers_do(workbook_part_saves,
                                                                          tmp_path):
    from office_support import soffice_csv_sheets

    cases = list(workbook_part_support.CASES)
    saves = [workbook_part_saves(case) for case in cases]
    sheets = soffice_csv_sheets([path for pair in saves for path in pair], tmp_path)
    for case in cases:
        shown = "2028-02-01" if workbook_part_support.date1904(case) else "2024-01-31"
        assert sheets[(f"in_{case}", "S")] == [["when"], [shown]], case
        assert sheets[(f"out_{case}", "S")] == [["when"], [shown], ["2/1/2024"]], case


# ---- one reading of the worksheet ------------------------------------------------------------


@pytest.fixture(scope="module")
def worksheet_saves(tmp_path_factory):
    """A case of worksheet_part_support, its package and a save of a row inserted above row 1."""

    def edit(wb):
        wb["S"].insert_rows(1, 1)

    folder = tmp_path_factory.mktemp("worksheet_saves")
    return saves_once(folder, worksheet_part_support.build, edit)


@pytest.mark.parametrize("case", list(worksheet_part_support.CASES))
def test_an_insert_moves_the_worksheet_every_road_reads(worksheet_saves, case):
    source, out = worksheet_saves(case)
    # The cells and the dimension move; nothing inside the markup that holds no element does.
    markup, _ = worksheet_part_support.CASES[case]
    saved_sheet = part(out, worksheet_part_support.SHEET)
    assert saved_sheet.count(markup) == 1
    assert '<dimension ref="A2:B3"/>' in saved_sheet
    assert _belvo.edit_excel(str(out))["S"]["A1:B3"] == [[None, None], ["name", "n"], ["x", 1]]
    assert _belvo.validate_excel(str(out))["findings"] == []
    assert openpyxl_rows(out) == [[None, None]] + worksheet_part_support.ROWS


@pytest.mark.skipif(shutil.which("soffice") is None, reason="no LibreOffice")
def test_libreoffice_reads_each_worksheet_and_its_save_as_the_readers_do(worksheet_saves, tmp_path):
    from office_support import soffice_csv_sheets

    cases = list(worksheet_part_support.CASES)
    saves = [worksheet_saves(case) for case in cases]
    sheets = soffice_csv_sheets([path for pair in saves for path in pair], tmp_path)
    for case in cases:
        assert sheets[(f"in_{case}", "S")] == [["name", "n"], ["x", "1"]], case
        assert sheets[(f"out_{case}", "S")] == [["", ""], ["name", "n"], ["x", "1"]], case
