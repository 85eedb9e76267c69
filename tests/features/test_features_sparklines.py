"""Sparkline groups: read from a worksheet of a package, spliced into a worksheet part, on
XlsxWriter-made workbooks and literal parts; a spliced workbook is opened by LibreOffice."""

import shutil
import subprocess
import zipfile
import xml.etree.ElementTree as ET

import pytest

_belvo = pytest.importorskip("_belvo")
xlsxwriter = pytest.importorskip("xlsxwriter")

from turbo_support import write_package  # noqa: E402
from zip_support import rewrite_zip  # noqa: E402

KEYS = ["kind", "sparklines", "color_series", "color_negative", "markers", "high", "low",
        "display_empty_as"]


@pytest.fixture(scope="module")
def made(tmp_path_factory):
    path = tmp_path_factory.mktemp("spark") / "made.xlsx"
    wb = xlsxwriter.Workbook(str(path))
    wb.add_worksheet("Plain").write("A1", 1)
    ws = wb.add_worksheet("R&D")
    for row in range(3):
        ws.write_row(row, 0, [1 + row, 3, 2, 5])
    ws.add_sparkline("E1", {"range": "'R&D'!A1:D1", "type": "column", "markers": True,
                            "high_point": True, "series_color": "#C00000",
                            "negative_color": "#00B050", "empty_cells": "connect"})
    ws.add_sparkline("E2", {"range": "'R&D'!A2:D2"})
    ws.add_sparkline("E3", {"range": "'R&D'!A3:D3", "type": "win_loss", "low_point": True})
    wb.close()
    return str(path)


def test_read_xlsxwriter_groups(made):
    assert _belvo.read_sparklines(made, 0) == []
    assert _belvo.read_sparklines(made, 9) == []  # no such part: no groups
    groups = _belvo.read_sparklines(made, 1)
    assert [list(g) for g in groups] == [KEYS] * 3
    first = next(g for g in groups if g["kind"] == "column")
    assert first["sparklines"] == [{"source": "'R&D'!A1:D1", "location": "E1"}]
    assert first["markers"] is True and first["high"] is True and first["low"] is False
    assert first["color_series"].upper() == "FFC00000"
    assert first["color_negative"].upper() == "FF00B050"
    assert first["display_empty_as"] == "span"
    stacked = next(g for g in groups if g["kind"] == "stacked")
    assert stacked["low"] is True and stacked["sparklines"][0]["location"] == "E3"


def test_read_failures(tmp_path):
    with pytest.raises(_belvo.BelvoError, match="io error: "):
        _belvo.read_sparklines(str(tmp_path / "missing.xlsx"), 0)
    with pytest.raises(TypeError, match="sheet_index"):
        _belvo.read_sparklines(str(tmp_path / "missing.xlsx"), "0")
    with pytest.raises(OverflowError):
        _belvo.read_sparklines(str(tmp_path / "missing.xlsx"), -1)
    not_zip = tmp_path / "x.xlsx"
    not_zip.write_bytes(b"not a zip file at all, but long enough to look")
    with pytest.raises(_belvo.BelvoError, match="format error"):
        _belvo.read_sparklines(str(not_zip), 0)


GROUP = {"kind": "line", "sparklines": [{"source": "S!A1:B1", "location": "C1"}]}


@pytest.mark.parametrize("groups, error, message", [
    ((GROUP,), ValueError, "sparkline groups must be a list of dicts"),
    ([GROUP, 3], ValueError, "sparkline group must be a dict"),
    ([{"sparklines": []}], ValueError, "sparkline group missing 'kind'"),
    ([{"kind": 1}], TypeError, "str"),
    ([{"kind": "line", "sparklines": ()}], ValueError, "'sparklines' must be a list"),
    ([{"kind": "line", "sparklines": [3]}], ValueError, r"each sparkline must be a dict"),
    ([{"kind": "line", "sparklines": [{"source": None}]}], TypeError, "str"),
    ([{"kind": 'Li"ne\\'}], ValueError,
     r"""sparkline kind must be 'line' \| 'column' \| 'stacked'; got "Li\\"ne\\\\"$"""),
    ([{"kind": "line", "markers": 1}], TypeError, "bool"),
    ([{"kind": "line", "display_empty_as": None}], TypeError, "str"),
])
def test_splice_argument_errors(groups, error, message):
    with pytest.raises(error, match=message):
        _belvo.splice_sparklines(b"<worksheet></worksheet>", groups)


