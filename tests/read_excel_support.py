"""Workbooks for the read_excel tests, written byte by byte.

`xlsx(...)` assembles a package from literal XML so that a test controls every cell kind,
number format and workbook flag; XlsxWriter and openpyxl are used where a real
application's output is the point.
"""

import io
import zipfile
from xml.sax.saxutils import escape

_NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
_RNS = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'

# Cell styles: 0 general, 1 date (14), 2 date-time (22), 3 elapsed time (46), 4 custom
# elapsed time "[h]:mm".
_STYLES = f"""<?xml version="1.0" encoding="UTF-8"?>
<styleSheet {_NS}><numFmts count="1"><numFmt numFmtId="164" formatCode="[h]:mm"/></numFmts>
<cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="14" applyNumberFormat="1"/>
<xf numFmtId="22" applyNumberFormat="1"/><xf numFmtId="46" applyNumberFormat="1"/>
<xf numFmtId="164" applyNumberFormat="1"/></cellXfs></styleSheet>"""

DATE, DATETIME, ELAPSED = 1, 2, 3


def col_letters(index):
    out = ""
    index += 1
    while index:
        index, rem = divmod(index - 1, 26)
        out = chr(65 + rem) + out
    return out


def ref(row, col):
    return f"{col_letters(col)}{row + 1}"


class Num:
    """A number cell with a style (DATE, DATETIME, ELAPSED)."""

    def __init__(self, value, style=0):
        self.value, self.style = value, style


class Err:
    def __init__(self, code):
        self.code = code


class Shared:
    """Text stored in the shared-string table."""

    def __init__(self, text):
        self.text = text


def _cell_xml(r, value, shared):
    if value is None:
        return ""
    if isinstance(value, bool):
        return f'<c r="{r}" t="b"><v>{int(value)}</v></c>'
    if isinstance(value, (int, float)):
        return f'<c r="{r}"><v>{value!r}</v></c>'
    if isinstance(value, Num):
        return f'<c r="{r}" s="{value.style}"><v>{value.value!r}</v></c>'
    if isinstance(value, Err):
        return f'<c r="{r}" t="e"><v>{escape(value.code)}</v></c>'
    if isinstance(value, Shared):
        if value.text not in shared:
            shared[value.text] = len(shared)
        return f'<c r="{r}" t="s"><v>{shared[value.text]}</v></c>'
    text = escape(str(value))
    return f'<c r="{r}" t="inlineStr"><is><t xml:space="preserve">{text}</t></is></c>'


def sheet_xml(cells, shared):
    """`cells` maps (row, col) to a value, or is a list of rows starting at A1."""
    if isinstance(cells, list):
        cells = {(r, c): v for r, row in enumerate(cells) for c, v in enumerate(row)}
    rows = {}
    for (r, c), v in cells.items():
        rows.setdefault(r, []).append((c, v))
    body = []
    for r in sorted(rows):
        parts = "".join(_cell_xml(ref(r, c), v, shared) for c, v in sorted(rows[r], key=lambda x: x[0]))
        body.append(f'<row r="{r + 1}">{parts}</row>')
    return f'<?xml version="1.0" encoding="UTF-8"?><worksheet {_NS}><sheetData>{"".join(body)}</sheetData></worksheet>'


def xlsx(sheets, *, date1904=False, defined_names=(), states=None):
    """`sheets` maps a sheet name to its cells (see `sheet_xml`); returns the package bytes."""
    shared = {}
    sheet_parts = [sheet_xml(cells, shared) for cells in sheets.values()]
    states = states or {}
    sheet_entries = "".join(
        f'<sheet name="{escape(name)}" sheetId="{i + 1}" r:id="rId{i + 1}"'
        + (f' state="{states[name]}"' if name in states else "")
        + "/>"
        for i, name in enumerate(sheets)
    )
    names = "".join(f'<definedName name="{escape(n)}">{escape(f)}</definedName>' for n, f in defined_names)
    workbook = (
        f'<?xml version="1.0" encoding="UTF-8"?><workbook {_NS} {_RNS}>'
        + ('<workbookPr date1904="1"/>' if date1904 else "")
        + f"<sheets>{sheet_entries}</sheets>"
        + (f"<definedNames>{names}</definedNames>" if names else "")
        + "</workbook>"
    )
    n = len(sheet_parts)
    rels = "".join(
        f'<Relationship Id="rId{i + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet{i + 1}.xml"/>'
        for i in range(n)
    )
    rels += (
        f'<Relationship Id="rId{n + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
        f'<Relationship Id="rId{n + 2}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
    )
    sst = "".join(f'<si><t xml:space="preserve">{escape(t)}</t></si>' for t in shared)
    overrides = "".join(
        f'<Override PartName="/xl/worksheets/sheet{i + 1}.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        for i in range(n)
    )
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(
            "[Content_Types].xml",
            '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            f"{overrides}</Types>",
        )
        z.writestr(
            "_rels/.rels",
            '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
            "</Relationships>",
        )
        z.writestr("xl/workbook.xml", workbook)
        z.writestr(
            "xl/_rels/workbook.xml.rels",
            f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{rels}</Relationships>',
        )
        z.writestr("xl/styles.xml", _STYLES)
        z.writestr("xl/sharedStrings.xml", f'<?xml version="1.0" encoding="UTF-8"?><sst {_NS}>{sst}</sst>')
        for i, part in enumerate(sheet_parts):
            z.writestr(f"xl/worksheets/sheet{i + 1}.xml", part)
    return out.getvalue()


def open_xlsx(sheets, **kwargs):
    import _belvo

    return _belvo.read_excel(xlsx(sheets, **kwargs))


def load(cells, **options):
    """The first sheet of a one-sheet workbook, as a pyarrow RecordBatch."""
    return open_xlsx({"S": cells}).load_sheet(0, **options).to_arrow()


def sheet_view(reader, name):
    """What a comparison of two readers of one workbook looks at in a sheet: its visibility,
    its column names and types, and its values."""
    sheet = reader.load_sheet(name)
    return (
        sheet.visible,
        [(c.name, c.dtype) for c in sheet.selected_columns],
        sheet.to_arrow().to_pydict(),
    )
