"""Formulas the application would read otherwise than the engine computes them are written as
dynamic-array formulas: the cell points at the dynamic-array cell metadata, the formula is
`t="array"` over the range it spilled into (its own cell when not recalculated), the spilled
cells hold cached values inside that range only, and `@` is stored as `_xlfn.SINGLE(...)`.
Checked in the XML, by openpyxl, by LibreOffice, by our readers and by validation."""

import io
import re
import shutil
import zipfile

import openpyxl
import pytest

import _belvo
from office_support import soffice_csv_sheets
from zip_support import rewrite_zip

ABS_SHEET = {"name": "S", "rows": [[1], [-2], [-3]], "formulas": {(1, 3): "=ABS(A1:A3)"}}


def parts(data):
    z = zipfile.ZipFile(io.BytesIO(data))
    return {n: z.read(n).decode() for n in z.namelist()}


def cells(sheet_xml):
    """Cell reference to the cell element's text."""
    return {m.group(1): m.group(0) for m in re.finditer(r'<c r="([A-Z]+\d+)".*?(?:/>|</c>)', sheet_xml)}


def spans(ref):
    from openpyxl.utils.cell import range_boundaries

    c1, r1, c2, r2 = range_boundaries(ref if ":" in ref else f"{ref}:{ref}")
    return {(r, c) for r in range(r1, r2 + 1) for c in range(c1, c2 + 1)}


def plain_cells_outside_spills(sheet_xml, inputs):
    """Value cells that are neither given nor inside a dynamic-array formula's range."""
    inside = set()
    for m in re.finditer(r'<c r="[A-Z]+\d+"[^>]*cm="1"[^>]*><f t="array" ref="([^"]+)"', sheet_xml):
        inside |= spans(m.group(1))
    from openpyxl.utils.cell import coordinate_to_tuple

    stray = []
    for ref, text in cells(sheet_xml).items():
        pos = coordinate_to_tuple(ref)
        if "<f" not in text and pos not in inside and pos not in inputs:
            stray.append(ref)
    return stray


def test_recalculated_array_result_is_written_as_a_spilled_formula():
    data = _belvo.recalculate([ABS_SHEET])
    p = parts(data)
    sheet = cells(p["xl/worksheets/sheet1.xml"])
    assert sheet["D2"] == '<c r="D2" cm="1"><f t="array" ref="D2:D4">ABS(A1:A3)</f><v>1.0</v></c>'
    assert sheet["D3"] == '<c r="D3"><v>2.0</v></c>' and sheet["D4"] == '<c r="D4"><v>3.0</v></c>'
    meta = p["xl/metadata.xml"]
    assert '<metadataType name="XLDAPR"' in meta and 'fDynamic="1"' in meta
    assert '<cellMetadata count="1"><bk><rc t="1" v="0"/></bk></cellMetadata>' in meta
    assert 'PartName="/xl/metadata.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml"' in p["[Content_Types].xml"]
    assert 'relationships/sheetMetadata" Target="metadata.xml"' in p["xl/_rels/workbook.xml.rels"]
    assert plain_cells_outside_spills(p["xl/worksheets/sheet1.xml"], {(1, 1), (2, 1), (3, 1)}) == []


@pytest.mark.parametrize(
    "text, stored",
    [
        # An array-returning function, an array constant, several cells where one value is taken.
        ("=SORT(A1:A3)", "_xlfn._xlws.SORT(A1:A3)"),
        ("={1,2}", "{1,2}"),
        ("=ABS(A1:A3)", "ABS(A1:A3)"),
        ("=@A1:A5*10", "_xlfn.SINGLE(A1:A5)*10"),
        # Parameters whose handler lifts them itself take one value too.
        ("=COUNTIF(A1:A9,A1:A9)", "COUNTIF(A1:A9,A1:A9)"),
        ("=MATCH(C1:C3,A1:A9,0)", "MATCH(C1:C3,A1:A9,0)"),
        ("=RANK(A1:A3,A1:A9)", "RANK(A1:A3,A1:A9)"),
    ],
)
def test_without_recalculation_the_range_is_the_formulas_own_cell(text, stored):
    data = _belvo.write_excel_turbo_bytes([{"name": "S", "formulas": {(2, 1): text}}])
    p = parts(data)
    assert cells(p["xl/worksheets/sheet1.xml"])["B3"] == f'<c r="B3" cm="1"><f t="array" ref="B3">{stored}</f></c>'
    assert "xl/metadata.xml" in p


# SUMPRODUCT's arguments are arrays in the legacy reading too.
@pytest.mark.parametrize("text", ["=A1+1", "=SUM(A1:A9)", "=IF(A1>0,\"y\",\"n\")", "=COUNTIF(A1:A9,\">2\")",
                                  "=MATCH(C1,A1:A9,0)", "=SUMPRODUCT((A1:A3>2)*(A1:A3))"])
def test_other_formulas_stay_plain_and_add_no_part(text):
    for data in (
        _belvo.write_excel_turbo_bytes([{"name": "S", "formulas": {(2, 1): text}}]),
        _belvo.recalculate([{"name": "S", "rows": [[1]], "formulas": {(2, 1): text}}]),
    ):
        p = parts(data)
        assert "cm=" not in p["xl/worksheets/sheet1.xml"] and "t=\"array\"" not in p["xl/worksheets/sheet1.xml"]
        assert "xl/metadata.xml" not in p and "sheetMetadata" not in p["[Content_Types].xml"]


