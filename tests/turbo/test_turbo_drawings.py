"""_TurboSheet.charts() and .images(): the chart and picture dictionaries of a loaded sheet.

openpyxl writes a 3-D bar chart and a line chart, XlsxWriter a picture and a chartsheet;
literal XML packages hold the cases those tools never write (anchors without `to`, points
out of order, zero-byte media, chart kinds outside the named ones).
"""

import re
import shutil
import struct
import subprocess
import zlib

import openpyxl
import pytest
import xlsxwriter
from openpyxl.chart import BarChart3D, LineChart, Reference

import _belvo
from turbo_support import rels, write_package
from zip_support import rewrite_zip

_CHART_KEYS = ["sheet", "part", "chart_types", "type", "title", "x_axis_title", "y_axis_title", "anchor", "series"]
_SERIES_KEYS = ["title_ref", "title_cache", "categories_ref", "categories_cache", "values_ref", "values_cache"]


def png_bytes():
    """A valid 1x1 PNG, so that XlsxWriter can size it."""

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\0\xff\0\0")) + chunk(b"IEND", b"")


def load(path, index=0, features=("charts", "images")):
    return _belvo.read_excel_turbo(str(path)).load_sheet(index, features=list(features))


@pytest.fixture
def openpyxl_charts(tmp_path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["Quarter", "Sales", "Cost"])
    for row in [("Q1", 10, 7), ("Q2", 12.5, 8), ("Q3", 9, 4)]:
        ws.append(row)
    bar = BarChart3D()
    bar.title = "Sales 3D"
    bar.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
    bar.set_categories(Reference(ws, min_col=1, min_row=2, max_row=4))
    bar.x_axis.title = "Quarter"
    bar.y_axis.title = "Amount"
    ws.add_chart(bar, "E2")
    line = LineChart()
    line.add_data(Reference(ws, min_col=2, max_col=3, min_row=1, max_row=4), titles_from_data=True)
    ws.add_chart(line, "E20")
    path = tmp_path / "charts.xlsx"
    wb.save(path)
    return path


@pytest.fixture
def xlsxwriter_book(tmp_path):
    image = tmp_path / "dot.png"
    image.write_bytes(png_bytes())
    path = tmp_path / "picture.xlsx"
    wb = xlsxwriter.Workbook(str(path))
    ws = wb.add_worksheet()
    ws.write_column("A1", [1, 2, 3])
    ws.insert_image("C3", str(image))
    chart = wb.add_chart({"type": "line"})
    chart.add_series({"values": "=Sheet1!$A$1:$A$3", "name": "Ones"})
    wb.add_chartsheet().set_chart(chart)
    wb.close()
    return path


def series(title_ref=None, title_cache=None, categories_ref=None, categories_cache=None, values_ref=None, values_cache=None):
    return dict(zip(_SERIES_KEYS, [title_ref, title_cache, categories_ref, categories_cache, values_ref, values_cache]))


def test_bar_3d_and_line_charts(openpyxl_charts):
    charts = load(openpyxl_charts).charts()
    assert [list(c) for c in charts] == [_CHART_KEYS, _CHART_KEYS]
    assert all(list(s) == _SERIES_KEYS for c in charts for s in c["series"])
    assert charts[0] == {
        "sheet": 0,
        "part": "xl/charts/chart1.xml",
        "chart_types": ["bar"],
        "type": "bar",
        "title": "Sales 3D",
        "x_axis_title": "Quarter",
        "y_axis_title": "Amount",
        "anchor": {"kind": "oneCell", "from": {"col": 4, "row": 1}},
        "series": [series("'Data'!B1", None, "'Data'!$A$2:$A$4", None, "'Data'!$B$2:$B$4")],
    }
    assert charts[1]["chart_types"] == ["line"]
    assert charts[1]["title"] is None and charts[1]["x_axis_title"] is None
    assert charts[1]["anchor"] == {"kind": "oneCell", "from": {"col": 4, "row": 19}}
    assert [s["values_ref"] for s in charts[1]["series"]] == ["'Data'!$B$2:$B$4", "'Data'!$C$2:$C$4"]
    assert load(openpyxl_charts).images() == []


