"""Workbooks for the editor's tests and the ways its saved packages are judged.

`fixture_workbook` writes the acceptance workbook: Sheet1 holds values, formulas with cached
results, a shared formula, a merge, a validation and a table; Sheet2 a formula on Sheet1;
Sheet3 values and a formula on itself; a calculation chain lists the formula cells.
`signed_copy` adds signature parts to a package. `raw_entries` reads every entry as stored.
"""

import re
import struct
import zipfile

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.table import Table

from zip_support import rewrite_zip

CALC_CHAIN_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain"
SIGNATURE_ORIGIN = "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin"
SIGNATURE_PART = "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/signature"


def set_cell_xml(xml, ref, inner):
    """The worksheet XML with the content of cell `ref` (after its start tag's attributes)
    replaced by `inner`, which begins with the rest of the start tag."""
    pattern = re.compile(r'<c r="%s"(?: [^>]*?)?(?:/>|>.*?</c>)' % ref)
    assert pattern.search(xml), ref
    return pattern.sub(lambda m: f'<c r="{ref}"{inner}', xml, count=1)


def fixture_workbook(path, date1904=False):
    wb = openpyxl.Workbook()
    s1 = wb.active
    s1.title = "Sheet1"
    for r in range(1, 6):
        s1.cell(r, 1, r)
        if r > 1:
            s1.cell(r, 2, f"=A{r}*2")
    s1["B1"] = "=SUM(A1:A5)"
    s1["D1"] = "merged"
    s1.merge_cells("D1:E1")
    dv = DataValidation(type="whole", operator="between", formula1="0", formula2="100")
    dv.add("A1:A10")
    s1.add_data_validation(dv)
    s1["G1"], s1["H1"] = "Name", "Qty"
    s1["G2"], s1["H2"] = "a", 1
    s1["G3"], s1["H3"] = "b", 2
    s1.add_table(Table(displayName="T", ref="G1:H3"))
    s2 = wb.create_sheet("Sheet2")
    s2["A1"] = "=Sheet1!A5"
    s2["A2"] = 7
    s3 = wb.create_sheet("Sheet3")
    s3["A1"] = 10
    s3["B1"] = "=A1*2"
    if date1904:
        wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    wb.save(path)

    def change(name, data):
        text = data.decode()
        if name == "xl/worksheets/sheet1.xml":
            text = set_cell_xml(text, "B1", "><f>SUM(A1:A5)</f><v>15</v></c>")
            text = set_cell_xml(text, "B2", '><f t="shared" ref="B2:B5" si="0">A2*2</f><v>4</v></c>')
            for r in range(3, 6):
                text = set_cell_xml(text, f"B{r}", f'><f t="shared" si="0"/><v>{2 * r}</v></c>')
        elif name == "xl/worksheets/sheet2.xml":
            text = set_cell_xml(text, "A1", "><f>Sheet1!A5</f><v>5</v></c>")
        elif name == "xl/worksheets/sheet3.xml":
            text = set_cell_xml(text, "B1", "><f>A1*2</f><v>20</v></c>")
        elif name == "xl/_rels/workbook.xml.rels":
            text = text.replace("</Relationships>",
                                f'<Relationship Id="rId99" Type="{CALC_CHAIN_TYPE}" Target="calcChain.xml"/>'
                                "</Relationships>")
        elif name == "[Content_Types].xml":
            text = text.replace("</Types>",
                                '<Override PartName="/xl/calcChain.xml" ContentType="application/'
                                'vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>')
        return text.encode()

    chain = ('<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
             '<c r="B1" i="1"/><c r="B2"/><c r="B3"/><c r="B4"/><c r="B5"/><c r="A1" i="2"/>'
             '<c r="B1" i="3"/></calcChain>')
    rewrite_zip(path, change, [("xl/calcChain.xml", chain)])
    return str(path)


