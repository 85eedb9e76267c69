"""The packages whose twins the harness reads: one from our writer with most of what it writes,
one each from openpyxl and XlsxWriter, and one written as literal XML for what none of them
writes (shared formula groups, rich runs with kept white space, inline strings, threaded
comments, sparklines, an mc:AlternateContent)."""

import datetime
import io

import openpyxl
import xlsxwriter
from openpyxl.chart import BarChart, Reference
from openpyxl.comments import Comment
from openpyxl.formatting.rule import CellIsRule
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.table import Table

import _belvo
from turbo_support import NS, RNS, rels, zip_bytes

PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
    "0000000d49444154789c63f8ffff3f0005fe02fea7d605a40000000049454e44ae426082")


def ours():
    bold = {"font": {"bold": True, "color": "FF0000"}, "fill": {"patternType": "solid", "fgColor": "00FF00"},
            "border": {"left": {"style": "thin", "color": "000000"}}, "num_fmt": "0.00"}
    rows = [["name", "qty", "price", "when", "note"]]
    for i in range(1, 9):
        rows.append([f"item {i % 3}", i, {"value": i * 1.25, "style": bold},
                     datetime.date(2024, 1, i), {"rich": ["plain ", {"text": "bold", "font": {"bold": True}}]}
                     if i == 2 else ("same text" if i % 2 else None)])
    sheet = {
        "name": "Data", "rows": rows,
        "formulas": {(r, 5): f"=B{r + 1}*C{r + 1}" for r in range(1, 9)} | {(9, 1): "=SUM(B2:B9)"},
        "merges": ["G1:H2"], "hyperlinks": [{"ref": "A2", "target": "https://example.org", "display": "item 1"},
                                            {"ref": "A3", "location": "Other!A1"}],
        "data_validations": [{"sqref": "B2:B9", "type": "whole", "operator": "between", "formula1": "0",
                              "formula2": "100", "prompt": "p", "error": "e"}],
        "conditional_formatting": [{"sqref": "C2:C9", "rules": [
            {"type": "cellIs", "operator": "greaterThan", "formulas": ["5"], "dxf": {"font": {"bold": True}}},
            {"type": "colorScale", "cfvos": [{"type": "min"}, {"type": "max"}], "colors": ["FF0000", "00FF00"]}]}],
        "tables": [{"name": "Items", "ref": "J1:K4", "columns": [{"name": "k"}, "v"], "style": "TableStyleMedium2"}],
        "comments": [{"ref": "A1", "text": "a note <&>", "author": "Ann"}],
        "col_dims": [{"min": 1, "max": 2, "width": 14, "hidden": False}],
        "row_dims": [{"row": 1, "height": 20, "hidden": False, "style": None}],
        "freeze_panes": "B2", "tab_color": "FF0000", "print_area": "A1:E9",
        "protection": {"sheet": True, "password": "p"}, "page_setup": {"orientation": "landscape", "scale": 90},
        "header_footer": {"header_center": "h & f"},
        "pivots": [{"source_range": "A1:B9", "rows": ["name"], "data": [{"field": "qty", "agg": "sum"}],
                    "target_cell": "M12"}],
        "images": [{"data": PNG, "anchor": {"type": "absolute", "x": 1, "y": 1}}],
        "charts": [{"type": "line", "title": "c", "series": [{"val": "Data!$B$2:$B$9"}]}],
    }
    for r, row in enumerate([["k", "v"], ["a", 1], ["b", 2], ["c", 3]]):
        sheet["rows"][r] += [None] * (9 - len(sheet["rows"][r])) + row
    other = {"name": "Other", "rows": [["x", "y"], [1, "same text"], [2, "=Data!B2"]],
             "formulas": {(2, 1): "=Data!B2+1", (3, 0): "=Total*2"}, "visibility": "hidden"}
    return _belvo.write_excel_turbo_bytes(
        [sheet, other], props={"title": "t", "custom": [{"name": "n", "value": "v"}]},
        defined_names=[{"name": "Total", "value": "Data!$B$10"}, {"name": "Local", "value": "Data!$A$1",
                                                                  "hidden": True}],
        external_links=[{"target": "other.xlsx"}],
        chartsheets=[{"name": "Chart", "charts": [{"type": "bar", "series": [{"val": "Data!$B$2:$B$5"}]}]}])


