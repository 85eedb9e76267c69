"""validate_excel: every finding code on a small package built here, exactly where it belongs,
and packages written by our writer and by openpyxl validate clean."""

import pathlib
import re
import struct
import zipfile
import zlib

import openpyxl
import pytest

import _belvo
import encoding_support
from turbo_support import cfb
from zip_support import rewrite_zip

NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
CT_MAIN = "application/vnd.openxmlformats-officedocument.spreadsheetml."


def rels(*items):
    body = "".join(
        f'<Relationship Id="{i}" Type="{t if "/" in t else REL + t}" Target="{target}"{extra}/>'
        for i, t, target, *rest in items
        for extra in [' TargetMode="External"' if rest else ""]
    )
    return f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{body}</Relationships>'


def content_types(*overrides, xml_type="application/xml"):
    body = "".join(f'<Override PartName="{n}" ContentType="{t}"/>' for n, t in overrides)
    return (
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        f'<Default Extension="xml" ContentType="{xml_type}"/>{body}</Types>'
    )


def sheet(body, dimension="A1"):
    dim = f'<dimension ref="{dimension}"/>' if dimension else ""
    return f"<worksheet {NS}>{dim}<sheetData>{body}</sheetData></worksheet>"


BASE = {
    "[Content_Types].xml": content_types(
        ("/xl/workbook.xml", CT_MAIN + "sheet.main+xml"),
        ("/xl/worksheets/sheet1.xml", CT_MAIN + "worksheet+xml"),
    ),
    "_rels/.rels": rels(("rId1", "officeDocument", "xl/workbook.xml")),
    "xl/workbook.xml": f'<workbook {NS}><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>',
    "xl/_rels/workbook.xml.rels": rels(("rId1", "worksheet", "worksheets/sheet1.xml")),
    "xl/worksheets/sheet1.xml": sheet('<row r="1"><c r="A1"><v>1</v></c></row>'),
}


def build(path, changes=None, order=None):
    parts = dict(BASE)
    for name, value in (changes or {}).items():
        if value is None:
            parts.pop(name, None)
        else:
            parts[name] = value
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, value in parts.items():
            z.writestr(name, value.encode() if isinstance(value, str) else value)
    return str(path)


def findings(path):
    report = _belvo.validate_excel(str(path))
    return [(f["code"], f["severity"], f["part"], f["location"], f["message"]) for f in report["findings"]]


def patch_central(data, name, offset, fmt, value):
    """Overwrites a field of the central record (and the local header) of entry `name`."""
    data = bytearray(data)
    raw = name.encode()
    central = data.find(b"PK\x01\x02" + b"", data.find(b"PK\x01\x02"))
    while central >= 0:
        n = struct.unpack_from("<H", data, central + 28)[0]
        if bytes(data[central + 46 : central + 46 + n]) == raw:
            struct.pack_into(fmt, data, central + offset, value)
            local = struct.unpack_from("<I", data, central + 42)[0]
            struct.pack_into(fmt, data, local + offset - 2, value)
            return bytes(data)
        central = data.find(b"PK\x01\x02", central + 4)
    raise AssertionError(name)


# ---- the file and its container -----------------------------------------------------------


def test_unreadable_and_foreign_files(tmp_path):
    missing = str(tmp_path / "nope.xlsx")
    assert _belvo.validate_excel(missing) == {
        "valid": False, "errors": 1, "warnings": 0, "infos": 0,
        "findings": [{"code": "io_error", "severity": "error", "part": "package", "location": missing,
                      "message": f"could not open file: {missing}: No such file or directory",
                      "repairable": False}],
    }
    prefix = "not a recognized spreadsheet container (expected an OOXML ZIP, OLE/CFB, or BIFF file): "
    for content in (b"", b"hello, world\n"):
        (tmp_path / "t.xlsx").write_bytes(content)
        [(code, sev, part, loc, msg)] = findings(tmp_path / "t.xlsx")
        assert (code, sev, part, loc) == ("not_spreadsheet", "error", "package", None)
        assert msg.startswith(prefix)
    good = pathlib.Path(build(tmp_path / "g.xlsx")).read_bytes()
    (tmp_path / "cut.xlsx").write_bytes(good[:-10])
    [(code, _, _, _, msg)] = findings(tmp_path / "cut.xlsx")
    assert code == "corrupt_zip" and msg.startswith("invalid ZIP: format error: ")


@pytest.mark.parametrize(
    "content, code, message",
    [
        (bytes.fromhex("D0CF11E0A1B11AE1").ljust(511, b"\0"), "unknown_cfb",
         "OLE/CFB container whose directory could not be read"),
        (cfb(["Workbook", "EncryptionInfo"]), "encrypted_workbook",
         "encrypted workbook (ECMA-376 OLE/CFB); validation cannot read it - use the encryption-aware path"),
        (cfb(["Workbook"]), "legacy_biff", "legacy .xls (BIFF) container, not OOXML - use the legacy reader"),
        # Names compare as the compound-file format compares them, without regard to case.
        (cfb(["WORKBOOK"]), "legacy_biff", "legacy .xls (BIFF) container, not OOXML - use the legacy reader"),
        (cfb(["encryptionINFO"]), "encrypted_workbook",
         "encrypted workbook (ECMA-376 OLE/CFB); validation cannot read it - use the encryption-aware path"),
        (cfb(["Other"]), "unknown_cfb",
         "OLE/CFB container that is neither an encrypted OOXML package nor a recognized BIFF workbook"),
    ],
)
def test_compound_files_get_one_finding(tmp_path, content, code, message):
    (tmp_path / "c.xls").write_bytes(content)
    assert findings(tmp_path / "c.xls") == [(code, "error", "package", None, message)]


def test_a_zip_that_is_no_workbook(tmp_path):
    with zipfile.ZipFile(tmp_path / "z.zip", "w") as z:
        z.writestr("readme.txt", "hi")
    assert [f[0] for f in findings(tmp_path / "z.zip")] == [
        "missing_content_types", "missing_workbook", "missing_root_rels", "not_ooxml_package"]