def test_array_formulas_keep_their_own_form():
    data = _belvo.write_excel_turbo_bytes(
        [{"name": "S", "formulas": {(0, 1): {"text": "=A1:A2*2", "kind": "array", "ref": "B1:B2"}}}])
    p = parts(data)
    assert cells(p["xl/worksheets/sheet1.xml"])["B1"] == '<c r="B1"><f t="array" ref="B1:B2">A1:A2*2</f></c>'
    assert "xl/metadata.xml" not in p


def written(tmp_path, name, data):
    path = tmp_path / f"{name}.xlsx"
    path.write_bytes(data)
    return path


def test_openpyxl_and_our_readers_read_the_written_form(tmp_path):
    sheets = [{"name": "S", "rows": [["h"], [1], [-2], [-3]],
               "formulas": {(1, 3): "=ABS(A2:A4)", (1, 4): "=@A2:A4*10", (1, 5): "=A2+1"}}]
    for name, data in (("recalc", _belvo.recalculate(sheets)), ("plain", _belvo.write_excel_turbo_bytes(sheets))):
        path = written(tmp_path, name, data)
        ws = openpyxl.load_workbook(path)["S"]
        d2, e2 = ws["D2"].value, ws["E2"].value
        assert (d2.text, e2.text) == ("=ABS(A2:A4)", "=_xlfn.SINGLE(A2:A4)*10")
        assert d2.ref == ("D2:D4" if name == "recalc" else "D2") and e2.ref == "E2"
        assert ws["F2"].value == "=A2+1"
        cached = openpyxl.load_workbook(path, data_only=True)["S"]
        if name == "recalc":
            assert [cached.cell(r, 4).value for r in (2, 3, 4)] == [1, 2, 3]
        # The dynamic-array formula is a normal formula to our readers, `@` shown as written.
        f = _belvo.read_excel_turbo(str(path)).load_sheet(0, features=["formulas"]).formulas().to_pydict()
        assert f["kind"] == ["plain"] * 3 and f["ref"] == [None] * 3
        assert f["text"] == ["ABS(A2:A4)", "@A2:A4*10", "A2+1"]
        assert _belvo.validate_excel(str(path))["valid"]
    path = written(tmp_path, "values", _belvo.recalculate([ABS_SHEET]))
    values = _belvo.read_excel(str(path)).load_sheet(0, header_row=None).to_arrow()
    assert values.column(3).to_pylist() == [None, 1, 2, 3]


def test_validation_knows_the_metadata_parts_content_type(tmp_path):
    data = _belvo.recalculate([ABS_SHEET])
    out = io.BytesIO()
    rewrite_zip(io.BytesIO(data), lambda n, body: body.replace(b"sheetMetadata+xml", b"sheet.main+xml")
                if n == "[Content_Types].xml" else body, to=out, compression=zipfile.ZIP_STORED)
    report = _belvo.validate_excel(str(written(tmp_path, "bad", out.getvalue())))
    assert any("metadata.xml" in str(f) for f in report["findings"])


@pytest.mark.skipif(shutil.which("soffice") is None, reason="LibreOffice is not installed")
def test_libreoffice_shows_the_spilled_values(tmp_path):
    spill = {"name": "S", "rows": [[1], [-2], [-3]], "formulas": {(1, 3): "=ABS(A1:A3)", (0, 5): "=TRANSPOSE({1,3;2,4})"}}
    paths = [written(tmp_path, "recalc", _belvo.recalculate([spill])),
             written(tmp_path, "plain", _belvo.write_excel_turbo_bytes([spill]))]
    sheets = soffice_csv_sheets(paths, tmp_path)
    recalc = sheets[("recalc", "S")]
    assert [row[3] for row in recalc[1:4]] == ["1", "2", "3"]
    assert [row[5:7] for row in recalc[0:2]] == [["1", "2"], ["3", "4"]]
    # Without cached spills the formula is one cell: its top-left value, nothing beside it.
    plain = sheets[("plain", "S")]
    assert plain[1][3] in ("1", "")
    assert all(len(row) < 4 or row[3] == "" for row in plain[2:4])


def test_single_given_as_stored_is_the_operator():
    # Text as openpyxl reads it back from a file means `@`.
    data = _belvo.recalculate([{"name": "S", "rows": [[2], [3]], "formulas": {(0, 2): "=_xlfn.SINGLE(A1:A2)*10"}}])
    sheet = cells(parts(data)["xl/worksheets/sheet1.xml"])
    assert sheet["C1"].startswith('<c r="C1" cm="1"><f t="array" ref="C1">_xlfn.SINGLE(A1:A2)*10</f>')


def test_every_writer_adds_the_metadata_part(tmp_path):
    sheets = [{"name": "S", "rows": [[1], [2]], "formulas": {(0, 1): "=A1:A2*2"}}]
    file_path, stream_path = tmp_path / "file.xlsx", tmp_path / "stream.xlsx"
    _belvo.write_excel_turbo(str(file_path), sheets, recalculate=True)
    _belvo.write_excel_turbo_stream(str(stream_path), sheets, recalculate=True)
    for path in (file_path, stream_path):
        p = parts(path.read_bytes())
        assert "xl/metadata.xml" in p
        assert cells(p["xl/worksheets/sheet1.xml"])["B1"].startswith('<c r="B1" cm="1"><f t="array" ref="B1:B2">')