def signed_copy(source, path):
    """`source` with signature parts, their relationship and declarations (not a valid
    signature: the editor only has to drop it)."""
    def change(name, data):
        text = data.decode()
        if name == "_rels/.rels":
            text = text.replace("</Relationships>",
                                f'<Relationship Id="rIdSig" Type="{SIGNATURE_ORIGIN}" '
                                'Target="_xmlsignatures/origin.sigs"/></Relationships>')
        elif name == "[Content_Types].xml":
            text = text.replace(
                "</Types>",
                '<Default Extension="sigs" ContentType="application/vnd.openxmlformats-package.'
                'digital-signature-origin"/><Override PartName="/_xmlsignatures/sig1.xml" ContentType='
                '"application/vnd.openxmlformats-package.digital-signature-xmlsignature+xml"/></Types>')
        return text.encode()

    with open(source, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data)
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{SIGNATURE_PART}" Target="sig1.xml"/></Relationships>')
    rewrite_zip(path, change, [("_xmlsignatures/origin.sigs", b""),
                               ("_xmlsignatures/sig1.xml", "<Signature/>"),
                               ("_xmlsignatures/_rels/origin.sigs.rels", rels)])
    return str(path)


def raw_entries(path):
    """Every entry as stored, in order: (name bytes, method, flags, CRC, compressed size,
    uncompressed size, compressed bytes). The data-descriptor flag is left out: a saved
    package writes the sizes in the local header and no descriptor after the data."""
    with open(path, "rb") as f:
        data = f.read()
    out = []
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            at = info.header_offset
            n, m = struct.unpack_from("<HH", data, at + 26)
            name = data[at + 30 : at + 30 + n]
            payload = data[at + 30 + n + m : at + 30 + n + m + info.compress_size]
            out.append((name, info.compress_type, info.flag_bits & ~0x8, info.CRC, info.compress_size,
                        info.file_size, payload))
    return out


def carried_intact(before, after):
    """The entries of `after` that `before` holds byte for byte, and whether they keep
    their relative order; the names of `before` that `after` rewrote or dropped."""
    old = {e[0]: e for e in before}
    kept = [e for e in after if old.get(e[0]) == e]
    order = [e[0] for e in before if e in kept]
    return kept, order == [e[0] for e in kept]


def saved(source, out, edit):
    """Opens `source` for editing, queues `edit(workbook)`, saves to `out` and checks that
    validation finds nothing in the saved file; gives its path."""
    import _belvo

    wb = _belvo.edit_excel(str(source))
    edit(wb)
    wb.save(str(out))
    assert _belvo.validate_excel(str(out))["findings"] == []
    return str(out)


def part(path, name):
    with zipfile.ZipFile(path) as z:
        return z.read(name).decode()


def names(path):
    with zipfile.ZipFile(path) as z:
        return z.namelist()


def pivot_parts(source_rows, source_ref, target):
    """The parts of a pivot table our writer makes from `source_rows` on a sheet named
    Sheet1: {name: bytes} for the cache definition, its records, the pivot table, their
    relationships, and their content types as (part name, type) pairs."""
    import io

    import _belvo

    data = _belvo.write_excel_turbo_bytes(
        [{"name": "Sheet1", "rows": source_rows,
          "pivots": [{"source_range": source_ref, "rows": [source_rows[0][-2]],
                      "data": [{"field": source_rows[0][-1]}], "target_cell": target}]}],
        features="all")
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        parts = {n: z.read(n) for n in z.namelist() if n.startswith(("xl/pivotCache", "xl/pivotTables"))}
        types = re.findall(r'<Override PartName="/(xl/pivot[^"]+)" ContentType="([^"]+)"',
                           z.read("[Content_Types].xml").decode())
    return parts, types