def test_archive_entries(tmp_path):
    data = pathlib.Path(build(tmp_path / "a.xlsx", {"xl/styles.xml": "<styleSheet/>"})).read_bytes()
    # CRC-32 sits 16 bytes into a central record, 14 into a local header.
    bad_crc = patch_central(data, "xl/workbook.xml", 16, "<I", 0xABCD)
    (tmp_path / "crc.xlsx").write_bytes(bad_crc)
    got = findings(tmp_path / "crc.xlsx")
    assert got[0][:4] == ("crc_mismatch", "error", "xl/workbook.xml", None)
    assert got[0][4].startswith("CRC mismatch: declared 0000ABCD, computed ")
    assert len(got) == 1  # the part is still checked, and it is sound

    # Entries that are not XML are checked as they stream through the inflater.
    blob = b"".join(i.to_bytes(4, "little") * (i % 7 + 1) for i in range(60_000))
    data_blob = pathlib.Path(build(tmp_path / "b.xlsx", {"xl/media/image1.png": blob})).read_bytes()
    assert findings(tmp_path / "b.xlsx") == []
    (tmp_path / "bcrc.xlsx").write_bytes(patch_central(data_blob, "xl/media/image1.png", 16, "<I", 1))
    assert findings(tmp_path / "bcrc.xlsx") == [
        ("crc_mismatch", "error", "xl/media/image1.png", None,
         f"CRC mismatch: declared 00000001, computed {zlib.crc32(blob):08X}")]

    bad_method = patch_central(data, "xl/styles.xml", 10, "<H", 99)
    (tmp_path / "m.xlsx").write_bytes(bad_method)
    assert findings(tmp_path / "m.xlsx") == [
        ("part_unreadable", "error", "xl/styles.xml", None,
         "could not inflate entry: inflate error: unsupported compression method 99")]

    path = build(tmp_path / "d.xlsx")
    with pytest.warns(UserWarning, match="Duplicate name"):
        with zipfile.ZipFile(path, "a") as z:
            z.writestr("xl/worksheets/sheet1.xml", sheet('<row r="1"><c r="A1"><v>1</v></c><c r="A1"/></row>'))
    got = findings(path)
    assert got[0] == ("duplicate_entry", "warning", "xl/worksheets/sheet1.xml", None,
                      "entry appears more than once in the central directory")
    assert [f[0] for f in got[1:]] == ["duplicate_cell"]  # the later entry's bytes are checked


@pytest.mark.parametrize("field, value, expected", [
    # Its checksum comes from the bytes its checks read: both findings stand.
    (16, 0xABCD, [("crc_mismatch", "error", "xl/worksheets/sheet1.xml", None, "CRC mismatch: declared 0000ABCD, computed {crc}"),
                  ("duplicate_cell", "error", "xl/worksheets/sheet1.xml", "A1", "duplicate cell reference A1")]),
    (10, 99, [("part_unreadable", "error", "xl/worksheets/sheet1.xml", None,
               "could not inflate entry: inflate error: unsupported compression method 99")]),
    # A compressed size short of the payload: the local header's inflates to the CRC-32.
    (20, -3, [("corrupt_zip", "error", "package", "xl/worksheets/sheet1.xml",
               "the compressed size of xl/worksheets/sheet1.xml is {short} in the central "
               "directory and {size} in its local header"),
              ("duplicate_cell", "error", "xl/worksheets/sheet1.xml", "A1", "duplicate cell reference A1")]),
], ids=["crc", "method", "central-size"])
def test_a_worksheet_entry_is_read_once_for_its_checksum_and_its_checks(tmp_path, field, value, expected):
    body = sheet('<row r="1"><c r="A1"><v>1</v></c><c r="A1"/></row>')
    data = pathlib.Path(build(tmp_path / "w.xlsx", {"xl/worksheets/sheet1.xml": body})).read_bytes()
    size = zipfile.ZipFile(tmp_path / "w.xlsx").getinfo("xl/worksheets/sheet1.xml").compress_size
    if value < 0:
        data = bytearray(data)
        at = data.find(b"PK\x01\x02")
        while data[at + 46:at + 46 + 24] != b"xl/worksheets/sheet1.xml":
            at = data.find(b"PK\x01\x02", at + 4)
        struct.pack_into("<I", data, at + 20, size + value)
        data = bytes(data)
    else:
        data = patch_central(data, "xl/worksheets/sheet1.xml", field, "<I" if field == 16 else "<H", value)
    (tmp_path / "x.xlsx").write_bytes(data)
    crc = f"{zlib.crc32(body.encode()):08X}"
    assert findings(tmp_path / "x.xlsx") == [
        (c, sev, part, loc, msg.format(crc=crc, short=size + value, size=size)) for c, sev, part, loc, msg in expected]


def test_an_entry_declaring_more_than_its_payload_can_hold_is_unreadable(tmp_path):
    import os
    data = pathlib.Path(build(tmp_path / "a.xlsx", {"xl/media/blob.bin": os.urandom(2 << 20)})).read_bytes()
    # The readers' limit: more than 1032 times the compressed size and a MiB.
    (tmp_path / "big.xlsx").write_bytes(patch_central(data, "xl/media/blob.bin", 24, "<I", 3 << 30))
    [(code, sev, part, loc, msg)] = findings(tmp_path / "big.xlsx")
    assert (code, sev, part, loc) == ("part_unreadable", "error", "xl/media/blob.bin", None)
    assert re.fullmatch(f"could not inflate entry: inflate error: entry xl/media/blob.bin declares {3 << 30} "
                        r"uncompressed bytes, more than \d+ compressed bytes can hold", msg)


def test_required_parts(tmp_path):
    assert findings(build(tmp_path / "a.xlsx", {"[Content_Types].xml": None})) == [
        ("missing_content_types", "error", "[Content_Types].xml", None, "missing [Content_Types].xml")]
    assert findings(build(tmp_path / "b.xlsx", {"_rels/.rels": None})) == [
        ("missing_root_rels", "error", "_rels/.rels", None, "missing _rels/.rels"),
        ("missing_office_document_rel", "error", "_rels/.rels", None,
         "no officeDocument relationship targets xl/workbook.xml"),
    ]
    # Part names compare without regard to case: xl/Workbook.xml is the workbook part.
    wb = BASE["xl/workbook.xml"]
    assert findings(build(tmp_path / "c.xlsx", {"xl/workbook.xml": None, "xl/Workbook.xml": wb})) == []
    got = findings(build(tmp_path / "d.xlsx", {"xl/workbook.xml": None, "xl/Workbook2.xml": wb}))
    assert got[0][0] == "missing_workbook"


# ---- XML ----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "xml, fault",
    [
        ("<a><b></a>", "mismatched close tag </a> (expected </b>)"),
        ("<a></a></b>", "close tag </b> with no open tag"),
        ("<a><b/>", "unclosed element <a>"),
        ("<a>< b/></a>", "empty tag name"),
        ("<a></ a>", "empty end tag name"),
        ("<x:a></y:a>", "mismatched close tag </y:a> (expected </x:a>)"),
        ("<x:a></x:a >", None),
        ('<a t="x>y"></a>', None),
        # Each attribute a name, '=' and a value in quotes; a '<' cuts a tag, in a value or not.
        ("<a><b x=1/></a>", "unquoted value of attribute x in tag <b>"),
        ("<a><x:b y z='1'></x:b></a>", "attribute y without a value in tag <b>"),
        ('<a x="<"></a>', "'<' inside tag <a>"),
        ("<a x = '1'\n\ty=\"2\"/>", None),
        ("<?xml version='1.0'?><!-- <b> --><a><![CDATA[<b>]]></a>", None),
        ("<a><b", None),
        ("<a><!-- cut", None),
        ("", None),
        ("text only", None),
    ],
)
def test_xml_wellformedness(tmp_path, xml, fault):
    got = findings(build(tmp_path / "x.xlsx", {"docProps/custom.xml": xml}))
    expected = [] if fault is None else [
        ("xml_not_wellformed", "error", "docProps/custom.xml", None, "XML is not well-formed: " + fault)]
    assert got == expected



