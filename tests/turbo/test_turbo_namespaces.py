"""The fast path reads a worksheet as a namespace-aware XML parser reads it: the same infoset
written another way (end tags with white space, SpreadsheetML under a prefix, elements of a
foreign namespace beside the format's, a list value with white space around its items) gives
every output of `features="all"` exactly as its plain twin does."""

import re

import pytest

import _belvo
from turbo_support import NS, REL, RNS, file_writer, rels, workbook_parts, zip_bytes

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"

# Every sheet feature the fast path reads, each written as the application writes it.
HEAD = (
    '<sheetPr codeName="Code"><tabColor rgb="FF00FF00"/><pageSetUpPr fitToPage="1"/></sheetPr>'
    '<dimension ref="A1:C4"/>'
    '<sheetViews><sheetView tabSelected="1" zoomScale="90" workbookViewId="0">'
    '<pane xSplit="1" ySplit="1" topLeftCell="B2" activePane="bottomRight" state="frozen"/>'
    '<selection pane="bottomRight" activeCell="B2" sqref="B2"/></sheetView></sheetViews>'
    '<sheetFormatPr defaultRowHeight="15" outlineLevelRow="1"/>'
    '<cols><col min="1" max="1" width="12.5" customWidth="1"/><col min="2" max="3" width="8" hidden="1"/></cols>'
)
SHEET_DATA = (
    '<sheetData><row r="1" spans="1:3"><c r="A1" t="inlineStr"><is><t>name</t></is></c>'
    '<c r="B1" t="inlineStr"><is><t>n</t></is></c><c r="C1" t="inlineStr"><is><t>f</t></is></c></row>'
    '<row r="2" ht="20" customHeight="1"><c r="A2" t="inlineStr"><is><t>x</t></is></c><c r="B2" s="1"><v>1</v></c>'
    '<c r="C2"><f>B2*2</f><v>2</v></c></row>'
    '<row r="3" hidden="1" outlineLevel="1"><c r="A3" t="inlineStr"><is><t>y</t></is></c><c r="B3"><v>5</v></c>'
    '<c r="C3"><f t="shared" ref="C3:C4" si="0">B3*2</f><v>10</v></c></row>'
    '<row r="4"><c r="B4" t="e"><v>#DIV/0!</v></c><c r="C4"><f t="shared" si="0"/><v>0</v></c></row>'
    "</sheetData>"
)
TAIL = (
    '<sheetProtection sheet="1" objects="1" formatCells="0"/>'
    '<autoFilter ref="A1:C4"><filterColumn colId="0"><filters blank="1"><filter val="x"/>'
    '<filter val="y"/></filters></filterColumn></autoFilter>'
    '<mergeCells count="2"><mergeCell ref="A5:B5"/><mergeCell ref="C5:C6"/></mergeCells>'
    '<conditionalFormatting sqref="B2:B4"><cfRule type="cellIs" dxfId="0" priority="1" operator="greaterThan">'
    "<formula>1</formula></cfRule>"
    '<cfRule type="colorScale" priority="2"><colorScale><cfvo type="min"/><cfvo type="max"/>'
    '<color rgb="FFFF0000"/><color rgb="FF00FF00"/></colorScale></cfRule></conditionalFormatting>'
    '<conditionalFormatting sqref="C2:C4"><cfRule type="dataBar" priority="3"><dataBar>'
    '<cfvo type="min"/><cfvo type="max"/><color rgb="FF638EC6"/></dataBar></cfRule>'
    '<cfRule type="iconSet" priority="4"><iconSet iconSet="3Arrows"><cfvo type="percent" val="0"/>'
    '<cfvo type="percent" val="33"/><cfvo type="percent" val="67"/></iconSet></cfRule></conditionalFormatting>'
    '<dataValidations count="2"><dataValidation type="list" allowBlank="1" showErrorMessage="1" sqref="A2:A4">'
    '<formula1>"x,y"</formula1></dataValidation>'
    '<dataValidation type="whole" operator="between" prompt="1 to 9" sqref="B2:B4">'
    "<formula1>1</formula1><formula2>9</formula2></dataValidation></dataValidations>"
    '<hyperlinks><hyperlink ref="A2" location="S!B3" display="go"/><hyperlink ref="A3" r:id="rId1"/></hyperlinks>'
    '<printOptions gridLines="1"/>'
    '<pageMargins left="0.5" right="0.5" top="1" bottom="1" header="0.3" footer="0.3"/>'
    '<pageSetup orientation="landscape" paperSize="9"/>'
    "<headerFooter><oddHeader>&amp;CTitle</oddHeader><oddFooter>Page &amp;P</oddFooter></headerFooter>"
    '<tableParts count="1"><tablePart r:id="rId2"/></tableParts>'
)
STYLES = (
    '<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/>'
    '<name val="Calibri"/></font></fonts>'
    '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
    '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
    '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
    '<xf numFmtId="2" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/></cellXfs>'
    '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
    '<dxfs count="1"><dxf><font><b/><color rgb="FF9C0006"/></font></dxf></dxfs>'
)
TABLE = (
    f'<table {NS} id="1" name="T" displayName="T" ref="A1:C4"><autoFilter ref="A1:C4"/>'
    '<tableColumns count="3"><tableColumn id="1" name="name"/><tableColumn id="2" name="n"/>'
    '<tableColumn id="3" name="f"/></tableColumns></table>'
)


