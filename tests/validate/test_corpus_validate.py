"""validate_excel over every public XLSX/XLSM workbook of the corpus: no exception, and only
the findings each file deserves; repairing the ones with repairable findings gives packages
clean of those codes that LibreOffice opens."""

import re
import shutil
import struct
import zipfile

import pytest

import _belvo
from corpus_support import CORPUS, corpus_files
from office_support import soffice_csv_sheets
from zip_support import rewrite_zip

FILES = corpus_files("*/*.xlsx") + corpus_files("*/*.xlsm")

# Each file's findings as (code, location), and why the file has them.
EXPECTED = {
    # Defined names whose ranges were deleted.
    "phpspreadsheet/colortabs.xlsx": [("defined_name_ref_error", n) for n in
                                      ("AUTOMOTIVE", "bcp", "CANINE_COVERS", "POWERSPORTS___OUTDOOR", "top")],
    # Its five list validations keep their ranges in the extension form (<xm:sqref>): sound.
    "phpspreadsheet/issue.4312c.xlsx": [("defined_name_ref_error", "DATE_CEX_INITIAL"),
                                        ("defined_name_ref_error", "ZONE_INDICATEURS")],
    # The theme and drawing parts are declared and related but absent.
    "phpspreadsheet/issue.3770.xlsx": [("missing_part_for_content_type", "xl/theme/theme1.xml"),
                                       ("missing_part_for_content_type", "xl/drawings/drawing1.xml"),
                                       ("dangling_rel", "rId2")],
    # A cell in row 8 beyond the declared A1:A7.
    "phpspreadsheet/issue.4724.xlsx": [("dimension_mismatch", "A1:A7")],
    # Document properties related under xl/ but stored under docProps/.
    "phpspreadsheet/pr1769e.xlsx": [("dangling_rel", "rId3"), ("dangling_rel", "rId2")],
}


@pytest.mark.skipif(not FILES, reason="no corpus")
def test_every_workbook_gets_only_the_findings_it_deserves():
    got = {}
    for name in FILES:
        report = _belvo.validate_excel(str(CORPUS / name))
        if report["findings"]:
            got[name] = [(f["code"], f["location"]) for f in report["findings"]]
    assert got == EXPECTED


@pytest.mark.skipif(not FILES or shutil.which("soffice") is None, reason="no corpus or LibreOffice")
def test_repaired_workbooks_are_clean_and_open(tmp_path):
    outs = []
    for name, expected in EXPECTED.items():
        result = _belvo.repair_excel(str(CORPUS / name), str(tmp_path / name.replace("/", "_")), severity="info")
        assert result["wrote_output"]
        if not result["actions"]:
            continue
        outs.append(tmp_path / name.replace("/", "_"))
        repaired = {a["code"] for a in result["actions"]}
        left = {f["code"] for f in _belvo.validate_excel(str(outs[-1]))["findings"]}
        assert not repaired & left, name
    sheets = soffice_csv_sheets(outs, tmp_path)
    assert {stem for stem, _ in sheets} == {p.stem for p in outs}


def test_repair_keeps_validations_in_the_extension_form(tmp_path):
    name = "phpspreadsheet/issue.4312c.xlsx"
    if not (CORPUS / name).is_file():
        pytest.skip("no corpus")
    out = tmp_path / "o.xlsx"
    result = _belvo.repair_excel(str(CORPUS / name), str(out))
    assert {a["code"] for a in result["actions"]} == {"defined_name_ref_error"}
    with zipfile.ZipFile(CORPUS / name) as a, zipfile.ZipFile(out) as b:
        sheet = "xl/worksheets/sheet1.xml"
        assert a.read(sheet) == b.read(sheet) and b.read(sheet).count(b"<x14:dataValidation ") == 5
    assert _belvo.validate_excel(str(out))["valid"]


# ---- damaged copies ---------------------------------------------------------------------------

PHP = "phpspreadsheet/"
SCATTER = PHP + "32readwriteScatterChart1.xlsx"
SECOND_PAGE = PHP + "drawing_on_2nd_page.xlsx"
TABLES = PHP + "issue.3277.xlsx"
COMMENTS = PHP + "colortabs.xlsx"
CHARTS = PHP + "sheetsChartsTest.xlsx"