def declaring(encoding, mark=b"", utf16=None):
    """A UTF-8 part re-declared as `encoding` (none: no encoding named), behind `mark`; with
    `utf16` ("le" or "be"), its text then stored in UTF-16 that way round."""
    def change(data):
        named = f' encoding="{encoding}"' if encoding else ""
        data = data.replace(b' encoding="UTF-8"', named.encode(), 1)
        return mark + (data.decode().encode(f"utf-16-{utf16}") if utf16 else data)
    return change


UTF16_LE_MARK, UTF16_BE_MARK, UTF8_MARK = b"\xff\xfe", b"\xfe\xff", b"\xef\xbb\xbf"
UTF16_DECLARED = "UTF-8 text whose declaration names UTF-16"
OTHER_DECLARED = "UTF-16 text whose declaration names another encoding"
OTHER_ORDER = "UTF-16 text whose declaration names the other byte order"
SECOND_MARK = "a second byte-order mark after the first"


@pytest.mark.parametrize("change, fault", [
    pytest.param(declaring("UTF-16", UTF8_MARK), UTF16_DECLARED, id="utf8_mark_declared_utf16"),
    pytest.param(declaring("UTF-16"), UTF16_DECLARED, id="utf8_declared_utf16"),
    pytest.param(declaring("utf-16le"), UTF16_DECLARED, id="utf8_declared_utf16le"),
    pytest.param(declaring("UTF-8", UTF16_LE_MARK, "le"), OTHER_DECLARED, id="utf16_declared_utf8"),
    pytest.param(declaring("UTF-8", b"", "le"), OTHER_DECLARED, id="unmarked_utf16_declared_utf8"),
    pytest.param(declaring("ISO-8859-1", UTF16_BE_MARK, "be"), OTHER_DECLARED,
                 id="utf16be_declared_latin1"),
    pytest.param(declaring("UTF-16LE", UTF16_BE_MARK, "be"), OTHER_ORDER, id="be_mark_declared_le"),
    pytest.param(declaring("UTF-16BE", UTF16_LE_MARK, "le"), OTHER_ORDER, id="le_mark_declared_be"),
    pytest.param(declaring("utf-16be", b"", "le"), OTHER_ORDER, id="unmarked_le_declared_be"),
    pytest.param(declaring("UTF-8", UTF8_MARK + UTF8_MARK), SECOND_MARK, id="utf8_two_marks"),
    pytest.param(declaring("UTF-16", UTF16_LE_MARK * 2, "le"), SECOND_MARK, id="utf16_two_marks"),
    pytest.param(declaring("utf-8"), None, id="utf8_declared_lower_case"),
    pytest.param(declaring(None), None, id="utf8_declaring_none"),
    pytest.param(declaring("UTF-8", UTF8_MARK), None, id="utf8_mark_declared_utf8"),
    pytest.param(declaring("utf-16", UTF16_LE_MARK, "le"), None, id="utf16_declared_lower_case"),
    pytest.param(declaring("UTF-16BE", UTF16_BE_MARK, "be"), None, id="utf16be_declared_utf16be"),
    pytest.param(declaring("UTF-16le", b"", "le"), None, id="unmarked_le_declared_le"),
    pytest.param(declaring(None, UTF16_LE_MARK, "le"), None, id="utf16_declaring_none"),
])
def test_an_encoding_that_disagrees_with_the_bytes_is_not_well_formed(tmp_path, change, fault):
    """A declaration naming UTF-16 on UTF-8 bytes, or another encoding on UTF-16 bytes, and a
    second byte-order mark: openpyxl refuses the part and validation finds it not well-formed,
    while every road of ours reads its text as it reads a sound part."""
    strings = encoding_support.STRINGS
    path = encoding_support.build(tmp_path / "declared.xlsx", None)
    rewrite_zip(path, lambda name, data: change(data) if name == strings else data)
    expected = [] if fault is None else [
        ("xml_not_wellformed", "error", strings, None, "XML is not well-formed: " + fault)]
    assert findings(path) == expected
    if fault is None:
        assert openpyxl.load_workbook(path)["S"]["A2"].value == "world"
    else:
        with pytest.raises(SyntaxError):  # the XML parser's error, whichever openpyxl uses
            openpyxl.load_workbook(path)
    assert _belvo.read_excel(path).load_sheet("S").to_arrow().to_pydict() == {"hello": ["world"]}
    assert _belvo.read_excel_turbo(path).load_sheet(0).to_arrow().to_pydict() == {"hello": ["world"]}
    assert _belvo.edit_excel(path)["S"]["A2"] == "world"


def test_a_later_entry_named_in_another_case_is_the_part_its_findings_name(tmp_path):
    # Part names compare without regard to case, so the later entry is the part; a finding in
    # its bytes names it, not the earlier spelling whose bytes are sound.
    path = build(tmp_path / "x.xlsx", {"docProps/custom.xml": "<a></a>", "docProps/Custom.xml": "<a><b></a>"})
    assert [f for f in findings(path) if f[0] == "xml_not_wellformed"] == [
        ("xml_not_wellformed", "error", "docProps/Custom.xml", None,
         "XML is not well-formed: mismatched close tag </a> (expected </b>)")]


# ---- content types ------------------------------------------------------------------------