def test_markup_in_text_reads_as_its_plain_twin(openpyxl_charts, tmp_path):
    """An anchor's cell and a chart's texts written with a comment or a CDATA section read as
    written plainly, as openpyxl and LibreOffice read them."""
    twin = tmp_path / "twin.xlsx"

    def change(name, data):
        text = data.decode()
        if name == "xl/drawings/drawing1.xml":
            assert text.count("<col>4</col>") == 2 and text.count("<row>1</row>") == 1
            text = text.replace("<col>4</col>", "<col>4<!--x--></col>", 1)
            text = text.replace("<row>1</row>", "<row><![CDATA[1]]></row>", 1)
        elif name == "xl/charts/chart1.xml":
            text = text.replace("<a:t>Sales 3D</a:t>", "<a:t><![CDATA[Sales]]> 3<!--x-->D</a:t>")
            text = re.sub(r"<c:f>(.*?)</c:f>", r"<c:f>\1<?pi?></c:f>", text, count=1)
        return text.encode()

    rewrite_zip(openpyxl_charts, change, to=twin)
    charts = load(twin).charts()
    assert charts == load(openpyxl_charts).charts()
    assert charts[0]["anchor"]["from"] == {"col": 4, "row": 1}
    assert charts[0]["title"] == "Sales 3D"
    chart = openpyxl.load_workbook(twin)["Data"]._charts[0]
    assert (chart.anchor._from.col, chart.anchor._from.row) == (4, 1)
    assert chart.title.tx.rich.p[0].r[0].t == "Sales 3D"
    assert chart.series[0].tx.strRef.f == charts[0]["series"][0]["title_ref"]
    if shutil.which("soffice") is None:
        return
    profile, conv = tmp_path / "profile", tmp_path / "conv"
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                    "--convert-to", "xlsx", "--outdir", str(conv), str(twin), str(openpyxl_charts)],
                   check=True, capture_output=True, timeout=300)
    # The part names LibreOffice gives its charts may differ from save to save.
    office, plain = ([{k: v for k, v in c.items() if k != "part"} for c in load(p).charts()]
                     for p in (conv / "twin.xlsx", conv / "charts.xlsx"))
    assert office == plain
    assert office[0]["anchor"]["from"] == {"col": 4, "row": 1}
    assert office[0]["title"] == "Sales 3D"


def test_picture_and_chartsheet(xlsxwriter_book):
    sheet = load(xlsxwriter_book)
    assert sheet.charts() == []
    [image] = sheet.images()
    assert list(image) == ["sheet", "part", "data", "anchor"]
    assert image["part"] == "xl/media/image1.png"
    assert image["data"] == png_bytes() and type(image["data"]) is bytes
    assert list(image["anchor"]) == ["kind", "from", "to", "edit_as"]
    assert image["anchor"]["kind"] == "twoCell" and image["anchor"]["edit_as"] == "oneCell"
    assert image["anchor"]["from"] == {"col": 2, "col_off": 0, "row": 2, "row_off": 0}
    assert list(image["anchor"]["to"]) == ["col", "col_off", "row", "row_off"]

    chartsheet = load(xlsxwriter_book, index=1)
    [chart] = chartsheet.charts()
    assert chart["sheet"] == 1 and chart["anchor"] == {"kind": "absolute"}
    assert chart["series"] == [series("lit:Ones", values_ref="Sheet1!$A$1:$A$3", values_cache=[1.0, 2.0, 3.0])]
    assert chartsheet.images() == []


def test_absent_and_empty(openpyxl_charts, tmp_path):
    only_values = load(openpyxl_charts, features=["values"])
    assert only_values.charts() is None and only_values.images() is None
    only_charts = load(openpyxl_charts, features=["charts"])
    assert len(only_charts.charts()) == 2 and only_charts.images() is None
    wb = openpyxl.Workbook()
    wb.active["A1"] = 1
    wb.save(tmp_path / "plain.xlsx")
    plain = load(tmp_path / "plain.xlsx")
    assert plain.charts() == [] and plain.images() == []


# ---- literal packages ------------------------------------------------------------------


def literal_book(path, drawing, drawing_rels, parts):
    """Writes a one-sheet package whose drawing holds `drawing`, with (id, kind, target) relationships."""
    return write_package(path, {
        "xl/workbook.xml": '<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": rels(("rId1", "worksheet", "worksheets/sheet1.xml")),
        "xl/worksheets/sheet1.xml": '<worksheet xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheetData/><drawing r:id="d"/></worksheet>',
        "xl/worksheets/_rels/sheet1.xml.rels": rels(("d", "drawing", "../drawings/drawing1.xml")),
        "xl/drawings/drawing1.xml": f'<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">{drawing}</xdr:wsDr>',
        "xl/drawings/_rels/drawing1.xml.rels": rels(*drawing_rels),
        **parts,
    })


FROM = "<xdr:from><xdr:col>3</xdr:col><xdr:colOff>-10</xdr:colOff><xdr:row>7</xdr:row><xdr:rowOff>20</xdr:rowOff></xdr:from>"


def chart_anchor(rid):
    return f'<xdr:twoCellAnchor>{FROM}<xdr:graphicFrame><a:graphic><a:graphicData><c:chart r:id="{rid}"/></a:graphicData></a:graphic></xdr:graphicFrame></xdr:twoCellAnchor>'


