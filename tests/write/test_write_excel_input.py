"""Bad input to the write functions: every message of the option, sheet, row, column,
grid, cell-value and formula readers, and the order in which the first one is reported."""

import datetime as dt
import io
import warnings

import pytest

_belvo = pytest.importorskip("_belvo")
openpyxl = pytest.importorskip("openpyxl")

write = _belvo.write_excel_turbo_bytes
ONE = [{"rows": [[1]]}]


def sheet_values(data):
    ws = openpyxl.load_workbook(io.BytesIO(data)).active
    return [list(r) for r in ws.iter_rows(values_only=True)]


class Unprintable:
    def __str__(self):
        raise RuntimeError("no text")


@pytest.mark.parametrize(
    "sheets, options, error, message",
    [
        (ONE, {"string_mode": "SST"}, ValueError, "string_mode must be 'inline', 'sst', or 'auto'; got SST"),
        ((), {"string_mode": "x"}, ValueError, "string_mode must be 'inline', 'sst', or 'auto'; got x"),
        (ONE, {"features": "fast"}, ValueError, 'unknown write features string fast; expected "core", "all", or "styles"'),
        (ONE, {"features": ["core", "bogus"]}, ValueError, "unknown write feature bogus"),
        (ONE, {"features": 5}, ValueError, 'features must be "core", "all", or a list of feature names'),
        (ONE, {"features": ["core", 1]}, ValueError, 'features must be "core", "all", or a list of feature names'),
        ((), {}, ValueError, "sheets must be a list of sheet dicts"),
        ([], {}, ValueError, "sheets must be non-empty"),
        (ONE, {"external_links": "x"}, ValueError, "external_links must be a list of targets or dicts"),
        (ONE, {"external_links": [{"href": "x"}]}, ValueError, "external_link needs target"),
        (ONE, {"string_mode": 1}, TypeError, "argument 'string_mode'"),
        (ONE, {"date1904": 1}, TypeError, "argument 'date1904'"),
        (ONE, {"creator": 3}, TypeError, "argument 'creator'"),
        (ONE, {"active_tab": -1}, OverflowError, None),
        (ONE, {"active_tab": 2**32}, OverflowError, "out of range integral type conversion attempted"),
        ([{"rows": [[1]]}, [[2]]], {}, ValueError, r"sheets\[1\] must be a dict, got list"),
        ([{"visibility": "Hidden"}], {}, ValueError, "visibility must be visible|hidden|veryHidden; got Hidden"),
        ([{"visibility": None}], {}, TypeError, "str"),
        ([{"name": 5}], {}, TypeError, "str"),
        ([{"rows": ([1],)}], {}, ValueError, "rows must be a list of row sequences"),
        ([{"rows": [(1, 2)]}], {}, ValueError, "each row must be a list of cell values"),
        ([{"rows": [[0] * 16385]}], {}, ValueError, r"rows\[0\] has 16385 cells, exceeding Excel's column limit of 16384"),
        ([{"columns": "abc"}], {}, ValueError, "columns must be a list of column sequences, or a pyarrow Table/RecordBatch"),
        ([{"columns": ["ab"]}], {}, ValueError, r"columns\[0\] is a str; 'columns' takes columnar DATA"),
        ([{"columns": [[1], b"ab"]}], {}, ValueError, r"columns\[1\] is a bytes;"),
        ([{"columns": [[1, 2], [3]]}], {}, ValueError, "all columns must have the same length"),
        ([{"columns": [[1]] * 16385}], {}, ValueError, "column count 16385 exceeds Excel limit of 16384"),
        ([{"rows": [[Unprintable()]]}], {}, RuntimeError, "no text"),
        ([{"rows": [[{"rich": "ab"}]]}], {}, ValueError, "rich text runs must be a list"),
        ([{"rows": [[{"runs": [5]}]]}], {}, ValueError, r"rich run must be str or dict\{text, font\?\}"),
        ([{"rows": [[{"rich": [{"font": {}}]}]]}], {}, ValueError, "rich run missing text"),
        ([{"rows": [[{"rich": [{"text": "a", "font": 1}]}]]}], {}, ValueError, "run font must be a dict"),
        ([{"rows": [[{"rich": [{"text": "a", "font": {"bold": False, "b": 1}}]}]]}], {}, TypeError, None),
        ([{"rows": [[{"rich": [{"text": "a", "font": {"color": None}}]}]]}], {}, ValueError, r"color must be hex str or dict\{rgb\|theme\|indexed\}"),
        ([{"rows": [[{"rich": [{"text": "a", "font": {"color": "red"}}]}]]}], {}, ValueError, r"color must be hex str or dict\{rgb\|theme\|indexed\}; got 'red'"),
        ([{"rows": [[{"rich": [{"text": "a", "font": {"color": "#12345"}}]}]]}], {}, ValueError, "got '#12345'"),
        ([{"rows": [[{"rich": [{"text": "a", "font": {"color": "theme:x"}}]}]]}], {}, ValueError, "got 'theme:x'"),
        ([{"rows": [[{"rich": [{"text": "a", "font": {"color": {"rgb": "theme:1"}}}]}]]}], {}, ValueError, "rgb must be hex digits"),
        ([{"formulas": None}], {}, ValueError, r"formulas must be a dict\{\(row,col\): ...\} or list of dicts"),
        ([{"formulas": {"A1": "=1"}}], {}, ValueError, r"formula key must be \(row, col\) 0-based"),
        ([{"formulas": {(0, 0, 0): "=1"}}], {}, ValueError, r"formula key must be \(row, col\) 0-based"),
        ([{"formulas": {(-1, 0): "=1"}}], {}, OverflowError, None),
        ([{"formulas": {(1048576, 0): "=1"}}], {}, ValueError, r"formula position \(1048576, 0\) is beyond the grid"),
        ([{"formulas": {(0, 16384): "=1"}}], {}, ValueError, r"formula position \(0, 16384\) is beyond the grid"),
        ([{"formulas": [{"row": 0, "col": 16384, "text": "=1"}]}], {}, ValueError, r"formula position \(0, 16384\)"),
        ([{"formulas": {(0, 0): 5}}], {}, ValueError, r"formula value must be str or dict\{text, cached\?, kind\?, ref\?\}"),
        ([{"formulas": {(0, 0): {"cached": 1}}}], {}, ValueError, "formula dict needs text"),
        ([{"formulas": [("=1",)]}], {}, ValueError, "formulas list items must be dicts with row, col, text"),
        ([{"formulas": [{"col": 0, "text": "=1"}]}], {}, ValueError, "formula missing row"),
        ([{"formulas": [{"row": 0, "text": "=1"}]}], {}, ValueError, "formula missing col"),
        ([{"formulas": [{"row": 0, "col": 0}]}], {}, ValueError, "formula missing text"),
        ([{"formulas": {(0, 0): {"text": "=1", "cached": [1]}}}], {}, ValueError, "unsupported cached formula value"),
        ([{"formulas": {(0, 0): {"text": "=1", "kind": 'Ar"ray'}}}], {}, ValueError, r'unknown formula kind "Ar\\"ray"'),
        ([{"formulas": {(0, 0): {"text": "=1", "kind": "dataTable", "dt2d": 1}}}], {}, TypeError, None),
        ([{"formulas": {(0, 0): {"text": "=1", "kind": "array", "ref": "A1:XFE3"}}}], {}, ValueError,
         "invalid array formula ref 'A1:XFE3': expected a cell or a range such as A1:C3 inside A1:XFD1048576"),
        ([{"formulas": {(0, 0): {"text": "=1", "kind": "dataTable", "ref": "A1:B1048577"}}}], {}, ValueError,
         "invalid dataTable formula ref 'A1:B1048577'"),
        ([{"formulas": {(0, 0): {"text": "=1", "kind": "dataTable", "ref": "B2:C3", "r1": "ZZZZZ1"}}}], {},
         ValueError, "invalid dataTable formula r1 'ZZZZZ1'"),
        ([{"freeze_panes": "XFE2"}], {}, ValueError,
         "invalid freeze_panes 'XFE2': expected the first unfrozen cell, such as B2, inside A1:XFD1048576"),
        ([{"freeze_cell": "B1048577"}], {}, ValueError, "invalid freeze_panes 'B1048577'"),
        ([{"freeze_panes": "$B$2"}], {}, ValueError, r"invalid freeze_panes '\$B\$2'"),
        ([{"pivots": [{"name": "p"}]}], {}, ValueError, "pivot requires source_range"),
        ([{"rows": [[dt.date(1903, 12, 31)]]}], {"date1904": True}, ValueError, "before 1904-01-01"),
    ],
)
def test_bad_input_messages(sheets, options, error, message):
    with pytest.raises(error, match=message):
        write(sheets, **options)