def test_content_types(tmp_path):
    ws = CT_MAIN + "worksheet+xml"
    only_defaults = findings(build(tmp_path / "a.xlsx", {"[Content_Types].xml": content_types()}))
    assert only_defaults == [
        ("missing_content_type", "error", "[Content_Types].xml", "/xl/workbook.xml",
         "no content-type override for the workbook"),
        ("missing_content_type", "warning", "[Content_Types].xml", "xl/worksheets/sheet1.xml",
         "no content-type override for worksheet xl/worksheets/sheet1.xml"),
    ]
    # Parts declared by a Default of the right type are declared.
    main_default = content_types(xml_type=CT_MAIN + "sheet.main+xml")
    assert [f[3] for f in findings(build(tmp_path / "b.xlsx", {"[Content_Types].xml": main_default}))] == [
        "xl/worksheets/sheet1.xml"]

    template = content_types(("/xl/workbook.xml", CT_MAIN + "template.main+xml"),
                             ("/xl/worksheets/sheet1.xml", ws), ("/xl/worksheets/sheet9.xml", ws))
    assert findings(build(tmp_path / "c.xlsx", {"[Content_Types].xml": template})) == [
        ("content_type_mismatch", "warning", "[Content_Types].xml", "xl/workbook.xml",
         f"declared content type '{CT_MAIN}template.main+xml' does not match part xl/workbook.xml (expected *sheet.main+xml)"),
        ("missing_part_for_content_type", "warning", "[Content_Types].xml", "xl/worksheets/sheet9.xml",
         "content-type override names part xl/worksheets/sheet9.xml which is not in the archive"),
    ]
    # Every part the application writes under the folders with an expected type.
    written = content_types(
        ("/xl/workbook.xml", CT_MAIN + "sheet.main+xml"), ("/xl/worksheets/sheet1.xml", ws),
        ("/xl/charts/chart1.xml", "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"),
        ("/xl/charts/style1.xml", "application/vnd.ms-office.chartstyle+xml"),
        ("/xl/charts/colors1.xml", "application/vnd.ms-office.chartcolorstyle+xml"),
        ("/xl/drawings/drawing2.xml", "application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml"),
        ("/xl/tables/tableSingleCells1.xml", CT_MAIN + "tableSingleCells+xml"))
    parts = {name: "<x/>" for name in ("xl/charts/chart1.xml", "xl/charts/style1.xml", "xl/charts/colors1.xml",
                                       "xl/drawings/drawing2.xml", "xl/tables/tableSingleCells1.xml")}
    assert findings(build(tmp_path / "w.xlsx", {"[Content_Types].xml": written, **parts})) == []

    # A declaration inside a comment is none.
    commented = content_types(("/xl/workbook.xml", CT_MAIN + "sheet.main+xml")).replace(
        "</Types>", f'<!-- <Override PartName="/xl/worksheets/sheet1.xml" ContentType="{ws}"/> --></Types>')
    assert findings(build(tmp_path / "m.xlsx", {"[Content_Types].xml": commented})) == [
        ("missing_content_type", "warning", "[Content_Types].xml", "xl/worksheets/sheet1.xml",
         "no content-type override for worksheet xl/worksheets/sheet1.xml")]

    macro = content_types(("/xl/workbook.xml", "application/vnd.ms-excel.sheet.macroEnabled.main+xml"),
                          ("/xl/worksheets/sheet1.xml", ws), ("/xl/styles.xml", ws))
    assert findings(build(tmp_path / "d.xlsx", {"[Content_Types].xml": macro, "xl/styles.xml": "<styleSheet/>"})) == [
        ("content_type_mismatch", "warning", "[Content_Types].xml", "xl/styles.xml",
         f"declared content type '{ws}' does not match part xl/styles.xml (expected *styles+xml)")]


# ---- relationships ------------------------------------------------------------------------

WB_RELS = "xl/_rels/workbook.xml.rels"
MS_REL = "http://schemas.microsoft.com/office/2006/relationships/"
SHEET_RELS = "xl/worksheets/_rels/sheet1.xml.rels"


def workbook(sheets, names=""):
    return f"<workbook {NS}><sheets>{sheets}</sheets>{names}</workbook>"