def with_openpyxl():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "S"
    ws.append(["label", "n", "when"])
    for i in range(1, 7):
        ws.append([f"row {i}", i * 10, datetime.datetime(2023, 5, i, 12, 30)])
    ws["D2"] = "=B2*2"
    ws["D3"] = "=SUM(B2:B7)"
    ws["A1"].font = openpyxl.styles.Font(bold=True, italic=True)
    ws["B2"].number_format = "0.0%"
    ws.merge_cells("E1:F1")
    ws["E1"] = "merged"
    ws["A2"].hyperlink = "https://example.org/a"
    ws["A3"].comment = Comment("note on A3", "Bo")
    dv = DataValidation(type="list", formula1='"x,y,z"', allow_blank=True)
    dv.add("G2:G9")
    ws.add_data_validation(dv)
    ws.conditional_formatting.add("B2:B7", CellIsRule(operator="lessThan", formula=["30"],
                                                       font=openpyxl.styles.Font(color="FF0000")))
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=7), titles_from_data=True)
    ws.add_chart(chart, "I2")
    t = wb.create_sheet("T")
    t.append(["a", "b"])
    t.append([1, "x"])
    t.append([2, "y"])
    t.add_table(Table(displayName="Tbl", ref="A1:B3"))
    wb.defined_names["Labels"] = DefinedName("Labels", attr_text="S!$A$2:$A$7")
    out = io.BytesIO()
    wb.save(out)
    return out.getvalue()


def with_xlsxwriter():
    out = io.BytesIO()
    wb = xlsxwriter.Workbook(out, {"in_memory": True})
    ws = wb.add_worksheet("W")
    bold = wb.add_format({"bold": True, "bg_color": "#FFFF00"})
    money = wb.add_format({"num_format": "#,##0.00"})
    ws.write_row(0, 0, ["k", "v", "s"], bold)
    for i in range(1, 7):
        ws.write(i, 0, f"key {i % 2}")
        ws.write_number(i, 1, i * 3.5, money)
        ws.write_string(i, 2, "  padded  " if i == 1 else "x")
    ws.write_rich_string("D1", "a ", bold, "rich", " text")
    ws.write_formula("E1", "=SUM(B2:B7)", None, 73.5)
    ws.write_array_formula("F10:F11", "{=B2:B3*2}")
    ws.write_boolean("G1", True)
    ws.write_comment("A2", "xlsxwriter note")
    ws.conditional_format("B2:B7", {"type": "3_color_scale"})
    ws.data_validation("C2:C7", {"validate": "length", "criteria": "<", "value": 20})
    ws.add_sparkline("H2", {"range": "W!B2:B7", "markers": True})
    ws.write_url("A8", "https://example.org/w", string="link")
    t = wb.add_worksheet("Tab")
    t.add_table("A1:C4", {"name": "XT", "data": [[1, 2, 3], [4, 5, 6], [7, 8, 9]],
                          "columns": [{"header": "p"}, {"header": "q"}, {"header": "r", "formula": "=[@p]+[@q]"}]})
    wb.define_name("Kv", "=W!$A$1:$B$7")
    chart = wb.add_chart({"type": "line"})
    chart.add_series({"values": "=W!$B$2:$B$7"})
    ws.insert_chart("J2", chart)
    wb.close()
    return out.getvalue()


THREADED = "http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments"
X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
XM = "http://schemas.microsoft.com/office/excel/2006/main"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"

LITERAL_SHEET = (
    f'<worksheet {NS} {RNS} xmlns:mc="{MC}" xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac" '
    'mc:Ignorable="x14ac"><dimension ref="A1:D6"/><sheetData>'
    '<row r="1" spans="1:4" x14ac:dyDescent="0.25"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>'
    '<c r="C1" t="inlineStr"><is><t xml:space="preserve"> inline </t></is></c>'
    '<c r="D1" t="str"><f>A1&amp;"&lt;x&gt;"</f><v>hello&lt;x&gt;</v></c></row>'
    '<row r="2"><c r="A2"><v>1</v></c><c r="B2"><f t="shared" ref="B2:B5" si="0">A2*2</f><v>2</v></c>'
    '<c r="C2" t="b"><v>1</v></c><c r="D2" t="e"><v>#DIV/0!</v></c></row>'
    '<row r="3"><c r="A3"><v>2</v></c><c r="B3"><f t="shared" si="0"/><v>4</v></c></row>'
    '<row r="4"><c r="A4"><v>3</v></c><c r="B4"><f t="shared" si="0"/><v>6</v></c>'
    '<c r="C4"><f t="array" ref="C4:C5">A4:A5*10</f><v>30</v></c></row>'
    '<row r="5"><c r="A5"><v>4</v></c><c r="B5"><f t="shared" si="0"/><v>8</v></c><c r="C5"><v>40</v></c></row>'
    '<row r="6"><c r="A6" t="s"><v>2</v></c><c r="B6"><v>-1.5E-3</v></c></row>'
    '</sheetData><mergeCells count="1"><mergeCell ref="C6:D6"/></mergeCells>'
    '<conditionalFormatting sqref="A2:A5 C2:C5"><cfRule type="cellIs" priority="1" operator="greaterThan">'
    '<formula>2</formula></cfRule></conditionalFormatting>'
    '<dataValidations count="1"><dataValidation type="decimal" sqref="B2:B5"><formula1>0</formula1></dataValidation>'
    '</dataValidations>'
    '<extLst><ext uri="{05C60535-1F16-4fd2-B633-F4F36F0B64E0}" '
    f'xmlns:x14="{X14}"><x14:sparklineGroups xmlns:xm="{XM}"><x14:sparklineGroup markers="1">'
    '<x14:colorSeries rgb="FF376092"/><x14:sparklines><x14:sparkline><xm:f>S!A2:A5</xm:f><xm:sqref>E2</xm:sqref>'
    '</x14:sparkline></x14:sparklines></x14:sparklineGroup></x14:sparklineGroups></ext></extLst></worksheet>')

