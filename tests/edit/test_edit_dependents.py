"""What depends on the cells an edit changes, wherever it lives: charts on worksheets, on
chartsheets and reached through no drawing follow a row shift; structured references to a
table column a delete removes become #REF! in every formula of the workbook; pictures that
move but do not size move whole; a defined name whose range is deleted keeps its sheet; a
value set inside a pivot cache's source marks that cache to refresh on load. LibreOffice
reads the saved charts, formulas and pivot totals as the editor meant them."""

import re
import shutil
import subprocess
import zipfile
from pathlib import Path

import openpyxl
import pytest

import _belvo
from edit_support import part, rewrite_zip, saved, structure_workbook
from office_support import soffice_csv_sheets

CHART_TYPE = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"
no_office = pytest.mark.skipif(shutil.which("soffice") is None, reason="no LibreOffice")


def series(path, name):
    return re.findall(r"<(?:c:)?f>(.*?)</(?:c:)?f>", part(path, name))


# ---- charts ---------------------------------------------------------------------------------


@pytest.fixture(scope="module")
def charts(tmp_path_factory):
    """Data!A1 a series title, A2:A6 values, B2:B6 categories; chart1 drawn on Data, chart2 on
    the chartsheet Plot, chart3 a copy of chart1 that no drawing shows."""
    from openpyxl.chart import BarChart, Reference

    path = tmp_path_factory.mktemp("charts") / "charts.xlsx"
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = "title"
    for r in range(2, 7):
        ws.cell(r, 1, r * 10)
        ws.cell(r, 2, f"c{r}")

    def chart():
        c = BarChart()
        c.add_data(Reference(ws, min_col=1, min_row=1, max_row=6), titles_from_data=True)
        c.set_categories(Reference(ws, min_col=2, min_row=2, max_row=6))
        return c

    ws.add_chart(chart(), "D2")
    wb.create_chartsheet("Plot").add_chart(chart())
    wb.save(path)
    with zipfile.ZipFile(path) as z:
        chart1 = z.read("xl/charts/chart1.xml")

    def declare(name, data):
        if name == "[Content_Types].xml":
            return data.replace(b"</Types>", f'<Override PartName="/xl/charts/chart3.xml" '
                                f'ContentType="{CHART_TYPE}"/></Types>'.encode())
        return data

    rewrite_zip(path, declare, [("xl/charts/chart3.xml", chart1)])
    return str(path)


def test_every_chart_naming_the_sheet_follows_a_row_insert(charts, tmp_path):
    before = ["'Data'!A1", "'Data'!$B$2:$B$6", "'Data'!$A$2:$A$6"]
    assert all(series(charts, f"xl/charts/chart{n}.xml") == before for n in (1, 2, 3))
    out = saved(charts, tmp_path / "inserted.xlsx", lambda wb: wb["Data"].insert_rows(1))
    for n in (1, 2, 3):
        assert series(out, f"xl/charts/chart{n}.xml") == [
            "'Data'!A2", "'Data'!$B$3:$B$7", "'Data'!$A$3:$A$7"], n
    # An edit of another sheet leaves every chart as stored.
    other = saved(charts, tmp_path / "other.xlsx", lambda wb: wb["Data"].insert_cols(5))
    assert all(series(other, f"xl/charts/chart{n}.xml") == before for n in (1, 2, 3))


@no_office
def test_libreoffice_reads_the_moved_series(charts, tmp_path):
    out = saved(charts, tmp_path / "moved.xlsx", lambda wb: wb["Data"].insert_rows(1, 2))
    profile = tmp_path / "profile"
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                    "--convert-to", "xlsx", "--outdir", str(tmp_path / "lo"), out],
                   check=True, capture_output=True, timeout=300)
    written = tmp_path / "lo" / "moved.xlsx"
    with zipfile.ZipFile(written) as z:
        charts_read = sorted(n for n in z.namelist() if re.fullmatch(r"xl/charts/chart\d+\.xml", n))
    # The worksheet's chart and the chartsheet's.
    assert len(charts_read) == 2
    for name in charts_read:
        assert series(written, name) == ["Data!A3", "Data!$B$4:$B$8", "Data!$A$4:$A$8"], name