def test_splice_argument_types_and_part_errors():
    with pytest.raises(TypeError, match="sheet_xml"):
        _belvo.splice_sparklines(bytearray(b"<worksheet/>"), [])
    for part in [b"<worksheet><sheetData/>", b"<x11:worksheet></x11:worksheet>"]:
        with pytest.raises(_belvo.BelvoError, match="worksheet part has no </worksheet>"):
            _belvo.splice_sparklines(part, [])
    np = pytest.importorskip("numpy")
    out = _belvo.splice_sparklines(b"<worksheet></worksheet>",
                                   [{"kind": "line", "high": np.bool_(True)}])
    assert b' high="1">' in out


def sheet_part(path, n):
    with zipfile.ZipFile(path) as z:
        return z.read(f"xl/worksheets/sheet{n}.xml")


def replace_part(src, dst, name, data):
    rewrite_zip(src, lambda entry, old: data if entry == name else old, to=dst, keep_info=True)
    return str(dst)


def test_splice_reads_the_root_as_xml_reads_it(made):
    """A root whose end tag holds white space, or written with SpreadsheetML's prefix, takes the
    block as its plain twin does; the list and its extension carry the root's prefix."""
    groups = [GROUP]
    plain = _belvo.splice_sparklines(b"<worksheet><sheetData/></worksheet>", groups)
    assert _belvo.splice_sparklines(b"<worksheet><sheetData/></worksheet\n>", groups) == (
        plain[:-len(b"</worksheet>")] + b"</worksheet\n>")
    prefixed = _belvo.splice_sparklines(b"<x:worksheet><x:sheetData/></x:worksheet>", groups)
    assert prefixed == (plain.replace(b"<worksheet>", b"<x:worksheet>")
                        .replace(b"<sheetData/>", b"<x:sheetData/>")
                        .replace(b"<extLst>", b"<x:extLst>").replace(b"</extLst>", b"</x:extLst>")
                        .replace(b"<ext ", b"<x:ext ").replace(b"</ext>", b"</x:ext>")
                        .replace(b"</worksheet>", b"</x:worksheet>"))


def test_read_splice_read_round_trip(made, tmp_path):
    part = sheet_part(made, 2)
    groups = _belvo.read_sparklines(made, 1)
    spliced = _belvo.splice_sparklines(part, groups)
    # Only the sparkline extension changed.
    start = part.index(b"<ext ", part.index(b"<extLst"))
    assert spliced[:start] == part[:start]
    assert spliced.endswith(part[part.index(b"</extLst>"):])
    out = replace_part(made, tmp_path / "again.xlsx", "xl/worksheets/sheet2.xml", spliced)
    assert _belvo.read_sparklines(out, 1) == groups
    # A second pass is a fixed point.
    assert _belvo.splice_sparklines(spliced, groups) == spliced


def test_splice_into_a_sheet_without_sparklines_opens_in_libreoffice(made, tmp_path):
    if shutil.which("soffice") is None:
        pytest.skip("LibreOffice is not installed")
    groups = [{"kind": "column", "sparklines": [{"source": "Plain!A1:A3", "location": "B1"}],
               "color_series": "FF376092", "color_negative": None, "markers": True,
               "high": False, "low": False},
              {"kind": "line", "sparklines": [{"source": "Plain!A1:A3", "location": "C1"}]}]
    spliced = _belvo.splice_sparklines(sheet_part(made, 1), groups)
    out = replace_part(made, tmp_path / "spliced.xlsx", "xl/worksheets/sheet1.xml", spliced)
    expected = [{**GROUP_DEFAULTS, **g} for g in groups]
    assert _belvo.read_sparklines(out, 0) == expected
    profile, conv = tmp_path / "profile", tmp_path / "conv"
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                    "--convert-to", "xlsx", "--outdir", str(conv), out],
                   check=True, capture_output=True, timeout=300)
    saved = str(conv / "spliced.xlsx")
    again = _belvo.read_sparklines(saved, 0)
    assert [(g["kind"], g["sparklines"], g["markers"]) for g in again] == [
        (g["kind"], g["sparklines"], g["markers"]) for g in expected]


GROUP_DEFAULTS = {"sparklines": [], "color_series": None, "color_negative": None,
                  "markers": False, "high": False, "low": False, "display_empty_as": "gap"}


X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
XM = "http://schemas.microsoft.com/office/excel/2006/main"
STACKED = ("<x14:sparklineGroup type=\"stacked\" markers=\"yes\"><x14:sparklines><x14:sparkline>"
           "<xm:f>A1:B1</xm:f></x14:sparkline></x14:sparklines></x14:sparklineGroup>")


