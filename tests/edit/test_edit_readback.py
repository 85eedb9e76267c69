"""Saved packages judged by independent readers: validation reports them valid, openpyxl and
read_excel read the edited values and styles back, and LibreOffice headless shows the edited
values and recalculates what depends on them."""

import datetime as dt
import shutil

import openpyxl
import pytest

import _belvo
from edit_support import fixture_workbook
from office_support import soffice_csv_sheets


def edited(tmp_path, name, edit, date1904=False):
    source = fixture_workbook(tmp_path / f"{name}-in.xlsx", date1904=date1904)
    wb = _belvo.edit_excel(source)
    edit(wb)
    out = tmp_path / f"{name}.xlsx"
    wb.save(str(out))
    assert _belvo.validate_excel(str(out))["findings"] == []
    return out


def values_edit(wb):
    s1 = wb["Sheet1"]
    s1.set_cell(5, 1, 50)
    s1.set_cell_style(2, 1, font={"bold": True}, fill={"fg_color": "FFFFFF00"})
    s1["J1:K2"] = [["text", True], [2.5, "#N/A"]]
    wb["Sheet3"].set_cell(2, 2, "x")


def master_edit(wb):
    wb["Sheet1"].set_cell(2, 2, 0)


def dates_edit(wb):
    wb["Sheet3"].set_cell(3, 1, dt.date(2024, 1, 31))
    wb["Sheet3"].set_cell_style(3, 2, num_fmt="0.000")
    wb["Sheet3"].set_cell(3, 2, 1.5)


@pytest.fixture(scope="module")
def outputs(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("readback")
    return {
        "values": edited(tmp, "values", values_edit),
        "master": edited(tmp, "master", master_edit),
        "dates": edited(tmp, "dates", dates_edit, date1904=True),
    }


def test_openpyxl_reads_the_edits_back(outputs):
    book = openpyxl.load_workbook(outputs["values"])
    s1 = book["Sheet1"]
    assert [s1[f"A{r}"].value for r in range(1, 6)] == [1, 2, 3, 4, 50]
    assert s1["A2"].font.b is True and s1["A2"].fill.fgColor.rgb == "FFFFFF00"
    assert [[c.value for c in row] for row in s1["J1:K2"]] == [["text", True], [2.5, "#N/A"]]
    assert book["Sheet3"]["B2"].value == "x"
    assert [str(r) for r in s1.merged_cells.ranges] == ["D1:E1"]
    assert "T" in s1.tables and s1.data_validations.dataValidation
    dates = openpyxl.load_workbook(outputs["dates"])["Sheet3"]
    assert dates["A3"].value == dt.datetime(2024, 1, 31)
    assert dates["B3"].number_format == "0.000" and dates["B3"].value == 1.5


def test_read_excel_reads_the_edits_back(outputs):
    sheet = _belvo.read_excel(str(outputs["values"])).load_sheet("Sheet1", header_row=None)
    table = sheet.to_arrow()
    assert table.column(0).to_pylist()[:5] == [1, 2, 3, 4, 50]
    sheet3 = _belvo.read_excel(str(outputs["values"])).load_sheet("Sheet3", header_row=None)
    assert sheet3.to_arrow().column(1).to_pylist() == [None, "x"]
    reader = _belvo.read_excel(str(outputs["dates"]))
    dates = reader.load_sheet("Sheet3", header_row=None).to_arrow()
    # The column mixes a number and a date, so it reads as text: the date's.
    assert str(dates.column(0).to_pylist()[2]).startswith("2024-01-31")


@pytest.mark.skipif(shutil.which("soffice") is None, reason="no LibreOffice")
def test_libreoffice_shows_the_edits_and_what_follows_from_them(outputs, tmp_path):
    sheets = soffice_csv_sheets(list(outputs.values()), tmp_path)
    s1 = sheets[("values", "Sheet1")]
    assert [row[0] for row in s1[:5]] == ["1", "2", "3", "4", "50"]
    assert s1[0][1] == "60"  # SUM(A1:A5), recalculated
    assert s1[4][1] == "100"  # the shared formula's B5
    assert s1[0][9:11] == ["text", "TRUE"] and s1[1][9:11] == ["2.5", "#N/A"]
    assert sheets[("values", "Sheet2")][0][0] == "50"
    assert sheets[("values", "Sheet3")][1][1] == "x"
    master = sheets[("master", "Sheet1")]
    assert [row[1] for row in master[1:5]] == ["0", "6", "8", "10"]
    dates = sheets[("dates", "Sheet3")]
    assert dates[2][0] in {"01/31/24", "1/31/24", "2024-01-31", "01/31/2024", "1/31/2024"}
    assert dates[2][1] == "1.500"
