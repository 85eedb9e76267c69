"""The editor and formulas that reach several cells through defined names: a file the writer
wrote with them keeps each formula's form when an edit moves it (a row inserted above, which
moves the names' areas too), the dynamic-array formulas over their new cells, the controls
plain; the saved file validates, and LibreOffice computes in it what the formulas mean."""

import io
import re
import zipfile

import _belvo
from names_form_support import CASES, NAMES, check_form, coordinates, libreoffice_values, sheets


def below(sheet, cell):
    """Where a case's cell is once a row is inserted above Sheet1's first."""
    if sheet != "Sheet1":
        return cell
    row, _ = coordinates(cell)
    return re.match(r"[A-Z]+", cell).group(0) + str(row + 2)


def test_an_edit_keeps_each_formulas_form(tmp_path):
    source, out = tmp_path / "names.xlsx", tmp_path / "moved.xlsx"
    source.write_bytes(_belvo.write_excel_turbo_bytes(sheets(), defined_names=NAMES))
    wb = _belvo.edit_excel(str(source))
    wb["Sheet1"].insert_rows(1)
    wb.save(str(out))
    assert _belvo.validate_excel(str(out))["findings"] == []
    z = zipfile.ZipFile(io.BytesIO(out.read_bytes()))
    xml = {s: z.read(f"xl/worksheets/sheet{i}.xml").decode() for i, s in ((1, "Sheet1"), (2, "Sheet2"))}
    for sheet, cell, _, dynamic, _ in CASES:
        check_form(xml[sheet], below(sheet, cell), None, dynamic)
    values = libreoffice_values([out], tmp_path, below)
    if values is not None:
        for sheet, cell, text, _, value in CASES:
            if value is not None:
                assert float(values[("moved", sheet, cell)]) == value, (sheet, text)
