"""The turbo reader's layout and page getters: sheet properties, format, columns, view and
freeze panes, page setup, margins, print options, header and footer.

Literal worksheet XML controls the exact markup; openpyxl writes ordinary workbooks whose
settings must read back as openpyxl itself reads them.
"""

import openpyxl
import pytest
from openpyxl.worksheet.properties import PageSetupProperties

import _belvo
from turbo_support import HEADER_CELLS, NS, RNS, file_writer, workbook_parts, zip_bytes

LAYOUT = ["sheet_meta", "page_setup"]
METHODS = [
    "row_dimensions", "column_dimensions", "sheet_format", "sheet_view", "freeze_panes",
    "page_setup", "page_margins", "print_options", "header_footer",
]
DEFAULT_MARGINS = {"left": 0.75, "right": 0.75, "top": 1.0, "bottom": 1.0, "header": 0.5, "footer": 0.5}


def package(head="", tail="", *, cells=HEADER_CELLS, chartsheet=False):
    """A one-worksheet package around `head`, the cells and `tail`; when asked, a chartsheet is
    listed too, without a part of its own."""
    sheets = {"S": f"<worksheet {NS} {RNS}>{head}{cells}{tail}</worksheet>"}
    if chartsheet:
        sheets["C"] = ("chartsheet", "")
    return zip_bytes(workbook_parts(sheets), drop=["xl/chartsheets/sheet1.xml"])


@pytest.fixture
def load(tmp_path):
    """Writes a package and loads one of its sheets with the given features."""
    write = file_writer(tmp_path)

    def _load(data, features=LAYOUT, sheet=0):
        return _belvo.read_excel_turbo(write(data)).load_sheet(sheet, features=features)

    return _load


# ---- absent, defaults and kinds ----------------------------------------------------------


def test_defaults_when_the_elements_are_missing(load):
    sheet = load(package())
    assert sheet.row_dimensions() == {}
    assert sheet.column_dimensions() == []
    fmt = sheet.sheet_format()
    assert list(fmt) == [
        "base_col_width", "default_col_width", "default_row_height", "custom_height", "zero_height",
        "outline_level_row", "outline_level_col",
    ]
    assert fmt == dict.fromkeys(fmt) | {"base_col_width": 8, "default_row_height": 15.0}
    view = sheet.sheet_view()
    assert list(view) == [
        "show_grid_lines", "zoom_scale", "tab_selected", "top_left_cell", "workbook_view_id", "show_formulas",
        "show_row_col_headers", "show_zeros", "right_to_left", "pane", "freeze_panes",
    ]
    assert view == dict.fromkeys(view) | {"workbook_view_id": 0}
    assert sheet.freeze_panes() is None
    assert sheet.page_margins() == DEFAULT_MARGINS
    assert list(sheet.page_margins()) == list(DEFAULT_MARGINS)
    setup = sheet.page_setup()
    assert list(setup) == [
        "orientation", "paper_size", "scale", "fit_to_width", "fit_to_height", "fit_to_page",
        "first_page_number", "page_order", "black_and_white", "draft",
    ]
    assert set(setup.values()) == {None}
    options = sheet.print_options()
    assert list(options) == ["horizontal_centered", "vertical_centered", "headings", "grid_lines", "grid_lines_set"]
    assert set(options.values()) == {None}
    hf = sheet.header_footer()
    assert list(hf) == [
        "different_odd_even", "different_first", "scale_with_doc", "align_with_margins", "odd_header",
        "odd_footer", "even_header", "even_footer", "first_header", "first_footer",
    ]
    assert set(hf.values()) == {None}
    assert (sheet.code_name, sheet.tab_color) == (None, None)