# ---- structured references to a deleted table column ----------------------------------------


TOTAL = "Table1[[#This Row],[Qty]]*Table1[[#This Row],[Price]]"


@pytest.fixture(scope="module")
def table(tmp_path_factory):
    """Table1 on Sheet1!A1:D3 (Name, Qty, Price, Total = Qty*Price as a column formula and in
    its cells); Sheet1!F1:F2 and Sheet2!A1:A2 sum Qty and Price; the name QtyTotal sums Qty
    and Sheet2!A3 reads it."""
    from openpyxl.workbook.defined_name import DefinedName
    from openpyxl.worksheet.table import Table

    path = tmp_path_factory.mktemp("table") / "table.xlsx"
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet1"
    ws.append(["Name", "Qty", "Price", "Total"])
    ws.append(["a", 2, 5, "=" + TOTAL])
    ws.append(["b", 3, 7, "=" + TOTAL])
    ws["F1"], ws["F2"] = "=SUM(Table1[Qty])", "=SUM(Table1[Price])"
    ws.add_table(Table(displayName="Table1", ref="A1:D3"))
    s2 = wb.create_sheet("Sheet2")
    s2["A1"], s2["A2"], s2["A3"] = "=SUM(Table1[Qty])", "=SUM(Table1[Price])", "=QtyTotal"
    wb.defined_names["QtyTotal"] = DefinedName("QtyTotal", attr_text="SUM(Table1[Qty])")
    wb.save(path)

    def formula(name, data):
        if name == "xl/tables/table1.xml":
            return re.sub(rb'<tableColumn id="4" name="Total"\s*/>',
                          f'<tableColumn id="4" name="Total"><calculatedColumnFormula>{TOTAL}'
                          "</calculatedColumnFormula></tableColumn>".encode(), data)
        return data

    rewrite_zip(path, formula)
    return str(path)


def formulas(path):
    book = openpyxl.load_workbook(path)
    s1, s2 = book["Sheet1"], book["Sheet2"]
    cells = {f"Sheet1!{c.coordinate}": c.value for row in s1.iter_rows() for c in row
             if isinstance(c.value, str) and c.value.startswith("=")}
    cells.update({f"Sheet2!{c.coordinate}": c.value for c in s2["A"]})
    column = re.findall(r"<calculatedColumnFormula>(.*?)</", part(path, "xl/tables/table1.xml"))
    return cells, column, book.defined_names["QtyTotal"].attr_text


def kept(total, sums):
    """The formulas as stored, the table's column formula in column `total` and the sums in
    column `sums` of Sheet1."""
    return ({f"Sheet1!{total}2": "=" + TOTAL, f"Sheet1!{total}3": "=" + TOTAL,
             f"Sheet1!{sums}1": "=SUM(Table1[Qty])", f"Sheet1!{sums}2": "=SUM(Table1[Price])",
             "Sheet2!A1": "=SUM(Table1[Qty])", "Sheet2!A2": "=SUM(Table1[Price])",
             "Sheet2!A3": "=QtyTotal"}, [TOTAL], "SUM(Table1[Qty])")


