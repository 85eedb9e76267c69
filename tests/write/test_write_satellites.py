"""Comments, tables, scenarios, charts and images written by the three write functions and
read back by openpyxl, by the turbo reader's getters and by LibreOffice; their parts the
same on every road and whatever the write budget; every refusal of bad input."""

import io
import pathlib
import shutil
import struct
import subprocess
import tempfile
import zipfile
import zlib

import pytest

_belvo = pytest.importorskip("_belvo")
openpyxl = pytest.importorskip("openpyxl")

# openpyxl with Pillow warns as it drops the JPEG stand-in, a signature without a picture.
pytestmark = pytest.mark.filterwarnings("ignore:The image .* cannot be read")

ROADS = ["bytes", "file", "stream"]
KINDS = ["bar", "bar3d", "col", "column3d", "line", "line3d", "area", "area3d", "pie", "pie3d",
         "doughnut", "scatter", "bubble", "radar", "stock", "surface", "surface3d"]


def png(side=1, shade=0):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + bytes([shade]) * 3 * side for _ in range(side))
    header = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


JPEG = b"\xff\xd8\xff\xe0" + b"\0" * 16


def write(road, sheets, tmp_path, **options):
    if road == "bytes":
        return _belvo.write_excel_turbo_bytes(sheets, **options)
    path = tmp_path / f"{road}.xlsx"
    fn = _belvo.write_excel_turbo if road == "file" else _belvo.write_excel_turbo_stream
    assert fn(str(path), sheets, **options) is None
    return path.read_bytes()


def data_rows():
    return [["Region", "Sales", "Cost", "Size"], ["North", 1, 2, 3], ["South", 4, 5, 6], ["East", 7, 8, 9]]


def series(kind):
    if kind in ("scatter", "bubble"):
        return {"title": "xy", "x": "Data!$B$2:$B$4", "y": "Data!$C$2:$C$4", "bubble": "Data!$D$2:$D$4"}
    return {"title_ref": "Data!$B$1", "cat": "Data!$A$2:$A$4", "val": "Data!$B$2:$B$4", "color": "#00ff80"}


def full_book():
    return [
        {"name": "Data", "rows": data_rows(),
         "comments": [{"ref": "A1", "text": "first <&> note", "author": "Ann"},
                      {"ref": "b3", "text": "second", "author": "Bob", "width": 200, "height": 100},
                      {"ref": "C2", "text": "third", "author": "Ann"}],
         "tables": [{"name": "Sales", "ref": "A1:D4", "style": "TableStyleMedium9"}],
         "charts": [{"type": kind, "title": f"{kind} chart", "series": [series(kind), series(kind)],
                     "anchor": f"F{1 + 20 * i}"} for i, kind in enumerate(KINDS)],
         "images": [{"data": png(), "anchor": "A10"}, {"data": png(), "anchor": {"type": "absolute", "x": 5}}],
         "scenarios": [{"name": "Best", "cells": {"B2": "10", "C2": "20"}}]},
        {"name": "More", "rows": [["k", "v"], ["a", 1], [None, None], [None, None]],
         "tables": [{"name": "Totals", "ref": "A1:B4", "totals_row": True,
                     "columns": [{"name": "k", "totals_row_label": "Total"},
                                 {"name": "v", "totals_row_function": "sum"}]}],
         "images": [{"data": png(2, 9)}, {"data": JPEG}, {"data": png()}],
         "comments": [{"ref": "A2", "text": "x"}]},
    ]


@pytest.fixture(scope="module")
def book(tmp_path_factory):
    path = tmp_path_factory.mktemp("satellites") / "full.xlsx"
    path.write_bytes(_belvo.write_excel_turbo_bytes(full_book()))
    return path


