"""The turbo reader's rule getters: sheet protection, auto-filter, data validations and
conditional formats with their differential formats.

Literal worksheet XML controls the exact markup; a workbook written by openpyxl must read
back with the settings openpyxl itself reads from it.
"""

import openpyxl
import pytest
from openpyxl.formatting.rule import CellIsRule, ColorScaleRule, DataBarRule, FormulaRule, IconSetRule
from openpyxl.styles import Font, PatternFill
from openpyxl.worksheet.datavalidation import DataValidation

import _belvo
from turbo_support import HEADER_CELLS, NS, RNS, file_writer, workbook_parts, zip_bytes

RULES = ["sheet_meta", "validations", "cond_format"]
GETTERS = ["protection", "auto_filter", "data_validations", "conditional_formatting"]

PROTECTION_KEYS = [
    "sheet", "objects", "scenarios", "format_cells", "format_columns", "format_rows",
    "insert_columns", "insert_rows", "insert_hyperlinks", "delete_columns", "delete_rows",
    "select_locked_cells", "select_unlocked_cells", "sort", "auto_filter", "pivot_tables",
    "password", "algorithm_name", "hash_value", "salt_value", "spin_count", "enabled",
]
DEFAULT_PROTECTION = {
    **{k: True for k in PROTECTION_KEYS[:16]},
    **{k: False for k in ["sheet", "objects", "scenarios", "select_locked_cells", "select_unlocked_cells"]},
    **{k: None for k in ["password", "algorithm_name", "hash_value", "salt_value", "spin_count"]},
    "enabled": False,
}
VALIDATION_KEYS = [
    "type", "operator", "allow_blank", "show_input_message", "show_error_message", "show_drop_down",
    "error_style", "sqref", "formula1", "formula2", "prompt_title", "prompt", "error_title", "error",
]
RULE_KEYS = [
    "sqref", "type", "priority", "operator", "stop_if_true", "dxf_id", "formulas", "text", "rank",
    "percent", "bottom", "above_average", "equal_average", "std_dev", "time_period", "dxf",
    "color_scale", "data_bar", "icon_set",
]
RGB_ZERO = {"kind": "rgb", "argb": "00000000"}


def package(tail="", *, head="", styles=None):
    """A one-worksheet package whose part holds `head`, a header row and `tail`."""
    return zip_bytes(workbook_parts({"S": f"<worksheet {NS} {RNS}>{head}{HEADER_CELLS}{tail}</worksheet>"}, styles=styles))


@pytest.fixture
def load(tmp_path):
    """Writes a package and loads its sheet with the given features."""
    write = file_writer(tmp_path)

    def _load(data, features=RULES):
        return _belvo.read_excel_turbo(write(data)).load_sheet(0, features=features)

    return _load


def test_absent_unless_requested_and_defaults_when_missing(load):
    tail = '<sheetProtection sheet="1"/><autoFilter ref="A1:B2"/>'
    data = package(tail)
    sheet = load(data, features=None)
    assert [getattr(sheet, g)() for g in GETTERS] == [None] * 4
    only_meta = load(data, features=["sheet_meta"])
    assert only_meta.protection()["sheet"] is True
    assert only_meta.data_validations() is None and only_meta.conditional_formatting() is None

    bare = load(package())
    assert bare.protection() == DEFAULT_PROTECTION
    assert list(bare.protection()) == PROTECTION_KEYS
    assert bare.auto_filter() is None
    assert bare.data_validations() == []
    assert bare.conditional_formatting() == []


@pytest.mark.parametrize(
    "attrs, expected",
    [
        ('sheet="1" objects="1" scenarios="1"', {"sheet": True, "objects": True, "scenarios": True, "enabled": True}),
        ('sheet="0" formatCells="0" sort="yes"', {"sheet": False, "format_cells": False, "sort": False}),
        ("sheet='true'\n selectUnlockedCells=\" 1\"", {"sheet": True, "select_unlocked_cells": True, "enabled": True}),
        # XML Schema's booleans have one letter case.
        ('sheet="1" selectUnlockedCells="TRUE"', {"sheet": True, "enabled": True}),
        (
            'algorithmName="SHA-512" hashValue="x&amp;y==" saltValue="s" spinCount="100000"',
            {"algorithm_name": "SHA-512", "hash_value": "x&y==", "salt_value": "s", "spin_count": 100000},
        ),
        ('password="CF75" spinCount="-1"', {"password": "CF75"}),
    ],
)
def test_protection_flags_and_hash_attributes(load, attrs, expected):
    got = load(package(f"<sheetProtection {attrs}/>")).protection()
    assert got == {**DEFAULT_PROTECTION, **expected}
    assert got["enabled"] is got["sheet"]