@pytest.mark.parametrize(
    "changes, expected",
    [
        pytest.param({"_rels/.rels": rels(("rId1", "officeDocument", "/xl/workbook.xml"))}, [], id="rooted-target"),
        pytest.param({"_rels/.rels": rels(("rId1", "officeDocument", "xl/workbook.xml", "ext"))},
                     [("missing_office_document_rel", "error", "_rels/.rels", None,
                       "no officeDocument relationship targets xl/workbook.xml")], id="external-root"),
        pytest.param({WB_RELS: rels(("rId1", "worksheet", "worksheets/sheet1.xml"), ("rId2", "worksheet", "worksheets/gone.xml")),
                      "xl/workbook.xml": workbook('<sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="Gone" sheetId="2" r:id="rId2"/>')},
                     [("dangling_rel", "error", WB_RELS, "rId2", "relationship rId2 targets missing part xl/worksheets/gone.xml"),
                      ("missing_sheet_part", "error", "xl/worksheets/gone.xml", "Gone", "worksheet part xl/worksheets/gone.xml is missing")],
                     id="dangling-worksheet"),
        # A target that names no part from its source's folder but one from the root is read
        # from the root, as every reader reads it: a warning, the part neither missing nor
        # unreferenced. One that names no part either way is missing where the folder says.
        pytest.param({WB_RELS: rels(("rId1", "worksheet", "xl/worksheets/sheet1.xml"))},
                     [("rel_target_from_root", "warning", WB_RELS, "rId1",
                       "relationship rId1 target xl/worksheets/sheet1.xml names no part from xl/; "
                       "it is read from the package root as xl/worksheets/sheet1.xml")], id="target-from-root"),
        pytest.param({SHEET_RELS: rels(("rId1", "table", "xl/tables/table1.xml")), "xl/tables/table1.xml": "<table/>"},
                     [("rel_target_from_root", "warning", SHEET_RELS, "rId1",
                       "relationship rId1 target xl/tables/table1.xml names no part from xl/worksheets/; "
                       "it is read from the package root as xl/tables/table1.xml")], id="sheet-target-from-root"),
        pytest.param({WB_RELS: rels(("rId1", "worksheet", "worksheets/sheet1.xml"), ("rId2", "worksheet", "xl/worksheets/gone.xml")),
                      "xl/workbook.xml": workbook('<sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="Gone" sheetId="2" r:id="rId2"/>')},
                     [("dangling_rel", "error", WB_RELS, "rId2", "relationship rId2 targets missing part xl/xl/worksheets/gone.xml"),
                      ("missing_sheet_part", "error", "xl/xl/worksheets/gone.xml", "Gone",
                       "worksheet part xl/xl/worksheets/gone.xml is missing")], id="missing-from-either"),
        # What comments hold is no relationship and no sheet.
        pytest.param({WB_RELS: rels(("rId1", "worksheet", "worksheets/sheet1.xml")).replace(
                          "<Relationship ", '<!-- <Relationship Id="rId5" Type="x/worksheet" Target="gone.xml"/> --><Relationship ', 1),
                      "xl/workbook.xml": workbook('<sheet name="Sheet1" sheetId="1" r:id="rId1"/>'
                                                  '<!-- <sheet name="Ghost" sheetId="2" r:id="rId5"/> -->')},
                     [], id="commented"),
        pytest.param({"xl/drawings/_rels/drawing1.xml.rels": rels(("rId1", "image", "../media/image1.png"), ("rId2", "hyperlink", "http://x/", "ext"))},
                     [("dangling_rel", "warning", "xl/drawings/_rels/drawing1.xml.rels", "rId1",
                       "relationship rId1 targets missing part xl/media/image1.png")], id="dangling-image"),
        # A target starting with '#' is a place inside the package (a drawing's hyperlink).
        pytest.param({"xl/drawings/_rels/drawing1.xml.rels": rels(("rId1", "hyperlink", "#Sheet1!A1"))}, [],
                     id="target-is-a-location"),
        pytest.param({"xl/workbook.xml": workbook('<sheet name="Sheet1" sheetId="1"/>')},
                     [("missing_rel", "warning", "xl/workbook.xml", "Sheet1", "sheet Sheet1 has no r:id"),
                      ("sheet_not_referenced", "error", "xl/worksheets/sheet1.xml", None,
                       "worksheet part xl/worksheets/sheet1.xml is not referenced by any workbook sheet")], id="no-rid"),
        pytest.param({"xl/workbook.xml": workbook('<sheet name="Sheet1" sheetId="1" r:id="rId7"/>')},
                     [("missing_rel", "warning", "xl/workbook.xml", "Sheet1",
                       "sheet Sheet1 r:id rId7 is not in the workbook relationships"),
                      ("sheet_not_referenced", "error", "xl/worksheets/sheet1.xml", None,
                       "worksheet part xl/worksheets/sheet1.xml is not referenced by any workbook sheet")], id="unknown-rid"),
        pytest.param({"xl/workbook.xml": workbook("")},
                     [("no_sheets", "error", "xl/workbook.xml", None, "workbook declares no sheets"),
                      ("sheet_not_referenced", "error", "xl/worksheets/sheet1.xml", None,
                       "worksheet part xl/worksheets/sheet1.xml is not referenced by any workbook sheet")], id="no-sheets"),
        pytest.param({WB_RELS: rels(("rId1", "drawing", "worksheets/sheet1.xml"))},
                     [("wrong_rel_kind", "error", WB_RELS, "sheet Sheet1 r:id rId1",
                       "sheet relationship rId1 has kind Drawing; expected a worksheet or chartsheet relationship")], id="drawing-kind"),
        pytest.param({WB_RELS: rels(("rId1", "worksheet", "http://x/", "ext"))},
                     [("wrong_rel_kind", "error", "xl/workbook.xml", "Sheet1", "sheet Sheet1 r:id rId1 points at an external target"),
                      ("sheet_not_referenced", "error", "xl/worksheets/sheet1.xml", None,
                       "worksheet part xl/worksheets/sheet1.xml is not referenced by any workbook sheet")], id="external-sheet"),
        pytest.param({WB_RELS: rels(("rId1", "worksheet", "worksheets/sheet1.xml"), ("rId2", "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet", "macrosheets/m.xml")),
                      "xl/macrosheets/m.xml": "<xm/>",
                      "xl/workbook.xml": workbook('<sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="M" sheetId="2" r:id="rId2"/>')},
                     [], id="macro-sheet"),
        # Every sheet type relationship kinds do not name, each Id as the readers take it: the
        # later of a repeated one.
        pytest.param({WB_RELS: rels(("rId1", "worksheet", "worksheets/sheet1.xml"),
                                    ("rId2", MS_REL + "xlIntlMacrosheet", "macrosheets/i.xml"),
                                    ("rId3", "dialogsheet", "dialogsheets/d.xml"),
                                    ("rId4", MS_REL + "xlMacrosheet", "macrosheets/a.xml"),
                                    ("rId4", "customXml", "macrosheets/a.xml"),
                                    ("rId5", "customXml", "macrosheets/b.xml"),
                                    ("rId5", MS_REL + "xlMacrosheet", "macrosheets/b.xml")),
                      **{f"xl/{part}.xml": "<xm/>" for part in ("macrosheets/i", "dialogsheets/d", "macrosheets/a", "macrosheets/b")},
                      "xl/workbook.xml": workbook('<sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="I" sheetId="2" r:id="rId2"/>'
                                                  '<sheet name="D" sheetId="3" r:id="rId3"/><sheet name="A" sheetId="4" r:id="rId4"/>'
                                                  '<sheet name="B" sheetId="5" r:id="rId5"/>')},
                     [("wrong_rel_kind", "error", WB_RELS, "sheet A r:id rId4",
                       "sheet relationship rId4 has kind Other; expected a worksheet or chartsheet relationship")],
                     id="other-sheet-types"),
        pytest.param({"xl/worksheets/sheet1.xml": f'<worksheet {NS}><sheetData/><hyperlinks><hyperlink ref="A1" location="S!A1"/>'
                                                  '<hyperlink ref="A2" r:id="rId9"/></hyperlinks><drawing r:id="rId1"/><tableParts><tablePart r:id="rId2"/></tableParts></worksheet>',
                      SHEET_RELS: rels(("rId1", "hyperlink", "http://x/", "ext"), ("rId2", "table", "../tables/table1.xml")),
                      "xl/tables/table1.xml": "<table/>"},
                     # Drawings are checked before hyperlinks.
                     [("wrong_rel_kind", "warning", "xl/worksheets/sheet1.xml", "rId1",
                       "relationship rId1 at this use site has kind Hyperlink, expected Drawing"),
                      ("missing_rel", "warning", "xl/worksheets/sheet1.xml", "rId9",
                       "relationship id rId9 used here is not in the sheet relationships")], id="use-sites"),
        pytest.param({"xl/worksheets/sheet1.xml": f'<worksheet {NS}><sheetData/><hyperlinks>'
                                                  '<hyperlink ref="A1" tooltip="a > b" location="S!B2" display="go"/>'
                                                  '<hyperlink ref="A2" tooltip="x>y" r:id="rId9"/></hyperlinks></worksheet>'},
                     [("missing_rel", "warning", "xl/worksheets/sheet1.xml", "rId9",
                       "relationship id rId9 used here is not in the sheet relationships")], id="quoted-gt-hyperlink"),
        pytest.param({"xl/pivotTables/pivotTable1.xml": "<pivotTableDefinition/>"},
                     [("pivot_cache_missing_rel", "warning", "xl/pivotTables/pivotTable1.xml", None,
                       "pivot table has no cacheDefinition relationship")], id="pivot-cache"),
        pytest.param({"xl/threadedComments/t1.xml": '<ThreadedComments><threadedComment ref="A1" personId="{P1}"/>'
                                                    '<threadedComment ref="A2" personId="{P2}"/></ThreadedComments>',
                      "xl/persons/person.xml": '<personList><person displayName="a" id="{P1}"/></personList>',
                      WB_RELS: rels(("rId1", "worksheet", "worksheets/sheet1.xml"),
                                    ("rId2", "http://schemas.microsoft.com/office/2017/10/relationships/person", "persons/person.xml"))},
                     [("threaded_unknown_person", "warning", "xl/threadedComments/t1.xml", "{P2}",
                       "threaded comment references unknown person {P2}")], id="persons"),
        pytest.param({"xl/workbook.xml": workbook('<sheet name="Sheet1" sheetId="1" r:id="rId1"/>',
                                                  '<definedNames><definedName name="Bad">Sheet1!#REF!</definedName>'
                                                  '<definedName name="Ext">[1]Sheet1!#REF!</definedName>'
                                                  '<definedName name="Text">"see #REF! here"</definedName></definedNames>')},
                     [("defined_name_ref_error", "warning", "xl/workbook.xml", "Bad", "defined name 'Bad' points at #REF!")],
                     id="defined-names"),
    ],
)
def test_relationships_and_parts(tmp_path, changes, expected):
    ct = content_types(("/xl/workbook.xml", CT_MAIN + "sheet.main+xml"),
                       ("/xl/worksheets/sheet1.xml", CT_MAIN + "worksheet+xml"))
    assert findings(build(tmp_path / "r.xlsx", {"[Content_Types].xml": ct, **changes})) == expected


