"""A formula that reaches several cells through a defined name is written as the application
writes a dynamic-array formula, however the name gets there: a workbook or sheet name of
several cells (a sheet's own name hiding the workbook's), a name defined by a formula, a name
of a name, a cycle of names. Its controls stay plain. Checked in the XML, in the cached values
of a recalculation, and in LibreOffice's recalculation of the written file."""

import io
import zipfile

import pytest

import _belvo
from names_form_support import CASES, NAMES, UNCOMPUTED, check_form, libreoffice_values, sheets


def parts(data):
    z = zipfile.ZipFile(io.BytesIO(data))
    return {n: z.read(n).decode() for n in z.namelist()}


@pytest.mark.parametrize("recalculate", [False, True])
def test_each_formula_takes_the_form_its_names_ask_for(tmp_path, recalculate):
    data = _belvo.write_excel_turbo_bytes(sheets(), defined_names=NAMES, recalculate=recalculate)
    p = parts(data)
    xml = {"Sheet1": p["xl/worksheets/sheet1.xml"], "Sheet2": p["xl/worksheets/sheet2.xml"]}
    for sheet, cell, text, dynamic, value in CASES:
        cached = check_form(xml[sheet], cell, text, dynamic)
        if not recalculate:
            assert cached is None, cell
        elif value is not None and (cached is not None or (sheet, cell) not in UNCOMPUTED):
            assert float(cached) == value, (sheet, cell, text, cached)
    assert "xl/metadata.xml" in p
    path = tmp_path / "names.xlsx"
    path.write_bytes(data)
    assert _belvo.validate_excel(str(path))["findings"] == []


def test_without_the_names_given_a_name_is_one_value():
    data = _belvo.write_excel_turbo_bytes([{"name": "S", "formulas": {(7, 6): "=SUM(Rng*Rng)"}}])
    check_form(parts(data)["xl/worksheets/sheet1.xml"], "G8", "=SUM(Rng*Rng)", False)


def test_libreoffice_computes_what_the_engine_computed(tmp_path):
    paths = []
    for name, recalculate in (("plain", False), ("recalc", True)):
        paths.append(tmp_path / f"{name}.xlsx")
        paths[-1].write_bytes(
            _belvo.write_excel_turbo_bytes(sheets(), defined_names=NAMES, recalculate=recalculate))
    values = libreoffice_values(paths, tmp_path)
    if values is None:
        pytest.skip("LibreOffice is not installed")
    for path in paths:
        for sheet, cell, text, _, value in CASES:
            if value is not None:
                assert float(values[(path.stem, sheet, cell)]) == value, (path.stem, sheet, text)