@pytest.mark.parametrize(
    "features, meta, page",
    [(None, False, False), (["sheet_meta"], True, False), (["page_setup"], False, True), (LAYOUT, True, True)],
)
def test_each_feature_answers_for_its_own_getters(load, features, meta, page):
    sheet = load(package('<sheetPr codeName="Code"><tabColor rgb="FF00B050"/></sheetPr>'), features)
    meta_values = [sheet.row_dimensions(), sheet.column_dimensions(), sheet.sheet_format(), sheet.sheet_view()]
    page_values = [sheet.page_setup(), sheet.page_margins(), sheet.print_options(), sheet.header_footer()]
    assert [v is not None for v in meta_values] == [meta] * 4
    assert [v is not None for v in page_values] == [page] * 4
    assert (sheet.code_name, sheet.tab_color) == (("Code", "FF00B050") if meta else (None, None))
    assert sheet.freeze_panes() is None


@pytest.mark.parametrize("sheet_index", [0, 1])
def test_sheets_without_cell_data(load, sheet_index):
    """A chartsheet, and a worksheet without <sheetData>, have empty lists and no records."""
    data = package('<cols><col min="1" max="1" width="3"/></cols>', '<pageMargins left="1"/>', cells="", chartsheet=True)
    sheet = load(data, sheet=sheet_index)
    assert sheet.sheet_kind == ("worksheet", "chartsheet")[sheet_index]
    assert sheet.row_dimensions() == {}
    assert sheet.column_dimensions() == []
    assert [getattr(sheet, m)() for m in METHODS[2:]] == [None] * 7
    assert (sheet.code_name, sheet.tab_color) == (None, None)


# ---- sheet layout ------------------------------------------------------------------------


@pytest.mark.parametrize(
    "sheet_pr, code_name, tab_color, fit_to_page",
    [
        ('<sheetPr codeName="A&amp;B"/>', "A&B", None, None),
        ('<sheetPr><tabColor theme="4" tint="0.4"/><pageSetUpPr fitToPage="1"/></sheetPr>', None, "theme:4", True),
        ('<sheetPr><tabColor indexed="10"/><pageSetUpPr fitToPage="0"/></sheetPr>', None, "indexed:10", False),
        ('<sheetPr codeName="X"><tabColor auto="1"/></sheetPr>', "X", None, None),
    ],
)
def test_tab_colour_code_name_and_fit_to_page(load, sheet_pr, code_name, tab_color, fit_to_page):
    sheet = load(package(sheet_pr))
    assert (sheet.code_name, sheet.tab_color) == (code_name, tab_color)
    assert sheet.page_setup()["fit_to_page"] == fit_to_page


@pytest.mark.parametrize(
    "pane, freeze, pane_dict",
    [
        (
            '<pane xSplit="1" ySplit="2" topLeftCell="B3" activePane="bottomRight" state="frozen"/>',
            "B3",
            {"x_split": 1.0, "y_split": 2.0, "top_left_cell": "B3", "active_pane": "bottomRight", "state": "frozen"},
        ),
        (
            '<pane ySplit="4" topLeftCell="A5" activePane="bottomLeft" state="frozenSplit"/>',
            "A5",
            {"x_split": None, "y_split": 4.0, "top_left_cell": "A5", "active_pane": "bottomLeft", "state": "frozenSplit"},
        ),
        (
            '<pane xSplit="2400" ySplit="1500" topLeftCell="C4" activePane="topRight"/>',
            None,
            {"x_split": 2400.0, "y_split": 1500.0, "top_left_cell": "C4", "active_pane": "topRight", "state": "split"},
        ),
        (
            '<pane xSplit="1" state="frozen"/>',
            None,
            {"x_split": 1.0, "y_split": None, "top_left_cell": None, "active_pane": "bottomRight", "state": "frozen"},
        ),
        (
            '<pane topLeftCell="B2" state="Frozen" activePane="TopLeft"/>',
            None,
            {"x_split": None, "y_split": None, "top_left_cell": "B2", "active_pane": "bottomRight", "state": "split"},
        ),
    ],
)
def test_frozen_and_split_panes(load, pane, freeze, pane_dict):
    head = f'<sheetViews><sheetView tabSelected="1" zoomScale="85" workbookViewId="0">{pane}</sheetView></sheetViews>'
    sheet = load(package(head))
    view = sheet.sheet_view()
    assert view["pane"] == pane_dict
    assert list(view["pane"]) == list(pane_dict)
    assert sheet.freeze_panes() == freeze
    assert view["freeze_panes"] == freeze
    assert (view["tab_selected"], view["zoom_scale"]) == (True, 85)