# ---- worksheets ---------------------------------------------------------------------------

X14_VALIDATIONS = (
    '<extLst><ext uri="{{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}}" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">'
    '<x14:dataValidations count="1" xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">'
    '<x14:dataValidation type="list" allowBlank="1"><x14:formula1><xm:f>Tables!$A$15:$A$19</xm:f></x14:formula1>'
    '{sqref}</x14:dataValidation></x14:dataValidations></ext></extLst>')
STYLES = ('<styleSheet><cellXfs count="5"><xf/><xf/><xf/><xf/><xf/></cellXfs>'
          '<dxfs count="2"><dxf/><dxf/></dxfs></styleSheet>')
SST = "<sst>" + "<si><t>x</t></si>" * 12 + "</sst>"
S = "xl/worksheets/sheet1.xml"


def ws(body, dimension="A1", after=""):
    return f"<worksheet {NS}><dimension ref=\"{dimension}\"/><sheetData>{body}</sheetData>{after}</worksheet>"


@pytest.mark.parametrize(
    "part, expected",
    [
        pytest.param(ws('<row r="1"><c r="A1"/></row><row r="5"><c r="C5"/></row>', "A1:B2"),
                     [("dimension_mismatch", "warning", S, "A1:B2", "declared dimension A1:B2 disagrees with actual used range A1:C5")],
                     id="dimension"),
        pytest.param(ws('<row r="1"><c r="B2"/></row>', "A1:D9"), [], id="dimension-covers-cells"),
        pytest.param(ws("", "A1"), [], id="no-cells"),
        # A sheet without cells has nothing outside any dimension.
        pytest.param(ws('<row r="3" ht="30" customHeight="1"/>', "C3:D9"), [], id="no-cells-any-dimension"),
        pytest.param(ws('<row r="1"><c r="XFD1048577"/><c r="1A"/><c t="s"><v>0</v></c></row>', "A1"),
                     [("cell_out_of_grid", "error", S, "XFD1048577", "cell XFD1048577 is outside the 1048576 x 16384 grid"),
                      ("invalid_cell_ref", "warning", S, "1A", "could not parse cell reference 1A")], id="references"),
        # Past the grid a reference is read while its row and column fit 32 bits, and reported.
        pytest.param(ws('<row r="1"><c r="A4294967295"/><c r="B4294967296"/><c r="AAAA1"/></row>', "A1"),
                     [("cell_out_of_grid", "error", S, "A4294967295", "cell A4294967295 is outside the 1048576 x 16384 grid"),
                      ("invalid_cell_ref", "warning", S, "B4294967296", "could not parse cell reference B4294967296"),
                      ("cell_out_of_grid", "error", S, "AAAA1", "cell AAAA1 is outside the 1048576 x 16384 grid")],
                     id="references-past-the-grid"),
        pytest.param(ws('<row r="2"><c><v>1</v></c><c><v>2</v></c></row>', "A2:B2"), [], id="cells-placed-without-r"),
        pytest.param(ws('<c><v>1</v></c>', None), [("invalid_cell_ref", "warning", S, None, "cell element without an r reference")],
                     id="no-r-outside-rows"),
        pytest.param(ws('<row r="1"><c r="A1"/><c r="a1"/><c r="$A$1"/></row>'),
                     [("duplicate_cell", "error", S, "a1", "duplicate cell reference a1"),
                      ("duplicate_cell", "error", S, "$A$1", "duplicate cell reference $A$1")], id="duplicates"),
        # A '>' inside an attribute value is text: the attributes after it are read.
        pytest.param(ws('<row r="1"><c r="A1" foo="a>b"><v>1</v></c><c foo="x>y" r="A1" s="9"/></row>'),
                     [("duplicate_cell", "error", S, "A1", "duplicate cell reference A1"),
                      ("style_index_oor", "warning", S, "s=9", "style index 9 is out of range (5 cellXfs)")],
                     id="quoted-gt"),
        pytest.param(ws('<row r="1"><c r="A1" s="5"/><c r="B1" s="4"/><c r="C1" s="-1"/><c r="D1" s="x"/></row>', "A1:D1"),
                     [("style_index_oor", "warning", S, "s=5", "style index 5 is out of range (5 cellXfs)"),
                      ("style_index_oor", "warning", S, "s=-1", 'style index "-1" is not an index'),
                      ("style_index_oor", "warning", S, "s=x", 'style index "x" is not an index')], id="styles"),
        pytest.param(ws('<row r="1"><c r="A1" t="s"><v>12</v></c><c r="B1" t="s"><v>11</v></c><c r="C1" t="str"><v>99</v></c></row>', "A1:C1"),
                     [("shared_string_index_oor", "warning", S, "si=12", "shared-string index 12 is out of range (12 strings)")], id="shared-strings"),
        # A shared formula's index past 32 bits is a group of its own, but the format allows none.
        pytest.param(ws('<row r="1"><c r="A1"><f t="shared" ref="A1:A3" si="4294967296">B1</f></c>'
                        '<c r="B1"><f t="shared" si="4294967295"/></c></row><row r="2"><c r="A2"><f t="shared" '
                        'si="04294967296"/></c><c r="B2"><f t="shared" si="0"/></c></row><row r="3"><c r="A3"><f '
                        f't="shared" si="{"9" * 40}"/></c><c><f t="shared" si="18446744073709551617"/></c></row>', "A1:B3"),
                     [("shared_formula_index_oor", "warning", S, "A1", "shared-formula index 4294967296 is beyond 32 bits"),
                      ("shared_formula_index_oor", "warning", S, "A2", "shared-formula index 04294967296 is beyond 32 bits"),
                      ("shared_formula_index_oor", "warning", S, "A3", "shared-formula index 99999999999999999999... (40 digits) "
                                                                       "is beyond 32 bits"),
                      ("shared_formula_index_oor", "warning", S, None, "shared-formula index 18446744073709551617 is beyond 32 "
                                                                       "bits")],
                     id="shared-formula-index"),
        # An index's first cell with a `ref` and text is its master: a later one, and a `ref`
        # without text, read as that master's formula moved.
        pytest.param(ws('<row r="1"><c r="A1"><f t="shared" si="7"/></c><c r="B1"><f t="shared" ref="B1:B3" si="7">C1</f>'
                        '</c></row><row r="2"><c r="B2"><f t="shared" ref="B2:B3" si="007">C2*5</f></c><c r="C2"><f '
                        't="shared" ref="C2:C3" si="8"></f></c></row><row r="3"><c><f t="shared" ref="B3" si="7">C3</f></c>'
                        '<c r="C3"><f t="shared" ref="C3" si="8">D3</f></c></row>', "A1:C3"),
                     [("shared_formula_ref_without_text", "warning", S, "C2", "cell C2 carries the range C2:C3 of "
                       "shared-formula index 8 but no formula text; it reads as the index's master moved"),
                      ("duplicate_shared_formula_master", "warning", S, "B2", "cell B2 is a second master of "
                       "shared-formula index 007 (the first is B1); it reads as the formula of B1 moved"),
                      ("duplicate_shared_formula_master", "warning", S, None, "cell without a reference is a second "
                       "master of shared-formula index 7 (the first is B1); it reads as the formula of B1 moved")],
                     id="shared-formula-masters"),
        # A shared formula whose `si` is none or no index is of no group: its cell reads as its
        # value alone, and its text names no sheet a formula reads.
        pytest.param(ws('<row r="1"><c r="A1"><f t="shared" ref="A1:A2" si="-1">Gone!B1</f><v>1</v></c>'
                        '<c r="B1"><f t="shared"/><v>2</v></c><c r="C1"><f t="shared" si=" 1.5 "/></c></row>'
                        '<row r="2"><c r="A2"><f t="shared" si=""/></c><c><f t="shared" si="x"/></c></row>', "A1:C2"),
                     [("shared_formula_index_oor", "warning", S, "A1", 'shared-formula index "-1" of cell A1 is no '
                       "index; the cell is of no group and reads as its value alone"),
                      ("shared_formula_index_oor", "warning", S, "B1", "cell B1 holds a shared formula without an "
                       "index; the cell is of no group and reads as its value alone"),
                      ("shared_formula_index_oor", "warning", S, "C1", 'shared-formula index " 1.5 " of cell C1 is no '
                       "index; the cell is of no group and reads as its value alone"),
                      ("shared_formula_index_oor", "warning", S, "A2", 'shared-formula index "" of cell A2 is no '
                       "index; the cell is of no group and reads as its value alone"),
                      ("shared_formula_index_oor", "warning", S, None, 'shared-formula index "x" of cell without a '
                       "reference is no index; the cell is of no group and reads as its value alone")],
                     id="shared-formula-no-index"),
        pytest.param(ws("".join(f'<row r="{r}"/>' for r in (1, 3, 2, 2, 4))),
                     [("row_out_of_order", "warning", S, "row 2 after row 3", "row 2 appears after row 3")], id="rows"),
        pytest.param(f'<worksheet {NS}><cols><col min="5" max="3"/><col min="1" max="1"/></cols><sheetData/></worksheet>',
                     [("inverted_col_range", "warning", S, "min=5 max=3", "col range min=5 is greater than max=3")], id="cols"),
        pytest.param(ws("", "A1", '<dataValidations count="3"><dataValidation type="list"/><dataValidation sqref=" "/>'
                                  '<dataValidation sqref="A1"/></dataValidations>'),
                     [("empty_validation_sqref", "warning", S, None, "data validation with an empty sqref")], id="validations"),
        # The extension form keeps the range in a child element.
        pytest.param(ws("", "A1", X14_VALIDATIONS.format(sqref="<xm:sqref>A30 C19</xm:sqref>")), [], id="validations-x14"),
        pytest.param(ws("", "A1", X14_VALIDATIONS.format(sqref="<xm:sqref> </xm:sqref>")),
                     [("empty_validation_sqref", "warning", S, None, "data validation with an empty sqref")], id="validations-x14-blank"),
        pytest.param(ws("", "A1", '<conditionalFormatting sqref="A1"><cfRule type="expression" dxfId="2"/>'
                                  '<cfRule type="expression" dxfId="1"/></conditionalFormatting>'),
                     [("dxf_index_oor", "warning", S, "dxfId=2", "conditional-format dxfId 2 is out of range (2 dxfs)")], id="dxfs"),
        pytest.param(ws("", "A1", '<mergeCells><mergeCell ref="A1:B2"/><mergeCell ref="B2:C3"/><mergeCell ref="A5:A6"/></mergeCells>'),
                     [("overlapping_merge", "error", S, "B2:C3",
                       "merged range B2:C3 overlaps A1:B2; Excel silently drops one and data is lost")], id="merges"),
        pytest.param(ws('<row r="1"><c r="A1"><f>SUM(Sheet2!A1, Data!B2, \'My Sheet\'!A1, [1]Far!A1, "x!y", #REF!A1)</f></c></row>'),
                     [("formula_missing_sheet", "warning", S, "Sheet2", "formula references sheet 'Sheet2' which does not exist"),
                      ("formula_missing_sheet", "warning", S, "My Sheet", "formula references sheet 'My Sheet' which does not exist")],
                     id="formula-sheets"),
    ],
)
def test_worksheet_checks(tmp_path, part, expected):
    wb = workbook('<sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="data" sheetId="2" r:id="rId2"/>')
    wb_rels = rels(("rId1", "worksheet", "worksheets/sheet1.xml"), ("rId2", "worksheet", "worksheets/sheet2.xml"),
                   ("rId3", "styles", "styles.xml"))
    ct = content_types(("/xl/workbook.xml", CT_MAIN + "sheet.main+xml"), ("/xl/worksheets/sheet1.xml", CT_MAIN + "worksheet+xml"),
                       ("/xl/worksheets/sheet2.xml", CT_MAIN + "worksheet+xml"))
    changes = {S: part, "xl/worksheets/sheet2.xml": ws(""), "xl/workbook.xml": wb, WB_RELS: wb_rels,
               "[Content_Types].xml": ct, "xl/styles.xml": STYLES, "xl/sharedStrings.xml": SST}
    assert findings(build(tmp_path / "w.xlsx", changes)) == expected


