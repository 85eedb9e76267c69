"""A short tour of `_belvo` on a small workbook made here."""

import io
import pathlib
import tempfile
import zipfile

import _belvo


def small_workbook() -> bytes:
    """An XLSX package with one sheet: a header row and three rows of data."""
    sheet = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
        '<row r="1"><c r="A1" t="inlineStr"><is><t>city</t></is></c>'
        '<c r="B1" t="inlineStr"><is><t>population</t></is></c></row>'
        '<row r="2"><c r="A2" t="inlineStr"><is><t>Lyon</t></is></c><c r="B2"><v>522250</v></c></row>'
        '<row r="3"><c r="A3" t="inlineStr"><is><t>Porto</t></is></c><c r="B3"><v>231800</v></c></row>'
        '<row r="4"><c r="A4" t="inlineStr"><is><t>Graz</t></is></c><c r="B4"><v>298479</v></c></row>'
        "</sheetData></worksheet>"
    )
    parts = {
        "[Content_Types].xml": (
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
            "</Types>"
        ),
        "_rels/.rels": (
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
            "</Relationships>"
        ),
        "xl/workbook.xml": (
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            '<sheets><sheet name="Cities" sheetId="1" r:id="rId1"/></sheets></workbook>'
        ),
        "xl/_rels/workbook.xml.rels": (
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
            "</Relationships>"
        ),
        "xl/worksheets/sheet1.xml": sheet,
    }
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, text in parts.items():
            zf.writestr(name, text)
    return buf.getvalue()


def main() -> None:
    print(f"_belvo {_belvo.__version__}: {len(_belvo.__all__)} names")
    data = small_workbook()
    if hasattr(_belvo, "read_excel"):
        reader = _belvo.read_excel(data)
        print("sheets:", reader.sheet_names)
        sheet = reader.load_sheet(0)
        for column in sheet.selected_columns:
            print(" ", column)
        batch = sheet.to_arrow()
        print(batch.to_pandas() if hasattr(batch, "to_pandas") else batch)
    if hasattr(_belvo, "write_excel_turbo_bytes") and hasattr(_belvo, "read_excel_turbo"):
        # Write a workbook from rows, then read it back on the fast path.
        written = _belvo.write_excel_turbo_bytes(
            [{"name": "Cities", "rows": [["city", "population"], ["Lyon", 522250], ["Graz", 298479]]}]
        )
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "cities.xlsx"
            path.write_bytes(written)
            turbo = _belvo.read_excel_turbo(str(path)).load_sheet(0).to_arrow()
        print(f"written {len(written)} bytes, read back on the fast path: {turbo.to_pydict()}")
    # The same workbook saved by LibreOffice as XLS and ODS reads to the same values.
    data_dir = pathlib.Path(__file__).resolve().parent.parent / "tests" / "data"
    for path in (data_dir / "xls" / "book.xls", data_dir / "ods" / "book.ods"):
        if path.exists():
            reader = _belvo.read_excel(str(path))
            batch = reader.load_sheet(0).to_arrow()
            print(f"{path.name}: sheets {reader.sheet_names}, {batch.num_rows} rows of {batch.schema.names}")
    if hasattr(_belvo, "dependencies"):
        print("dependencies of =SUM(A1:B2)+Data!C3*2:", _belvo.dependencies("=SUM(A1:B2)+Data!C3*2"))
    if hasattr(_belvo, "evaluate"):
        print("=IF(2^3^2>60, SUM(1,2,3), 0) ->", _belvo.evaluate("=IF(2^3^2>60, SUM(1,2,3), 0)"))
    # Write with formulas recalculated, validate the package, and compare it with a changed copy.
    sheets = [{"name": "Sums", "rows": [[1, 2], [3, 4]], "formulas": {(2, 0): "=SUM(A1:B2)"}}]
    with tempfile.TemporaryDirectory() as folder:
        first, second = pathlib.Path(folder) / "a.xlsx", pathlib.Path(folder) / "b.xlsx"
        _belvo.write_excel_turbo(str(first), sheets, recalculate=True)
        sheets[0]["rows"][0][0] = 10
        _belvo.write_excel_turbo(str(second), sheets, recalculate=True)
        report = _belvo.validate_excel(str(first))
        print(f"validated: valid={report['valid']}, {len(report['findings'])} findings")
        print("recalculated SUM:", _belvo.read_excel_turbo(str(second)).load_sheet(0).to_arrow().to_pydict())
        print("diff of the two:", _belvo.diff_workbooks(str(first), str(second)))
        # Edit in place: only the bytes an edit reaches change.
        book = _belvo.edit_excel(str(first))
        sums = book["Sums"]
        sums.insert_rows(1)
        sums.set_cell(1, 1, "header")
        sums.move_range("A2:B3", cols=2, translate=True)
        edited = pathlib.Path(folder) / "edited.xlsx"
        book.save(str(edited))
        print("edited:", _belvo.edit_excel(str(edited))["Sums"]["A1:D4"])
    info = _belvo.ColumnInfo("population", 1, 1, "looked_up", "int", "guessed")
    print("a column description:", info)
    try:
        _belvo.ColumnInfo("x", 0, 0, "guessed", "int", "guessed")
    except _belvo.BelvoError as e:
        print(f"errors are typed: {type(e).__name__}: {e}")


if __name__ == "__main__":
    main()
