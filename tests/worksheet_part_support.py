"""Workbooks whose worksheet holds elements inside markup that holds no element (comments, CDATA
sections, processing instructions), for the tests that every road (read_excel, the turbo
reader, the editor and its save, validation) reads the part as XML does.

`build(path, case)` writes XlsxWriter's workbook of sheet S (A1 "name", B1 "n", A2 "x", B2 1)
with its worksheet part rewritten as `CASES[case]` says. No case changes what a reader of XML
finds: the cells above, a dimension of A1:B2, and no merge, hyperlink, sheet properties or
column widths.
"""


import xlsxwriter

from zip_support import rewrite_zip

SHEET = "xl/worksheets/sheet1.xml"
ROWS = [["name", "n"], ["x", 1]]
ROW2 = '<row r="2" spans="1:2">'
GHOST_ROW = '<row r="3"><c r="A3"><v>9</v></c></row>'


# Each case: markup holding no element, and the text it is written before.
CASES = {
    # The sheet's cells: a <sheetData> before the real one, its close and a row inside it.
    "sheet_data_comment": ("<!-- <sheetData/> -->", "<sheetData>"),
    "sheet_data_cdata": (f"<![CDATA[<sheetData>{GHOST_ROW}</sheetData>]]>", "<sheetData>"),
    "sheet_data_instruction": ("<?note <sheetData/> ?>", "<sheetData>"),
    "close_in_body": ("<!-- </sheetData> -->", ROW2),
    "row_in_comment": (f"<!-- > {GHOST_ROW} -->", ROW2),
    "row_in_cdata": (f"<![CDATA[{GHOST_ROW}]]>", ROW2),
    # What stands around the cells.
    "dimension_comment": ('<!-- <dimension ref="A1:Z99"/> -->', '<dimension ref="A1:B2"/>'),
    "sheet_pr_cdata": ('<![CDATA[<sheetPr codeName="Ghost"><tabColor rgb="FFFF0000"/></sheetPr>]]>',
                       '<dimension ref="A1:B2"/>'),
    "cols_comment": ('<!-- <cols><col min="1" max="1" width="30" customWidth="1"/></cols> -->',
                     "<sheetData>"),
    "merge_comment": ('<!-- <mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells> -->',
                      "<pageMargins"),
    "hyperlink_instruction": ('<?note <hyperlinks><hyperlink ref="A1" location="S!B2"/></hyperlinks>?>',
                              "<pageMargins"),
}


def build(path, case):
    wb = xlsxwriter.Workbook(str(path))
    ws = wb.add_worksheet("S")
    for r, row in enumerate(ROWS):
        ws.write_row(r, 0, row)
    wb.close()
    markup, anchor = CASES[case]
    rewrite_zip(
        path,
        lambda name, data: (
            data.decode().replace(anchor, markup + anchor, 1).encode() if name == SHEET else data
        ),
    )
    return str(path)
