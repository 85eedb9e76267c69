"""Cell styles, style palettes and row and column dimensions as the writer writes them,
read back by openpyxl and by the turbo reader's style and layout getters."""

import datetime as dt
import io

import pytest

_belvo = pytest.importorskip("_belvo")
openpyxl = pytest.importorskip("openpyxl")

from office_support import soffice_csv_sheets  # noqa: E402


def write(sheets, **options):
    return _belvo.write_excel_turbo_bytes(sheets, **options)


def reopen(data):
    return openpyxl.load_workbook(io.BytesIO(data))


@pytest.fixture
def turbo(tmp_path):
    """The first sheet of written bytes, loaded by the turbo reader with every layout feature."""

    def _load(data, features=("styles", "sheet_meta", "page_setup")):
        path = tmp_path / "book.xlsx"
        path.write_bytes(data)
        return _belvo.read_excel_turbo(str(path)).load_sheet(0, features=list(features))

    return _load


def rgb(argb):
    return {"kind": "rgb", "argb": argb}


FULL_STYLE = {
    "font": {"name": "Arial", "size": 14, "bold": True, "italic": True, "underline": "double",
             "strike": True, "color": "#1F2E3D", "vertAlign": "superscript"},
    "fill": {"patternType": "darkGrid", "fgColor": "FFAA0000", "bgColor": {"rgb": "00BB00"}},
    "border": {"left": "thin", "right": {"style": "dashDot", "color": "0000FF"},
               "top": {"border_style": "thick"}, "bottom": "double",
               "diagonal": {"style": "hair", "color": {"theme": 3, "tint": -0.25}}},
    "alignment": {"horizontal": "centerContinuous", "vertical": "top", "textRotation": 45,
                  "wrapText": True, "indent": 2, "readingOrder": 1},
    "protection": {"locked": False, "hidden": True},
    "number_format": "#,##0.000",
}


def test_a_full_style_reads_back_in_openpyxl_and_the_turbo_reader(turbo):
    data = write([{"rows": [["head"], [{"value": 1.5, "style": FULL_STYLE}]]}])
    cell = reopen(data).active["A2"]
    font, fill, border, align = cell.font, cell.fill, cell.border, cell.alignment
    assert (font.name, font.sz, font.b, font.i, font.u, font.strike, font.vertAlign, font.color.rgb) == (
        "Arial", 14, True, True, "double", True, "superscript", "001F2E3D")
    assert (fill.patternType, fill.fgColor.rgb, fill.bgColor.rgb) == ("darkGrid", "FFAA0000", "0000BB00")
    assert [getattr(border, side).style for side in ("left", "right", "top", "bottom", "diagonal")] == [
        "thin", "dashDot", "thick", "double", "hair"]
    assert (border.right.color.rgb, border.diagonal.color.theme, border.diagonal.color.tint) == ("000000FF", 3, -0.25)
    assert (align.horizontal, align.vertical, align.textRotation, align.wrap_text, align.indent, align.readingOrder) == (
        "centerContinuous", "top", 45, True, 2, 1)
    assert (cell.protection.locked, cell.protection.hidden, cell.number_format) == (False, True, "#,##0.000")

    sheet = turbo(data)
    record = sheet.style_table()[sheet.style_indices()[0][0]]
    assert record["number_format"] == "#,##0.000"
    assert record["font"] == {"name": "Arial", "size": 14.0, "bold": True, "italic": True,
                              "underline": "double", "color": rgb("001F2E3D")}
    assert record["fill"] == {"pattern": "darkGrid", "fg": rgb("FFAA0000"), "bg": rgb("0000BB00")}
    assert record["border"]["right"] == {"style": "dashDot", "color": rgb("000000FF")}
    assert record["border"]["diagonal"] == {"style": "hair", "color": {"kind": "theme", "theme": 3, "tint": -0.25}}
    assert record["alignment"] | {} == {
        "horizontal": "centerContinuous", "vertical": "top", "text_rotation": 45, "wrap_text": True,
        "shrink_to_fit": None, "indent": 2, "relative_indent": 0, "justify_last_line": None, "reading_order": 1}
    assert record["protection"] == {"locked": False, "hidden": True}