def test_openpyxl_reads_comments_tables_charts_and_scenarios(book):
    wb = openpyxl.load_workbook(book)
    ws = wb["Data"]
    notes = {c.coordinate: (c.comment.text, c.comment.author) for row in ws.iter_rows() for c in row if c.comment}
    assert notes == {"A1": ("first <&> note", "Ann"), "B3": ("second", "Bob"), "C2": ("third", "Ann")}
    table = ws.tables["Sales"]
    assert table.ref == "A1:D4" and [c.name for c in table.tableColumns] == ["Region", "Sales", "Cost", "Size"]
    assert table.tableStyleInfo.name == "TableStyleMedium9" and table.tableStyleInfo.showRowStripes
    totals = wb["More"].tables["Totals"]
    assert totals.totalsRowCount == 1 and totals.autoFilter.ref == "A1:B3"
    assert [(c.totalsRowLabel, c.totalsRowFunction) for c in totals.tableColumns] == [("Total", None), (None, "sum")]
    # The header cells hold the column names, the totals row its label and formula.
    assert [c.value for c in wb["More"][1]] == ["k", "v"]
    assert [c.value for c in wb["More"][4]] == ["Total", "=SUBTOTAL(109,B2:B3)"]

    charts = ws._charts
    assert len(charts) == len(KINDS)
    for chart, kind in zip(charts, KINDS):
        assert len(chart.series) == 2, kind
        assert chart.title.tx.rich.p[0].r[0].t == f"{kind} chart"
    scenario = ws.scenarios.scenario[0]
    assert scenario.name == "Best" and [(c.r, c.val) for c in scenario.inputCells] == [("B2", "10"), ("C2", "20")]


def test_openpyxl_reads_the_pictures(book):
    pytest.importorskip("PIL")  # openpyxl drops pictures without Pillow
    wb = openpyxl.load_workbook(book)
    # The JPEG stand-in is a signature only, which Pillow cannot open, so openpyxl drops it.
    assert len(wb["Data"]._images) == 2 and len(wb["More"]._images) == 2
    assert [img._data() for img in wb["Data"]._images] == [png(), png()]


def test_turbo_getters_read_back_what_was_written(book):
    reader = _belvo.read_excel_turbo(str(book))
    data = reader.load_sheet("Data", features=["comments", "tables", "charts", "images"])
    assert data.comments().to_pylist() == [
        {"ref": "A1", "author": "Ann", "text": "first <&> note"},
        {"ref": "B3", "author": "Bob", "text": "second"},
        {"ref": "C2", "author": "Ann", "text": "third"}]
    assert data.comment_authors() == ["Ann", "Bob"]
    [table] = data.tables()
    assert (table["name"], table["ref"], table["style_name"]) == ("Sales", "A1:D4", "TableStyleMedium9")
    charts = data.charts()
    assert [c["part"] for c in charts] == [f"xl/charts/chart{i}.xml" for i in range(1, len(KINDS) + 1)]
    for chart, kind in zip(charts, KINDS):
        assert chart["title"] == f"{kind} chart"
        assert len(chart["series"]) == 2
        if kind in ("scatter", "bubble"):
            assert chart["series"][0]["title_ref"] == "lit:xy"
        else:
            assert chart["series"][0]["title_ref"] == "Data!$B$1"
            assert chart["series"][0]["values_ref"] == "Data!$B$2:$B$4"
    assert charts[1]["anchor"] == {"kind": "oneCell", "from": {"col": 5, "row": 20}}
    images = data.images()
    assert [i["part"] for i in images] == ["xl/media/image1.png"] * 2
    assert images[0]["data"] == png()
    assert images[1]["anchor"] == {"kind": "absolute", "x": 5, "y": 0, "cx": 5400000, "cy": 2700000}

    more = reader.load_sheet("More", features=["comments", "tables", "images"])
    assert [i["part"] for i in more.images()] == ["xl/media/image2.png", "xl/media/image3.jpeg", "xl/media/image1.png"]
    assert more.comments().to_pylist() == [{"ref": "A2", "author": "Author", "text": "x"}]
    [totals] = more.tables()
    assert totals["totals_row_count"] == 1


def test_package_layout_media_stored_once_and_numbered_across_sheets(book):
    z = zipfile.ZipFile(book)
    media = [i for i in z.infolist() if i.filename.startswith("xl/media/")]
    assert [i.filename for i in media] == ["xl/media/image1.png", "xl/media/image2.png", "xl/media/image3.jpeg"]
    assert all(i.compress_type == zipfile.ZIP_STORED for i in media)
    names = z.namelist()
    assert "xl/tables/table2.xml" in names and "xl/comments/comment2.xml" in names
    assert "xl/drawings/drawing2.xml" in names and "xl/drawings/commentsDrawing2.vml" in names
    types = z.read("[Content_Types].xml").decode()
    assert '<Default Extension="png" ContentType="image/png"/><Default Extension="jpeg" ContentType="image/jpeg"/>' in types
    assert '<Default Extension="vml"' in types
    sheet = z.read("xl/worksheets/sheet1.xml").decode()
    assert sheet.endswith('<drawing r:id="rId1"/><legacyDrawing r:id="anysvml"/>'
                          '<tableParts count="1"><tablePart r:id="rId4"/></tableParts></worksheet>')
    vml = z.read("xl/drawings/commentsDrawing1.vml").decode()
    assert "width:200px;height:100px" in vml and vml.count("width:144px;height:79px") == 2


