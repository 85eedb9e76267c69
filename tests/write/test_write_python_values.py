"""Python values as a pandas user holds them, on every road into a workbook: rows, columns
(pandas Series, NumPy arrays), an Arrow table and the editor. Missing values are empty cells,
NumPy booleans are booleans, times of day and durations are numbers shown with a time
format; openpyxl, LibreOffice and our two readers read each back as its kind."""

import datetime as dt
import warnings

import pytest

_belvo = pytest.importorskip("_belvo")
openpyxl = pytest.importorskip("openpyxl")
np = pytest.importorskip("numpy")
pd = pytest.importorskip("pandas")
pa = pytest.importorskip("pyarrow")

from office_support import soffice_csv_sheets  # noqa: E402

STAMP = dt.datetime(2024, 1, 2, 3, 4, 5)


def frame():
    """Three rows: values, missing values, the values again (the turbo reader takes the
    first row as its header)."""
    return pd.DataFrame({
        "int": pd.array([7, None, 7], dtype="Int64"),
        "text": pd.array(["a", None, "a"], dtype="string"),
        "flag": pd.array([True, None, True], dtype="boolean"),
        "stamp": pd.to_datetime([STAMP, None, STAMP]),
        "span": pd.to_timedelta(["36h", None, "36h"]),
        "clock": pd.Series([dt.time(6, 30), None, dt.time(6, 30)], dtype=object),
        "any": pd.Series([pd.NA, 2.5, pd.NA], dtype=object),
    })


# Per column of a row of values: the value openpyxl reads, its number format, the text
# LibreOffice shows, and the turbo reader's number. The missing row is empty but for 2.5.
COLUMNS = [
    (7.0, "General", "7", 7.0),
    ("a", "General", "a", None),
    (True, "General", "TRUE", 1.0),
    (STAMP, "m/d/yy h:mm", "1/2/2024 3:04", 45293 + (3 * 3600 + 4 * 60 + 5) / 86400),
    (dt.timedelta(hours=36), "[h]:mm:ss", "36:00:00", 1.5),
    (dt.time(6, 30), "h:mm:ss", "6:30:00", 6.5 / 24),
    (None, "General", "", None),
]
SECOND_ROW = [None] * 6 + [2.5]


def write_rows(path, df):
    _belvo.write_excel_turbo(str(path), [{"name": "S", "rows": df.astype(object).values.tolist()}])


def write_series(path, df):
    _belvo.write_excel_turbo(str(path), [{"name": "S", "columns": [df[c] for c in df]}])


def write_numpy(path, df):
    columns = [df[c].to_numpy() for c in df]
    # datetime64 and timedelta64 arrays are read through their buffers, the rest item by item.
    assert [c.dtype.kind for c in columns][3:5] == ["M", "m"]
    _belvo.write_excel_turbo(str(path), [{"name": "S", "columns": columns}])


def write_arrow(path, df):
    table = pa.Table.from_pandas(df, preserve_index=False)
    assert pa.types.is_time(table.schema.field("clock").type)
    assert pa.types.is_duration(table.schema.field("span").type)
    _belvo.write_excel_turbo(str(path), [{"name": "S", "columns": table}])


def write_editor(path, df):
    _belvo.write_excel_turbo(str(path), [{"name": "S", "rows": [["old"] * 7] * 3}])
    wb = _belvo.edit_excel(str(path))
    sheet = wb["S"]
    for i, values in enumerate(df.astype(object).values.tolist()):
        for j, value in enumerate(values):
            if i == 1:
                sheet[f"{chr(65 + j)}{i + 1}"] = value
            else:
                sheet.set_cell(i + 1, j + 1, value)
    wb.save(str(path))


ROADS = {"rows": write_rows, "series": write_series, "numpy": write_numpy,
         "arrow": write_arrow, "editor": write_editor}


