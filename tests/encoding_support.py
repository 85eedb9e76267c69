"""Workbooks whose parts are stored in UTF-16 (or UTF-8 behind a byte-order mark), for the tests
that every road (read_excel, the turbo reader, the editor and its save, validation and repair,
diff, the inventories, the dependency query) reads a part as its text, as XML does.

`build(path, case)` writes XlsxWriter's workbook of sheet S (A1 "hello", A2 "world", shared
strings) and sheet T (A1 1, B1 =A1*2 cached as 2), with the parts `CASES[case]` names
re-encoded. No case changes what a reader of XML finds.
"""

import zipfile

import xlsxwriter

from zip_support import rewrite_zip

SHEET = "xl/worksheets/sheet1.xml"
OTHER_SHEET = "xl/worksheets/sheet2.xml"
STRINGS = "xl/sharedStrings.xml"
WORKBOOK = "xl/workbook.xml"
WORKBOOK_RELS = "xl/_rels/workbook.xml.rels"
UTF8_DECLARATION = b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'


def utf16(data, big_endian=False, mark=True):
    """The UTF-8 part `data` in UTF-16, its declaration saying so, with or without a mark."""
    text = data.decode().replace('encoding="UTF-8"', 'encoding="UTF-16"', 1)
    return (("\ufeff" if mark else "") + text).encode("utf-16-be" if big_endian else "utf-16-le")


def utf16_be(data):
    return utf16(data, big_endian=True)


def utf16_unmarked(data):
    return utf16(data, mark=False)


def utf8_marked(data):
    return b"\xef\xbb\xbf" + data


def every_part(name):
    return name.endswith((".xml", ".rels"))


# Each case: which parts are re-encoded, and how.
CASES = {
    "sheet_le": (SHEET, utf16),
    "sheet_be": (SHEET, utf16_be),
    "sheet_unmarked": (SHEET, utf16_unmarked),
    "shared_strings": (STRINGS, utf16),
    "workbook_rels": (WORKBOOK_RELS, utf16),
    "workbook": (WORKBOOK, utf16),
    "sheet_utf8_mark": (SHEET, utf8_marked),
    "every_part": (every_part, utf16),
}


def build(path, case, edit_sheet=None):
    """The workbook of `case` (None: every part as XlsxWriter writes it); `edit_sheet`, when
    given, changes the text of S's worksheet part before it is re-encoded."""
    wb = xlsxwriter.Workbook(str(path))
    s = wb.add_worksheet("S")
    s.write("A1", "hello")
    s.write("A2", "world")
    t = wb.add_worksheet("T")
    t.write("A1", 1)
    t.write_formula("B1", "=A1*2", None, 2)
    wb.close()
    chosen, encode = chooser(case), CASES[case][1] if case else None

    def change(name, data):
        if name == SHEET and edit_sheet is not None:
            data = edit_sheet(data.decode()).encode()
        return encode(data) if chosen(name) else data

    rewrite_zip(path, change)
    return str(path)


def chooser(case):
    """Whether `case` (None: no case) re-encodes the part of a name."""
    which = CASES[case][0] if case else None
    return which if callable(which) else (lambda name: name == which)


def encoded_parts(path, case):
    """The names of the parts `case` re-encodes in the package at `path`."""
    with zipfile.ZipFile(path) as z:
        return [n for n in z.namelist() if chooser(case)(n)]


def says_utf8(data):
    """Whether a part is UTF-8 without a mark and its declaration says so."""
    data.decode("utf-8")
    return data.startswith(b'<?xml version="1.0" encoding="UTF-8"')