@pytest.mark.parametrize(
    "fill, kind, stops, geometry",
    [
        ({"stops": ["FF0000", "00FF00", "0000FF"]}, "linear",
         [(0.0, "00FF0000"), (0.5, "0000FF00"), (1.0, "000000FF")], {"degree": 0}),
        ({"type": "linear", "degree": 90, "stops": [{"position": 0.25, "color": "112233"},
                                                     {"position": 1, "color": "445566"}]}, "linear",
         [(0.25, "00112233"), (1.0, "00445566")], {"degree": 90}),
        ({"type": "path", "left": 0.5, "stop": ["AA0000", "00AA00"]}, "path",
         [(0.0, "00AA0000"), (1.0, "0000AA00")], {"left": 0.5, "right": 0, "top": 0, "bottom": 0}),
    ],
    ids=["colour-texts", "stop-dicts", "path"],
)
def test_gradient_fills(fill, kind, stops, geometry):
    cell = reopen(write([{"rows": [[{"value": 1, "style": {"fill": fill}}]]}])).active["A1"]
    gradient = cell.fill
    assert gradient.type == kind
    assert [(s.position, s.color.rgb) for s in gradient.stop] == stops
    assert {k: getattr(gradient, k) for k in geometry} == geometry


def test_cell_styles_forms_palette_and_styled_empty_cells(turbo):
    bold, red = {"font": {"bold": True}}, {"fill": {"fgColor": "FF0000"}}
    data = write([
        {"name": "dict", "rows": [[1, 2]], "cell_styles": {(0, 1): bold, (3, 3): red}},
        {"name": "list", "rows": [[1]], "styles": [{"row": 0, "col": 0, "style": bold}, {"row": 2, "col": 2, "style": red}]},
        {"name": "palette", "rows": [[1, 2, 3], [4, 5]], "style_palette": [bold, red]},
        {"name": "cell", "rows": [[{"value": None, "style": red}, {"value": "x", "style": None}]]},
    ])
    book = reopen(data)
    sheet = book["dict"]
    assert (sheet["A1"].font.b, sheet["B1"].font.b, sheet["D4"].fill.fgColor.rgb, sheet["D4"].value) == (
        False, True, "00FF0000", None)
    sheet = book["list"]
    assert (sheet["A1"].font.b, sheet["B2"].fill.fgColor.rgb, sheet["B2"].value) == (True, "00FF0000", None)
    sheet = book["palette"]
    assert [[c.font.b for c in row] for row in sheet.iter_rows(max_col=3)] == [[True, False, True], [False, True, False]]
    assert [c.fill.patternType for c in sheet[2]][:2] == ["solid", None]
    sheet = book["cell"]
    assert (sheet["A1"].fill.fgColor.rgb, sheet["B1"].has_style) == ("00FF0000", False)


def test_a_styled_date_without_a_number_format_still_shows_as_a_date():
    data = write([{"rows": [[{"value": dt.date(2024, 5, 6), "style": {"font": {"bold": True}}},
                             {"value": dt.datetime(2024, 5, 6, 7, 8), "style": {"num_fmt": "yyyy"}}]]}])
    a, b = reopen(data).active[1]
    assert (a.value, a.number_format, a.font.b) == (dt.datetime(2024, 5, 6), "mm-dd-yy", True)
    assert b.number_format == "yyyy"


