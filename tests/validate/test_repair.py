"""repair_excel: the repairs of each repairable finding, the severity threshold, raw copies of
untouched entries, and outputs that are written whole or not at all."""

import shutil
import struct
import zipfile

import pytest

import _belvo
import encoding_support
from judge_support import independent_readings
from turbo_support import cfb
from test_validate import BASE, CT_MAIN, NS, build, content_types, findings, patch_central, rels, workbook, ws
from office_support import soffice_csv_sheets
from zip_support import rewrite_zip

S = "xl/worksheets/sheet1.xml"
CT = "[Content_Types].xml"


def raw_entries(path):
    """(name, crc, method, sizes, stored payload) of every entry, in archive order."""
    data = open(path, "rb").read()
    out = []
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            n, m = struct.unpack_from("<HH", data, info.header_offset + 26)
            start = info.header_offset + 30 + n + m
            out.append((info.filename, info.CRC, info.compress_type, info.file_size,
                        data[start:start + info.compress_size]))
    return out


def broken_book(tmp_path):
    """One package holding a fault of every repairable kind."""
    sheet = ws('<row r="1"><c r="A1"><v>1</v></c><c r="B2"><v>2</v></c><c r="B2"><v>3</v></c></row>',
               "A1:B1",
               '<mergeCells count="2"><mergeCell ref="A1:B2"/><mergeCell ref="$B$2:C3"/></mergeCells>'
               '<dataValidations count="2"><dataValidation type="list"/>\n<dataValidation sqref=""/></dataValidations>')
    sheet = sheet.replace("<sheetData>", '<cols><col min="5" max="3"/></cols><sheetData>')
    names = ('<definedNames><definedName name="N" localSheetId="0">Sheet1!$A$1</definedName>'
             '<definedName name="N">Sheet1!#REF!</definedName></definedNames>')
    return build(tmp_path / "broken.xlsx", {
        S: sheet,
        "xl/workbook.xml": workbook('<sheet name="Sheet1" sheetId="1" r:id="rId1"/>', names),
        "xl/_rels/workbook.xml.rels": rels(("rId1", "worksheet", "worksheets/sheet1.xml"),
                                           ("rId2", "styles", "styles.xml")),
        CT: content_types(("/xl/workbook.xml", CT_MAIN + "sheet.main+xml"),
                          ("/xl/worksheets/sheet1.xml", CT_MAIN + "worksheet+xml"),
                          ("/xl/gone.xml", "application/xml")),
    })


def test_every_repairable_finding_is_repaired(tmp_path):
    src = broken_book(tmp_path)
    before = {f[0] for f in findings(src)}
    assert before == {"dimension_mismatch", "duplicate_cell", "overlapping_merge", "empty_validation_sqref",
                      "inverted_col_range", "defined_name_ref_error", "dangling_rel",
                      "missing_part_for_content_type"}
    out = tmp_path / "fixed.xlsx"
    result = _belvo.repair_excel(src, str(out), severity="info")
    assert result["wrote_output"] is True
    assert result["report"] == _belvo.validate_excel(src)
    assert not any(a["description"].endswith("(target element not found)") for a in result["actions"])
    assert findings(out) == []

    with zipfile.ZipFile(out) as z:
        sheet = z.read(S).decode()
        book = z.read("xl/workbook.xml").decode()
    assert '<dimension ref="A1:B2"/>' in sheet
    assert sheet.count('r="B2"') == 1 and "<v>2</v>" in sheet  # the first B2 survives
    assert '<mergeCells count="1"><mergeCell ref="A1:B2"/></mergeCells>' in sheet
    # Emptied containers go with their last child.
    assert "dataValidations" not in sheet and "<cols>" not in sheet
    # The #REF! name goes, not the first element of that name.
    assert '<definedName name="N" localSheetId="0">Sheet1!$A$1</definedName>' in book
    assert "#REF!" not in book

    by_code = {a["code"]: a for a in result["actions"]}
    assert by_code["dimension_mismatch"]["before"] == "A1:B1"
    assert by_code["dimension_mismatch"]["after"] == "A1:B2"
    assert by_code["empty_validation_sqref"]["before"] == '<dataValidation type="list"/>; <dataValidation sqref=""/>'
    assert by_code["dangling_rel"]["description"] == "dropped relationship rId2 targeting missing part xl/styles.xml"
    assert list(by_code["dangling_rel"]) == ["code", "severity", "part", "description", "before", "after"]