def test_protection_before_sheet_data_is_not_read(load):
    sheet = load(package(head='<sheetProtection sheet="1"/>'))
    assert sheet.protection() == DEFAULT_PROTECTION


def test_auto_filter_range_and_columns(load):
    tail = (
        '<autoFilter ref="b2:d20"><filterColumn colId="0"><filters blank="1"><filter val="a"/>'
        '<filter val="b &amp; c"/></filters></filterColumn><filterColumn colId="2" hiddenButton="1"/>'
        '<filterColumn colId="1"><customFilters><customFilter val="5"/></customFilters></filterColumn>'
        "</autoFilter>"
    )
    got = load(package(tail)).auto_filter()
    assert got == {
        "ref": "B2:D20",
        "columns": [
            {"col_id": 0, "hidden_button": False, "show_button": True, "values": ["a", "b & c"], "blank": True},
            {"col_id": 2, "hidden_button": True, "show_button": True, "values": [], "blank": None},
            {"col_id": 1, "hidden_button": False, "show_button": True, "values": [], "blank": None},
        ],
    }
    assert list(got) == ["ref", "columns"]
    assert list(got["columns"][0]) == ["col_id", "hidden_button", "show_button", "values", "blank"]
    assert load(package('<autoFilter ref="c3"/>')).auto_filter() == {"ref": "C3", "columns": []}


def test_custom_view_filter_is_not_the_sheets(load):
    views = (
        '<customSheetViews><customSheetView guid="{00000000-0000-0000-0000-000000000001}">'
        '<autoFilter ref="A1:C9"/></customSheetView></customSheetViews>'
    )
    assert load(package(views)).auto_filter() is None
    assert load(package('<autoFilter ref="A1:B4"/>' + views)).auto_filter()["ref"] == "A1:B4"


def test_validations_without_sqref_are_left_out(load):
    tail = (
        '<dataValidations count="4"><dataValidation type="list" allowBlank="1" showInputMessage="1" '
        'showErrorMessage="1" sqref="A2:A9 C2:C9"><formula1>"x,y"</formula1></dataValidation>'
        '<dataValidation type="whole"><formula1>1</formula1></dataValidation>'
        '<dataValidation type="whole" sqref="   "/>'
        '<dataValidation type="decimal" operator="between" errorStyle="warning" sqref="B2" '
        'promptTitle="P" prompt="p &lt; 1" errorTitle="E" error="e"><formula1>0</formula1>'
        "<formula2>1</formula2></dataValidation></dataValidations>"
    )
    got = load(package(tail)).data_validations()
    assert got == [
        {
            "type": "list", "operator": None, "allow_blank": True, "show_input_message": True,
            "show_error_message": True, "show_drop_down": False, "error_style": None, "sqref": "A2:A9 C2:C9",
            "formula1": '"x,y"', "formula2": None, "prompt_title": None, "prompt": None, "error_title": None,
            "error": None,
        },
        {
            "type": "decimal", "operator": "between", "allow_blank": False, "show_input_message": False,
            "show_error_message": False, "show_drop_down": False, "error_style": "warning", "sqref": "B2",
            "formula1": "0", "formula2": "1", "prompt_title": "P", "prompt": "p < 1", "error_title": "E",
            "error": "e",
        },
    ]
    assert list(got[0]) == VALIDATION_KEYS


_STYLES = (
    '<dxfs count="2"><dxf><font><b/><color rgb="FF9C0006"/></font><fill><patternFill>'
    '<bgColor rgb="FFFFC7CE"/></patternFill></fill></dxf>'
    '<dxf><fill><patternFill patternType="solid"><bgColor theme="5" tint="0.5"/></patternFill></fill></dxf></dxfs>'
)
_CF_TAIL = (
    '<conditionalFormatting sqref="A2:A20">'
    '<cfRule type="colorScale" priority="3"><colorScale><cfvo type="min"/><cfvo type="percentile" val="50"/>'
    '<cfvo type="max"/><color rgb="FFF8696B"/><color theme="4" tint="-0.25"/><color indexed="10"/></colorScale>'
    "</cfRule>"
    '<cfRule type="cellIs" dxfId="1" priority="1" operator="between" stopIfTrue="1"><formula>1</formula>'
    "<formula>$B$1</formula></cfRule></conditionalFormatting>"
    '<conditionalFormatting sqref="B2:B20 D2:D20">'
    '<cfRule type="dataBar" priority="2"><dataBar showValue="0"><cfvo type="min"/><cfvo type="max"/></dataBar></cfRule>'
    '<cfRule type="iconSet" priority="4"><iconSet iconSet="3Flags" reverse="1"><cfvo type="percent" val="0"/>'
    '<cfvo type="percent" val="50"/></iconSet></cfRule>'
    '<cfRule type="expression" dxfId="0" priority="5"><formula>B2&gt;0</formula></cfRule>'
    '<cfRule type="expression" dxfId="9" priority="6"><formula>TRUE</formula></cfRule>'
    "</conditionalFormatting>"
)