def test_row_and_column_dimensions_keep_the_sheets_numbers(load):
    cells = (
        '<sheetData><row r="1" ht="30" customHeight="1"><c r="A1" t="inlineStr"><is><t>h</t></is></c></row>'
        '<row r="3" hidden="1" outlineLevel="1" collapsed="1"/><row r="7" s="2" customFormat="1"/></sheetData>'
    )
    head = '<cols><col min="2" max="5" hidden="1" outlineLevel="1"/><col min="6" max="6" width="12.5" style="4" bestFit="1"/></cols>'
    sheet = load(package(head, cells=cells))
    rows = sheet.row_dimensions()
    assert list(rows) == [1, 3, 7]
    assert rows[1] == {"height": 30.0, "hidden": False, "outline_level": 0, "collapsed": False, "style": None}
    assert rows[3] == {"height": None, "hidden": True, "outline_level": 1, "collapsed": True, "style": None}
    assert rows[7]["style"] == 2
    assert sheet.column_dimensions() == [
        {"min": 2, "max": 5, "width": None, "hidden": True, "best_fit": False, "outline_level": 1,
         "collapsed": False, "style": None},
        {"min": 6, "max": 6, "width": 12.5, "hidden": False, "best_fit": True, "outline_level": 0,
         "collapsed": False, "style": 4},
    ]


# ---- page layout -------------------------------------------------------------------------

_OWN_PRINT = (
    '<printOptions horizontalCentered="1" gridLines=" true" headings="yes"/>'
    '<pageMargins left="0.25" right="0.3" top="0.5" bottom="0.6" header="0.2" footer="0.1"/>'
    '<pageSetup paperSize="9" orientation="landscape" scale="75" fitToWidth="1" fitToHeight="0" '
    'firstPageNumber="2" pageOrder="overThenDown" blackAndWhite="1" draft="0"/>'
    '<headerFooter differentFirst="1"><oddHeader>&amp;C&amp;P of &amp;N</oddHeader><evenHeader/>'
    "<firstFooter>First</firstFooter></headerFooter>"
)
_VIEWS = (
    '<customSheetViews><customSheetView guid="{0C4B2F9E-0000-0000-0000-000000000001}" scale="60">'
    '<pane xSplit="3" topLeftCell="D1" state="frozen"/><printOptions gridLines="0" headings="1"/>'
    '<pageMargins left="2" right="2" top="2" bottom="2" header="2" footer="2"/>'
    '<pageSetup paperSize="5" orientation="portrait"/><headerFooter><oddHeader>view</oddHeader></headerFooter>'
    "</customSheetView></customSheetViews>"
)
_OWN_EXPECTED = {
    "page_setup": {
        "orientation": "landscape", "paper_size": 9, "scale": 75, "fit_to_width": 1, "fit_to_height": 0,
        "fit_to_page": None, "first_page_number": 2, "page_order": "overThenDown", "black_and_white": True,
        "draft": False,
    },
    "page_margins": {"left": 0.25, "right": 0.3, "top": 0.5, "bottom": 0.6, "header": 0.2, "footer": 0.1},
    "print_options": {
        "horizontal_centered": True, "vertical_centered": None, "headings": False, "grid_lines": True,
        "grid_lines_set": None,
    },
    "header_footer": {
        "different_odd_even": None, "different_first": True, "scale_with_doc": None, "align_with_margins": None,
        "odd_header": "&C&P of &N", "odd_footer": None, "even_header": "", "even_footer": None,
        "first_header": None, "first_footer": "First",
    },
}


@pytest.mark.parametrize("views", ["", _VIEWS], ids=["plain", "custom-views"])
def test_print_settings_are_the_sheets_own(load, views):
    sheet = load(package(tail=views + _OWN_PRINT))
    assert {name: getattr(sheet, name)() for name in _OWN_EXPECTED} == _OWN_EXPECTED
    assert sheet.freeze_panes() is None