def offered(choice, fallback):
    return ('<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">'
            f'<mc:Choice Requires="zz" xmlns:zz="urn:zz">{choice}</mc:Choice><mc:Fallback>{fallback}</mc:Fallback>'
            "</mc:AlternateContent>")


# Where a list offers Markup Compatibility branches, the checks count what readers count: the
# branch they take, never the one they pass over.
@pytest.mark.parametrize("styles, after, expected", [
    pytest.param(f'<styleSheet><cellXfs><xf/>{offered("<xf/><xf/>", "<xf/>")}</cellXfs></styleSheet>', "",
                 [("style_index_oor", "warning", S, "s=2", "style index 2 is out of range (2 cellXfs)")], id="cell-formats"),
    pytest.param(f'<styleSheet><cellXfs>{offered("<xf/>", "<xf/><xf/><xf/>")}</cellXfs><dxfs>{offered("<dxf/><dxf/>", "<dxf/>")}'
                 "</dxfs></styleSheet>",
                 '<conditionalFormatting sqref="A1"><cfRule type="expression" dxfId="1"/></conditionalFormatting>',
                 [("dxf_index_oor", "warning", S, "dxfId=1", "conditional-format dxfId 1 is out of range (1 dxfs)")], id="dxfs"),
    pytest.param(STYLES, "<mergeCells>" + offered('<mergeCell ref="A1:B2"/>', '<mergeCell ref="C1:C2"/>')
                 + '<mergeCell ref="B2:B3"/></mergeCells>', [], id="merges-passed-over"),
    pytest.param(STYLES, "<mergeCells>" + offered('<mergeCell ref="C1:C2"/>', '<mergeCell ref="A1:B2"/>')
                 + '<mergeCell ref="B2:B3"/></mergeCells>',
                 [("overlapping_merge", "error", S, "B2:B3",
                   "merged range B2:B3 overlaps A1:B2; Excel silently drops one and data is lost")], id="merges-taken"),
    # A fault in a branch no reader takes is none: a rule's format, a link's relationship, a
    # column's range, a validation's range.
    pytest.param(STYLES, '<conditionalFormatting sqref="A1">' + offered('<cfRule type="expression" dxfId="7"/>',
                                                                        '<cfRule type="expression" dxfId="1"/>')
                 + "</conditionalFormatting>", [], id="rule-passed-over"),
    pytest.param(STYLES, "<hyperlinks>" + offered('<hyperlink ref="A1" r:id="rId3"/>', '<hyperlink ref="A1" r:id="rId2"/>')
                 + "</hyperlinks>", [], id="link-passed-over"),
    pytest.param(STYLES, "<hyperlinks>" + offered('<hyperlink ref="A1" r:id="rId2"/>', '<hyperlink ref="A1" r:id="rId3"/>')
                 + "</hyperlinks>", [("wrong_rel_kind", "warning", S, "rId3",
                                      "relationship rId3 at this use site has kind Table, expected Hyperlink")],
                 id="link-taken"),
    pytest.param(STYLES, "<dataValidations>" + offered('<dataValidation type="list"/>', '<dataValidation sqref="A1"/>')
                 + "</dataValidations>", [], id="validation-passed-over"),
])
def test_checks_count_the_branch_readers_take(tmp_path, styles, after, expected):
    part = ws('<row r="1"><c r="A1" s="1"/><c r="B1" s="2"/></row>', "A1:B1", after)
    assert findings(with_sheet(tmp_path, part, styles)) == expected


