"""Merged cells, hyperlinks and auto filters as the writer writes them, read back by openpyxl
and by the turbo reader."""

import io
import warnings
import zipfile

import pytest

_belvo = pytest.importorskip("_belvo")
openpyxl = pytest.importorskip("openpyxl")


def write(sheets, **options):
    return _belvo.write_excel_turbo_bytes(sheets, **options)


@pytest.fixture
def turbo(tmp_path):
    def _load(data):
        path = tmp_path / "book.xlsx"
        path.write_bytes(data)
        return _belvo.read_excel_turbo(str(path)).load_sheet(0, features=["merges", "hyperlinks", "sheet_meta"])

    return _load


URL = "https://example.com/?a=1&b=<2>"
LINKS = [
    {"ref": "A1", "target": URL, "display": "Ex"},
    {"ref_": "b1", "location": "'Sheet1'!C3", "display": 'say "hi"'},
    {"ref": "C1:D2", "target": URL},  # the same target: one relationship
    {"ref": "E1", "target": "mailto:x@example.com", "location": "part"},
    {"ref": "F1", "display": "nowhere"},  # neither target nor location: dropped
]


@pytest.mark.parametrize("road", ["bytes", "stream"])
def test_merges_hyperlinks_and_auto_filter_read_back(tmp_path, turbo, road):
    sheet = {
        "rows": [["a", "b", "c"], [1, 2, 3]],
        "merges": ["H1:I2", "a5:b5", "$K$1:$K$3"],
        "hyperlinks": LINKS,
        "auto_filter": {"ref": "A1:C2", "columns": [
            {"col_id": 1, "values": ["2", 'x"y'], "hiddenButton": True},
            {"colId": 2, "blank": True, "show_button": False},
            {"col_id": 0}]},
    }
    if road == "bytes":
        data = write([sheet])
    else:
        path = tmp_path / "streamed.xlsx"
        _belvo.write_excel_turbo_stream(str(path), [sheet])
        data = path.read_bytes()

    ws = openpyxl.load_workbook(io.BytesIO(data)).active
    assert sorted(str(r) for r in ws.merged_cells.ranges) == ["A5:B5", "H1:I2", "K1:K3"]
    links = {c: (ws[c].hyperlink.target, ws[c].hyperlink.location, ws[c].hyperlink.display)
             for c in ("A1", "B1", "C1", "E1")}
    assert links == {"A1": (URL, None, "Ex"), "B1": (None, "'Sheet1'!C3", 'say "hi"'),
                     "C1": (URL, None, None), "E1": ("mailto:x@example.com", "part", None)}
    assert ws["F1"].hyperlink is None
    assert ws.auto_filter.ref == "A1:C2"
    assert [(f.colId, f.filters and f.filters.filter, f.filters and f.filters.blank, f.hiddenButton, f.showButton)
            for f in ws.auto_filter.filterColumn] == [
        (1, ["2", 'x"y'], None, True, True), (2, [], True, False, False), (0, None, None, False, True)]

    read = turbo(data)
    assert read.merges() == ["H1:I2", "A5:B5", "K1:K3"]
    assert read.hyperlinks() == [
        {"ref": "A1", "kind": "external", "target": URL, "display": "Ex"},
        {"ref": "B1", "kind": "internal", "location": "'Sheet1'!C3", "display": 'say "hi"'},
        {"ref": "C1:D2", "kind": "external", "target": URL},
        {"ref": "E1", "kind": "external", "target": "mailto:x@example.com", "location": "part"},
    ]
    assert read.auto_filter() == {"ref": "A1:C2", "columns": [
        {"col_id": 1, "hidden_button": True, "show_button": True, "values": ["2", 'x"y'], "blank": None},
        {"col_id": 2, "hidden_button": False, "show_button": False, "values": [], "blank": True},
        {"col_id": 0, "hidden_button": False, "show_button": True, "values": [], "blank": None}]}
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        rels = z.read("xl/worksheets/_rels/sheet1.xml.rels").decode()
    assert rels.count("<Relationship ") == 2


