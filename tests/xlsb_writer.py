"""A small XLSB writer for tests and benchmarks, since no common tool writes XLSB.

It writes the records of MS-XLSB that a reader of values needs: the workbook part (sheets
with their visibility, the 1904 flag, one self-referencing supporting link and defined names
holding 3-D references), shared strings, styles (number formats and cell XFs) and worksheets
(RK, real, bool, error, shared-string and cached-result formula cells). Records are framed
as the format frames them: a type and a size of seven bits a byte. With `short_records`, a
value cell whose column follows the previous cell of its row (or is the first column) takes
the short form that the spreadsheet application writes: the long record without its column
field.
"""

import datetime as dt
import re
import struct
import zipfile

MAIN = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
ERRORS = {"#NULL!": 0x00, "#DIV/0!": 0x07, "#VALUE!": 0x0F, "#REF!": 0x17, "#NAME?": 0x1D,
          "#NUM!": 0x24, "#N/A": 0x2A, "#GETTING_DATA": 0x2B}


class Error:
    """An error cell, by its text ("#N/A")."""

    def __init__(self, text):
        self.code = ERRORS[text]


class Formula:
    """A formula cell with its cached result (the tokens are left empty)."""

    def __init__(self, cached):
        self.cached = cached


def _varint(v):
    out = bytearray()
    while True:
        low = v & 0x7F
        v >>= 7
        out.append(low | 0x80 if v else low)
        if not v:
            return bytes(out)


def record(rtype, payload=b""):
    return _varint(rtype) + _varint(len(payload)) + payload