def test_dates_before_1904_are_refused_by_name_on_every_road():
    pa = pytest.importorskip("pyarrow")
    day = dt.datetime(1903, 12, 31, 18)
    message = "the date 1903-12-31 is before 1904-01-01"
    column = pa.record_batch([pa.array([day], pa.timestamp("s"))], names=["d"])
    for sheet in ({"rows": [[day]]}, {"columns": column}):
        with pytest.raises(ValueError, match=message):
            write([sheet], date1904=True)
        write([sheet])


@pytest.mark.parametrize(
    "names, message",
    [
        (["a" * 32], "it must be 1 to 31 characters long"),
        ([""], "it must be 1 to 31 characters long"),
        (["a/b"], r"it must not contain any of \[ \] : \* \? / \\"),
        (["x[1]"], "it must not contain any of"),
        (["'quoted"], "it must not start or end with '"),
        (["Data", "DATA"], "duplicate sheet name 'DATA'"),
        (["Straße", "STRASSE"], "duplicate sheet name 'STRASSE'"),
        (["Sheet2", None], "duplicate sheet name 'Sheet2'"),
    ],
)
def test_sheet_names_are_checked(names, message):
    sheets = [{} if n is None else {"name": n} for n in names]
    with pytest.raises(ValueError, match=message):
        write(sheets)