@pytest.mark.parametrize("edit, want", [
    # Qty deleted: every reference to it, and only those, become #REF!.
    (lambda s: s.delete_cols(2),
     ({"Sheet1!C2": "=#REF!*Table1[[#This Row],[Price]]",
       "Sheet1!C3": "=#REF!*Table1[[#This Row],[Price]]",
       "Sheet1!E1": "=SUM(#REF!)", "Sheet1!E2": "=SUM(Table1[Price])",
       "Sheet2!A1": "=SUM(#REF!)", "Sheet2!A2": "=SUM(Table1[Price])", "Sheet2!A3": "=QtyTotal"},
      ["#REF!*Table1[[#This Row],[Price]]"], "SUM(#REF!)")),
    # An edit that deletes no column of the table leaves structured references as they are.
    (lambda s: s.delete_cols(5), kept("D", "E")),
    (lambda s: s.insert_cols(2), kept("E", "G")),
], ids=["qty deleted", "delete outside", "insert inside"])
def test_structured_references_to_a_deleted_column_become_ref_errors(table, tmp_path, edit, want):
    wb = _belvo.edit_excel(table)
    edit(wb["Sheet1"])
    out = tmp_path / "out.xlsx"
    wb.save(str(out))
    assert formulas(out) == want
    # A name that now reads #REF! is all validation reports.
    findings = _belvo.validate_excel(str(out))["findings"]
    assert [f["code"] for f in findings] == (["defined_name_ref_error"] if "#REF!" in want[2] else [])


# A column name keeps its outer spaces: deleting "Qty " (or " Qty") turns the references to it
# into #REF!, in cells and in the table's column formula, and leaves those to "Qty".
@pytest.mark.parametrize("name", ["Qty ", " Qty"])
def test_a_deleted_column_named_with_outer_spaces_becomes_ref_errors(tmp_path, name):
    from openpyxl.worksheet.table import Table

    total = f"T[[#This Row],[{name}]]*T[[#This Row],[Qty]]"
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet1"
    ws.append(["Name", name, "Qty", "Total"])
    ws.append(["a", 2, 5, "=" + total])
    ws["F1"], ws["F2"] = f"=SUM(T[{name}])", "=SUM(T[qty])"
    ws.add_table(Table(displayName="T", ref="A1:D2"))
    source = tmp_path / "spaced.xlsx"
    wb.save(source)
    rewrite_zip(source, lambda part_name, data: re.sub(
        rb'<tableColumn id="4" name="Total"\s*/>',
        f'<tableColumn id="4" name="Total"><calculatedColumnFormula>{total}'
        "</calculatedColumnFormula></tableColumn>".encode(), data)
        if part_name == "xl/tables/table1.xml" else data)
    out = saved(source, tmp_path / "out.xlsx", lambda book: book["Sheet1"].delete_cols(2))
    s1 = openpyxl.load_workbook(out)["Sheet1"]
    assert (s1["C2"].value, s1["E1"].value, s1["E2"].value) == (
        "=#REF!*T[[#This Row],[Qty]]", "=SUM(#REF!)", "=SUM(T[qty])")
    assert re.findall(r"<calculatedColumnFormula>(.*?)</", part(out, "xl/tables/table1.xml")) == [
        "#REF!*T[[#This Row],[Qty]]"]


@no_office
def test_libreoffice_reads_ref_errors_where_the_column_was(table, tmp_path):
    wb = _belvo.edit_excel(table)
    wb["Sheet1"].delete_cols(2)
    out = tmp_path / "deleted.xlsx"
    wb.save(str(out))
    sheets = soffice_csv_sheets([out], tmp_path)
    assert sheets[("deleted", "Sheet1")][:3] == [["Name", "Price", "Total", "", "#REF!"],
                                                 ["a", "5", "#REF!", "", "12"],
                                                 ["b", "7", "#REF!", "", ""]]
    assert sheets[("deleted", "Sheet2")] == [["#REF!"], ["12"], ["#REF!"]]


# ---- drawings that move but do not size ------------------------------------------------------