def test_row_and_column_dimensions(turbo):
    data = write([{
        "rows": [[1, 2, 3]],
        "row_dims": [{"row": 1, "height": 30}, {"row_idx": 4, "hidden": True},
                     {"row": 3, "height": 12.5, "style": {"font": {"italic": True}}}],
        # Given out of order: written sorted, each style following its own range.
        "col_dims": [{"min": 5, "max": 7, "width": 4.5, "style": {"fill": {"fgColor": "00FF00"}}},
                     {"col": 2, "width": 30, "hidden": True}, {"min": 1, "style": None}],
    }])
    sheet = reopen(data).active
    assert (sheet.row_dimensions[1].height, sheet.row_dimensions[5].hidden, sheet.row_dimensions[3].height) == (
        30, True, 12.5)
    assert sheet["A1"].value == 1
    assert (sheet.column_dimensions["B"].width, sheet.column_dimensions["B"].hidden) == (30, True)
    assert (sheet.column_dimensions["E"].min, sheet.column_dimensions["E"].max) == (5, 7)

    read = turbo(data)
    rows = read.row_dimensions()
    assert {r: (d["height"], d["hidden"]) for r, d in rows.items()} == {
        1: (30.0, False), 3: (12.5, False), 5: (None, True)}
    assert read.style_table()[rows[3]["style"]]["font"]["italic"] is True
    cols = read.column_dimensions()
    assert [(c["min"], c["max"], c["width"], c["hidden"]) for c in cols] == [
        (1, 1, None, False), (2, 2, 30.0, True), (5, 7, 4.5, False)]
    assert read.style_table()[cols[2]["style"]]["fill"]["fg"] == rgb("0000FF00")


def test_cells_without_a_style_take_their_rows_else_their_columns(tmp_path):
    data = write([{
        "rows": [[1, 2, {"value": 3, "style": {"font": {"italic": True}}}],
                 [4, 5, dt.date(2024, 5, 6)],
                 [7, None, dt.time(6, 0)]],
        "row_dims": [{"row": 1, "style": {"font": {"bold": True}}}],
        "col_dims": [{"min": 2, "max": 3, "style": {"fill": {"fgColor": "FFFF00"}}}],
    }])
    sheet = reopen(data).active
    shown = {(c.row, c.column): (c.font.b, c.font.i, c.fill.fgColor.rgb if c.fill.fill_type else None,
                                 c.number_format)
             for row in sheet.iter_rows(max_row=3, max_col=3) for c in row if c.value is not None}
    assert shown == {
        (1, 1): (True, False, None, "General"),
        (1, 2): (True, False, None, "General"),  # the row's style before the column's
        (1, 3): (False, True, None, "General"),  # its own style
        (2, 1): (False, False, None, "General"),
        (2, 2): (False, False, "00FFFF00", "General"),
        (2, 3): (False, False, "00FFFF00", "mm-dd-yy"),  # the column's fill, shown as a date
        (3, 1): (False, False, None, "General"),
        (3, 3): (False, False, "00FFFF00", "h:mm:ss"),
    }
    path = tmp_path / "styled.xlsx"
    path.write_bytes(data)
    libre = soffice_csv_sheets([path], tmp_path)[("styled", "Sheet1")]
    assert libre[:3] == [["1", "2", "3"], ["4", "5", "5/6/2024"], ["7", "", "6:00:00"]]


def test_tab_colour(turbo):
    data = write([{"rows": [[1]], "tab_color": "#336699"}])
    assert reopen(data).active.sheet_properties.tabColor.rgb == "00336699"
    assert turbo(data).tab_color == "00336699"


