"""repair_excel: the repairs of each repairable finding, the severity threshold, raw copies of
untouched entries, and outputs that are written whole or not at all."""

import shutil
import struct
import zipfile

import pytest

import _belvo
from turbo_support import cfb
from test_validate import BASE, CT_MAIN, NS, build, content_types, findings, patch_central, rels, workbook, ws
from office_support import soffice_csv_sheets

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
    open(src, "wb").write(patch_central(open(src, "rb").read(), "docProps/extra.bin", 20, "<I", 0x7FFFFFF0))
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


def test_validation_and_repair_release_the_lock(tmp_path):
    import time

    from threads_support import longest_stall_during

    rows = "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c><c r="B{r}"><v>{r}</v></c></row>'
                   for r in range(1, 300_001))
    src = build(tmp_path / "big.xlsx", {S: ws(rows + '<row r="1"><c r="A1"/></row>', "A1")})
    for call in (lambda: _belvo.validate_excel(src),
                 lambda: _belvo.repair_excel(src, str(tmp_path / "o.xlsx"))):
        spent = []

        def work():
            start = time.perf_counter()
            call()
            spent.append(time.perf_counter() - start)

        longest = longest_stall_during(work)
        assert spent and longest < spent[0] / 2