def test_conditional_format_blocks_with_their_dxf(load):
    rules = load(package(_CF_TAIL, styles=_STYLES)).conditional_formatting()
    assert [(r["sqref"], r["type"], r["priority"]) for r in rules] == [
        ("A2:A20", "colorScale", 3),
        ("A2:A20", "cellIs", 1),
        ("B2:B20 D2:D20", "dataBar", 2),
        ("B2:B20 D2:D20", "iconSet", 4),
        ("B2:B20 D2:D20", "expression", 5),
        ("B2:B20 D2:D20", "expression", 6),
    ]
    assert all(list(r) == RULE_KEYS for r in rules)
    scale, cell_is, bar, icons, expr, beyond = rules

    assert scale["color_scale"] == {
        "cfvo": [
            {"type": "min", "val": None, "gte": None},
            {"type": "percentile", "val": "50", "gte": None},
            {"type": "max", "val": None, "gte": None},
        ],
        "colors": [
            {"kind": "rgb", "argb": "FFF8696B"},
            {"kind": "theme", "theme": 4, "tint": -0.25},
            {"kind": "indexed", "indexed": 10},
        ],
    }
    assert scale["dxf"] is None and scale["formulas"] == [] and scale["data_bar"] is None

    assert cell_is["operator"] == "between" and cell_is["stop_if_true"] is True
    assert cell_is["formulas"] == ["1", "$B$1"]
    assert cell_is["dxf_id"] == 1
    assert cell_is["dxf"]["fill"]["bg"] == {"kind": "theme", "theme": 5, "tint": 0.5}
    assert [cell_is["dxf"][k] for k in ["font", "border", "num_fmt", "alignment", "protection"]] == [None] * 5

    assert bar["data_bar"] == {
        "cfvo": [{"type": "min", "val": None, "gte": None}, {"type": "max", "val": None, "gte": None}],
        "color": RGB_ZERO,
        "show_value": False,
    }
    assert icons["icon_set"] == {"icon_set": "3Flags", "show_value": None, "percent": None, "reverse": True}
    assert list(icons["icon_set"]) == ["icon_set", "show_value", "percent", "reverse"]

    assert expr["formulas"] == ["B2>0"]
    assert expr["dxf"]["font"]["b"] is True
    assert expr["dxf"]["font"]["color"] == {"kind": "rgb", "argb": "FF9C0006"}
    assert beyond["dxf_id"] == 9 and beyond["dxf"] is None


def test_dxf_is_none_without_dxfs(load):
    tail = '<conditionalFormatting sqref="A1"><cfRule type="expression" dxfId="0" priority="1"><formula>1</formula></cfRule></conditionalFormatting>'
    for styles in (None, '<fonts count="1"><font><sz val="11"/></font></fonts>'):
        [rule] = load(package(tail, styles=styles)).conditional_formatting()
        assert rule["dxf_id"] == 0 and rule["dxf"] is None


def test_every_call_builds_new_objects(load):
    sheet = load(package('<sheetProtection sheet="1"/><autoFilter ref="A1:B2"/>' + _CF_TAIL, styles=_STYLES))
    for getter in GETTERS:
        first, second = getattr(sheet, getter)(), getattr(sheet, getter)()
        assert first == second and first is not second
    changed = sheet.conditional_formatting()
    changed[1]["formulas"].append("x")
    changed[1]["dxf"]["fill"] = None
    assert sheet.conditional_formatting()[1]["formulas"] == ["1", "$B$1"]
    assert sheet.conditional_formatting()[1]["dxf"]["fill"] is not None


def _argb(color):
    return color.rgb if len(color.rgb) == 8 else "00" + color.rgb


