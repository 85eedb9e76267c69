"""The turbo reader's style getters: `style_indices`, `style_table` and `named_styles`.

Literal styles.xml and worksheet XML control the exact markup; openpyxl writes ordinary
styled workbooks whose settings must read back as openpyxl itself reads them.
"""

import struct

import openpyxl
import pytest
from openpyxl.styles import Alignment, Border, Font, NamedStyle, PatternFill, Protection, Side
from openpyxl.formatting.rule import CellIsRule, Rule
from openpyxl.styles.colors import Color
from openpyxl.styles.differential import DifferentialStyle

import _belvo
from turbo_support import NS, file_writer, workbook_parts, zip_bytes


def package(rows, styles=None):
    """A one-sheet package whose <sheetData> body is `rows`; `styles` is xl/styles.xml or None."""
    return zip_bytes(workbook_parts({"S": f"<worksheet {NS}><sheetData>{rows}</sheetData></worksheet>"}, styles=styles))


@pytest.fixture
def load(tmp_path):
    """Writes a package (or takes a saved workbook's path) and loads its first sheet."""
    write = file_writer(tmp_path)

    def _load(data, features=("styles",)):
        if isinstance(data, bytes):
            data = write(data)
        return _belvo.read_excel_turbo(data).load_sheet(0, features=list(features))

    return _load