@pytest.mark.parametrize("budget", ["1", "100000"])
def test_parts_identical_on_every_road_and_budget(tmp_path, monkeypatch, budget):
    sheets = full_book() + [{"name": f"S{i}", "rows": [[i]], "charts": [{"type": "pie"}],
                             "comments": [{"ref": "A1", "text": str(i)}],
                             "tables": [{"name": f"Table_{i}", "ref": "C1:C2", "columns": ["c"]}]}
                            for i in range(3)]
    reference = zipfile.ZipFile(io.BytesIO(_belvo.write_excel_turbo_bytes(sheets)))
    monkeypatch.setenv("BELVO_WRITE_BUDGET_MB", budget)
    for road in ROADS:
        got = write(road, sheets, tmp_path)
        if road != "stream":
            assert got == _belvo.write_excel_turbo_bytes(sheets)
        z = zipfile.ZipFile(io.BytesIO(got))
        assert z.namelist() == reference.namelist(), road
        for name in z.namelist():
            assert z.read(name) == reference.read(name), (road, name)


def test_one_sheet_road_numbers_like_the_others(tmp_path):
    [sheet] = full_book()[:1]
    parts = {road: zipfile.ZipFile(io.BytesIO(write(road, [sheet], tmp_path))) for road in ROADS}
    for name in parts["bytes"].namelist():
        assert parts["bytes"].read(name) == parts["stream"].read(name), name


def test_feature_list_without_the_keys_still_writes_them():
    data = _belvo.write_excel_turbo_bytes([{"rows": [[1]], "comments": [{"ref": "A1", "text": "t"}],
                                            "images": [{"data": png()}]}], features=["values"])
    names = zipfile.ZipFile(io.BytesIO(data)).namelist()
    assert "xl/comments/comment1.xml" in names and "xl/media/image1.png" in names


def test_images_from_paths_and_integer_lists(tmp_path):
    path = tmp_path / "p.png"
    path.write_bytes(png(3))
    sheets = [{"images": [{"path": str(path)}, {"data": str(path)}, {"bytes": list(JPEG)},
                          {"data": bytearray(png(3)), "path": "/nonexistent"}]}]
    z = zipfile.ZipFile(io.BytesIO(_belvo.write_excel_turbo_bytes(sheets)))
    assert [n for n in z.namelist() if n.startswith("xl/media/")] == ["xl/media/image1.png", "xl/media/image2.jpeg"]
    assert z.read("xl/media/image1.png") == png(3)


def test_anchor_forms(tmp_path):
    anchors = ["B2", {}, {"type": "absolute"}, {"type": "twoCell", "from": "A1", "to": "C5", "from_off": "10, -20",
                                                 "to_off": (1, 2), "edit_as": "oneCell"},
               {"type": "two_cell", "from_cell": "A1", "to_cell": "B2", "from_off": [1, 2, 3], "to_off": "1;2"},
               {"cell": "C3", "width": 10, "width_cm": 2.5, "height": 1, "col_off": None}]
    path = tmp_path / "anchors.xlsx"
    _belvo.write_excel_turbo(str(path), [{"images": [{"data": png(), "anchor": a} for a in anchors]}])
    got = [i["anchor"] for i in _belvo.read_excel_turbo(str(path)).load_sheet(0, features=["images"]).images()]
    point = lambda c, r, co=0, ro=0: {"col": c, "col_off": co, "row": r, "row_off": ro}  # noqa: E731
    assert got == [
        {"kind": "oneCell", "from": point(1, 1), "cx": 5400000, "cy": 2700000},
        {"kind": "oneCell", "from": point(4, 14), "cx": 5400000, "cy": 2700000},
        {"kind": "absolute", "x": 0, "y": 0, "cx": 5400000, "cy": 2700000},
        {"kind": "twoCell", "from": point(0, 0, 10, -20), "to": point(2, 4, 1, 2), "edit_as": "oneCell"},
        {"kind": "twoCell", "from": point(0, 0), "to": point(1, 1), "edit_as": None},
        {"kind": "oneCell", "from": point(2, 2), "cx": 900000, "cy": 360000},
    ]


