"""Text outside cells is read as XML reads it: a sparkline's data and place, a chart's series,
a drawing anchor, a note's shape and the sheet's link to it written with a CDATA section, a
comment or a character reference move under inserts, deletes and range moves exactly as their
plain twins, and a delete the twin refuses is refused for them too. An XML parser (ElementTree), openpyxl and LibreOffice judge
every save against its input, and validation finds in each save what it found in the input."""

import pathlib
import shutil
import subprocess
import warnings
import zipfile
from xml.etree import ElementTree

import openpyxl
import pytest
from openpyxl.chart import BarChart, Reference
from openpyxl.comments import Comment

import _belvo
from zip_support import rewrite_zip

SHEET = "xl/worksheets/sheet1.xml"
CHART = "xl/charts/chart1.xml"
DRAWING = "xl/drawings/drawing1.xml"
VML = "xl/drawings/commentsDrawing1.vml"
X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
XM = "http://schemas.microsoft.com/office/excel/2006/main"
C = "http://schemas.openxmlformats.org/drawingml/2006/chart"
XDR = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
VML_EXCEL = "urn:schemas-microsoft-com:office:excel"
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
SPARKLINES = (f'<extLst><ext uri="{{05C60535-1F16-4fd2-B633-F4F36F0B64E0}}" xmlns:x14="{X14}">'
              f'<x14:sparklineGroups xmlns:xm="{XM}"><x14:sparklineGroup><x14:sparklines>'
              "<x14:sparkline><xm:f>S!A1:B1</xm:f><xm:sqref>C1</xm:sqref></x14:sparkline>"
              "</x14:sparklines></x14:sparklineGroup></x14:sparklineGroups></ext></extLst>")


def book(path, twin):
    """Sheet S: A1:B3 = 1, 10 .. 3, 30; a sparkline of S!A1:B1 in C1; a bar chart of
    'S'!$B$1:$B$3 anchored at B5 (column 1, row 4 from 0); a note on D4. `twin` is none, or
    (part, plain text, text written otherwise) put in its place."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "S"
    for r in range(1, 4):
        ws.cell(r, 1, r)
        ws.cell(r, 2, 10 * r)
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=3))
    ws.add_chart(chart, "B5")
    ws["D4"].comment = Comment("note", "a")
    wb.save(path)

    def change(name, data):
        if name == SHEET:
            data = data.replace(b"</worksheet>", SPARKLINES.encode() + b"</worksheet>")
        if twin and name == twin[0]:
            assert data.count(twin[1].encode()) == 1, twin
            data = data.replace(twin[1].encode(), twin[2].encode())
        return data

    rewrite_zip(path, change)
    return path


TWINS = {
    "plain": None,
    "sparkline data in CDATA": (SHEET, "<xm:f>S!A1:B1</xm:f>", "<xm:f><![CDATA[S!A1:B1]]></xm:f>"),
    "sparkline place with a comment": (SHEET, "<xm:sqref>C1</xm:sqref>", "<xm:sqref>C1<!--y--></xm:sqref>"),
    "sparkline place by reference": (SHEET, "<xm:sqref>C1</xm:sqref>", "<xm:sqref>C&#49;</xm:sqref>"),
    "series in CDATA": (CHART, "<f>'S'!$B$1:$B$3</f>", "<f><![CDATA['S'!$B$1:$B$3]]></f>"),
    "series with a comment": (CHART, "<f>'S'!$B$1:$B$3</f>", "<f>'S'!$B$1:$B$3<!--x--></f>"),
    "anchor with a comment and CDATA": (DRAWING, "<col>1</col><colOff>0</colOff><row>4</row>",
                                        "<col>1<!--x--></col><colOff>0</colOff><row><![CDATA[4]]></row>"),
    "note row in CDATA": (VML, "<ns2:Row>3</ns2:Row>", "<ns2:Row><![CDATA[3]]></ns2:Row>"),
    "note column with a comment": (VML, "<ns2:Column>3</ns2:Column>", "<ns2:Column>3<!--x--></ns2:Column>"),
    "note shapes named by reference": (SHEET, 'r:id="anysvml"', 'r:id="any&#115;vml"'),
}

# Each edit of S, and how the plain book reads after it: the sparkline's data and place, the
# series, the anchor's column and row, the note's cell and its shape's row and column; a
# refusal's text where it is refused.
EDITS = {
    "insert_rows": (lambda s: s.insert_rows(1),
                    ([("S!A2:B2", "C2")], ["'S'!$B$2:$B$4"], [(1, 5)], ["D5"], [(4, 3)])),
    "insert_cols": (lambda s: s.insert_cols(1),
                    ([("S!B1:C1", "D1")], ["'S'!$C$1:$C$3"], [(2, 4)], ["E4"], [(3, 4)])),
    "delete_rows": (lambda s: s.delete_rows(2),
                    ([("S!A1:B1", "C1")], ["'S'!$B$1:$B$2"], [(1, 3)], ["D3"], [(2, 3)])),
    "move_range": (lambda s: s.move_range("C1", rows=2),
                   ([("S!A1:B1", "C3")], ["'S'!$B$1:$B$3"], [(1, 4)], ["D4"], [(3, 3)])),
    "delete_sparkline_row": (lambda s: s.delete_rows(1),
                             "cannot delete 1 row(s) starting at row 1 in sheet 'S': refused because it "
                             "would corrupt the worksheet \u2014 it would delete every cell of the "
                             "extension range list C1"),
}
INPUT = ([("S!A1:B1", "C1")], ["'S'!$B$1:$B$3"], [(1, 4)], ["D4"], [(3, 3)])


def first_part(z, start, end=".xml"):
    return next(n for n in sorted(z.namelist()) if n.startswith(start) and n.endswith(end))


def xml_reading(path):
    """What an XML parser reads in the package: each sparkline's data and place, each series,
    each anchor's starting column and row, each note's cell and its shape's row and column."""
    with zipfile.ZipFile(path) as z:
        part = lambda start, end=".xml": ElementTree.fromstring(z.read(first_part(z, start, end)))
        sheet, chart, drawing = part("xl/worksheets/sheet"), part("xl/charts/chart"), part("xl/drawings/drawing")
        comments, vml = part("xl/comments"), part("xl/drawings/", ".vml")
    text = lambda e: "".join(e.itertext())
    sparklines = [(text(s.find(f"{{{XM}}}f")), text(s.find(f"{{{XM}}}sqref"))) for s in sheet.iter(f"{{{X14}}}sparkline")]
    series = [text(f) for f in chart.iter(f"{{{C}}}f")]
    anchors = [(int(text(m.find(f"{{{XDR}}}col"))), int(text(m.find(f"{{{XDR}}}row")))) for m in drawing.iter(f"{{{XDR}}}from")]
    notes = [c.get("ref") for c in comments.iter(f"{{{MAIN}}}comment")]
    shapes = [(int(text(d.find(f"{{{VML_EXCEL}}}Row"))), int(text(d.find(f"{{{VML_EXCEL}}}Column"))))
              for d in vml.iter(f"{{{VML_EXCEL}}}ClientData") if d.get("ObjectType") == "Note"]
    return sparklines, series, anchors, notes, shapes