def f32(x):
    """`x` as a 32-bit float widened back to a Python float."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


HEADER = '<row r="1"><c r="A1" t="inlineStr"><is><t>a</t></is></c><c r="B1" t="inlineStr"><is><t>b</t></is></c></row>'
NO_SIDE = {"style": None, "color": None}
DEFAULT_XF = {
    "number_format": "General",
    "is_date": False,
    "font": {"name": "Calibri", "size": 11.0, "bold": False, "italic": False, "underline": "none",
             "color": {"kind": "rgb", "argb": "00000000"}},
    "fill": {"pattern": "none", "fg": {"kind": "rgb", "argb": "00000000"}, "bg": {"kind": "rgb", "argb": "00000000"}},
    "border_id": 0,
    "border": {"left": NO_SIDE, "right": NO_SIDE, "top": NO_SIDE, "bottom": NO_SIDE, "diagonal": NO_SIDE,
               "diagonal_up": False, "diagonal_down": False, "outline": True},
    "alignment": {"horizontal": None, "vertical": None, "text_rotation": 0, "wrap_text": None, "shrink_to_fit": None,
                  "indent": 0, "relative_indent": 0, "justify_last_line": None, "reading_order": 0},
    "protection": {"locked": True, "hidden": False},
    "name": "Normal",
}
NORMAL = {"name": "Normal", "xf_id": 0, "builtin_id": 0, "hidden": False}


# ---- absent, default and shape -----------------------------------------------------------


def test_getters_follow_the_requested_features(load):
    data = package(HEADER + '<row r="2"><c r="A2" s="1"><v>1</v></c></row>', "<cellXfs><xf/><xf/></cellXfs>")
    values_only = load(data, features=())
    assert (values_only.style_indices(), values_only.style_table(), values_only.named_styles()) == (None, None, None)
    cond = load(data, features=("cond_format",))
    assert cond.style_indices() is None
    assert len(cond.style_table()) == 2
    assert cond.named_styles() == [NORMAL]
    styled = load(data)
    assert styled.style_indices() == [[1], [0]]


def test_a_workbook_without_a_styles_part_has_the_default_record(load):
    sheet = load(package(HEADER + '<row r="2"><c r="A2" s="3"><v>1</v></c></row>'))
    table = sheet.style_table()
    assert table == [DEFAULT_XF]
    assert [list(d) for d in (table[0], table[0]["font"], table[0]["border"], table[0]["alignment"])] == [
        list(d) for d in (DEFAULT_XF, DEFAULT_XF["font"], DEFAULT_XF["border"], DEFAULT_XF["alignment"])
    ]
    assert sheet.named_styles() == [NORMAL]
    # The index is kept even though the table cannot resolve it.
    assert sheet.style_indices() == [[3], [0]]


@pytest.mark.parametrize(
    "rows, expected",
    [
        # 3 columns, 2 data rows, no `s` anywhere.
        (
            '<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c><c r="C1"><v>3</v></c></row>'
            '<row r="2"><c r="A2"><v>1</v></c></row><row r="3"><c r="C3"><v>1</v></c></row>',
            [[0, 0], [0, 0], [0, 0]],
        ),
        # Sparse indices, an `s` that names no index (past every table), a styled empty cell,
        # a trailing row without styles.
        (
            HEADER + '<row r="2"><c r="B2" s="4"/></row><row r="3"><c r="A3" s="abc"><v>1</v></c>'
            '<c r="B3" s="2"><v>1</v></c></row><row r="4"><c r="A4"><v>1</v></c></row>',
            [[0, 4294967295, 0], [4, 2, 0]],
        ),
        # A data row far below the others keeps the rows between as zeros.
        (HEADER + '<row r="2"><c r="A2" s="1"><v>1</v></c></row><row r="5"><c r="B5" s="7"><v>1</v></c></row>',
         [[1, 0, 0, 0], [0, 0, 0, 7]]),
        (HEADER, [[], []]),
        ("", None),
    ],
)
def test_style_indices_shape(load, rows, expected):
    sheet = load(package(rows, "<cellXfs><xf/></cellXfs>"))
    assert sheet.style_indices() == expected
    if expected is not None:
        assert len(expected) == sheet.ncols and all(len(c) == sheet.nrows for c in expected)


# ---- record rendering --------------------------------------------------------------------


def test_colours_fonts_and_borders_render_as_dictionaries(load):
    styles = (
        '<numFmts count="1"><numFmt numFmtId="164" formatCode="[h]:mm:ss"/></numFmts>'
        '<fonts count="3"><font/><font><b val="0"/><u/><sz val="11.3"/><color theme="1" tint="0.3"/>'
        '<name val="Arial"/></font><font><color indexed="10"/></font></fonts>'
        '<fills count="2"><fill><patternFill/></fill><fill><patternFill patternType="solid">'
        '<fgColor rgb="00FF00"/><bgColor auto="1"/></patternFill></fill></fills>'
        '<borders count="2"><border/><border diagonalDown="1"><left><color rgb="FFFF0000"/></left>'
        '<right style="thin"/><top style="double"><color theme="2" tint="-0.25"/></top></border></borders>'
        '<cellXfs count="3"><xf/><xf numFmtId="164" fontId="1" fillId="1" borderId="1" xfId="1">'
        '<alignment relativeIndent="-1" textRotation="255" shrinkToFit="0"/><protection hidden="1"/></xf>'
        '<xf fontId="2" borderId="9" xfId="4"/></cellXfs>'
        '<cellStyles><cellStyle name="Accent" xfId="1" builtinId="29" hidden="true"/></cellStyles>'
    )
    sheet = load(package(HEADER, styles))
    table = sheet.style_table()
    assert table[0] == DEFAULT_XF
    x = table[1]
    assert (x["number_format"], x["is_date"]) == ("[h]:mm:ss", True)
    assert x["font"] == {"name": "Arial", "size": f32(11.3), "bold": False, "italic": False, "underline": "single",
                         "color": {"kind": "theme", "theme": 1, "tint": f32(0.3)}}
    assert x["font"]["size"] == 11.300000190734863
    assert x["fill"] == {"pattern": "solid", "fg": {"kind": "rgb", "argb": "0000FF00"}, "bg": {"kind": "auto"}}
    border = x["border"]
    assert border["left"] == NO_SIDE  # a colour without a style is not shown
    assert border["right"] == {"style": "thin", "color": {"kind": "none"}}
    assert border["top"] == {"style": "double", "color": {"kind": "theme", "theme": 2, "tint": -0.25}}
    assert (border["diagonal_up"], border["diagonal_down"], border["outline"]) == (False, True, True)
    assert x["alignment"]["relative_indent"] == -1
    assert x["alignment"]["text_rotation"] == 255
    assert x["alignment"]["shrink_to_fit"] is False
    assert x["protection"] == {"locked": True, "hidden": True}
    assert x["name"] == "Accent"
    # Out-of-range border id: the border falls back to the first, its id is reported as written.
    y = table[2]
    assert y["font"]["color"] == {"kind": "indexed", "indexed": 10}
    assert (y["border_id"], y["border"]) == (9, DEFAULT_XF["border"])
    assert y["name"] is None
    assert sheet.named_styles() == [NORMAL, {"name": "Accent", "xf_id": 1, "builtin_id": 29, "hidden": True}]
    # Every call builds new objects.
    assert sheet.style_table() == table and sheet.style_table() is not table


# ---- a workbook written by openpyxl ------------------------------------------------------


def _expected_colour(c):
    if c is None:
        return {"kind": "rgb", "argb": "00000000"}
    if c.type == "theme":
        return {"kind": "theme", "theme": c.theme, "tint": f32(c.tint)}
    if c.type == "indexed":
        return {"kind": "indexed", "indexed": c.indexed}
    return {"kind": "rgb", "argb": c.rgb.upper()}


def _expected_side(side):
    if side is None or side.style is None:
        return NO_SIDE
    return {"style": side.style, "color": {"kind": "none"} if side.color is None else _expected_colour(side.color)}


def test_a_workbook_written_by_openpyxl_reads_back_with_its_settings(tmp_path, load):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["a", "b", "c"])
    for r in range(4):
        ws.append([r, r + 0.5, "t"])
    highlight = NamedStyle(name="Highlight", font=Font(bold=True, color="FF0000FF"))
    wb.add_named_style(highlight)
    ws["A2"].font = Font(name="Arial", size=13.5, bold=True, italic=True, underline="double", color="FF112233")
    ws["B2"].fill = PatternFill("solid", fgColor=Color(theme=4, tint=-0.25), bgColor=Color(indexed=64))
    ws["C2"].number_format = "yyyy-mm-dd"
    ws["A3"].border = Border(left=Side("thin", color="FF00FF00"), bottom=Side("medium", color=Color(theme=3)),
                             diagonal=Side("dashed"), diagonalUp=True)
    ws["B3"].alignment = Alignment(horizontal="center", vertical="top", wrap_text=True, text_rotation=90, indent=2)
    ws["C3"].protection = Protection(locked=False, hidden=True)
    ws["A4"].number_format = "0.00%"
    ws["B4"].style = "Highlight"
    ws["C4"].style = "Good"
    ws["A5"].number_format = "[$-409]mmmm d, yyyy"
    ws["B5"].font = Font(size=11.3, color=Color(theme=1, tint=0.3))
    path = tmp_path / "styled.xlsx"
    wb.save(path)

    sheet = load(str(path))
    table = sheet.style_table()
    indices = sheet.style_indices()
    back = openpyxl.load_workbook(path)["Sheet"]
    dates = {"C2", "A5"}
    for row in back.iter_rows(min_row=2):
        for c, cell in enumerate(row):
            got = table[indices[c][cell.row - 2]]
            where = cell.coordinate
            assert got["number_format"] == cell.number_format, where
            assert got["is_date"] == (where in dates), where
            font = cell.font
            assert got["font"] == {
                "name": font.name or "Calibri", "size": f32(font.size or 11.0), "bold": bool(font.b), "italic": bool(font.i),
                "underline": font.u or "none", "color": _expected_colour(font.color),
            }, where
            fill = cell.fill
            assert got["fill"]["pattern"] == (fill.patternType or "none"), where
            if fill.patternType:
                assert got["fill"]["fg"] == _expected_colour(fill.fgColor), where
                assert got["fill"]["bg"] == _expected_colour(fill.bgColor), where
            b = cell.border
            for side in ("left", "right", "top", "bottom", "diagonal"):
                assert got["border"][side] == _expected_side(getattr(b, side)), (where, side)
            assert got["border"]["diagonal_up"] == bool(b.diagonalUp), where
            a = cell.alignment
            assert (got["alignment"]["horizontal"], got["alignment"]["vertical"]) == (a.horizontal, a.vertical), where
            assert got["alignment"]["wrap_text"] in (None, bool(a.wrap_text)), where
            assert (got["alignment"]["text_rotation"], got["alignment"]["indent"]) == (a.text_rotation, a.indent), where
            assert got["protection"] == {"locked": cell.protection.locked, "hidden": cell.protection.hidden}, where
            assert got["name"] == cell.style, where

    names = {s["name"]: s for s in sheet.named_styles()}
    assert set(names) == {"Normal", "Highlight", "Good"}
    assert names["Good"]["builtin_id"] == 26
    assert names["Highlight"]["builtin_id"] is None


# ---- differential formats ----------------------------------------------------------------


def test_conditional_format_rules_show_their_differential_formats(tmp_path, load):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["a"])
    ws.append([1])
    ws.conditional_formatting.add(
        "A2:A5",
        CellIsRule(operator="greaterThan", formula=["0"], font=Font(bold=True, color="FF9C0006"),
                   fill=PatternFill(bgColor="FFFFC7CE")),
    )
    only_border = DifferentialStyle(border=Border(left=Side("thin")), alignment=Alignment(horizontal="left"),
                                    protection=Protection(hidden=True))
    ws.conditional_formatting.add("A2:A5", Rule(type="expression", formula=["TRUE"], dxf=only_border))
    path = tmp_path / "cf.xlsx"
    wb.save(path)

    rules = load(str(path), features=("cond_format",)).conditional_formatting()
    assert [r["dxf_id"] for r in rules] == [0, 1]
    first, second = (r["dxf"] for r in rules)
    assert list(first) == ["font", "fill", "border", "num_fmt", "alignment", "protection"]
    assert first["font"] == {"name": None, "sz": None, "b": True, "i": None, "u": None,
                             "color": {"kind": "rgb", "argb": "FF9C0006"}}
    assert first["fill"] == {"pattern": "none", "fg": {"kind": "rgb", "argb": "00000000"},
                             "bg": {"kind": "rgb", "argb": "FFFFC7CE"}}
    assert (first["border"], first["num_fmt"], first["alignment"], first["protection"]) == (None, None, None, None)
    assert (second["font"], second["fill"]) == (None, None)
    assert second["border"]["left"] == {"style": "thin", "color": {"kind": "none"}}
    assert second["alignment"]["horizontal"] == "left"
    assert second["protection"] == {"locked": True, "hidden": True}