def chart(**keys):
    return [{"rows": [[1]], "charts": [{"type": "line", **keys}]}]


def series_chart(**keys):
    return chart(series=[keys])


BAD = [
    # comments
    ([{"comments": {}}], ValueError, "comments must be a list"),
    ([{"comments": ["A1"]}], ValueError, "comment must be a dict"),
    ([{"comments": [{"text": "t"}]}], ValueError, "comment requires ref"),
    ([{"comments": [{"ref": "A1"}]}], ValueError, "comment requires text"),
    ([{"comments": [{"ref": "A0", "text": "t"}]}], ValueError, 'comment ref must be an A1 cell reference; got "A0"'),
    ([{"comments": [{"ref": "A1", "text": "t"}, {"ref_": "a1", "text": "u"}]}], ValueError, "two comments on cell A1"),
    ([{"comments": [{"ref": "A1", "text": 5}]}], TypeError, "not an instance of 'str'"),
    # tables
    ([{"tables": ()}], ValueError, "tables must be a list"),
    ([{"tables": [1]}], ValueError, "table must be a dict"),
    ([{"tables": [{"name": "T", "ref": "A1:A2", "columns": "A"}]}], TypeError, "Can't extract `str` to `Vec`"),
    ([{"tables": [{"ref": "A1:A2"}]}], ValueError, "table requires display_name"),
    ([{"tables": [{"name": "T"}]}], ValueError, "table requires ref"),
    ([{"tables": [{"name": "T", "ref": "A1:A0"}]}], ValueError, "table 'T': ref must be an A1 range; got \"A1:A0\""),
    ([{"tables": [{"name": "T", "ref": "A1:B2", "columns": ["x"]}]}], ValueError,
     "table 'T' has 1 columns but its ref A1:B2 is 2 columns wide"),
    ([{"tables": [{"name": "T", "ref": "A1:A2", "columns": [{"name": "x", "totals_row_function": "median"}]}]}],
     ValueError, "table 'T': unknown totals_row_function \"median\""),
    ([{"tables": [{"name": "T", "ref": "A1:A2", "columns": ["x"]}, {"name": "t", "ref": "C1:C2", "columns": ["y"]}]}],
     ValueError, 'table name "t" is used by two tables'),
    ([{"rows": [[1]], "tables": [{"name": "T", "ref": "A1:A2", "columns": ["x"]}]}], ValueError,
     "table 'T': header cell A1 must hold the column name \"x\""),
    # scenarios
    ([{"scenarios": {}}], ValueError, "scenarios must be a list"),
    ([{"scenarios": [[]]}], ValueError, "scenario must be a dict"),
    ([{"scenarios": [{"cells": {}}]}], ValueError, "scenario requires name"),
    ([{"scenarios": [{"name": "s", "cells": [["A1", "1"]]}]}], ValueError, "scenario cells list items must be (ref, val)"),
    ([{"scenarios": [{"name": "s", "cells": {"A1": 1}}]}], TypeError, "not an instance of 'str'"),
    ([{"scenarios": [{"name": "s", "cells": [("1A", "1")]}]}], ValueError,
     "scenario 's': cell ref must be an A1 cell reference; got \"1A\""),
    # charts
    ([{"charts": ()}], ValueError, "charts must be a list"),
    ([{"charts": [1]}], ValueError, "chart must be a dict"),
    ([{"charts": [{"title": "t"}]}], ValueError, "chart requires type"),
    ([{"charts": [{"type": "column_3d"}]}], ValueError, 'unknown chart type "column_3d"'),
    (chart(series=()), ValueError, "chart series must be a list"),
    (chart(series=[1]), ValueError, "series must be a dict"),
    (series_chart(marker_symbol="Circle"), ValueError, 'unknown marker symbol "Circle"; expected one of circle'),
    (series_chart(smooth="yes"), ValueError, "smooth must be a bool"),
    (series_chart(color={}), ValueError, "series color must be hex str or {rgb: ...}"),
    (series_chart(colour=5), ValueError, "series color must be hex str or {rgb: ...}"),
    (series_chart(color="red"), ValueError, "color must be hex str"),
    (series_chart(marker={"size": 256}), OverflowError, "out of range integral type conversion attempted"),
    (chart(style=256), OverflowError, "out of range integral type conversion attempted"),
    # Enumerated values are the chart part's own: openpyxl refuses a workbook holding others.
    (chart(legend_pos="middle"), ValueError, 'invalid chart legend_pos "middle": expected one of b, tr, l, r, t'),
    (chart(style=0), ValueError, "invalid chart style 0: expected 1 to 48"),
    (chart(style=49), ValueError, "invalid chart style 49: expected 1 to 48"),
    (series_chart(marker={"size": 1}), ValueError, "invalid marker size 1: expected 2 to 72"),
    (series_chart(marker_size=73), ValueError, "invalid marker size 73: expected 2 to 72"),
    (chart(anchor={"type": "twoCell", "from": "A1", "to": "B2", "edit_as": "sideways"}), ValueError,
     'invalid anchor edit_as "sideways": expected one of twoCell, oneCell, absolute'),
    (chart(grouping=""), ValueError, 'unknown grouping ""'),
    (chart(title=None), TypeError, "not an instance of 'str'"),
    (chart(anchor=5), ValueError, "anchor must be str or dict"),
    (chart(anchor={"type": "twoCell", "from_cell": "A1"}), ValueError, "twoCell needs to"),
    (chart(anchor={"type": "twoCell"}), ValueError, "twoCell needs from"),
    (chart(anchor="ZZZZ1"), ValueError, 'anchor cell must be an A1 cell reference; got "ZZZZ1"'),
    (chart(anchor={"width": float("inf")}), ValueError, "anchor width must be a finite size in centimetres"),
    # images
    ([{"images": {}}], ValueError, "images must be a list of dicts"),
    ([{"images": [b""]}], ValueError, "each image must be a dict"),
    ([{"images": [{"anchor": "A1"}]}], ValueError, "image requires 'data' (bytes) or 'path' (str or os.PathLike)"),
    ([{"images": [{"data": None, "bytes": png()}]}], ValueError, "image requires 'data' (bytes) or 'path' (str or os.PathLike)"),
    ([{"images": [{"data": [137, 300]}]}], ValueError, "image 'data' must be bytes"),
    ([{"images": [{"data": 5}]}], ValueError, "image 'data' must be bytes"),
    ([{"images": [{"data": b"\xff\xd8"}]}], ValueError,
     "unsupported image format: expected png, jpeg, gif, bmp, emf or wmf magic bytes"),
    ([{"images": [{"path": "/nonexistent/x.png"}]}], ValueError, 'cannot read image path "/nonexistent/x.png": '),
]