def anchored(source, path, edit_as):
    """`source`'s chart anchored over columns 2 to 4 and rows 2 to 9 by a two-cell anchor."""
    shutil.copy(source, path)
    attr = f' editAs="{edit_as}"' if edit_as else ""
    anchor = (f"<twoCellAnchor{attr}><from><col>1</col><colOff>5</colOff><row>1</row><rowOff>0</rowOff>"
              "</from><to><col>3</col><colOff>7</colOff><row>8</row><rowOff>0</rowOff></to>")

    def change(name, data):
        if name == "xl/drawings/drawing1.xml":
            text = re.sub(r"<oneCellAnchor><from>.*?</from><ext [^>]*/>", anchor, data.decode())
            return text.replace("</oneCellAnchor>", "</twoCellAnchor>").encode()
        return data

    rewrite_zip(path, change)
    return str(path)


def columns_of(path):
    return [int(c) for c in re.findall(r"<col>(\d+)</col>", part(path, "xl/drawings/drawing1.xml"))]


@pytest.mark.parametrize("edit_as, idx, want", [
    ("oneCell", 3, [1, 3]),  # inside: stays, keeping its size
    ("oneCell", 2, [3, 5]),  # at its start: moves whole
    ("oneCell", 1, [3, 5]),
    ("oneCell", 5, [1, 3]),  # after
    (None, 3, [1, 5]),  # two-cell by default: stretches
    ("twoCell", 2, [3, 5]),
    ("absolute", 1, [1, 3]),
])
def test_anchors_follow_a_column_insert_as_their_kind_says(charts, tmp_path, edit_as, idx, want):
    source = anchored(charts, tmp_path / "anchored.xlsx", edit_as)
    assert columns_of(source) == [1, 3]
    out = saved(source, tmp_path / "out.xlsx", lambda wb: wb["Data"].insert_cols(idx, 2))
    assert columns_of(out) == want
    assert re.findall(r"<colOff>(\d+)</colOff>", part(out, "xl/drawings/drawing1.xml")) == ["5", "7"]


# ---- defined names and pivot caches ----------------------------------------------------------


@pytest.fixture(scope="module")
def structure(tmp_path_factory):
    return structure_workbook(tmp_path_factory.mktemp("structure") / "structure.xlsx")


def test_a_name_whose_range_is_deleted_keeps_its_sheet(tmp_path):
    from openpyxl.workbook.defined_name import DefinedName

    wb = openpyxl.Workbook()
    wb.active.title = "Sheet1"
    for name, text in [("Gone", "Sheet1!$A$2:$A$3"), ("Part", "Sheet1!$A$2:$A$3,Sheet1!$B$9"),
                       ("Kept", "Sheet1!$A$1:$A$5")]:
        wb.defined_names[name] = DefinedName(name, attr_text=text)
    source = tmp_path / "names.xlsx"
    wb.save(source)
    book = _belvo.edit_excel(str(source))
    book["Sheet1"].delete_rows(2, 2)
    out = tmp_path / "deleted.xlsx"
    book.save(str(out))
    names = openpyxl.load_workbook(out).defined_names
    assert {n: names[n].attr_text for n in ("Gone", "Part", "Kept")} == {
        "Gone": "Sheet1!#REF!", "Part": "Sheet1!#REF!,Sheet1!$B$7", "Kept": "Sheet1!$A$1:$A$3"}


def refreshes(path):
    cache = part(path, "xl/pivotCache/pivotCacheDefinition1.xml")
    return re.search(r'<pivotCacheDefinition\b[^>]*\brefreshOnLoad="1"', cache) is not None


@pytest.mark.parametrize("edit, marked", [
    (lambda wb: wb["Sheet1"].set_cell(3, 9, 100), True),  # I3, inside H1:I5
    (lambda wb: wb["Sheet1"].__setitem__("H5", "c"), True),
    (lambda wb: wb["Sheet1"].set_cell(6, 9, 100), False),  # below the source
    (lambda wb: wb["Sheet3"].set_cell(3, 9, 100), False),  # another sheet
    (lambda wb: wb["Sheet1"].set_cell_style(3, 9, font={"bold": True}), False),
])
def test_a_value_set_in_a_pivot_source_marks_its_cache(structure, tmp_path, edit, marked):
    assert not refreshes(structure)
    out = saved(structure, tmp_path / "out.xlsx", edit)
    assert refreshes(out) is marked
    before = part(structure, "xl/pivotCache/pivotCacheDefinition1.xml")
    after = part(out, "xl/pivotCache/pivotCacheDefinition1.xml")
    assert after == (before.replace(' recordCount="4"', ' recordCount="4" refreshOnLoad="1"')
                     if marked else before)