def structure_workbook(path):
    """The workbook of the structural edits' acceptance. Sheet1: A1:A5 = 1..5, B1
    =SUM(A1:A5), C5 =A5*2, D1 =Sheet2!A5, merge A4:B4, a validation on A1:A10, table T on
    F1:G6, a note on A5, a chart of A1:A5, pivot source data on H1:I5; the name MyRange =
    Sheet1!$A$1:$A$5; Sheet2: A5 = 7, B1 =Sheet1!A5, a link to Sheet1!A5 and a pivot table
    of Sheet1!H1:I5 (its cache not yet marked to refresh); Sheet3: values."""
    from openpyxl.chart import BarChart, Reference
    from openpyxl.comments import Comment
    from openpyxl.workbook.defined_name import DefinedName
    from openpyxl.worksheet.hyperlink import Hyperlink

    wb = openpyxl.Workbook()
    s1 = wb.active
    s1.title = "Sheet1"
    for r in range(1, 6):
        s1.cell(r, 1, r)
    s1["B1"], s1["C5"], s1["D1"] = "=SUM(A1:A5)", "=A5*2", "=Sheet2!A5"
    s1.merge_cells("A4:B4")
    dv = DataValidation(type="whole", operator="between", formula1="0", formula2="100")
    dv.add("A1:A10")
    s1.add_data_validation(dv)
    s1["F1"], s1["G1"] = "Name", "Qty"
    for r in range(2, 7):
        s1.cell(r, 6, f"n{r}")
        s1.cell(r, 7, r * 10)
    s1.add_table(Table(displayName="T", ref="F1:G6"))
    source = [["K", "V"], ["a", 1], ["b", 2], ["a", 3], ["b", 4]]
    for r, row in enumerate(source, start=1):
        s1.cell(r, 8, row[0])
        s1.cell(r, 9, row[1])
    s1["A5"].comment = Comment("five", "Ann")
    chart = BarChart()
    chart.add_data(Reference(s1, min_col=1, min_row=1, max_row=5))
    s1.add_chart(chart, "K10")
    wb.defined_names["MyRange"] = DefinedName("MyRange", attr_text="Sheet1!$A$1:$A$5")
    s2 = wb.create_sheet("Sheet2")
    s2["A5"], s2["B1"], s2["C1"] = 7, "=Sheet1!A5", "to A5"
    s2["C1"].hyperlink = Hyperlink(ref="C1", location="Sheet1!A5")
    s3 = wb.create_sheet("Sheet3")
    s3["A1"], s3["B2"] = 10, "three"
    wb.save(path)

    pivots, types = pivot_parts([[None] * 7 + row for row in source], "H1:I5", "A10")
    rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"

    def change(name, data):
        text = data.decode()
        if name == "xl/workbook.xml":
            text = text.replace("</workbook>", '<pivotCaches><pivotCache cacheId="0" r:id="rIdP"/>'
                                "</pivotCaches></workbook>")
        elif name == "xl/_rels/workbook.xml.rels":
            text = text.replace("</Relationships>",
                                f'<Relationship Id="rIdP" Type="{rel_ns}/pivotCacheDefinition" '
                                'Target="pivotCache/pivotCacheDefinition1.xml"/></Relationships>')
        elif name == "[Content_Types].xml":
            text = text.replace("</Types>", "".join(
                f'<Override PartName="/{n}" ContentType="{t}"/>' for n, t in types) + "</Types>")
        elif name == "xl/pivotCache/pivotCacheDefinition1.xml":
            text = text.replace(' refreshOnLoad="1"', "")
        return text.encode()

    pivots["xl/pivotCache/pivotCacheDefinition1.xml"] = change(
        "xl/pivotCache/pivotCacheDefinition1.xml", pivots["xl/pivotCache/pivotCacheDefinition1.xml"])
    sheet2_rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{rel_ns}/pivotTable" '
                   'Target="../pivotTables/pivotTable1.xml"/></Relationships>')
    rewrite_zip(path, change, list(pivots.items()) + [("xl/worksheets/_rels/sheet2.xml.rels", sheet2_rels)])
    return str(path)


def chart_workbook(path):
    """Sheet1: A1:A5 = 1..5 and a bar chart of them anchored at C2."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet1"
    for r in range(1, 6):
        ws.cell(r, 1, r)
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=5))
    ws.add_chart(chart, "C2")
    wb.save(path)
    return path