def worksheet(head=HEAD, sheet_data=SHEET_DATA, tail=TAIL, root=f"{NS} {RNS}"):
    return f"<worksheet {root}>{head}{sheet_data}{tail}</worksheet>"


def package(sheet):
    parts = workbook_parts({"S": sheet}, styles=STYLES)
    link = f'<Relationship Id="rId1" Type="{REL}hyperlink" Target="https://example.com/" TargetMode="External"/>'
    parts["xl/worksheets/_rels/sheet1.xml.rels"] = rels(("rId2", "table", "../tables/table1.xml")).replace(
        "<Relationship ", link + "<Relationship ", 1)
    parts["xl/tables/table1.xml"] = TABLE
    return zip_bytes(parts)


OUTPUTS = [
    "nrows", "ncols", "column_names", "to_arrow", "style_indices", "style_table", "formulas",
    "cell_errors", "merges", "hyperlinks", "comments", "comment_authors", "legacy_is_mirror",
    "threaded_comments", "charts", "images", "pivots", "tables", "sheet_state", "sheet_kind",
    "row_dimensions", "column_dimensions", "sheet_format", "auto_filter", "sheet_view",
    "freeze_panes", "protection", "page_setup", "page_margins", "print_options", "header_footer",
    "code_name", "tab_color", "data_validations", "conditional_formatting", "named_styles",
]


def every_output(path):
    """Each output of the sheet loaded with every feature, by name, as plain values."""
    sheet = _belvo.read_excel_turbo(path).load_sheet(0, features="all")
    out = {}
    for name in OUTPUTS:
        value = getattr(sheet, name)
        value = value() if callable(value) else value
        if hasattr(value, "to_pylist"):
            value = value.to_pylist()
        out[name] = value
    return out


@pytest.fixture
def read(tmp_path):
    write = file_writer(tmp_path)
    return lambda sheet: every_output(write(package(sheet)))


@pytest.fixture(scope="module")
def plain(tmp_path_factory):
    out = every_output(file_writer(tmp_path_factory.mktemp("plain"))(package(worksheet())))
    # The twin shows each feature, so a reading that loses one is seen.
    assert out["merges"] == ["A5:B5", "C5:C6"]
    assert len(out["conditional_formatting"]) == 4 and len(out["data_validations"]) == 2
    assert len(out["hyperlinks"]) == 2 and len(out["tables"]) == 1
    assert [c["min"] for c in out["column_dimensions"]] == [1, 2]
    assert out["freeze_panes"] is not None and out["header_footer"]["odd_header"] == "&CTitle"
    assert out["page_setup"]["orientation"] == "landscape" and out["auto_filter"] is not None
    return out


def prefixed(xml, prefix="x"):
    """The part with every element of the main namespace written under `prefix`."""
    xml = re.sub(r"<(/?)(?![\w.-]+:)(?=[A-Za-z_])", rf"<\1{prefix}:", xml)
    return xml.replace(f'xmlns="{MAIN}"', f'xmlns:{prefix}="{MAIN}"', 1)


def spaced_end_tags(xml):
    """Every end tag with XML white space before its '>', one kind after another."""
    spaces = iter(["\n", " ", "\t", "\r\n", "  "] * len(xml))
    return re.sub(r"</([\w:]+)>", lambda m: f"</{m.group(1)}{next(spaces)}>", xml)


FOREIGN_ROOT = f'{NS} {RNS} xmlns:mc="{MC}" xmlns:x11="urn:x11" mc:Ignorable="x11"'


