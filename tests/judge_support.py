"""What openpyxl and LibreOffice read from workbooks: the independent readings by which a test
judges a save against its input. A reader that cannot open a package reads it as the name of
what it raised, so that a save is judged alike whether the input reads or not."""

import pathlib
import shutil

import openpyxl

from office_support import soffice_csv_sheets


def openpyxl_reading(path):
    """Each sheet's values by sheet name, or the name of the exception openpyxl raises."""
    try:
        book = openpyxl.load_workbook(path)
    except Exception as error:  # noqa: BLE001 - any failure is a reading to compare
        return type(error).__name__
    return {ws.title: [[c.value for c in row] for row in ws.iter_rows()] for ws in book.worksheets}


def independent_readings(paths, out_dir):
    """{file stem: (openpyxl's reading, LibreOffice's sheets as CSV rows by sheet name)} of
    `paths` (distinct stems without '-'); LibreOffice's reading is None where it is not
    installed."""
    paths = [pathlib.Path(p) for p in paths]
    office = soffice_csv_sheets(paths, pathlib.Path(out_dir)) if shutil.which("soffice") else None
    readings = {}
    for path in paths:
        sheets = None
        if office is not None:
            sheets = {name: rows for (stem, name), rows in office.items() if stem == path.stem}
        readings[path.stem] = (openpyxl_reading(path), sheets)
    return readings