def test_what_follows_sheet_data_in_a_branch_is_read_in_that_branch(tmp_path):
    data = '<sheetData><row r="1"><c r="A1" s="1"/><c r="B1" s="2"/></row></sheetData>'
    merges = '<mergeCells><mergeCell ref="A1:B2"/><mergeCell ref="B2:C3"/></mergeCells>'
    apart = merges.replace("B2:C3", "D1:D2")
    # The first choice is taken: readers know what it requires.
    taken = offered(data + apart, data + merges).replace(
        'Requires="zz" xmlns:zz="urn:zz"', 'Requires="x14" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"')
    for branches, expected in ((taken, []), (offered(data + apart, data + merges), ["overlapping_merge"])):
        part = ws("", "A1:B1").replace("<sheetData></sheetData>", branches)
        assert [f[0] for f in findings(with_sheet(tmp_path, part, STYLES))] == expected


def with_sheet(tmp_path, part, styles):
    wb = workbook('<sheet name="Sheet1" sheetId="1" r:id="rId1"/>')
    wb_rels = rels(("rId1", "worksheet", "worksheets/sheet1.xml"), ("rId3", "styles", "styles.xml"))
    sheet_rels = rels(("rId2", "hyperlink", "http://x/", "ext"), ("rId3", "table", "../tables/table1.xml"))
    changes = {S: part, "xl/workbook.xml": wb, WB_RELS: wb_rels, "xl/styles.xml": styles, SHEET_RELS: sheet_rels,
               "xl/tables/table1.xml": "<table/>"}
    return build(tmp_path / "w.xlsx", changes)


# The extension lists (`x14:`) share local names with SpreadsheetML's own lists: a check of the
# one never reads the other's elements.
def test_an_extension_rule_is_not_a_rule_of_the_main_list(tmp_path):
    ext = ('<extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">'
           '<x14:conditionalFormattings><x14:conditionalFormatting xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">'
           '<x14:cfRule type="expression" dxfId="9"/><x14:mergeCell ref="A1:B2"/><x14:mergeCell ref="A1:B2"/>'
           '<xm:sqref>A1</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst>')
    main = '<conditionalFormatting sqref="A1"><cfRule type="expression" dxfId="9"/></conditionalFormatting>'
    for after, expected in ((ext, []), (main + ext, [("dxf_index_oor", "warning", S, "dxfId=9",
                                                       "conditional-format dxfId 9 is out of range (2 dxfs)")])):
        changes = {S: ws('<row r="1"><c r="A1"/></row>', "A1", after), "xl/styles.xml": STYLES,
                   WB_RELS: rels(("rId1", "worksheet", "worksheets/sheet1.xml"), ("rId3", "styles", "styles.xml"))}
        assert findings(build(tmp_path / "x.xlsx", changes)) == expected


def test_findings_keep_document_order_and_counts(tmp_path):
    part = ws('<row r="1"><c r="A1"/><c r="A1"/><c r="B1" s="9"/><c r="A1"/></row>', "A1:B1")
    path = build(tmp_path / "o.xlsx", {S: part, "xl/styles.xml": STYLES})
    report = _belvo.validate_excel(path)
    assert [f["code"] for f in report["findings"]] == ["duplicate_cell", "style_index_oor", "duplicate_cell"]
    assert (report["valid"], report["errors"], report["warnings"], report["infos"]) == (False, 2, 1, 0)
    assert [f["repairable"] for f in report["findings"]] == [True, False, True]
    assert report == _belvo.validate_excel(path)


# ---- clean packages -----------------------------------------------------------------------


def test_packages_from_our_writer_and_openpyxl_are_valid(tmp_path):
    ours = tmp_path / "ours.xlsx"
    _belvo.write_excel_turbo(str(ours), [{"name": "Data", "rows": [["a", 1, 2.5], ["b", None, True]]},
                                         {"name": "Other", "rows": [[1]]}])
    openpyxl = pytest.importorskip("openpyxl")
    wb = openpyxl.Workbook()
    ws_ = wb.active
    ws_.append(["x", 1, "=SUM(B1:B1)"])
    ws_.merge_cells("D1:E2")
    wb.create_sheet("Second")["A1"] = "=Sheet!B1"
    wb.save(tmp_path / "op.xlsx")
    for path in (ours, tmp_path / "op.xlsx", build(tmp_path / "base.xlsx")):
        assert _belvo.validate_excel(str(path)) == {"valid": True, "errors": 0, "warnings": 0, "infos": 0, "findings": []}


def test_arguments():
    with pytest.raises(TypeError, match="path"):
        _belvo.validate_excel(b"x.xlsx")
    with pytest.raises(TypeError, match="path"):
        _belvo.validate_excel(1)