def test_sheet_names_accepted_and_numbered():
    wb = openpyxl.load_workbook(io.BytesIO(write([{}, {"name": "ü" * 31}, {}, {"name": "it's"}])))
    assert wb.sheetnames == ["Sheet1", "ü" * 31, "Sheet3", "it's"]


def test_sheet_names_that_look_like_escapes_read_back_unchanged(tmp_path):
    # The reader decodes _xHHHH_ in sheet names, so a literal one must be written escaped.
    names = ["a_x0041_b", "_x005F_", "x_x00e9_"]
    path = tmp_path / "names.xlsx"
    path.write_bytes(write([{"name": n} for n in names]))
    assert _belvo.read_excel(str(path)).sheet_names == names
    assert _belvo.read_excel_turbo(str(path)).sheet_names == names


def test_limits_are_inclusive():
    write([{"rows": [[0] * 16384]}])
    write([{"columns": [[1]] * 16384}])
    ws = openpyxl.load_workbook(io.BytesIO(write([{"formulas": {(1048575, 16383): "=1"}}]))).active
    assert ws["XFD1048576"].value == "=1"


def test_too_many_rows_on_every_path():
    np = pytest.importorskip("numpy")
    pa = pytest.importorskip("pyarrow")
    rows = 1048577
    with pytest.raises(ValueError, match="row count 1048577 exceeds Excel limit of 1048576"):
        write([{"rows": [[]] * rows}])
    with pytest.raises(ValueError, match="row count 1048577 exceeds Excel limit of 1048576"):
        write([{"columns": [range(rows)]}])
    with pytest.raises(ValueError, match="row count 1048577 exceeds Excel limit of 1048576"):
        write([{"columns": pa.record_batch([pa.array(np.zeros(rows, dtype=np.int8))], names=["a"])}])
    with pytest.raises(ValueError, match="row count 1048577 exceeds Excel limit of 1048576"):
        write([{"grid": np.zeros((rows, 1))}])
    with pytest.raises(ValueError, match="column count 16385 exceeds Excel limit of 16384"):
        write([{"grid": np.zeros((1, 16385))}])


GRID_MESSAGE = "'grid' must be a 2-D C-contiguous NumPy array of dtype float32 or float64"


