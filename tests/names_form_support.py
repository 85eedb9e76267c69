"""Formulas that reach several cells through defined names, with their controls: the workbook
the writer and editor tests write, and what every road must write and compute. A formula
whose legacy reading could differ is a dynamic-array formula over its own cell; the controls
stay plain. The cell C3 lies in the rows of `Rng`, where the legacy reading of `SUM(Rng*2)`
intersects to 6."""

import re
import shutil
from xml.sax.saxutils import escape

from office_support import soffice_csv_sheets

NAMES = [
    {"name": "Rng", "value": "Sheet1!$A$1:$A$5"},
    {"name": "Two", "value": "Sheet1!$A$2"},
    {"name": "Moved", "value": "OFFSET(Sheet1!$A$1,0,0,5,1)"},
    {"name": "Twice", "value": "Sheet1!$A$1:$A$5*2"},
    {"name": "Consts", "value": "{1,2,3}"},
    {"name": "Alias", "value": "Rng"},
    {"name": "Loop1", "value": "Loop2+1"},
    {"name": "Loop2", "value": "Loop1"},
    # Sheet1's own Wide is five cells, the workbook's one; Sheet2's own Rng is one cell.
    {"name": "Wide", "value": "Sheet1!$A$1"},
    {"name": "Wide", "value": "Sheet1!$A$1:$A$5", "local_sheet_id": 0},
    {"name": "Rng", "value": "Sheet1!$A$3", "local_sheet_id": 1},
]

# (sheet, cell, formula, written as a dynamic-array formula, value; None: not compared)
CASES = [
    ("Sheet1", "G8", "=SUM(Rng*Rng)", True, 55),
    ("Sheet1", "G9", "=SUM(A1:A5*B1:B5)", True, 55),
    ("Sheet1", "C3", "=SUM(Rng*2)", True, 30),
    ("Sheet1", "G10", "=MAX(Rng+1)", True, 6),
    ("Sheet1", "G11", "=SUM(Two*Rng)", True, 30),
    ("Sheet1", "G12", "=COUNT(Rng/Rng)", True, 5),
    ("Sheet1", "G13", "=AVERAGE(IF(Rng>2,Rng))", True, 4),
    ("Sheet1", "G14", "=SUMPRODUCT(Rng*Rng)", False, 55),
    ("Sheet1", "G15", "=SUM(Two*2)", False, 4),
    ("Sheet1", "G16", "=SUM(Moved*Moved)", True, 55),
    ("Sheet1", "G17", "=SUM(Twice+0)", True, 30),
    ("Sheet1", "G18", "=SUM(Consts*2)", True, 12),
    ("Sheet1", "G19", "=SUM(Alias*Alias)", True, 55),
    ("Sheet1", "G20", "=SUM(Wide*2)", True, 30),
    ("Sheet1", "G21", "=Loop1*2", True, None),
    ("Sheet2", "G8", "=SUM(Wide*2)", False, 2),
    ("Sheet2", "G9", "=SUM(Rng*2)", False, 6),
]

# The recalculation leaves a formula reading a name whose formula is known only as it runs
# (OFFSET) without a cached value, never with a wrong one.
UNCOMPUTED = {("Sheet1", "G16")}


def coordinates(a1):
    """(row, col), 0-based."""
    letters, digits = re.fullmatch(r"([A-Z]+)(\d+)", a1).groups()
    col = 0
    for ch in letters:
        col = col * 26 + ord(ch) - 64
    return int(digits) - 1, col - 1


def sheets():
    """The workbook: 1 to 5 in A1:A5 and B1:B5 of Sheet1, and each case's formula."""
    formulas = {"Sheet1": {}, "Sheet2": {}}
    for sheet, cell, text, _, _ in CASES:
        formulas[sheet][coordinates(cell)] = text
    return [{"name": "Sheet1", "rows": [[v, v] for v in range(1, 6)], "formulas": formulas["Sheet1"]},
            {"name": "Sheet2", "formulas": formulas["Sheet2"]}]


def cell_element(sheet_xml, ref):
    found = re.search(r'<c r="%s"[ >].*?</c>' % ref, sheet_xml)
    return found.group(0) if found else None


def check_form(sheet_xml, ref, text, dynamic):
    """The cell's element holds `text` (None: any) in the form asked for; its cached value, if
    any."""
    element = cell_element(sheet_xml, ref)
    stored = re.escape(escape(text.lstrip("="))) if text else "[^<]+"
    head = (f'<c r="{ref}" cm="1"><f t="array" ref="{ref}">' if dynamic else f'<c r="{ref}"><f>')
    match = re.fullmatch(re.escape(head) + stored + r"</f>(?:<v>(.*)</v>)?</c>",
                         re.sub(r' t="(?:e|str|b)"', "", element or ""))
    assert match, (ref, text, element)
    return match.group(1)


def libreoffice_values(paths, tmp_path, where=lambda sheet, cell: cell):
    """Each case's value as LibreOffice computes it in each file of `paths`, keyed by (file
    stem, sheet, cell), the case's cell found where `where` puts it; None where LibreOffice is
    not installed."""
    if shutil.which("soffice") is None:
        return None
    csv = soffice_csv_sheets(paths, tmp_path)
    values = {}
    for path in paths:
        for sheet, cell, _, _, _ in CASES:
            row, col = coordinates(where(sheet, cell))
            rows = csv[(path.stem, sheet)]
            values[(path.stem, sheet, cell)] = rows[row][col] if row < len(rows) and col < len(rows[row]) else ""
    return values