def with_foreign(head=HEAD, sheet_data=SHEET_DATA, tail=TAIL):
    """The worksheet with elements of an ignorable foreign namespace named like the format's."""
    head = head.replace("<cols>", '<cols><x11:col min="4" max="9" width="40" hidden="1"/>')
    head = head.replace("<sheetFormatPr", '<x11:sheetFormatPr defaultRowHeight="99"/><sheetFormatPr')
    head = head.replace("<pane ", '<x11:pane xSplit="5" state="frozen"/><pane ')
    sheet_data = sheet_data.replace(
        "</sheetData>", '<x11:sheetData><x11:row r="9"/></x11:sheetData></sheetData>')
    tail = (
        '<x11:sheetData><x11:row r="7"/></x11:sheetData>'
        + tail.replace("<mergeCells count=\"2\">", '<mergeCells count="2"><x11:mergeCell ref="A1:B2"/>')
        .replace("<cfRule type=\"cellIs\"",
                 '<x11:cfRule type="expression" priority="9"><x11:formula>1</x11:formula></x11:cfRule>'
                 '<cfRule type="cellIs"')
        .replace("<formula>1</formula>", "<x11:formula>2</x11:formula><formula>1</formula>")
        .replace("<dataValidations count=\"2\">",
                 '<dataValidations count="2"><x11:dataValidation type="whole" sqref="Z1"/>')
        .replace("<formula1>1</formula1>", "<x11:formula1>7</x11:formula1><formula1>1</formula1>")
        .replace("<oddHeader>", "<x11:oddHeader>ghost</x11:oddHeader><oddHeader>")
        .replace("<hyperlinks>", '<hyperlinks><x11:hyperlink ref="Z9" location="S!A1"/>')
        + '<x11:pageSetup orientation="portrait"/><x11:mergeCells><mergeCell ref="E5:F6"/></x11:mergeCells>'
    )
    return worksheet(head, sheet_data, tail, root=FOREIGN_ROOT)


TWINS = {
    "sheet data's end tag with white space": worksheet(sheet_data=SHEET_DATA.replace("</sheetData>", "</sheetData >")),
    "every end tag with white space": spaced_end_tags(worksheet()),
    "prefixed": prefixed(worksheet()),
    "prefixed, end tags with white space": spaced_end_tags(prefixed(worksheet())),
    "foreign elements named like the format's": with_foreign(),
    "prefixed beside foreign elements": prefixed(with_foreign()),
}


def differing(got, want):
    """The outputs that read otherwise, by name, with both readings."""
    return {name: (got[name], want[name]) for name in OUTPUTS if got[name] != want[name]}


@pytest.mark.parametrize("name", TWINS)
def test_twin_reads_as_the_plain_worksheet(name, read, plain):
    assert differing(read(TWINS[name]), plain) == {}


def test_prefixed_twin_rewrites_every_element():
    sheet = TWINS["prefixed"]
    assert "<x:worksheet" in sheet and "<x:mergeCell " in sheet and "</x:sheetData>" in sheet
    assert re.search(r"</?(?!x:)[A-Za-z]", sheet) is None


@pytest.mark.parametrize("spacing", ["  A1:A4 C1:C4  ", "A1:A4  C1:C4", "\nA1:A4\tC1:C4\r\n", " A1:A4&#9;C1:C4&#10;"])
def test_list_values_read_at_xml_white_space(spacing, read):
    def sheet(sqref):
        tail = (f'<conditionalFormatting sqref="{sqref}"><cfRule type="expression" priority="1">'
                f'<formula>A1&gt;0</formula></cfRule></conditionalFormatting>'
                f'<dataValidations count="1"><dataValidation type="whole" sqref="{sqref}">'
                "<formula1>1</formula1></dataValidation></dataValidations>")
        return worksheet(tail=tail)

    got, twin = read(sheet(spacing)), read(sheet("A1:A4 C1:C4"))
    assert differing(got, twin) == {}
    assert [r["sqref"] for r in got["conditional_formatting"]] == ["A1:A4 C1:C4"]
    assert [v["sqref"] for v in got["data_validations"]] == ["A1:A4 C1:C4"]


def test_validation_whose_list_holds_only_white_space_is_none(read):
    tail = ('<dataValidations count="2"><dataValidation type="whole" sqref=" &#9; "><formula1>1</formula1>'
            '</dataValidation><dataValidation type="whole" sqref="B2"><formula1>2</formula1></dataValidation>'
            "</dataValidations>")
    assert [v["sqref"] for v in read(worksheet(tail=tail))["data_validations"]] == ["B2"]