def test_custom_views_alone_leave_the_defaults(load):
    sheet = load(package(tail=_VIEWS))
    assert sheet.page_margins() == DEFAULT_MARGINS
    assert set(sheet.page_setup().values()) == {None}
    assert set(sheet.print_options().values()) == {None}
    assert set(sheet.header_footer().values()) == {None}


@pytest.mark.parametrize(
    "tail, margins",
    [
        ('<pageMargins left="0.25"/>', DEFAULT_MARGINS | {"left": 0.25}),
        ('<pageMargins top="" bottom="x" right="7e-1"/>', DEFAULT_MARGINS | {"right": 0.7}),
        ('<pageMarginsX left="3"/><pageMargins left="0.1"/>', DEFAULT_MARGINS | {"left": 0.1}),
    ],
)
def test_margins_default_one_by_one(load, tail, margins):
    assert load(package(tail=tail)).page_margins() == margins


# ---- a workbook written by openpyxl -------------------------------------------------------


def test_openpyxl_settings_read_back(tmp_path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Report"
    ws.append(["a", "b", "c"])
    ws.append([1, 2, 3])
    ws.freeze_panes = "B3"
    ws.column_dimensions["B"].width = 21.5
    ws.column_dimensions.group("D", "F", hidden=True, outline_level=1)
    ws.row_dimensions[2].height = 28
    ws.sheet_properties.tabColor = "FF1072BA"
    ws.sheet_properties.codeName = "ReportSheet"
    ws.sheet_properties.pageSetUpPr = PageSetupProperties(fitToPage=True)
    ws.page_setup.orientation = "landscape"
    ws.page_setup.paperSize = ws.PAPERSIZE_A4
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 0
    ws.page_margins.left = 0.4
    ws.page_margins.top = 0.9
    ws.print_options.gridLines = True
    ws.print_options.horizontalCentered = True
    ws.oddHeader.center.text = "Budget & Plan"
    ws.oddFooter.right.text = "Page &P"
    path = tmp_path / "openpyxl.xlsx"
    wb.save(path)

    back = openpyxl.load_workbook(path).active  # openpyxl's own reading is the reference
    sheet = _belvo.read_excel_turbo(str(path)).load_sheet(0, features=LAYOUT)
    assert sheet.freeze_panes() == back.freeze_panes == "B3"
    assert sheet.sheet_view()["pane"]["state"] == "frozen"
    assert (sheet.code_name, sheet.tab_color) == (back.sheet_properties.codeName, back.sheet_properties.tabColor.rgb)
    columns = {(c["min"], c["max"]): c for c in sheet.column_dimensions()}
    assert columns[(2, 2)]["width"] == back.column_dimensions["B"].width
    group = back.column_dimensions["D"]
    assert (group.min, group.max, group.hidden, group.outline_level) == (4, 6, True, 1)
    assert (columns[(4, 6)]["hidden"], columns[(4, 6)]["outline_level"]) == (True, 1)
    assert sheet.row_dimensions()[2]["height"] == back.row_dimensions[2].height == 28
    setup = sheet.page_setup()
    assert setup["orientation"] == back.page_setup.orientation == "landscape"
    assert setup["paper_size"] == int(back.page_setup.paperSize) == 9
    assert (setup["fit_to_width"], setup["fit_to_height"]) == (1, 0)
    assert setup["fit_to_page"] is True
    margins = sheet.page_margins()
    m = back.page_margins
    assert margins == {"left": m.left, "right": m.right, "top": m.top, "bottom": m.bottom, "header": m.header, "footer": m.footer}
    assert (margins["left"], margins["top"]) == (0.4, 0.9)
    options = sheet.print_options()
    assert (options["grid_lines"], options["horizontal_centered"]) == (True, True)
    hf = sheet.header_footer()
    assert "Budget & Plan" in hf["odd_header"] and "&P" in hf["odd_footer"]
    assert sheet.sheet_format()["base_col_width"] == back.sheet_format.baseColWidth