def grid_cases():
    np = pytest.importorskip("numpy")
    base = np.arange(6, dtype=np.float64).reshape(2, 3)
    return [
        ([{"grid": base, "rows": [[1]]}], "'grid' key is mutually exclusive with 'columns' and 'rows'"),
        ([{"grid": base, "columns": None}], "'grid' key is mutually exclusive with 'columns' and 'rows'"),
        ([{"grid": base}, {"rows": []}], "'grid' is only supported for a single-sheet workbook"),
        ([{"grid": base, "freeze_panes": None}], "'grid' is incompatible with 'freeze_panes'; use 'columns' or 'rows' instead"),
        ([{"grid": base, "merges": ["A1:B1"]}], "'grid' is incompatible with 'merges'"),
        ([{"grid": base, "merged_cells": ["A1:B1"]}], "'grid' is incompatible with 'merged_cells'"),
        ([{"grid": base, "comments": []}], "'grid' is incompatible with 'comments'"),
        ([{"grid": base, "formulas": {}}], "'grid' is incompatible with 'formulas'"),
        ([{"grid": None}], GRID_MESSAGE),
        ([{"grid": [[1.0, 2.0]]}], GRID_MESSAGE),
        ([{"grid": base[:, ::2]}], GRID_MESSAGE),
        ([{"grid": np.asfortranarray(base)}], GRID_MESSAGE),
        ([{"grid": base.reshape(1, 2, 3)}], GRID_MESSAGE),
        ([{"grid": base.astype(np.int64)}], GRID_MESSAGE),
        ([{"grid": base.astype(base.dtype.newbyteorder())}], GRID_MESSAGE),
        ([{"grid": base, "name": "a:b"}], "invalid sheet name"),
    ]


def test_grid_refusals():
    for sheets, message in grid_cases():
        with pytest.raises(ValueError, match=message):
            write(sheets)


def test_grid_errors_come_before_workbook_options():
    np = pytest.importorskip("numpy")
    with pytest.raises(ValueError, match="'grid' is incompatible"):
        write([{"grid": np.zeros((1, 1)), "cell_styles": {}}], external_links=5)
    with pytest.raises(ValueError, match="string_mode"):
        write([{"grid": None}], string_mode="bad")


def test_cell_value_conversions():
    class Index:
        def __index__(self):
            return 7

    class Floaty:
        def __float__(self):
            return 2.5

    np = pytest.importorskip("numpy")
    row = [None, np.bool_(True), np.int16(-3), 2**63, 10**400, Index(), Floaty(), "#n/a", " #N/A",
           b"raw", [1, 2], dt.time(1, 2, 3), {"text": "a"}, {"value": {"value": 4}}]
    got = sheet_values(write([{"rows": [row]}]))[0]
    assert got == [None, True, -3, 9.223372036854776e18, str(10**400), 7, 2.5, "#n/a", " #N/A",
                   "b'raw'", "[1, 2]", dt.time(1, 2, 3), "{'text': 'a'}", 4]


def test_long_text_is_cut_with_one_warning():
    with pytest.warns(UserWarning, match="^cell string is 40000 UTF-16 units long; Excel's limit is 32767 units") as caught:
        data = write([{"rows": [["x" * 40000, "€" * 20000]]}])
    assert len(caught) == 1
    assert sheet_values(data)[0] == ["x" * 32767, "€" * 20000]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning):
            write([{"rows": [["x" * 32768]]}])


EMOJI = "\U0001F600"


@pytest.mark.parametrize("string_mode", ["inline", "sst"])
@pytest.mark.parametrize(
    "text, units, written",
    [
        (EMOJI * 20000, 40000, EMOJI * 16383),  # the cut would split a pair: 32,766 units kept
        ("x" + EMOJI * 20000, 40001, "x" + EMOJI * 16383),  # the cut falls between two pairs
        (EMOJI * 16383 + "x", None, EMOJI * 16383 + "x"),  # exactly 32,767 units
    ],
)
def test_long_text_is_counted_in_utf16_units(text, units, written, string_mode):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        data = write([{"rows": [[text]]}], string_mode=string_mode)
    messages = [str(w.message) for w in caught]
    if units is None:
        assert messages == []
    else:
        assert len(messages) == 1
        assert messages[0].startswith(f"cell string is {units} UTF-16 units long; Excel's limit is "
                                      "32767 units, so it was truncated.")
    assert sheet_values(data)[0] == [written]