def picture_anchor(kind, rid, inner=""):
    return f'<xdr:{kind}>{inner}<xdr:pic><xdr:blipFill><a:blip r:embed="{rid}"/></xdr:blipFill></xdr:pic></xdr:{kind}>'


def chart_xml(plot):
    return f'<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart><c:plotArea>{plot}</c:plotArea></c:chart></c:chartSpace>'


def test_literal_anchors_kinds_and_caches(tmp_path):
    points = '<c:pt idx="2"><c:v>30</c:v></c:pt><c:pt idx="0"><c:v>10</c:v></c:pt><c:pt idx="1"><c:v>N/A</c:v></c:pt>'
    labels = '<c:pt idx="1"><c:v>b</c:v></c:pt><c:pt idx="0"><c:v>a</c:v></c:pt>'
    stock = (
        "<c:stockChart><c:ser><c:tx><c:v>Close</c:v></c:tx>"
        f"<c:cat><c:strRef><c:f>S!$A$1:$A$3</c:f><c:strCache>{labels}</c:strCache></c:strRef></c:cat>"
        f"<c:val><c:numRef><c:f>S!$B$1:$B$3</c:f><c:numCache>{points}</c:numCache></c:numRef></c:val>"
        "</c:ser></c:stockChart><c:lineChart/>"
    )
    path = literal_book(
        tmp_path / "literal.xlsx",
        chart_anchor("c1")
        + chart_anchor("c2")
        + picture_anchor("twoCellAnchor", "i1", FROM)
        + picture_anchor("oneCellAnchor", "i2", FROM + '<xdr:ext cx="100" cy="200"/>')
        + picture_anchor("absoluteAnchor", "i1", '<xdr:pos x="5" y="6"/><xdr:ext cx="7" cy="8"/>'),
        [
            ("c1", "chart", "../charts/chart1.xml"),
            ("c2", "chart", "../charts/chart2.xml"),
            ("i1", "image", "../media/a.bin"),
            ("i2", "image", "../media/empty.bin"),
        ],
        {
            "xl/charts/chart1.xml": chart_xml(stock),
            "xl/charts/chart2.xml": chart_xml("<c:valAx/>"),
            "xl/media/a.bin": b"\x00\x01\x02",
            "xl/media/empty.bin": b"",
        },
    )
    sheet = load(path)

    first, second = sheet.charts()
    # A two-cell anchor without `to` ends where it starts.
    assert first["anchor"] == {"kind": "twoCell", "from": {"col": 3, "row": 7}, "to": {"col": 3, "row": 7}}
    assert first["chart_types"] == ["stock", "line"] and first["type"] == "stock"
    assert first["series"] == [series("lit:Close", None, "S!$A$1:$A$3", ["a", "b"], "S!$B$1:$B$3", [10.0, 30.0])]
    assert second["chart_types"] == [] and second["type"] == "other" and second["series"] == []

    # The zero-byte media part gives no picture; the other one is placed twice.
    images = sheet.images()
    assert [i["part"] for i in images] == ["xl/media/a.bin", "xl/media/a.bin"]
    assert all(i["data"] == b"\x00\x01\x02" for i in images)
    point = {"col": 3, "col_off": -10, "row": 7, "row_off": 20}
    assert images[0]["anchor"] == {"kind": "twoCell", "from": point, "to": point, "edit_as": None}
    assert images[1]["anchor"] == {"kind": "absolute", "x": 5, "y": 6, "cx": 7, "cy": 8}
    assert list(images[1]["anchor"]) == ["kind", "x", "y", "cx", "cy"]

    # The same bytes give the same records, run after run.
    again = load(path)
    assert again.charts() == sheet.charts() and again.images() == images


def test_one_cell_picture_and_missing_parts(tmp_path):
    path = literal_book(
        tmp_path / "one.xlsx",
        picture_anchor("oneCellAnchor", "i1", FROM + '<xdr:ext cx=" 100 " cy="tall"/>')
        + picture_anchor("oneCellAnchor", "gone")
        + chart_anchor("c9"),
        [("i1", "image", "/xl/media/p.png"), ("gone", "image", "../media/none.png"), ("c9", "chart", "../charts/none.xml")],
        {"xl/media/p.png": png_bytes()},
    )
    sheet = load(path)
    assert sheet.charts() == []
    [image] = sheet.images()
    assert image["anchor"] == {"kind": "oneCell", "from": {"col": 3, "col_off": -10, "row": 7, "row_off": 20}, "cx": 100, "cy": 0}
    assert list(image["anchor"]) == ["kind", "from", "cx", "cy"]