@pytest.mark.parametrize(
    "sheet, error, message",
    [
        ({"cell_styles": "A1"}, ValueError, r"cell_styles must be dict\{\(r,c\):style\} or list of \{row,col,style\}"),
        ({"cell_styles": [5]}, ValueError, "cell_styles list items must be dicts"),
        ({"cell_styles": [{"col": 1, "style": {}}]}, ValueError, "style needs row"),
        ({"cell_styles": [{"row": 1, "style": {}}]}, ValueError, "style needs col"),
        ({"cell_styles": [{"row": 1, "col": 1}]}, ValueError, "style needs style dict"),
        ({"cell_styles": {"A1": {}}}, ValueError, r"formula key must be \(row, col\) 0-based"),
        ({"cell_styles": {(1048576, 0): {}}}, ValueError, "invalid cell_styles row 1048577: expected 1 to 1048576"),
        ({"cell_styles": [{"row": 1, "col": 16385, "style": {}}]}, ValueError, "invalid cell_styles col 16385"),
        ({"cell_styles": {(0, 0): 1}}, ValueError, "style must be a dict with font/fill/border/..."),
        ({"style_palette": {}}, ValueError, "style_palette must be a list of style dicts"),
        ({"rows": [[{"value": 1, "style": {"font": None}}]]}, ValueError, "font must be a dict"),
        ({"cell_styles": {(0, 0): {"fill": []}}}, ValueError, "fill must be a dict"),
        ({"cell_styles": {(0, 0): {"border": 1}}}, ValueError, "border must be a dict"),
        ({"cell_styles": {(0, 0): {"border": {"left": 1}}}}, ValueError, "border side must be str or dict"),
        ({"cell_styles": {(0, 0): {"alignment": "center"}}}, ValueError, "alignment must be a dict"),
        ({"cell_styles": {(0, 0): {"protection": True}}}, ValueError, "protection must be a dict"),
        ({"cell_styles": {(0, 0): {"font": {"color": None}}}}, ValueError, r"color must be hex str or dict\{rgb\|theme\|indexed\}"),
        ({"cell_styles": {(0, 0): {"fill": {"type": "linear"}}}}, ValueError, r"gradient fill needs 'stops'"),
        ({"cell_styles": {(0, 0): {"fill": {"stops": ["FF0000", 1]}}}}, ValueError, r"each gradient stop must be a \{position, color\} dict"),
        ({"cell_styles": {(0, 0): {"fill": {"stops": [{"position": 0}]}}}}, ValueError, "gradient stop missing 'color'"),
        ({"cell_styles": {(0, 0): {"fill": {"type": "radial", "stops": ["FF0000"]}}}}, ValueError, "gradient type must be 'linear' or 'path'; got radial"),
        ({"cell_styles": {(0, 0): {"fill": {"stops": [{"position": 2, "color": "FF0000"}]}}}}, ValueError, "invalid gradient stop position 2"),
        ({"cell_styles": {(0, 0): {"fill": {"type": "path", "top": "x", "stops": ["FF0000"]}}}}, TypeError, None),
        ({"cell_styles": {(0, 0): {"font": {"underline": "dbl"}}}}, ValueError, "invalid font underline 'dbl': expected one of single, double"),
        ({"cell_styles": {(0, 0): {"font": {"vertAlign": "super"}}}}, ValueError, "invalid font vertAlign 'super'"),
        ({"cell_styles": {(0, 0): {"font": {"scheme": "Minor"}}}}, ValueError, "invalid font scheme 'Minor'"),
        ({"cell_styles": {(0, 0): {"font": {"size": 0}}}}, ValueError, "invalid font size 0"),
        ({"cell_styles": {(0, 0): {"font": {"size": float("nan")}}}}, ValueError, "invalid font size nan: expected a finite number"),
        ({"cell_styles": {(0, 0): {"font": {"family": 15}}}}, ValueError, "invalid font family 15: expected 0 to 14"),
        ({"cell_styles": {(0, 0): {"font": {"family": -1}}}}, ValueError, "invalid font family -1: expected 0 to 14"),
        ({"cf": [{"sqref": "A1", "rules": [{"formula": "1", "dxf": {"font": {"family": 20}}}]}]}, ValueError,
         "invalid font family 20"),
        # No NaN or infinity reaches a number attribute.
        ({"cell_styles": {(0, 0): {"font": {"color": {"theme": 1, "tint": float("nan")}}}}}, ValueError,
         "invalid colour tint nan: expected a finite number"),
        ({"cf": [{"sqref": "A1", "rules": [{"formula": "1", "dxf": {"font": {"color": {"theme": 1, "tint": float("inf")}}}}]}]},
         ValueError, "invalid colour tint inf"),
        ({"rows": [[{"rich": [{"text": "a", "font": {"sz": float("inf")}}]}]]}, ValueError,
         "invalid font size inf: expected a finite number"),
        ({"rows": [[{"rich": [{"text": "a", "font": {"color": {"theme": 1, "tint": float("-inf")}}}]}]]}, ValueError,
         "invalid colour tint -inf"),
        ({"cell_styles": {(0, 0): {"fill": {"patternType": "Solid"}}}}, ValueError, "invalid fill patternType 'Solid'"),
        ({"cell_styles": {(0, 0): {"border": {"style": "bold"}}}}, ValueError, "invalid border left style 'bold'"),
        ({"cell_styles": {(0, 0): {"border": {"diagonal": "wavy"}}}}, ValueError, "invalid border diagonal style 'wavy'"),
        ({"cell_styles": {(0, 0): {"alignment": {"horizontal": "middle"}}}}, ValueError, "invalid alignment horizontal 'middle'"),
        ({"cell_styles": {(0, 0): {"alignment": {"vertical": "middle"}}}}, ValueError, "invalid alignment vertical 'middle'"),
        ({"cell_styles": {(0, 0): {"alignment": {"textRotation": 200}}}}, ValueError, "invalid alignment textRotation 200: expected 0 to 180"),
        ({"cell_styles": {(0, 0): {"alignment": {"indent": -1}}}}, ValueError, "invalid alignment indent -1"),
        ({"cell_styles": {(0, 0): {"alignment": {"readingOrder": 3}}}}, ValueError, "invalid alignment readingOrder 3"),
        ({"cell_styles": {(0, 0): {"alignment": {"textRotation": 45.0}}}}, TypeError, None),
        ({"cell_styles": {(0, 0): {"quotePrefix": 1}}}, TypeError, None),
        ({"cell_styles": {(0, 0): {"num_fmt": "0%", "numFmt": 5}}}, TypeError, None),
        ({"row_dims": {}}, ValueError, r"row_dims must be a list of dicts \{row, height\?, hidden\?\}"),
        ({"row_dims": [1]}, ValueError, "row_dims items must be dicts"),
        ({"row_dims": [{"height": 3}]}, ValueError, "row_dim needs row or row_idx"),
        ({"row_dims": [{"row": 0}]}, ValueError, "invalid row_dims row 0: expected 1 to 1048576"),
        ({"row_dims": [{"row_idx": 1048576}]}, ValueError, "invalid row_dims row 0"),
        ({"row_dims": [{"row": -1}]}, OverflowError, None),
        ({"row_dims": [{"row": 1, "height": float("inf")}]}, ValueError, "invalid row_dims height inf: expected a finite number"),
        ({"row_dims": [{"row": 1, "height": 500}]}, ValueError, "invalid row_dims height 500"),
        ({"row_dims": [{"row": 1, "hidden": None}]}, TypeError, None),
        ({"col_dims": None}, ValueError, r"col_dims must be a list of dicts \{min, max, width\?, hidden\?\}"),
        ({"col_dims": ["A"]}, ValueError, "col_dims items must be dicts"),
        ({"col_dims": [{"max": 3}]}, ValueError, "col_dim needs min or col"),
        ({"col_dims": [{"min": 0}]}, ValueError, "invalid col_dims min 0: expected 1 to 16384"),
        ({"col_dims": [{"min": 1, "max": 16385}]}, ValueError, "invalid col_dims max 16385"),
        ({"col_dims": [{"min": 4, "max": 2}]}, ValueError, r"invalid col_dims range 4\.\.2: min must not exceed max"),
        ({"col_dims": [{"min": 3, "max": 5}, {"col": 5}]}, ValueError, r"col_dims ranges 3\.\.5 and 5\.\.5 overlap"),
        ({"col_dims": [{"min": 1, "width": float("nan")}]}, ValueError, "invalid col_dims width nan"),
        ({"col_dims": [{"min": 1, "width": 256}]}, ValueError, "invalid col_dims width 256"),
        ({"tab_color": "theme:4"}, ValueError, "tab_color must be an RGB colour"),
        ({"tab_color": "red"}, ValueError, "color must be hex str"),
    ],
)
def test_bad_style_and_dimension_input(sheet, error, message):
    with pytest.raises(error, match=message):
        write([{"rows": [[1]]} | sheet])