def test_features_and_options_are_accepted():
    for features in ("core", "values", "all", "styles", ["styles"], (), ("values", "merges")):
        write(ONE, features=features)
    wb = openpyxl.load_workbook(io.BytesIO(write([{"name": "a"}, {"name": "b", "state": "hidden"}], active_tab=0,
                                                 creator="me", lock_structure=True)))
    assert wb["b"].sheet_state == "hidden"
    assert wb.properties.creator == "me"


PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
    "0000000d49444154789c63f8ffff3f0005fe02fea7d605a40000000049454e44ae426082")


@pytest.mark.parametrize("sheet, options, messages", [
    ({"name": "Report", "zoom": 2, "show_gridlines": False, "right_to_left": True,
      "default_row_height": 20},
     {}, ["unknown key 'zoom' in sheet 'Report'", "unknown key 'show_gridlines' in sheet 'Report'",
          "unknown key 'right_to_left' in sheet 'Report'",
          "unknown key 'default_row_height' in sheet 'Report'"]),
    ({"name": "R", "row_dims": [{"row": 1, "outline_level": 1}], "col_dims": [{"min": 1, "outline_level": 2}]},
     {}, ["unknown key 'outline_level' in row_dims of sheet 'R'",
          "unknown key 'outline_level' in col_dims of sheet 'R'"]),
    ({"name": "R", "data_validations": [{"sqref": "A1", "type": "whole", "operator": "between", "formula1": "1", "formula2": "9",
                           "error_style": "stop"}]},
     {}, ["unknown key 'error_style' in a data validation of sheet 'R'"]),
    ({"name": "R", "hyperlinks": [{"ref": "A1", "target": "https://x.org", "tooltip": "t"}]},
     {}, ["unknown key 'tooltip' in a hyperlink of sheet 'R'"]),
    ({"name": "R", "comments": [{"ref": "A1", "text": "t", "visible": True}]},
     {}, ["unknown key 'visible' in a comment of sheet 'R'"]),
    ({"name": "R", "images": [{"data": PNG, "description": "d"}]},
     {}, ["unknown key 'description' in an image of sheet 'R'"]),
    ({"name": "R", "charts": [{"type": "bar", "x_axis_title": "x", "data_labels": True,
                               "series": [{"val": "R!$A$1:$A$2", "labels": 1}]}]},
     {}, ["unknown key 'x_axis_title' in a chart of sheet 'R'",
          "unknown key 'data_labels' in a chart of sheet 'R'",
          "unknown key 'labels' in a chart series of sheet 'R'"]),
    ({"name": "R", "tables": [{"name": "T", "ref": "A1:A2", "autofilter": False}]},
     {}, ["unknown key 'autofilter' in a table of sheet 'R'"]),
    # One warning per key and place, however many cells carry it.
    ({"name": "R", "rows": [[{"value": 1, "style": {"font": {"strikethrough": True}}},
                             {"value": 2, "style": {"font": {"strikethrough": True}}}]]},
     {}, ["unknown key 'strikethrough' in a font of sheet 'R'"]),
    ({"name": "R", "rows": [[{"value": 1, "comment": "c"}]], "page_setup": {"zoom": 1}},
     {}, ["unknown key 'comment' in a cell of sheet 'R'",
          "unknown key 'zoom' in page_setup of sheet 'R'"]),
    ({"name": "R"}, {"props": {"title": "t", "created": 1}, "defined_names": [{"name": "n", "value": "R!$A$1", "comment": "c"}]},
     ["unknown key 'comment' in a defined name", "unknown key 'created' in props"]),
    ({"name": "R", 5: "five"}, {}, ["unknown key 5 in sheet 'R'"]),
])
def test_unknown_keys_warn_once_and_the_write_goes_on(sheet, options, messages):
    rows = sheet.setdefault("rows", [["kept"]])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        data = write([sheet], **options)
    assert [str(w.message) for w in caught] == [m + "; it was ignored" for m in messages]
    assert all(w.category is UserWarning for w in caught)
    first = rows[0][0]
    assert sheet_values(data)[0][0] == (first["value"] if isinstance(first, dict) else first)