@pytest.mark.parametrize("sheets,error,message", BAD)
def test_bad_input_is_refused_with_its_message(sheets, error, message):
    with pytest.raises(error) as info:
        _belvo.write_excel_turbo_bytes(sheets)
    assert message in str(info.value)


def test_values_the_readers_take_as_given():
    sheets = [{"rows": [["h"]], "comments": None, "charts": [
        {"type": "Line", "chart_type": "bar", "grouping": "percent_stacked", "style": 3, "legend_pos": "b",
         "series": [{"marker": {"symbol": "circle", "size": 7}, "marker_size": 9, "smooth": 1},
                    {"marker": "square", "symbol": "circle", "graphicalProperties": {"solidFill": {"color": "00FF00"}}},
                    {"marker": 5, "colour": {"rgb": "ff0000"}, "color": "bad"}]}],
        "tables": [{"display_name": "Shown", "name": "ignored", "ref": "A1:A2", "show_row_stripes": False}],
        "scenarios": [{"name": "s", "cells": None}]}]
    z = zipfile.ZipFile(io.BytesIO(_belvo.write_excel_turbo_bytes(sheets)))
    chart_xml = z.read("xl/charts/chart1.xml").decode()
    assert "<lineChart><grouping val=\"percentStacked\"/>" in chart_xml and '<style val="3"/>' in chart_xml
    assert '<symbol val="circle"/><size val="7"/>' in chart_xml and '<smooth val="1"/>' in chart_xml
    assert '<symbol val="square"/>' in chart_xml and '<a:srgbClr val="00FF00"/>' in chart_xml
    assert '<a:srgbClr val="FF0000"/>' in chart_xml and '<legendPos val="b"/>' in chart_xml
    table_xml = z.read("xl/tables/table1.xml").decode()
    assert 'name="Shown" displayName="Shown"' in table_xml and "tableStyleInfo" not in table_xml
    assert '<scenario name="s" count="0"></scenario>' in z.read("xl/worksheets/sheet1.xml").decode()


