"""The editor and dynamic-array formulas: a formula whose cell's `cm` points at the workbook's
dynamic-array cell metadata has as its range the cells it spilled over, which is no structure
an edit could corrupt. Inserts and deletes move and resize that range as they do a reference;
a move takes it along; a value set or moved inside it blocks the spill, so the formula keeps
its own cell alone and what it had spilled goes (the application spills it again when it
recalculates). A `cm` pointing at other metadata leaves an array formula locked as before.
Each saved file is valid, keeps `cm` on the formula's cell, and reads in openpyxl and
LibreOffice."""

import re
import shutil

import openpyxl
import pytest

import _belvo
from edit_support import part, rewrite_zip
from office_support import soffice_csv_sheets

SHEET1 = "xl/worksheets/sheet1.xml"
# D2 spills |A1:A3| over D2:D4.
SPILL = [{"name": "S", "rows": [[1], [-2], [-3]], "formulas": {(1, 3): "=ABS(A1:A3)"}}]


@pytest.fixture
def spilled(tmp_path):
    path = tmp_path / "spilled.xlsx"
    path.write_bytes(_belvo.recalculate(SPILL))
    assert '<c r="D2" cm="1"><f t="array" ref="D2:D4">' in part(path, SHEET1)
    return path


def cell_xml(path, ref):
    found = re.search(r'<c r="%s"[ >].*?(?:</c>|/>)|<c r="%s"/>' % (ref, ref), part(path, SHEET1))
    return found.group(0) if found else None


def save(source, out, edit):
    wb = _belvo.edit_excel(str(source))
    edit(wb["S"])
    wb.save(str(out))
    assert _belvo.validate_excel(str(out))["findings"] == []
    return out


# (edit, the formula's cell and range after it, cells that hold a value the formula no longer
# spilled, a cell and the value it holds)
EDITS = {
    "insert_inside": (lambda s: s.insert_rows(3), "D2", "D2:D5", [], None),
    "insert_before": (lambda s: s.insert_cols(1), "E2", "E2:E4", [], None),
    "delete_inside": (lambda s: s.delete_rows(3), "D2", "D2:D3", [], None),
    "delete_formula": (lambda s: s.delete_rows(2), None, None, ["D2", "D3"], ("A2", -3)),
    "move_whole": (lambda s: s.move_range("D2:D4", rows=2, cols=1), "E4", "E4:E6", [], None),
    "move_formula": (lambda s: s.move_range("D2", cols=3), "G2", "G2", ["D3", "D4"], None),
    "move_spilled": (lambda s: s.move_range("D3:D4", cols=3), "D2", "D2", ["G3", "G4"], None),
    "move_into": (lambda s: s.move_range("A1", rows=2, cols=3), "D2", "D2", ["D4"], ("D3", 1)),
    "move_over": (lambda s: s.move_range("A1:A3", cols=3), None, None, ["D4"], ("D2", -2)),
    "set_inside": (lambda s: s.set_cell(3, 4, 99), "D2", "D2", ["D4"], ("D3", 99)),
}


@pytest.mark.parametrize("name", EDITS)
def test_edits_treat_a_spill_as_the_formulas_range(spilled, tmp_path, name):
    edit, anchor, ref, unspilled, kept = EDITS[name]
    out = save(spilled, tmp_path / f"{name}.xlsx", edit)
    ws = openpyxl.load_workbook(out)["S"]
    formulas = {c.coordinate: c.value for row in ws.iter_rows() for c in row
                if isinstance(c.value, openpyxl.worksheet.formula.ArrayFormula)}
    if anchor is None:
        assert formulas == {}
    else:
        assert list(formulas) == [anchor] and formulas[anchor].ref == ref
        assert ' cm="1"' in cell_xml(out, anchor)
    values = openpyxl.load_workbook(out, data_only=True)["S"]
    for ref_ in unspilled:
        assert values[ref_].value is None, ref_
    if kept:
        assert values[kept[0]].value == kept[1]


def test_the_saved_files_read_in_libreoffice(spilled, tmp_path):
    if shutil.which("soffice") is None:
        pytest.skip("LibreOffice is not installed")
    paths = [save(spilled, tmp_path / f"{name}.xlsx", edit[0]) for name, edit in EDITS.items()]
    sheets = soffice_csv_sheets(paths, tmp_path)
    assert len(sheets) == len(paths)
    for name, (_, _, _, _, kept) in EDITS.items():
        if kept:
            row, col = openpyxl.utils.cell.coordinate_to_tuple(kept[0])
            assert sheets[(name, "S")][row - 1][col - 1] == str(kept[1]), name


def test_a_cm_of_other_metadata_leaves_an_array_formula_locked(spilled, tmp_path):
    # cm 1 now names a record of another metadata type: the formula is an array formula.
    def other(name, data):
        if name != "xl/metadata.xml":
            return data
        text = data.decode()
        text = text.replace('<metadataTypes count="1">',
                            '<metadataTypes count="2"><metadataType name="XLMDX" cellMeta="1"/>')
        return text.replace('<rc t="1" v="0"/>', '<rc t="1" v="0"/></bk><bk><rc t="2" v="0"/>').replace(
            '<cellMetadata count="1">', '<cellMetadata count="2">').encode()

    rewrite_zip(spilled, other)
    f = _belvo.read_excel_turbo(str(spilled)).load_sheet(0, features=["formulas"]).formulas().to_pydict()
    assert (f["kind"], f["ref"]) == (["array"], ["D2:D4"])
    for edit, message in (
        (lambda s: s.set_cell(3, 4, 99), "it lies inside the array formula D2:D4"),
        (lambda s: s.insert_rows(3), "it would split the array formula D2:D4"),
        (lambda s: s.move_range("D2", cols=3), "it would split the array formula D2:D4"),
    ):
        wb = _belvo.edit_excel(str(spilled))
        edit(wb["S"])
        with pytest.raises(_belvo.InvalidParametersError) as raised:
            wb.save(str(tmp_path / "refused.xlsx"))
        assert str(raised.value).endswith(message)
    # The same part pointing at the dynamic-array record reads as a normal formula.
    rewrite_zip(spilled, lambda name, data: data.replace(b'cm="1"', b'cm="2"') if name == SHEET1 else data)
    f = _belvo.read_excel_turbo(str(spilled)).load_sheet(0, features=["formulas"]).formulas().to_pydict()
    assert (f["kind"], f["ref"]) == (["plain"], [None])