def test_every_sheet_is_a_place_of_its_own():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        write([{"name": "A", "zoom": 1}, {"name": "B", "zoom": 1}])
        write([{"name": "A", "zoom": 1}])
    assert [str(w.message) for w in caught] == [
        "unknown key 'zoom' in sheet 'A'; it was ignored", "unknown key 'zoom' in sheet 'B'; it was ignored",
        "unknown key 'zoom' in sheet 'A'; it was ignored"]


def test_every_key_the_readers_read_is_known():
    sheet = {
        "name": "S", "visibility": "visible", "rows": [[{"value": 1, "style": {
            "font": {"name": "Arial", "bold": True, "strike": True, "color": "FF0000"},
            "fill": {"patternType": "solid", "fgColor": "00FF00"},
            "border": {"left": {"style": "thin", "color": "000000"}},
            "alignment": {"horizontal": "left", "wrap_text": True}, "num_fmt": "0.0",
            "protection": {"locked": False}}}, {"rich": [{"text": "a", "font": {"b": True}}]},
            None, None, None, None, None, "h", "i"], [None] * 7 + [1, 2], [None] * 7 + [3, 4]],
        "formulas": {(1, 0): "=1"}, "row_dims": [{"row": 1, "height": 20, "hidden": False, "style": None}],
        "col_dims": [{"min": 1, "max": 2, "width": 9, "hidden": False}],
        "cell_styles": [{"row": 3, "col": 1, "style": {"fill": {"type": "linear", "stops": [
            {"position": 0, "color": "FF0000"}, {"position": 1, "color": "0000FF"}]}}}],
        "conditional_formatting": [{"sqref": "A1:A3", "rules": [
            {"type": "cellIs", "operator": "greaterThan", "formulas": ["0"], "dxf": {"font": {"bold": True}}},
            {"type": "colorScale", "cfvos": [{"type": "min"}, {"type": "max"}], "colors": ["FF0000", "00FF00"]}]}],
        "data_validations": [{"sqref": "B1", "type": "list", "formula1": '"a,b"', "allow_blank": True,
                              "prompt": "p", "error": "e"}],
        "tab_color": "FF0000", "auto_filter": {"ref": "A1:B3", "columns": [{"col_id": 0, "values": ["1"]}]},
        "merges": ["D1:E1"], "hyperlinks": [{"ref": "F1", "target": "https://x.org", "display": "x"}],
        "protection": {"sheet": True, "password": "p"}, "print_options": {"headings": True},
        "page_margins": {"left": 0.5}, "page_setup": {"orientation": "landscape", "scale": 90},
        "header_footer": {"header_center": "h"}, "row_breaks": [2], "col_breaks": [2],
        "tables": [{"name": "T", "ref": "H1:I3", "columns": [{"name": "h"}, "i"], "style": "TableStyleMedium2"}],
        "comments": [{"ref": "A1", "text": "t", "author": "me", "width": 100}],
        "scenarios": [{"name": "s", "cells": {"A1": "2"}}],
        "charts": [{"type": "line", "title": "c", "legend_pos": "r", "anchor": {"cell": "K1", "width": 5},
                    "series": [{"val": "S!$A$1:$A$3", "marker": {"symbol": "circle", "size": 5},
                                "graphicalProperties": {"solidFill": "FF0000"}}]}],
        "images": [{"data": PNG, "anchor": {"type": "absolute", "x": 1, "y": 1}}],
        "print_area": "A1:B2", "print_titles": "$1:$1", "freeze_panes": "B2",
        "pivots": [{"source_range": "H1:I3", "rows": ["h"], "data": [{"field": "i", "agg": "sum"}],
                    "target_cell": "M1"}],
    }
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        write([sheet, {"name": "G", "style_palette": [{"font": {"italic": True}}], "rows": [[1]]}],
              props={"title": "t", "custom": [{"name": "n", "value": "v"}]},
              named_styles=[{"name": "N", "builtinId": 30, "font": {"bold": True}}],
              defined_names=[{"name": "x", "value": "S!$A$1", "hidden": True}],
              external_links=[{"target": "other.xlsx"}],
              chartsheets=[{"name": "C", "charts": [{"type": "bar", "series": [{"val": "S!$A$1:$A$2"}]}]}])