def openpyxl_reading(path):
    """The cells with their notes, and each chart's series and anchor, as openpyxl reads them
    (it drops sparklines)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        ws = openpyxl.load_workbook(path)["S"]
    charts = [([s.val.numRef.f for s in c.series], (c.anchor._from.col, c.anchor._from.row)) for c in ws._charts]
    cells = [[(c.value, c.comment.text if c.comment else None) for c in row] for row in ws.iter_rows()]
    return cells, charts


@pytest.fixture(scope="module")
def saves(tmp_path_factory):
    """{(twin, edit): (input, save or the refusal's text)} for every twin and edit."""
    folder = tmp_path_factory.mktemp("twins")
    out = {}
    for i, (twin, spec) in enumerate(TWINS.items()):
        src = book(folder / f"in{i}.xlsx", spec)
        for j, (edit, (apply, _)) in enumerate(EDITS.items()):
            wb = _belvo.edit_excel(str(src))
            apply(wb["S"])
            save = folder / f"out{i}x{j}.xlsx"
            try:
                wb.save(str(save))
            except _belvo.BelvoError as error:
                save = str(error)
            out[(twin, edit)] = (src, save)
    return out


@pytest.mark.parametrize("edit", EDITS)
@pytest.mark.parametrize("twin", TWINS)
def test_text_written_otherwise_moves_as_its_plain_twin(saves, twin, edit):
    src, save = saves[(twin, edit)]
    plain_src, plain_save = saves[("plain", edit)]
    assert xml_reading(src) == INPUT
    expected = EDITS[edit][1]
    if isinstance(expected, str):
        assert save == plain_save and expected in save
        return
    assert xml_reading(plain_save) == expected
    assert xml_reading(save) == expected
    assert openpyxl_reading(src) == openpyxl_reading(plain_src)
    assert openpyxl_reading(save) == openpyxl_reading(plain_save)
    # Validation finds in the save what it found in the input.
    findings = lambda path: [(f["code"], f["location"]) for f in _belvo.validate_excel(str(path))["findings"]]
    assert findings(save) == findings(src) == []


@pytest.mark.skipif(shutil.which("soffice") is None, reason="no LibreOffice")
def test_libreoffice_reads_every_save_as_its_plain_twins(saves, tmp_path):
    # LibreOffice writes again what it read: its package says where it placed the sparkline,
    # the series and the chart.
    paths = sorted({pathlib.Path(p) for pair in saves.values() for p in pair if not isinstance(p, str)})
    subprocess.run(["soffice", f"-env:UserInstallation=file://{tmp_path / 'profile'}", "--headless",
                    "--convert-to", "xlsx", "--outdir", str(tmp_path / "lo"), *map(str, paths)],
                   check=True, capture_output=True, timeout=600)

    unquoted = lambda reading: (reading[0], [f.replace("'", "") for f in reading[1]], *reading[2:])
    office = lambda path: unquoted(xml_reading(tmp_path / "lo" / pathlib.Path(path).name))
    for (twin, edit), (src, save) in saves.items():
        assert office(src) == unquoted(INPUT), twin
        if not isinstance(save, str):
            assert office(save) == unquoted(EDITS[edit][1]), (twin, edit)