# The groups are the extension's elements, however the part spells their namespace; SpreadsheetML's
# look-alikes (unprefixed under the worksheet's namespace) are none.
@pytest.mark.parametrize("groups, found", [
    (f"<x14:sparklineGroups>{STACKED}</x14:sparklineGroups>", 1),
    (f'<sparklineGroups xmlns="{X14}" xmlns:m="{XM}">'
     + STACKED.replace("x14:", "").replace("xm:", "m:") + "</sparklineGroups>", 1),
    ("<sparklineGroups>" + STACKED.replace("x14:", "") + "</sparklineGroups>", 0),
])
def test_literal_part_in_a_package(tmp_path, groups, found):
    part = ('<worksheet><sheetData/><extLst><ext uri="{05C60535-1F16-4fd2-B633-F4F36F0B64E0}">'
            + groups + "</ext></extLst></worksheet>")
    path = write_package(tmp_path / "lit.xlsx", {"xl/worksheets/sheet1.xml": part})
    assert _belvo.read_sparklines(path, sheet_index=0) == found * [
        {**GROUP_DEFAULTS, "kind": "stacked",
         "sparklines": [{"source": "A1:B1", "location": ""}]}]


def test_markup_in_a_comment_is_text():
    # Formerly the commented `<extLst>` was taken for the list: the block went after the root.
    part = (b'<?xml version="1.0"?>\n<worksheet><!-- <extLst> --><sheetData/></worksheet>')
    out = _belvo.splice_sparklines(part, [GROUP])
    assert out.endswith(b"</x14:sparklineGroups></ext></extLst></worksheet>")
    assert out.startswith(part[: part.index(b"</worksheet>")])
    ET.fromstring(out)  # well-formed
    assert _belvo.splice_sparklines(out, [GROUP]) == out


# The first sparkline of the made workbook's second sheet, its group's type and its extension's
# uri, written as XML may write them: each reads as the plain markup XlsxWriter wrote.
TWINS = {
    "cdata and comments": {"<xm:f>'R&amp;D'!A1:D1</xm:f>": "<xm:f><![CDATA['R&D'!A1:D1]]></xm:f>",
                           "<xm:sqref>E1</xm:sqref>": "<xm:sqref>E<!--x-->1<?pi?></xm:sqref>"},
    "references": {"<xm:f>'R&amp;D'!A1:D1</xm:f>": "<xm:f>&#39;R&#38;D'!A&#49;:D1</xm:f>",
                   'type="column"': 'type="&#99;olumn"',
                   'uri="{05C60535': 'uri="&#123;05C60535'},
}


@pytest.mark.parametrize("name", TWINS)
def test_markup_in_values_reads_as_its_plain_twin(made, tmp_path, name):
    plain = sheet_part(made, 2).decode()
    part = plain
    for old, new in TWINS[name].items():
        assert plain.count(old) == 1, old
        part = part.replace(old, new)
    path = replace_part(made, tmp_path / "twin.xlsx", "xl/worksheets/sheet2.xml", part.encode())
    groups = _belvo.read_sparklines(path, 1)
    assert groups == _belvo.read_sparklines(made, 1)
    column = next(g for g in groups if g["kind"] == "column")
    assert column["sparklines"] == [{"source": "'R&D'!A1:D1", "location": "E1"}]
    # What was read, spliced back, replaces the extension and writes the text plainly.
    spliced = _belvo.splice_sparklines(part.encode(), groups)
    assert spliced.count(b"<ext ") == 1
    assert b"<xm:f>'R&amp;D'!A1:D1</xm:f><xm:sqref>E1</xm:sqref>" in spliced
    ET.fromstring(spliced)
    out = replace_part(made, tmp_path / "spliced.xlsx", "xl/worksheets/sheet2.xml", spliced)
    assert _belvo.read_sparklines(out, 1) == groups
    if shutil.which("soffice") is None:
        return
    # LibreOffice reads the twin as the plain workbook: saved again, both give one reading.
    profile, conv = tmp_path / "profile", tmp_path / "conv"
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                    "--convert-to", "xlsx", "--outdir", str(conv), path, made],
                   check=True, capture_output=True, timeout=300)
    office = _belvo.read_sparklines(str(conv / "twin.xlsx"), 1)
    assert office == _belvo.read_sparklines(str(conv / "made.xlsx"), 1)
    assert {"source": "'R&D'!A1:D1", "location": "E1"} in [
        s for g in office for s in g["sparklines"]]