def test_untouched_entries_are_copied_raw(tmp_path):
    src = broken_book(tmp_path)
    out = tmp_path / "fixed.xlsx"
    _belvo.repair_excel(src, str(out), severity="error")
    edited = {S}
    a, b = raw_entries(src), raw_entries(out)
    assert [e[0] for e in a] == [e[0] for e in b]
    for old, new in zip(a, b):
        if old[0] not in edited:
            assert old == new, old[0]


def test_a_part_in_utf16_is_checked_as_its_text_and_repaired_into_utf8(tmp_path):
    # Every part in UTF-16, the sheet's dimension short of its cells.
    es = encoding_support
    src = es.build(tmp_path / "wide.xlsx", "every_part",
                   edit_sheet=lambda xml: xml.replace('<dimension ref="A1:A2"/>', '<dimension ref="A1"/>'))
    assert findings(src) == [("dimension_mismatch", "warning", S, "A1",
                              "declared dimension A1 disagrees with actual used range A1:A2")]
    out = tmp_path / "repaired.xlsx"
    assert _belvo.repair_excel(src, str(out), severity="info")["wrote_output"] is True
    assert findings(out) == []
    with zipfile.ZipFile(out) as z:
        sheet = z.read(S)
    assert es.says_utf8(sheet) and b'<dimension ref="A1:A2"/>' in sheet
    for old, new in zip(raw_entries(src), raw_entries(out)):
        if old[0] != S:
            assert old == new, old[0]
    by_openpyxl, by_office = independent_readings([out], tmp_path / "office")["repaired"]
    assert by_openpyxl["S"] == [["hello"], ["world"]]
    if by_office is not None:
        assert by_office["S"] == [["hello"], ["world"]]


@pytest.mark.parametrize("severity, codes", [
    ("error", {"duplicate_cell", "overlapping_merge"}),
    ("warning", {"duplicate_cell", "overlapping_merge", "dimension_mismatch", "empty_validation_sqref",
                 "inverted_col_range", "defined_name_ref_error", "dangling_rel", "missing_part_for_content_type"}),
])
def test_the_severity_threshold(tmp_path, severity, codes):
    result = _belvo.repair_excel(broken_book(tmp_path), str(tmp_path / "o.xlsx"), severity=severity)
    assert {a["code"] for a in result["actions"]} == codes
    assert not {f[0] for f in findings(tmp_path / "o.xlsx")} & codes


def test_a_part_that_is_not_well_formed_is_left_unchanged(tmp_path):
    broken = ws('<row r="1"><c r="A1"/><c r="A1"/></row>', "A1").replace("</worksheet>", "</sheetData>")
    src = build(tmp_path / "m.xlsx", {S: broken})
    assert [f[0] for f in findings(src)] == ["xml_not_wellformed", "duplicate_cell"]
    result = _belvo.repair_excel(src, str(tmp_path / "o.xlsx"))
    assert [a["description"] for a in result["actions"]] == [
        "dropped duplicate cell A1 (kept first) (part is not well-formed; left unchanged)"]
    assert raw_entries(src) == raw_entries(tmp_path / "o.xlsx")


def test_a_sound_package_is_copied_unchanged(tmp_path):
    src = build(tmp_path / "ok.xlsx")
    result = _belvo.repair_excel(src, str(tmp_path / "o.xlsx"))
    assert (result["wrote_output"], result["actions"], result["report"]["valid"]) == (True, [], True)
    assert raw_entries(src) == raw_entries(tmp_path / "o.xlsx")