def test_chartsheets_follow_the_worksheets(tmp_path):
    sheets = [{"name": "Data", "rows": data_rows(), "charts": [{"type": "line"}, {"type": "bar"}]},
              {"name": "Plain", "rows": [[1]]}]
    chartsheets = [{"name": "Pie", "charts": [{"type": "pie", "title": "P", "series": [{"val": "Data!$B$2:$B$4"}]}]},
                   {"title": "Empty"}]
    path = tmp_path / "cs.xlsx"
    data = write("stream", sheets, tmp_path, chartsheets=chartsheets)
    assert data[:2] == b"PK"
    path.write_bytes(_belvo.write_excel_turbo_bytes(sheets, chartsheets=chartsheets))
    names = zipfile.ZipFile(path).namelist()
    assert names.index("xl/chartsheets/sheet1.xml") > names.index("xl/worksheets/sheet2.xml")
    assert "xl/charts/chart3.xml" in names and "xl/drawings/drawing3.xml" in names
    reader = _belvo.read_excel_turbo(str(path))
    assert reader.sheet_names == ["Data", "Plain", "Pie", "Empty"]
    [chart] = reader.load_sheet("Pie", features=["charts"]).charts()
    assert (chart["part"], chart["title"], chart["anchor"]) == ("xl/charts/chart3.xml", "P", {"kind": "absolute"})
    assert reader.load_sheet("Empty", features=["charts"]).charts() == []
    wb = openpyxl.load_workbook(path)
    assert wb.sheetnames == ["Data", "Plain", "Pie", "Empty"] and len(wb["Pie"]._charts) == 1


@pytest.mark.parametrize("chartsheets,message", [
    ({}, "chartsheets must be a list"),
    (["Pie"], "chartsheet must be a dict"),
    ([{"charts": []}], "chartsheet requires name"),
    ([{"name": "data"}], "duplicate"),
    ([{"name": "a:b"}], "a:b"),
    ([{"name": "C", "charts": [{"type": "pies"}]}], 'unknown chart type "pies"'),
])
def test_bad_chartsheets_are_refused(chartsheets, message):
    with pytest.raises(ValueError) as info:
        _belvo.write_excel_turbo_bytes([{"name": "Data"}], chartsheets=chartsheets)
    assert message in str(info.value)


@pytest.mark.skipif(shutil.which("soffice") is None, reason="LibreOffice is not installed")
def test_libreoffice_reads_notes_tables_charts_and_pictures(book, tmp_path):
    profile = tmp_path / "profile"
    subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{profile}", "--convert-to", "ods",
                    "--outdir", str(tmp_path), str(book)], check=True, capture_output=True, timeout=180)
    ods = zipfile.ZipFile(tmp_path / "full.ods")
    content = ods.read("content.xml").decode()
    assert content.count("<office:annotation") == 4
    assert "first &lt;&amp;&gt; note" in content
    assert 'table:name="Sales"' in content and 'table:name="Totals"' in content
    objects = [n for n in ods.namelist() if n.endswith("/content.xml") and n.startswith("Object ")]
    assert len(objects) == len(KINDS)
    assert len([n for n in ods.namelist() if n.startswith("Pictures/")]) >= 3


def test_control_characters_in_comments_read_back_as_written():
    text = "tab\there\x01 and _x0041_ literal\r\nnext"
    data = _belvo.write_excel_turbo_bytes([{"rows": [[1]], "comments": [{"ref": "A1", "text": text, "author": "Ann"}]}])
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "c.xlsx"
        path.write_bytes(data)
        sheet = _belvo.read_excel_turbo(str(path)).load_sheet(0, features=["comments"])
        [comment] = sheet.comments().to_pylist()
    # The writer escapes what XML cannot carry (CR, C0, a literal `_x0041_`); the reader undoes it.
    assert comment == {"ref": "A1", "author": "Ann", "text": text}


TOTALS_SHEET = {
    "name": "T", "rows": [["Region", "Sales", "Cost"], ["East", 10, 2.5], ["West", 5, 1.5], ["North", 7, 4]],
    "tables": [{"name": "Sales", "ref": "A1:C5", "columns": [
        {"name": "Region", "totals_row_label": "Total"},
        {"name": "Sales", "totals_row_function": "sum"},
        {"name": "Cost", "totals_row_function": "max"}]}],
}


