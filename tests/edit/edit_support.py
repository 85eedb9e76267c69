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
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.table import Table

CALC_CHAIN_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain"
SIGNATURE_ORIGIN = "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin"
SIGNATURE_PART = "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/signature"


def rewrite_zip(path, change, add=()):
    """Rewrites the package at `path`: `change(name, bytes)` gives each entry's new bytes (or
    None to drop it); `add` is a list of (name, bytes) appended after them."""
    with zipfile.ZipFile(path) as z:
        entries = [(i.filename, z.read(i.filename)) for i in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            data = change(name, data)
            if data is not None:
                z.writestr(name, data)
        for name, data in add:
            z.writestr(name, data)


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


def part(path, name):
    with zipfile.ZipFile(path) as z:
        return z.read(name).decode()


def names(path):
    with zipfile.ZipFile(path) as z:
        return z.namelist()