def test_repair_in_place(tmp_path):
    src = broken_book(tmp_path)
    assert _belvo.repair_excel(src, src)["wrote_output"] is True
    assert findings(src) == []
    assert [p.name for p in tmp_path.iterdir()] == ["broken.xlsx"]


def test_inputs_that_are_no_package_write_nothing(tmp_path):
    (tmp_path / "enc.xlsx").write_bytes(cfb(["EncryptionInfo", "EncryptedPackage"]))
    for name in ("enc.xlsx", "missing.xlsx"):
        result = _belvo.repair_excel(str(tmp_path / name), str(tmp_path / "out.xlsx"))
        assert result["wrote_output"] is False and result["actions"] == []
        assert len(result["report"]["findings"]) == 1
        assert not (tmp_path / "out.xlsx").exists()


def test_an_entry_past_the_end_is_left_out(tmp_path):
    src = build(tmp_path / "t.xlsx", {"docProps/extra.bin": b"\x00" * 64})
    # The compressed size, in the central record and the local header alike.
    data = patch_central(open(src, "rb").read(), "docProps/extra.bin", 20, "<I", 0x7FFFFFF0)
    open(src, "wb").write(data)
    assert findings(src)[0][:3] == ("part_unreadable", "error", "docProps/extra.bin")
    result = _belvo.repair_excel(src, str(tmp_path / "o.xlsx"))
    assert [(a["code"], a["part"]) for a in result["actions"]] == [("part_unreadable", "docProps/extra.bin")]
    with zipfile.ZipFile(tmp_path / "o.xlsx") as z:
        assert "docProps/extra.bin" not in z.namelist() and z.testzip() is None
    assert findings(tmp_path / "o.xlsx") == []


def test_a_failed_write_leaves_no_file(tmp_path):
    target = tmp_path / "no" / "such" / "dir.xlsx"
    with pytest.raises(_belvo.ArrowError, match=r"^belvo error: io error: "):
        _belvo.repair_excel(build(tmp_path / "ok.xlsx"), str(target))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["ok.xlsx"]


def test_arguments(tmp_path):
    src = build(tmp_path / "ok.xlsx")
    with pytest.raises(ValueError) as exc:
        _belvo.repair_excel(src, str(tmp_path / "o.xlsx"), severity="Error")
    assert str(exc.value) == "severity must be 'error' | 'warning' | 'info', got \"Error\""
    with pytest.raises(TypeError, match="severity"):
        _belvo.repair_excel(src, str(tmp_path / "o.xlsx"), severity=None)
    with pytest.raises(TypeError, match="out_path"):
        _belvo.repair_excel(src, 3)
    assert not (tmp_path / "o.xlsx").exists()


@pytest.mark.skipif(shutil.which("soffice") is None, reason="LibreOffice is not installed")
def test_libreoffice_opens_a_repaired_package(tmp_path):
    out = tmp_path / "repaired.xlsx"
    _belvo.repair_excel(broken_book(tmp_path), str(out), severity="info")
    assert soffice_csv_sheets([out], tmp_path)[("repaired", "Sheet1")] == [["1", ""], ["", "2"]]


def python_steps_during(call):
    """How many steps this thread takes through Python code while `call` runs on another
    thread, from the moment that thread is about to make the call. The interpreter is told
    not to take the lock from a thread that holds it, and each step here gives it up: a call
    that keeps the lock throughout leaves this thread no step, one that lets go leaves it
    one step per turn it gets."""
    import sys
    import threading
    import time

    started, done = threading.Event(), threading.Event()

    def run():
        started.set()
        try:
            call()
        finally:
            done.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(60)
    try:
        thread = threading.Thread(target=run)
        thread.start()
        started.wait()
        steps = 0
        while not done.is_set():
            steps += 1
            time.sleep(0)
        thread.join()
    finally:
        sys.setswitchinterval(interval)
    return steps