def test_pandas_values_on_every_road_read_back_as_their_kinds(tmp_path):
    df = frame()
    paths = {}
    for road, write in ROADS.items():
        paths[road] = tmp_path / f"{road}.xlsx"
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            write(paths[road], df)
    libre = soffice_csv_sheets(list(paths.values()), tmp_path)
    values = [c[0] for c in COLUMNS]
    for road, path in paths.items():
        ws = openpyxl.load_workbook(path).active
        for row in (1, 3):
            cells = [ws.cell(row, j + 1) for j in range(7)]
            assert [c.value for c in cells] == values, road
            assert [type(c.value) for c in cells] == [type(v) for v in values], road
            assert [c.number_format for c in cells] == [c[1] for c in COLUMNS], road
        assert [ws.cell(2, j + 1).value for j in range(7)] == SECOND_ROW, road

        shown = [c[2] for c in COLUMNS]
        assert libre[(road, "S")][:3] == [shown, [""] * 6 + ["2.5"], shown], road

        read = _belvo.read_excel(str(path)).load_sheet(0, header_row=None).to_arrow().to_pylist()
        got = [list(r.values()) for r in read]
        for row in (0, 2):
            # A time of day reads as a date-time on the format's day zero.
            assert got[row][5].time() == dt.time(6, 30), road
            got[row][5] = got[row][5].time()
        assert got == [values, SECOND_ROW, values], road

        turbo = _belvo.read_excel_turbo(str(path)).load_sheet(0, features=["styles"])
        numbers = list(turbo.to_arrow().to_pylist()[1].values())
        assert [numbers[j] for j in (0, 2, 3, 4, 5)] == pytest.approx(
            [COLUMNS[j][3] for j in (0, 2, 3, 4, 5)]), road
        styles = turbo.style_table()
        formats = [styles[column[1]]["number_format"] for column in turbo.style_indices()]
        assert formats == [c[1] for c in COLUMNS], road


def test_times_and_durations_are_not_moved_by_the_1904_date_system(tmp_path):
    values = [dt.date(2024, 1, 2), dt.time(6, 0), dt.timedelta(days=2, hours=12), np.timedelta64(90, "m")]
    path = tmp_path / "1904.xlsx"
    _belvo.write_excel_turbo(str(path), [{"name": "S", "rows": [values, ["old"] * 4]}], date1904=True)
    wb = _belvo.edit_excel(str(path))
    sheet = wb["S"]
    for j, value in enumerate(values):
        sheet.set_cell(2, j + 1, value)
    # What the editor holds: the date in the workbook's system, the others as given.
    assert [sheet[f"{chr(65 + j)}2"] for j in range(4)] == pytest.approx([45293 - 1462, 0.25, 2.5, 1 / 16])
    wb.save(str(path))
    ws = openpyxl.load_workbook(path).active
    expected = [dt.datetime(2024, 1, 2), dt.time(6, 0), dt.timedelta(days=2, hours=12), dt.timedelta(minutes=90)]
    assert [c.value for c in ws[1]] == expected
    assert [c.value for c in ws[2]] == expected


@pytest.mark.parametrize("value, error, message", [
    (np.timedelta64(1, "M"), ValueError, "timedelta64 value .* has no length in days a cell can hold"),
    (np.timedelta64(3, "Y"), ValueError, "timedelta64 value .* has no length in days"),
])
def test_durations_no_cell_holds_are_refused(value, error, message):
    with pytest.raises(error, match=message):
        _belvo.write_excel_turbo_bytes([{"rows": [[value]]}])
    with pytest.raises(error, match=message):
        _belvo.write_excel_turbo_bytes([{"columns": [np.array([value])]}])


def test_a_time_takes_the_built_in_format_only_where_its_cell_has_none():
    import io
    import re
    import zipfile

    data = _belvo.write_excel_turbo_bytes([{"rows": [[
        dt.time(6, 0), dt.timedelta(hours=30),
        {"value": dt.time(6, 0), "style": {"font": {"bold": True}}},
        {"value": dt.time(6, 0), "style": {"num_fmt": "hh:mm AM/PM"}},
        {"value": dt.timedelta(hours=30), "style": {"num_fmt": "0.00"}}]]}])
    ws = openpyxl.load_workbook(io.BytesIO(data)).active
    assert [(c.number_format, c.font.b) for c in ws[1]] == [
        ("h:mm:ss", False), ("[h]:mm:ss", False), ("h:mm:ss", True), ("hh:mm AM/PM", False), ("0.00", False)]
    styles = zipfile.ZipFile(io.BytesIO(data)).read("xl/styles.xml").decode()
    # The built-in formats: no code of their own in the styles part.
    assert {'numFmtId="21"', 'numFmtId="46"'} <= set(re.findall(r'numFmtId="\d+"', styles))
    assert "h:mm:ss" not in styles