def wide(text):
    data = text.encode("utf-16-le")
    return struct.pack("<I", len(data) // 2) + data


def _serial(value, date1904):
    if isinstance(value, dt.timedelta):
        return value / dt.timedelta(days=1)
    if isinstance(value, dt.time):
        return (value.hour * 3600 + value.minute * 60 + value.second + value.microsecond / 1e6) / 86400
    if not isinstance(value, dt.datetime):
        value = dt.datetime(value.year, value.month, value.day)
    epoch = dt.datetime(1904, 1, 1) if date1904 else dt.datetime(1899, 12, 30)
    serial = (value - epoch) / dt.timedelta(days=1)
    # The 1900 system counts a 29 February 1900 that never was.
    if not date1904 and serial < 61:
        serial -= 1
    return serial


_REF = re.compile(r"^(?:'((?:[^']|'')+)'|([^!]+))!\$?([A-Z]*)\$?([0-9]*)(?::\$?([A-Z]*)\$?([0-9]*))?$")


def _column(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n - 1


class Sheet:
    def __init__(self, name, state):
        self.name = name
        self.state = state
        self.cells = {}

    def set(self, row, col, value, number_format="General"):
        """A cell at 0-based (row, col); None leaves it empty."""
        if value is not None:
            self.cells[(row, col)] = (value, number_format)


class Workbook:
    def __init__(self, date1904=False, short_records=False):
        self.date1904 = date1904
        self.short_records = short_records
        self.sheets = []
        self.names = []
        self._strings = {}
        self._formats = {"General": 0}

    def add_sheet(self, name, state="visible"):
        sheet = Sheet(name, {"visible": 0, "hidden": 1, "veryHidden": 2}[state])
        self.sheets.append(sheet)
        return sheet

    def add_name(self, name, reference):
        """A defined name holding a 3-D reference such as "Data!$A$1:$H$6" or "Data!$B:$C"."""
        self.names.append((name, reference))

    def _string(self, text):
        return self._strings.setdefault(text, len(self._strings))

    def _style(self, number_format):
        return self._formats.setdefault(number_format, len(self._formats))

    def _cell(self, col, value, number_format, short=False):
        style = struct.pack("<I", self._style(number_format))
        head = style if short else struct.pack("<I", col) + style
        # The short records are types 12 to 18, the long value records' types plus 11.
        kind = (lambda t: t + 11) if short else (lambda t: t)
        formula_tail = struct.pack("<HII", 0, 0, 0)
        if isinstance(value, Formula):
            cached = value.cached
            if isinstance(cached, bool):
                return record(10, head + struct.pack("<B", cached) + formula_tail)
            if isinstance(cached, str):
                return record(8, head + wide(cached) + formula_tail)
            if isinstance(cached, Error):
                return record(11, head + struct.pack("<B", cached.code) + formula_tail)
            return record(9, head + struct.pack("<d", cached) + formula_tail)
        if isinstance(value, bool):
            return record(kind(4), head + struct.pack("<B", value))
        if isinstance(value, Error):
            return record(kind(3), head + struct.pack("<B", value.code))
        if isinstance(value, str):
            return record(kind(7), head + struct.pack("<I", self._string(value)))
        if isinstance(value, (dt.date, dt.time, dt.timedelta)):
            value = _serial(value, self.date1904)
        if isinstance(value, int) and -(2**29) <= value < 2**29:
            return record(kind(2), head + struct.pack("<I", ((value << 2) | 2) & 0xFFFFFFFF))
        return record(kind(5), head + struct.pack("<d", float(value)))

    def _sheet_part(self, sheet):
        # The used range (BrtWsDim) comes before the sheet data, as applications write it.
        rows = [r for r, _ in sheet.cells] or [0]
        cols = [c for _, c in sheet.cells] or [0]
        dim = struct.pack("<IIII", min(rows), max(rows), min(cols), max(cols))
        out = [record(129), record(148, dim), record(145)]
        row = None
        for (r, c), (value, number_format) in sorted(sheet.cells.items()):
            if r != row:
                out.append(record(0, struct.pack("<IIHHBI", r, 0, 300, 0, 0, 0)))
                row, next_col = r, 0
            short = self.short_records and c == next_col and not isinstance(value, Formula)
            out.append(self._cell(c, value, number_format, short))
            next_col = c + 1
        out += [record(146), record(130)]
        return b"".join(out)

    def _name_tokens(self, reference, sheet_index):
        m = _REF.match(reference)
        if not m:
            raise ValueError(f"unsupported reference {reference!r}")
        sheet = (m.group(1) or "").replace("''", "'") or m.group(2)
        ixti = sheet_index[sheet]
        c1, r1, c2, r2 = m.group(3), m.group(4), m.group(5), m.group(6)
        if m.group(5) is None:
            return struct.pack("<BHIH", 0x3A, ixti, int(r1) - 1, _column(c1))
        rows = (0, 1048575) if not r1 else (int(r1) - 1, int(r2) - 1)
        cols = (0, 16383) if not c1 else (_column(c1), _column(c2))
        return struct.pack("<BHIIHH", 0x3B, ixti, rows[0], rows[1], cols[0], cols[1])

    def _workbook_part(self):
        out = [record(131), record(153, struct.pack("<II", int(self.date1904), 0) + wide("")),
               record(143)]
        for i, sheet in enumerate(self.sheets):
            out.append(record(156, struct.pack("<II", sheet.state, i + 1) + wide(f"rId{i + 1}")
                              + wide(sheet.name)))
        out.append(record(144))
        sheet_index = {s.name: i for i, s in enumerate(self.sheets)}
        xti = b"".join(struct.pack("<Iii", 0, i, i) for i in range(len(self.sheets)))
        out += [record(353), record(357), record(362, struct.pack("<I", len(self.sheets)) + xti),
                record(354)]
        for name, reference in self.names:
            rgce = self._name_tokens(reference, sheet_index)
            out.append(record(39, struct.pack("<IBI", 0, 0, 0xFFFFFFFF) + wide(name)
                              + struct.pack("<I", len(rgce)) + rgce
                              + struct.pack("<II", 0, 0xFFFFFFFF)))
        out.append(record(132))
        return b"".join(out)

    def _styles_part(self):
        custom = [(164 + i, code) for i, code in enumerate(c for c in self._formats if c != "General")]
        ids = {"General": 0, **{code: i for i, code in custom}}
        xf = lambda fmt: record(47, struct.pack("<HH", 0xFFFF, fmt) + bytes(12))  # noqa: E731
        out = [record(278), record(615, struct.pack("<I", len(custom)))]
        out += [record(44, struct.pack("<H", i) + wide(code)) for i, code in custom]
        out += [record(616), record(626, struct.pack("<I", 1)), xf(0), record(627)]
        out.append(record(617, struct.pack("<I", len(self._formats))))
        out += [xf(ids[code]) for code in self._formats]
        out += [record(618), record(279)]
        return b"".join(out)

    def _shared_strings_part(self):
        n = len(self._strings)
        items = b"".join(record(19, b"\x00" + wide(text)) for text in self._strings)
        return record(159, struct.pack("<II", n, n)) + items + record(160)

    def save(self, path):
        sheets = [self._sheet_part(s) for s in self.sheets]  # fills strings and formats
        rels = "".join(
            f'<Relationship Id="rId{i + 1}" Type="{MAIN}worksheet" Target="worksheets/sheet{i + 1}.bin"/>'
            for i in range(len(self.sheets)))
        rels += (f'<Relationship Id="rIdS" Type="{MAIN}sharedStrings" Target="sharedStrings.bin"/>'
                 f'<Relationship Id="rIdY" Type="{MAIN}styles" Target="styles.bin"/>')
        ns = 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"'
        types = (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="bin" ContentType="application/vnd.ms-excel.sheet.binary.macroEnabled.main"/>'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            "</Types>")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("[Content_Types].xml", types)
            z.writestr("_rels/.rels", f'<Relationships {ns}><Relationship Id="rId1" '
                       f'Type="{MAIN}officeDocument" Target="xl/workbook.bin"/></Relationships>')
            z.writestr("xl/workbook.bin", self._workbook_part())
            z.writestr("xl/_rels/workbook.bin.rels", f"<Relationships {ns}>{rels}</Relationships>")
            z.writestr("xl/sharedStrings.bin", self._shared_strings_part())
            z.writestr("xl/styles.bin", self._styles_part())
            for i, part in enumerate(sheets):
                z.writestr(f"xl/worksheets/sheet{i + 1}.bin", part)


def from_openpyxl(source, formula_results=None, short_records=False):
    """An XLSB copy of an openpyxl workbook: its sheets, visibility, defined names, cell values
    and number formats. openpyxl keeps no formula results, so each formula cell takes its
    cached value from `formula_results` ({(sheet, row, col): value}, 0-based) or is left out."""
    formula_results = formula_results or {}
    book = Workbook(date1904=source.epoch == dt.datetime(1904, 1, 1), short_records=short_records)
    for ws in source.worksheets:
        sheet = book.add_sheet(ws.title, ws.sheet_state)
        for row in ws.iter_rows():
            for c in row:
                key = (ws.title, c.row - 1, c.column - 1)
                if c.data_type == "f":
                    if key in formula_results:
                        sheet.set(key[1], key[2], Formula(formula_results[key]), c.number_format)
                elif c.data_type == "e":
                    sheet.set(key[1], key[2], Error(c.value))
                else:
                    sheet.set(key[1], key[2], c.value, c.number_format)
    for name, defined in source.defined_names.items():
        book.add_name(name, defined.attr_text)
    return book