LITERAL_STRINGS = (
    f'<sst {NS} count="3" uniqueCount="3"><si><t>hello</t></si>'
    '<si><r><rPr><b/><sz val="11"/></rPr><t>wor</t></r><r><t xml:space="preserve">ld </t></r></si>'
    '<si><t xml:space="preserve">  two\nlines &amp; more</t><rPh sb="0" eb="1"><t>ph</t></rPh></si></sst>')

LITERAL_WORKBOOK = (
    f'<workbook {NS} {RNS} xmlns:mc="{MC}"><workbookPr date1904="0"/>'
    '<mc:AlternateContent><mc:Choice Requires="x15"><x15ac:absPath xmlns:x15ac='
    '"http://schemas.microsoft.com/office/spreadsheetml/2010/11/ac" url="C:\\x\\"/></mc:Choice></mc:AlternateContent>'
    '<sheets><sheet name="S" sheetId="1" r:id="rId1"/><sheet name="Hidden" sheetId="2" state="hidden" r:id="rId2"/>'
    '</sheets><definedNames><definedName name="Two">S!$A$2:$A$3</definedName>'
    '<definedName name="_xlnm.Print_Area" localSheetId="0">S!$A$1:$D$6</definedName></definedNames></workbook>')


def literal():
    comments = (f'<ThreadedComments xmlns="{THREADED}"><threadedComment ref="A2" dT="2024-05-01T10:00:00.00" '
                'personId="{P}" id="{A}"><text>first &amp; only</text></threadedComment></ThreadedComments>')
    persons = (f'<personList xmlns="{THREADED}"><person displayName="Ann" id="{{P}}" userId="u" '
               'providerId="None"/></personList>')
    styles = (f'<styleSheet {NS}><numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts>'
              '<fonts count="1"><font><sz val="11"/></font></fonts><fills count="2">'
              '<fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
              '<borders count="1"><border/></borders>'
              '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
              '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
              '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>'
              '</styleSheet>')
    hidden = (f'<worksheet {NS}><sheetData><row r="1"><c r="A1" s="1"><v>45000</v></c>'
              '<c r="B1"><f>S!B2+Two</f><v>3</v></c></row></sheetData></worksheet>')
    parts = {
        "[Content_Types].xml": (
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            + "".join(f'<Override PartName="/xl/worksheets/sheet{i}.xml" '
                      'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                      for i in (1, 2))
            + '<Override PartName="/xl/sharedStrings.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
            '<Override PartName="/xl/styles.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
            '<Override PartName="/xl/threadedComments/threadedComment1.xml" '
            'ContentType="application/vnd.ms-excel.threadedcomments+xml"/>'
            '<Override PartName="/xl/persons/person.xml" ContentType="application/vnd.ms-excel.person+xml"/></Types>'),
        "_rels/.rels": rels(("rId1", "officeDocument", "xl/workbook.xml")),
        "xl/workbook.xml": LITERAL_WORKBOOK,
        "xl/_rels/workbook.xml.rels": rels(
            ("rId1", "worksheet", "worksheets/sheet1.xml"), ("rId2", "worksheet", "worksheets/sheet2.xml"),
            ("rId3", "sharedStrings", "sharedStrings.xml"), ("rId4", "styles", "styles.xml"),
            ("rId5", "http://schemas.microsoft.com/office/2017/10/relationships/person", "persons/person.xml")),
        "xl/worksheets/sheet1.xml": LITERAL_SHEET,
        "xl/worksheets/_rels/sheet1.xml.rels": rels(
            ("rId1", "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment",
             "../threadedComments/threadedComment1.xml")),
        "xl/worksheets/sheet2.xml": hidden,
        "xl/sharedStrings.xml": LITERAL_STRINGS,
        "xl/styles.xml": styles,
        "xl/threadedComments/threadedComment1.xml": comments,
        "xl/persons/person.xml": persons,
    }
    return zip_bytes({k: '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n' + v for k, v in parts.items()})


FIXTURES = {"ours": ours, "openpyxl": with_openpyxl, "xlsxwriter": with_xlsxwriter, "literal": literal}