def write_on(road, tmp_path, sheets):
    if road == "bytes":
        return write(sheets)
    if road == "recalculate":
        return _belvo.recalculate(sheets)
    path = tmp_path / f"{road}.xlsx"
    if road == "stream":
        _belvo.write_excel_turbo_stream(str(path), sheets)
    else:
        _belvo.write_excel_turbo(str(path), sheets)
    return path.read_bytes()


@pytest.mark.parametrize("road", ["bytes", "stream", "path", "recalculate"])
@pytest.mark.parametrize("key", ["merged_cells", "merges"])
def test_merged_ranges_under_either_key_on_every_road(tmp_path, road, key):
    sheet = {"rows": [["a", "b"], [1, 2]], "formulas": {(2, 0): "=1+1"}, key: ["A3:B4", "d1:e1"]}
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no key of the sheet is unknown
        data = write_on(road, tmp_path, [sheet])
    ws = openpyxl.load_workbook(io.BytesIO(data)).active
    assert sorted(str(r) for r in ws.merged_cells.ranges) == ["A3:B4", "D1:E1"]


def test_the_merged_cells_key_is_read_before_its_alias():
    data = write([{"rows": [[1]], "merged_cells": ["A1:B1"], "merges": ["C1:D1"]}])
    ws = openpyxl.load_workbook(io.BytesIO(data)).active
    assert [str(r) for r in ws.merged_cells.ranges] == ["A1:B1"]


def test_an_auto_filter_on_one_cell_and_the_filter_database_name():
    data = write([{"rows": [["a"]], "auto_filter": "b2"}])
    wb = openpyxl.load_workbook(io.BytesIO(data))
    assert wb.active.auto_filter.ref == "B2"
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        assert "_xlnm._FilterDatabase" in z.read("xl/workbook.xml").decode()


@pytest.mark.parametrize(
    "sheet, error, message",
    [
        ({"merges": "A1:B2"}, TypeError, "Can't extract `str` to `Vec`"),
        ({"merges": [5]}, TypeError, None),
        ({"merges": ["A1:B"]}, ValueError, "invalid merge range 'A1:B': expected a cell or a range"),
        ({"merges": ["A1:XFE2"]}, ValueError, "invalid merge range 'A1:XFE2'"),
        ({"merges": ["A1:B2", "C1:D1", "B2:C3"]}, ValueError, "merged ranges A1:B2 and B2:C3 overlap"),
        ({"merges": ["C3:D4", "A1:E5"]}, ValueError, "merged ranges C3:D4 and A1:E5 overlap"),
        ({"hyperlinks": {"ref": "A1"}}, ValueError, "hyperlinks must be a list of dicts"),
        ({"hyperlinks": ["A1"]}, ValueError, "each hyperlink must be a dict"),
        ({"hyperlinks": [{"target": "x"}]}, ValueError, "hyperlink requires ref"),
        ({"hyperlinks": [{"ref": "A0", "target": "x"}]}, ValueError, "invalid hyperlink ref 'A0'"),
        ({"hyperlinks": [{"ref": "A1", "target": None}]}, TypeError, None),
        ({"hyperlinks": [{"ref": 1, "target": "x"}]}, TypeError, None),
        ({"auto_filter": 5}, ValueError, "auto_filter must be a ref string or a dict"),
        ({"auto_filter": {"columns": []}}, ValueError, "auto_filter dict needs a 'ref'"),
        ({"auto_filter": {"ref": "A1:B2", "columns": {}}}, ValueError, "auto_filter 'columns' must be a list of dicts"),
        ({"auto_filter": {"ref": "A1:B2", "columns": [1]}}, ValueError, "each auto_filter column must be a dict"),
        ({"auto_filter": {"ref": "A1:B2", "columns": [{}]}}, ValueError, "auto_filter column needs 'col_id'"),
        ({"auto_filter": {"ref": "A1:B2", "columns": [{"col_id": 2}]}}, ValueError,
         "invalid auto_filter col_id 2: the range A1:B2 has 2 columns"),
        ({"auto_filter": {"ref": "A1:B2", "columns": [{"col_id": 0, "values": "ab"}]}}, TypeError, None),
        ({"auto_filter": "nowhere"}, ValueError, "invalid auto_filter ref 'nowhere'"),
    ],
)
def test_bad_range_input(sheet, error, message):
    with pytest.raises(error, match=message):
        write([{"rows": [[1]]} | sheet])