def with_source(structure, path, source):
    """The structure workbook with its cache's source given as `source` (the attributes of
    worksheetSource) and the names Src = Sheet1!$H$1:$I$5, Src scoped to Sheet3 (Sheet3!A1),
    Loc scoped to Sheet1 ($H$1:$H$2, an area on no sheet) and Own scoped to Sheet1
    (Sheet1!$H$1:$H$2)."""
    import shutil as sh

    sh.copyfile(structure, path)
    names = ('<definedName name="Loc" localSheetId="0">$H$1:$H$2</definedName>'
             '<definedName name="Src" localSheetId="2">Sheet3!$A$1</definedName>'
             '<definedName name="Src">Sheet1!$H$1:$I$5</definedName>'
             '<definedName name="Own" localSheetId="0">Sheet1!$H$1:$H$2</definedName>')

    def change(name, data):
        text = data.decode()
        if name == "xl/pivotCache/pivotCacheDefinition1.xml":
            text, n = re.subn(r"<worksheetSource [^>]*/>", f"<worksheetSource {source}/>", text)
            assert n == 1
        elif name == "xl/workbook.xml":
            if "<definedNames>" in text:
                text = text.replace("<definedNames>", "<definedNames>" + names)
            else:
                text = text.replace("<pivotCaches>", f"<definedNames>{names}</definedNames><pivotCaches>")
        return text.encode()

    rewrite_zip(path, change)
    return str(path)


# A cache's source given by a defined name, a table's name or whole rows or columns is read as
# the range it names on its sheet; a name of an area on no sheet names none (LibreOffice builds
# no pivot table on it).
@pytest.mark.parametrize("source, cell, marked", [
    ('name="Src"', "I3", True),
    ('name="src"', "H5", True),
    ('name="Src"', "I6", False),
    ('name="Src" sheet="Sheet3"', "I3", False),  # Sheet3's own Src
    ('name="Own" sheet="Sheet1"', "H2", True),
    ('name="Own" sheet="Sheet1"', "I2", False),
    ('name="Loc" sheet="Sheet1"', "H2", False),
    ('name="T"', "G3", True),
    ('name="T"', "I3", False),
    ('name="Nowhere"', "I3", False),
    ('ref="H:I" sheet="Sheet1"', "I300", True),
    ('ref="$H:$I" sheet="Sheet1"', "J3", False),
    ('ref="2:3" sheet="Sheet1"', "Z3", True),
    ('ref="H1:I5" sheet="Sheet1"', "I3", True),
])
def test_a_pivot_source_is_resolved_before_a_value_marks_it(structure, tmp_path, source, cell,
                                                              marked):
    book = with_source(structure, tmp_path / "source.xlsx", source)
    assert not refreshes(book)
    out = saved(book, tmp_path / "out.xlsx", lambda wb: wb["Sheet1"].__setitem__(cell, 1))
    assert refreshes(out) is marked


@no_office
def test_libreoffice_shows_the_set_value_in_the_pivot_totals(structure, tmp_path):
    out = saved(structure, tmp_path / "valued.xlsx", lambda wb: wb["Sheet1"].set_cell(3, 9, 100))
    pivot = soffice_csv_sheets([Path(out)], tmp_path)[("valued", "Sheet2")]
    assert [row[:2] for row in pivot[9:13]] == [["K", "Sum of V"], ["a", "4"], ["b", "104"],
                                                ["Total Result", "108"]]