def test_validation_and_repair_release_the_lock(tmp_path):
    # 600,000 cells to check: a call that held the lock throughout would leave this thread no
    # step at all, one that lets go while it checks leaves it thousands.
    rows = "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c><c r="B{r}"><v>{r}</v></c></row>'
                   for r in range(1, 300_001))
    src = build(tmp_path / "big.xlsx", {S: ws(rows + '<row r="1"><c r="A1"/></row>', "A1")})
    for call in (lambda: _belvo.validate_excel(src),
                 lambda: _belvo.repair_excel(src, str(tmp_path / "o.xlsx"))):
        assert python_steps_during(call) > 100


# ---- repairs keep what they should ----------------------------------------------------------

WB_RELS = "xl/_rels/workbook.xml.rels"
SHEET_RELS = "xl/worksheets/_rels/sheet1.xml.rels"
DRAWING = "xl/drawings/drawing1.xml"
XDR = ('xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
       'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
       'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
ANCHOR = '<xdr:twoCellAnchor><xdr:from/><xdr:to/>{}<xdr:clientData/></xdr:twoCellAnchor>'
PICTURE = ANCHOR.format('<xdr:pic><xdr:blipFill><a:blip r:embed="rId1"/></xdr:blipFill></xdr:pic>')
LINKED = ANCHOR.format('<xdr:sp><xdr:nvSpPr><xdr:cNvPr id="2" name="s"><a:hlinkClick r:id="rId2"/>'
                       '</xdr:cNvPr></xdr:nvSpPr></xdr:sp>')
THREE_SHEETS = workbook(
    '<sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="Gone" sheetId="2" r:id="rId2"/>'
    '<sheet name="Third" sheetId="3" r:id="rId3"/>',
    '<definedNames><definedName name="A" localSheetId="1">Gone!$A$1</definedName>'
    '<definedName name="B" localSheetId="2">Third!$A$1</definedName>'
    '<definedName name="C">Sheet1!$A$1</definedName></definedNames>'
).replace("<sheets>", '<bookViews><workbookView activeTab="2" firstSheet="1"/></bookViews><sheets>')
SHEET_CT = content_types(("/xl/workbook.xml", CT_MAIN + "sheet.main+xml"), ("/xl/worksheets/sheet1.xml", CT_MAIN + "worksheet+xml"))


def sheet_rels(*items):
    return {SHEET_RELS: rels(*items)}


# Each case: the package's changes, then each edited part as repair leaves it (None: the case
# is one where nothing can go, so the relationship stays with what names it).
MISSING = [
    pytest.param(
        {"xl/workbook.xml": THREE_SHEETS, "xl/worksheets/sheet3.xml": ws(""),
         "[Content_Types].xml": content_types(("/xl/workbook.xml", CT_MAIN + "sheet.main+xml"),
                                              *((f"/xl/worksheets/sheet{i}.xml", CT_MAIN + "worksheet+xml") for i in (1, 3))),
         WB_RELS: rels(("rId1", "worksheet", "worksheets/sheet1.xml"), ("rId2", "worksheet", "worksheets/sheet2.xml"),
                       ("rId3", "worksheet", "worksheets/sheet3.xml"))},
        {"xl/workbook.xml": workbook(
            '<sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="Third" sheetId="3" r:id="rId3"/>',
            '<definedNames><definedName name="B" localSheetId="1">Third!$A$1</definedName>'
            '<definedName name="C">Sheet1!$A$1</definedName></definedNames>'
        ).replace("<sheets>", '<bookViews><workbookView activeTab="1" firstSheet="1"/></bookViews><sheets>')},
        id="sheet"),
    pytest.param({S: ws("", "A1", '<drawing r:id="rId1"/>'), **sheet_rels(("rId1", "drawing", "../drawings/drawing1.xml"))},
                 {S: ws("", "A1")}, id="drawing"),
    pytest.param({S: ws("", "A1", '<legacyDrawing r:id="rId1"/>'), **sheet_rels(("rId1", "vmlDrawing", "../drawings/vmlDrawing1.vml"))},
                 {S: ws("", "A1")}, id="legacy-drawing"),
    pytest.param({S: ws("", "A1", '<tableParts count="2"><tablePart r:id="rId1"/><tablePart r:id="rId2"/></tableParts>'),
                  "xl/tables/table2.xml": "<table/>",
                  **sheet_rels(("rId1", "table", "../tables/table1.xml"), ("rId2", "table", "../tables/table2.xml"))},
                 {S: ws("", "A1", '<tableParts count="1"><tablePart r:id="rId2"/></tableParts>')}, id="table"),
    # The print settings stay; only their link to the missing part goes.
    pytest.param({S: ws("", "A1", '<pageSetup orientation="landscape" r:id="rId1"/>'),
                  **sheet_rels(("rId1", "printerSettings", "../printerSettings/printerSettings1.bin"))},
                 {S: ws("", "A1", '<pageSetup orientation="landscape"/>')}, id="page-setup"),
    # The picture's anchor goes; the shape whose link is a place in the workbook stays.
    pytest.param({DRAWING: f"<xdr:wsDr {XDR}>{PICTURE}{LINKED}</xdr:wsDr>",
                  "xl/drawings/_rels/drawing1.xml.rels": rels(("rId1", "image", "../media/image1.png"),
                                                              ("rId2", "hyperlink", "#Sheet1!A1"))},
                 {DRAWING: f"<xdr:wsDr {XDR}>{LINKED}</xdr:wsDr>"}, id="picture"),
    pytest.param({S: ws("", "A1", '<controls><control shapeId="1025" r:id="rId1"/></controls>'),
                  **sheet_rels(("rId1", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/control",
                                "../activeX/activeX1.xml"))},
                 None, id="control-stays"),
    pytest.param({WB_RELS: rels(("rId1", "worksheet", "worksheets/gone.xml"))}, None, id="only-sheet-stays"),
    # Where the naming part's tags do not balance, or the id stands in a comment, what names
    # it cannot be told from the text.
    pytest.param({S: ws("", "A1", '<tableParts count="1"><tablePart r:id="rId1"/></tableParts>').replace("</worksheet>", ""),
                  **sheet_rels(("rId1", "table", "../tables/table1.xml"))}, None, id="unbalanced-part-stays"),
    pytest.param({S: ws("", "A1", '<!-- <drawing r:id="rId1"/> -->'), **sheet_rels(("rId1", "drawing", "../drawings/drawing1.xml"))},
                 None, id="commented-use-stays"),
]


@pytest.mark.parametrize("changes, repaired", MISSING)
def test_a_missing_part_goes_with_what_names_it(tmp_path, changes, repaired):
    src = build(tmp_path / "m.xlsx", {"[Content_Types].xml": SHEET_CT, **changes})
    before = _belvo.validate_excel(src)["findings"]
    assert any(f["code"] == "dangling_rel" and f["repairable"] == (repaired is not None) for f in before)
    out = tmp_path / "o.xlsx"
    result = _belvo.repair_excel(src, str(out), severity="info")
    if repaired is None:
        assert result["actions"] == [] and _belvo.validate_excel(str(out))["findings"] == before
        return
    assert [a["code"] for a in result["actions"]] == ["dangling_rel"]
    assert result["actions"][0]["description"].endswith("naming it")
    assert findings(out) == []
    with zipfile.ZipFile(out) as z:
        for name, xml in repaired.items():
            assert z.read(name).decode() == xml


@pytest.mark.parametrize("ext, kept", [
    # The emptied extension and extension list go with the last validation.
    ("", ""),
    ('<ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}"><x14:conditionalFormattings/></ext>',
     '<extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}"><x14:conditionalFormattings/></ext></extLst>'),
])
def test_a_validation_without_a_range_goes_with_what_held_it_alone(tmp_path, ext, kept):
    from test_validate import X14_VALIDATIONS
    blank = X14_VALIDATIONS.format(sqref="<xm:sqref/>").replace("</extLst>", ext + "</extLst>")
    valid = X14_VALIDATIONS.format(sqref="<xm:sqref>A1</xm:sqref>")
    for after, repaired in ((valid, valid), (blank, kept)):
        src = build(tmp_path / "v.xlsx", {S: ws('<row r="1"><c r="A1"><v>1</v></c></row>', "A1", after)})
        _belvo.repair_excel(src, str(tmp_path / "o.xlsx"))
        with zipfile.ZipFile(tmp_path / "o.xlsx") as z:
            assert z.read(S).decode() == ws('<row r="1"><c r="A1"><v>1</v></c></row>', "A1", repaired)
        assert findings(tmp_path / "o.xlsx") == []


def test_no_repair_trades_a_warning_for_an_error(tmp_path):
    # An override of the workbook part stays though the part is missing: without it the
    # package would lack the workbook's required override.
    ct = content_types(("/xl/workbook.xml", CT_MAIN + "sheet.main+xml"), ("/xl/worksheets/sheet1.xml", CT_MAIN + "worksheet+xml"))
    src = build(tmp_path / "w.xlsx", {"[Content_Types].xml": ct, "xl/workbook.xml": None})
    before = findings(src)
    assert ("missing_part_for_content_type", "warning") in [f[:2] for f in before]
    result = _belvo.repair_excel(src, str(tmp_path / "o.xlsx"), severity="info")
    assert result["actions"] == [] and findings(tmp_path / "o.xlsx") == before


def test_entries_keep_their_stored_names_and_flags(tmp_path):
    src = tmp_path / "n.xlsx"
    build(src)
    with zipfile.ZipFile(src, "a") as z:
        z.writestr("xl/media/bild_ü.png", b"\x89PNG")  # stored as UTF-8, with the UTF-8 flag
        info = zipfile.ZipInfo("xl/media/b\u00e4d.png")  # 0x84 in code page 437, no flag
        z.writestr(info, b"\x89PNG")
    # A duplicate cell makes repair rewrite the sheet too.
    broken = build(tmp_path / "d.xlsx", {S: ws('<row r="1"><c r="A1"/><c r="A1"/></row>')})
    with zipfile.ZipFile(broken) as b:
        sheet = b.read(S)
    rewrite_zip(src, lambda name, data: sheet if name == S else data, to=tmp_path / "in.xlsx",
                keep_info=True)

    def stored(path):
        data = open(path, "rb").read()
        out, at = [], data.find(b"PK\x01\x02")
        while at >= 0:
            flags, n = struct.unpack_from("<H", data, at + 8)[0], struct.unpack_from("<H", data, at + 28)[0]
            out.append((data[at + 46:at + 46 + n], flags & 0x0800))
            at = data.find(b"PK\x01\x02", at + 46 + n)
        return out

    out = tmp_path / "o.xlsx"
    assert [a["code"] for a in _belvo.repair_excel(str(tmp_path / "in.xlsx"), str(out))["actions"]] == ["duplicate_cell"]
    assert stored(out) == stored(tmp_path / "in.xlsx")
    assert (b"xl/media/bild_\xc3\xbc.png", 0x0800) in stored(out)
    with zipfile.ZipFile(out) as z:
        assert z.namelist() == zipfile.ZipFile(tmp_path / "in.xlsx").namelist()


def test_a_central_record_that_misstates_a_size_is_put_right(tmp_path):
    rows = "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c></row>' for r in range(1, 200))
    src = build(tmp_path / "c.xlsx", {S: ws(rows, "A1:A199")})
    data = open(src, "rb").read()
    central = data.find(b"PK\x01\x02")
    while data[central + 46:central + 46 + len(S)] != S.encode():
        central = data.find(b"PK\x01\x02", central + 4)
    stated = struct.unpack_from("<I", data, central + 20)[0]
    for wrong in (stated - 9, stated + len(data)):  # too short to inflate; past the end
        bad = bytearray(data)
        struct.pack_into("<I", bad, central + 20, wrong)
        open(src, "wb").write(bytes(bad))
        [finding] = _belvo.validate_excel(src)["findings"]
        assert (finding["code"], finding["location"], finding["repairable"]) == ("corrupt_zip", S, True)
        result = _belvo.repair_excel(src, src)  # the only copy
        assert [(a["code"], a["before"], a["after"]) for a in result["actions"]] == [
            ("corrupt_zip", str(wrong), str(stated))]
        assert findings(src) == []
        with zipfile.ZipFile(src) as z:
            assert z.read(S).decode() == ws(rows, "A1:A199")


def test_a_pivot_table_whose_cache_definition_is_missing_goes_with_its_cache(tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    whole = tmp_path / "pivot.xlsx"
    pivot = {"source_range": "A1:B3", "rows": ["Region"], "data": [{"field": "Sales"}], "target_cell": "D2"}
    _belvo.write_excel_turbo(str(whole), [{"name": "Data", "rows": [["Region", "Sales"], ["East", 1], ["West", 2]],
                                           "pivots": [pivot]}])
    src = tmp_path / "damaged.xlsx"
    rewrite_zip(whole, lambda name, data: None if name == "xl/pivotCache/pivotCacheDefinition1.xml" else data,
                to=src)
    before = findings(src)
    assert [f[0] for f in before if f[0] == "dangling_rel"] == ["dangling_rel"] * 2
    repaired = tmp_path / "o.xlsx"
    result = _belvo.repair_excel(str(src), str(repaired), severity="info")
    assert result["wrote_output"] and len(result["actions"]) == len(before)
    assert ("with the pivot table xl/pivotTables/pivotTable1.xml, the relationships naming it and its "
            "content-type override") in " ".join(a["description"] for a in result["actions"])
    # Nothing is left of the pivot table and its cache that names what is gone.
    assert findings(repaired) == []
    with zipfile.ZipFile(repaired) as z:
        assert not [n for n in z.namelist() if n.startswith("xl/pivotTables/")]
        assert b"pivotCache" not in z.read("xl/workbook.xml")
        assert b"pivotTable" not in z.read("[Content_Types].xml")
    book = openpyxl.load_workbook(repaired)
    assert [[c.value for c in row] for row in book["Data"]["A1:B3"]] == [["Region", "Sales"], ["East", 1], ["West", 2]]


# A repair edits the element its check read, in the branch readers take, where a branch they
# pass over holds one of the same text before it.
@pytest.mark.parametrize("decoy, code", [
    ('<dimension ref="A1"/>', "dimension_mismatch"),
    ('<cols><col min="5" max="3"/></cols>', "inverted_col_range"),
])
def test_a_repair_edits_the_element_readers_read(tmp_path, decoy, code):
    from test_validate import offered
    part = ws('<row r="1"><c r="A1"/></row><row r="5"><c r="C5"/></row>', "A1")
    if decoy.startswith("<cols>"):
        part = part.replace('<dimension ref="A1"/>', '<dimension ref="A1:C5"/>' + offered(decoy, decoy))
    else:
        part = part.replace(decoy, offered(decoy, decoy))
    src = build(tmp_path / "d.xlsx", {S: part})
    assert [f[0] for f in findings(src)] == [code]
    out = tmp_path / "o.xlsx"
    assert [a["code"] for a in _belvo.repair_excel(src, str(out))["actions"]] == [code]
    assert findings(out) == []
    with zipfile.ZipFile(out) as z:
        assert z.read(S).decode().count(decoy) == 1
