"""Insert invariance: a workbook whose formulas do not depend on where they stand (sums,
lookups, conditional aggregates, references across sheets) computes the same values after any
row or column insert, each at its new place, as LibreOffice recalculates them."""

import random
import shutil
from pathlib import Path

import openpyxl
import pytest

import _belvo
from office_support import soffice_csv_sheets

pytestmark = pytest.mark.skipif(shutil.which("soffice") is None, reason="no LibreOffice")

SHEETS = ["Data", "Calc"]
FORMULAS = {
    "Calc": [
        "=SUM(Data!B2:B15)", "=Data!C5*2", "=VLOOKUP(7,Data!$A$1:$E$20,3,FALSE)",
        "=INDEX(Data!$D$1:$D$20,MATCH(12,Data!$A$1:$A$20,0))", '=SUMIF(Data!A1:A20,">5",Data!B1:B20)',
        "=COUNT(Data!A:A)", "=AVERAGE(A1:A5)", "=MAX(Data!E3:E18)+A2", "=SUM(Data!2:4)",
        "=SUMPRODUCT(Data!B1:B20,Data!C1:C20)",
    ],
    "Data": ["=SUM(B1:B20)", "=A3+B3", "=Calc!A1*2", "=COUNTIF(C1:C20,\">40\")", "=SUM(A1:E1)"],
}


def generated(path, seed):
    rng = random.Random(seed)
    wb = openpyxl.Workbook()
    data = wb.active
    data.title = "Data"
    calc = wb.create_sheet("Calc")
    for r in range(1, 21):
        data.cell(r, 1, r)
        for c in range(2, 6):
            data.cell(r, c, rng.randint(1, 99))
    for r in range(1, 6):
        calc.cell(r, 1, rng.randint(1, 9))
    for i, formula in enumerate(FORMULAS["Calc"]):
        calc.cell(1 + i, 3 + i % 3, formula)
    for i, formula in enumerate(FORMULAS["Data"]):
        data.cell(2 + 3 * i, 7 + i % 2, formula)
    wb.save(path)
    return path


def inserts(seed):
    """(sheet, is_column, idx, amount): at the edges, inside ranges and past them."""
    rng = random.Random(seed)
    fixed = [("Data", False, 1, 2), ("Data", True, 1, 1), ("Data", False, 21, 3), ("Calc", True, 2, 2)]
    drawn = [(rng.choice(SHEETS), rng.random() < 0.5, rng.randint(1, 22), rng.randint(1, 4))
             for _ in range(4)]
    return fixed + drawn


def moved(cell, edit, sheet):
    """Where the insert sends a 0-based (row, column) of `sheet`."""
    edited, is_column, idx, amount = edit
    r, c = cell
    if sheet != edited:
        return cell
    if is_column and c + 1 >= idx:
        return r, c + amount
    if not is_column and r + 1 >= idx:
        return r + amount, c
    return cell


def value(rows, r, c):
    return rows[r][c] if r < len(rows) and c < len(rows[r]) else ""


def test_values_follow_their_formulas_through_any_insert(tmp_path):
    base = generated(tmp_path / "base.xlsx", 45)
    edits = inserts(45)
    outputs = []
    for i, edit in enumerate(edits):
        wb = _belvo.edit_excel(str(base))
        sheet, is_column, idx, amount = edit
        (wb[sheet].insert_cols if is_column else wb[sheet].insert_rows)(idx, amount)
        out = tmp_path / f"edit{i}.xlsx"
        wb.save(str(out))
        assert _belvo.validate_excel(str(out))["findings"] == []
        outputs.append(out)
    sheets = soffice_csv_sheets([Path(base), *outputs], tmp_path)
    book = openpyxl.load_workbook(base)
    formulas = {name: [(cell.row - 1, cell.column - 1) for row in book[name].iter_rows()
                       for cell in row if isinstance(cell.value, str) and cell.value.startswith("=")]
                for name in SHEETS}
    before = {name: sheets[("base", name)] for name in SHEETS}
    # Every formula computes something (no error) before the edit.
    assert all(value(before[n], *cell) not in ("", "#REF!", "#N/A", "#VALUE!")
               for n in SHEETS for cell in formulas[n])
    for i, edit in enumerate(edits):
        for name in SHEETS:
            after = sheets[(f"edit{i}", name)]
            for cell in formulas[name]:
                assert value(after, *moved(cell, edit, name)) == value(before[name], *cell), \
                    (edit, name, cell)