def test_openpyxl_workbook_reads_back(tmp_path):
    path = str(tmp_path / "rules.xlsx")
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["a", "b", "c"])
    for i in range(9):
        ws.append([i, i * 2, "x"])
    choice = DataValidation(type="list", formula1='"red,green"', allow_blank=True, showErrorMessage=True)
    choice.add("C2:C10")
    choice.add("E2")
    ws.add_data_validation(choice)
    whole = DataValidation(type="whole", operator="between", formula1="1", formula2="9", error="bad",
                           errorTitle="Oops", prompt="1 to 9", promptTitle="Range", errorStyle="warning")
    whole.add("A2:A10")
    ws.add_data_validation(whole)
    ws.conditional_formatting.add("A2:A10", ColorScaleRule(start_type="min", start_color="FF0000",
                                                           end_type="max", end_color="00FF00"))
    ws.conditional_formatting.add("B2:B10", DataBarRule(start_type="min", end_type="max", color="638EC6"))
    ws.conditional_formatting.add("B2:B10", IconSetRule("3Arrows", "percent", [0, 33, 67], reverse=True))
    ws.conditional_formatting.add("A2:B10", CellIsRule(operator="greaterThan", formula=["3"],
                                                       fill=PatternFill(bgColor="FFC7CE", fill_type="solid")))
    ws.conditional_formatting.add("C2:C10", FormulaRule(formula=['C2="x"'], font=Font(italic=True), stopIfTrue=True))
    ws.auto_filter.ref = "A1:C10"
    ws.auto_filter.add_filter_column(1, ["2", "4"], blank=True)
    ws.protection.sheet = True
    ws.protection.password = "secret"
    ws.protection.sort = False
    ws.protection.formatCells = False
    ws.protection.selectLockedCells = True
    wb.save(path)

    sheet = _belvo.read_excel_turbo(path).load_sheet(0, features=RULES)
    back = openpyxl.load_workbook(path).active

    prot, want = sheet.protection(), back.protection
    assert prot["enabled"] is prot["sheet"] is True
    for key, attr in [("sort", "sort"), ("format_cells", "formatCells"), ("select_locked_cells", "selectLockedCells"),
                      ("insert_rows", "insertRows"), ("objects", "objects"), ("pivot_tables", "pivotTables")]:
        assert prot[key] is bool(getattr(want, attr)), key
    assert prot["password"] == want.password

    flt = sheet.auto_filter()
    assert flt["ref"] == back.auto_filter.ref
    [col] = back.auto_filter.filterColumn
    assert flt["columns"] == [
        {"col_id": col.colId, "hidden_button": False, "show_button": True, "values": list(col.filters.filter),
         "blank": True},
    ]

    got = sheet.data_validations()
    expected = back.data_validations.dataValidation
    assert len(got) == len(expected) == 2
    for g, e in zip(got, expected):
        assert g["sqref"] == str(e.sqref)
        assert (g["type"], g["operator"], g["formula1"], g["formula2"]) == (e.type, e.operator, e.formula1, e.formula2)
        assert (g["allow_blank"], g["show_error_message"]) == (bool(e.allow_blank), bool(e.showErrorMessage))
        assert (g["error"], g["error_title"], g["prompt"], g["prompt_title"]) == (e.error, e.errorTitle, e.prompt, e.promptTitle)
        assert g["error_style"] == e.errorStyle

    rules = sheet.conditional_formatting()
    expected = [(str(cf.sqref), r) for cf in back.conditional_formatting for r in cf.rules]
    assert len(rules) == len(expected) == 5
    by_priority = {r["priority"]: r for r in rules}
    for sqref, e in expected:
        g = by_priority[e.priority]
        assert (g["sqref"], g["type"], g["operator"], g["formulas"]) == (sqref, e.type, e.operator, list(e.formula))
        assert g["dxf_id"] == e.dxfId
        assert g["stop_if_true"] == e.stopIfTrue
        if e.colorScale is not None:
            assert [c["type"] for c in g["color_scale"]["cfvo"]] == [c.type for c in e.colorScale.cfvo]
            assert [c["argb"] for c in g["color_scale"]["colors"]] == [_argb(c) for c in e.colorScale.color]
        if e.dataBar is not None:
            assert g["data_bar"]["color"]["argb"] == _argb(e.dataBar.color)
            assert [c["type"] for c in g["data_bar"]["cfvo"]] == [c.type for c in e.dataBar.cfvo]
        if e.iconSet is not None:
            assert g["icon_set"]["icon_set"] == e.iconSet.iconSet
            assert g["icon_set"]["reverse"] is True
        if e.dxf is not None and e.dxf.fill is not None:
            assert g["dxf"]["fill"]["bg"]["argb"] == _argb(e.dxf.fill.bgColor)
        if e.dxf is not None and e.dxf.font is not None:
            assert g["dxf"]["font"]["i"] is True