@pytest.mark.skipif(shutil.which("soffice") is None, reason="LibreOffice is not installed")
def test_libreoffice_shows_the_totals_row(tmp_path):
    from office_support import soffice_csv_sheets

    path = tmp_path / "totals.xlsx"
    _belvo.write_excel_turbo(str(path), [TOTALS_SHEET])
    rows = soffice_csv_sheets([path], tmp_path)[("totals", "T")]
    assert rows[4][:3] == ["Total", "22", "4"]


def test_the_totals_row_holds_its_label_and_subtotals():
    wb = openpyxl.load_workbook(io.BytesIO(_belvo.write_excel_turbo_bytes([TOTALS_SHEET])))
    assert [c.value for c in wb["T"][5]] == ["Total", "=SUBTOTAL(109,B2:B4)", "=SUBTOTAL(104,C2:C4)"]
    # Computed when asked, and written as the cached values.
    data = _belvo.write_excel_turbo_bytes([TOTALS_SHEET], recalculate=True)
    cached = openpyxl.load_workbook(io.BytesIO(data), data_only=True)["T"]
    assert [c.value for c in cached[5]] == ["Total", 22, 4]
    # A cell the caller filled keeps its value.
    own = {**TOTALS_SHEET, "rows": TOTALS_SHEET["rows"] + [["All", "=SUM(B2:B4)"]]}
    wb = openpyxl.load_workbook(io.BytesIO(_belvo.write_excel_turbo_bytes([own])))
    assert [c.value for c in wb["T"][5]] == ["All", "=SUM(B2:B4)", "=SUBTOTAL(104,C2:C4)"]


def test_table_column_names_are_escaped_as_their_header_cells():
    headers = ["h_x0041_", "c\x01d\re", "tab\tx"]
    data = _belvo.write_excel_turbo_bytes([{"name": "S", "rows": [headers, [1, 2, 3]],
                                            "tables": [{"name": "T", "ref": "A1:C2"}]}])
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        sheet = z.read("xl/worksheets/sheet1.xml").decode()
        table = z.read("xl/tables/table1.xml").decode()
    assert '<t>h_x005F_x0041_</t>' in sheet and 'name="h_x005F_x0041_"' in table
    assert '<t>c_x0001_d_x000D_e</t>' in sheet and 'name="c_x0001_d&#13;e"' in table
    assert 'name="tab&#9;x"' in table
    # openpyxl decodes the escapes of a table column's name; our reader those of the cell.
    ws = openpyxl.load_workbook(io.BytesIO(data))["S"]
    assert [c.name for c in ws.tables["T"].tableColumns] == headers
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "t.xlsx"
        path.write_bytes(data)
        read = _belvo.read_excel(str(path)).load_sheet(0, header_row=None).to_arrow()
    assert [read.column(j)[0].as_py() for j in range(3)] == headers


def test_noncharacters_are_escaped_where_text_is_written_and_refused_in_sheet_names():
    text = "a\ufffeb\uffffc"
    escaped = "a_xFFFE_b_xFFFF_c"
    data = _belvo.write_excel_turbo_bytes(
        [{"name": "S", "rows": [[text], [1]],
          "hyperlinks": [{"ref": "A2", "target": "https://example.org", "display": text}],
          "charts": [{"type": "bar", "title": text, "series": [{"val": "S!$A$2:$A$2"}]}]}],
        props={"title": text, "company": text})
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        for part, holds in [("xl/worksheets/sheet1.xml", [f"<t>{escaped}</t>", f'display="{escaped}"']),
                            ("xl/charts/chart1.xml", [f"<a:t>{escaped}</a:t>"]),
                            ("docProps/core.xml", [f"<dc:title>{escaped}</dc:title>"]),
                            ("docProps/app.xml", [f"<Company>{escaped}</Company>"])]:
            xml = z.read(part).decode()
            for piece in holds:
                assert piece in xml, part
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "t.xlsx"
        path.write_bytes(data)
        read = _belvo.read_excel(str(path)).load_sheet(0, header_row=None).to_arrow()
        chart = _belvo.read_excel_turbo(str(path)).load_sheet(0, features=["charts"]).charts()[0]
    assert read.column(0)[0].as_py() == text
    assert chart["title"] == text
    for name in ["a\ufffe", "\uffffb"]:
        with pytest.raises(ValueError, match=f"^invalid sheet name '{name}': it must not hold U\\+FFFE or U\\+FFFF$"):
            _belvo.write_excel_turbo_bytes([{"name": name}])