# (workbook, damage, entry, the sheet the damage takes with it). Each copy has one damage.
DAMAGES = [
    (SCATTER, "drop", "xl/worksheets/sheet2.xml", "Charts"),
    (SCATTER, "drop", "xl/media/image1.gif", None),
    (SCATTER, "drop", "xl/charts/chart1.xml", None),
    (SCATTER, "drop", "xl/printerSettings/printerSettings1.bin", None),
    (SCATTER, "dimension", "xl/worksheets/sheet1.xml", None),
    (SECOND_PAGE, "drop", "xl/worksheets/sheet1.xml", "Sheet1"),
    (SECOND_PAGE, "drop", "xl/drawings/drawing1.xml", None),
    (TABLES, "drop", "xl/tables/table1.xml", None),
    (TABLES, "override", "xl/tables/table9.xml", None),
    (COMMENTS, "drop", "xl/drawings/vmlDrawing1.vml", None),
    (COMMENTS, "drop", "xl/comments1.xml", None),
    (CHARTS, "central_size", "xl/worksheets/sheet2.xml", None),
    (CHARTS, "duplicate_cell", "xl/worksheets/sheet1.xml", None),
]


def damaged(src, damage, entry, dst):
    """A copy of `src` with one damage done to `entry`."""
    def change(name, data):
        if name == entry and damage == "drop":
            return None
        if name == entry and damage == "dimension":
            data = re.sub(rb'<dimension ref="[^"]*"/>', b'<dimension ref="A1"/>', data)
        if name == entry and damage == "duplicate_cell":
            # A second cell of the first cell's reference, right after it.
            data = re.sub(rb'(<c r="([A-Z]+[0-9]+)"[^>]*>.*?</c>)', rb'\1<c r="\2"><v>999</v></c>', data, count=1)
        if name == "[Content_Types].xml" and damage == "override":
            data = data.replace(b"</Types>", f'<Override PartName="/{entry}" ContentType="application/xml"/></Types>'.encode())
        return data

    rewrite_zip(src, change, to=dst, keep_info=True)
    if damage == "central_size":
        # The central record states a compressed size nine bytes short; the local header is right.
        data = bytearray(dst.read_bytes())
        at = data.find(b"PK\x01\x02")
        while data[at + 46:at + 46 + len(entry)] != entry.encode():
            at = data.find(b"PK\x01\x02", at + 4)
        struct.pack_into("<I", data, at + 20, struct.unpack_from("<I", data, at + 20)[0] - 9)
        dst.write_bytes(bytes(data))


def values(path):
    openpyxl = pytest.importorskip("openpyxl")
    book = openpyxl.load_workbook(path, data_only=True)
    return {sheet.title: {cell.coordinate: cell.value for row in sheet.iter_rows() for cell in row
                          if cell.value is not None} for sheet in book.worksheets}


def formula_cells(path):
    openpyxl = pytest.importorskip("openpyxl")
    book = openpyxl.load_workbook(path)
    return {sheet.title: {(cell.row - 1, cell.column - 1) for row in sheet.iter_rows() for cell in row
                          if cell.data_type == "f"} for sheet in book.worksheets}


@pytest.mark.skipif(not FILES, reason="no corpus")
def test_damaged_copies_are_repaired_whole(tmp_path):
    books = sorted({book for book, *_ in DAMAGES})
    originals = {book: tmp_path / f"orig{i}.xlsx" for i, book in enumerate(books)}
    repaired = []
    for i, (book, damage, entry, lost) in enumerate(DAMAGES):
        shutil.copyfile(CORPUS / book, originals[book])
        src = tmp_path / f"damaged{i}.xlsx"
        damaged(CORPUS / book, damage, entry, src)
        assert not _belvo.validate_excel(str(src))["valid"], (book, damage, entry)
        out = tmp_path / f"repaired{i}.xlsx"
        assert _belvo.repair_excel(str(src), str(out))["wrote_output"]
        assert _belvo.validate_excel(str(out))["findings"] == [], (book, damage, entry)
        want = values(originals[book])
        want.pop(lost, None)
        assert values(out) == want, (book, damage, entry)
        repaired.append((out, book, lost))
    if shutil.which("soffice") is None:
        return
    sheets = soffice_csv_sheets([*originals.values(), *(out for out, *_ in repaired)], tmp_path)
    # LibreOffice recalculates volatile formulas as it opens a file, so formula cells are left
    # out of its comparison (their cached values were compared above).
    masks = {book: formula_cells(path) for book, path in originals.items()}

    def text(stem, book, lost=None):
        return {sheet: [[value if (r, c) not in masks[book].get(sheet, ()) else "" for c, value in enumerate(row)]
                        for r, row in enumerate(rows)]
                for (s, sheet), rows in sheets.items() if s == stem and sheet != lost}

    for out, book, lost in repaired:
        assert text(out.stem, book) == text(originals[book].stem, book, lost), (out.name, book)
