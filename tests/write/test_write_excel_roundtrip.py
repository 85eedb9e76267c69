"""Workbooks written by the three write functions, read back by openpyxl and by read_excel:
every cell kind in every string mode and on every road (bytes, file, stream), the Arrow and
NumPy inputs, non-finite numbers and the 1904 date system."""

import datetime as dt
import io
import math
import zipfile

import pytest

_belvo = pytest.importorskip("_belvo")
openpyxl = pytest.importorskip("openpyxl")

STRING_MODES = ["inline", "sst", "auto"]
ROADS = ["bytes", "file", "stream"]

RICH = {"rich": ["plain ", {"text": "bold", "font": {"bold": True, "color": "FF0000"}}]}

# (value given, value openpyxl reads, number format openpyxl reports or None)
CELLS = [
    (1, 1, None),
    (-2.5, -2.5, None),
    (2**53 + 1, float(2**53), None),
    ("plain", "plain", None),
    ("", "", None),
    ("Grüße, 東京 🎉", "Grüße, 東京 🎉", None),
    ("tab\tline\nbreak", "tab\tline\nbreak", None),
    # Control characters travel as the format's _xHHHH_ escapes, which openpyxl leaves as
    # they are; read_excel decodes them (test_read_excel_reads_back_what_was_written).
    ("ctl\x01\x1f", "ctl_x0001__x001F_", None),
    ("  padded  ", "  padded  ", None),
    ("<&>\"'", "<&>\"'", None),
    (True, True, None),
    (False, False, None),
    (dt.date(2024, 2, 29), dt.datetime(2024, 2, 29), "mm-dd-yy"),
    (dt.datetime(2000, 1, 1, 12, 30, 15), dt.datetime(2000, 1, 1, 12, 30, 15), "m/d/yy h:mm"),
    (dt.datetime(2000, 1, 1), dt.datetime(2000, 1, 1), "mm-dd-yy"),
    ("#N/A", "#N/A", None),
    ("#DIV/0!", "#DIV/0!", None),
    ("#CYCLE!", "#CYCLE!", None),
    (RICH, "plain bold", None),
]


def write(road, sheets, tmp_path, **options):
    """The package bytes written by one road."""
    if road == "bytes":
        return _belvo.write_excel_turbo_bytes(sheets, **options)
    path = tmp_path / f"{road}.xlsx"
    fn = _belvo.write_excel_turbo if road == "file" else _belvo.write_excel_turbo_stream
    assert fn(str(path), sheets, **options) is None
    return path.read_bytes()


def load(data, **kwargs):
    return openpyxl.load_workbook(io.BytesIO(data), **kwargs)


def cell_text(cell):
    v = cell.value
    return v.text if hasattr(v, "text") and not isinstance(v, str) else v


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("string_mode", STRING_MODES)
def test_every_cell_kind_round_trips(road, string_mode, tmp_path):
    sheets = [
        {
            "name": "Kinds",
            "rows": [[given] for given, _, _ in CELLS],
            "formulas": [
                {"row": 0, "col": 2, "text": "=A1*2", "cached": 2},
                {"row": 1, "col": 2, "text": "SUM(A1:A2)"},
                {"row": 2, "col": 2, "formula": "=A4&\"!\"", "cached": "plain!"},
                {"row": 3, "col": 2, "text": "=1/0", "cached": "#DIV/0!"},
                {"row": 4, "col": 2, "text": "=A11", "cached": True},
            ],
        }
    ]
    data = write(road, sheets, tmp_path, string_mode=string_mode)
    ws = load(data, rich_text=True)["Kinds"]
    for row, (given, expected, number_format) in enumerate(CELLS, start=1):
        cell = ws.cell(row=row, column=1)
        got = cell.value
        if isinstance(given, dict):
            assert "".join(str(part.text if hasattr(part, "text") else part) for part in got) == expected
            assert got[1].font.b
        else:
            assert got == expected, (row, given)
        if number_format:
            assert cell.number_format == number_format
        if given in ("#N/A", "#DIV/0!"):
            assert cell.data_type == "e"
    formulas = [ws.cell(row=r, column=3).value for r in range(1, 6)]
    assert formulas == ["=A1*2", "=SUM(A1:A2)", '=A4&"!"', "=1/0", "=A11"]

    cached = load(data, data_only=True)["Kinds"]
    assert [cached.cell(row=r, column=3).value for r in range(1, 6)] == [2, None, "plain!", "#DIV/0!", True]


def test_string_modes_choose_the_string_table(tmp_path):
    rows = [["same"], ["same"], ["same"], ["same"], ["other"]]
    names = {mode: zipfile.ZipFile(io.BytesIO(_belvo.write_excel_turbo_bytes([{"rows": rows}], string_mode=mode))).namelist()
             for mode in ("inline", "sst", "auto", "sharedStrings", "inline_str")}
    assert "xl/sharedStrings.xml" in names["sst"] and "xl/sharedStrings.xml" in names["sharedStrings"]
    assert "xl/sharedStrings.xml" in names["auto"]  # 2 distinct of 5 strings: below one half
    assert "xl/sharedStrings.xml" not in names["inline"] and "xl/sharedStrings.xml" not in names["inline_str"]


def test_stream_and_memory_packages_hold_the_same_parts(tmp_path):
    sheets = [{"name": "A", "rows": [[1, "x", dt.date(2020, 1, 1)]] * 50},
              {"name": "B", "columns": [list(range(100)), [f"t{i}" for i in range(100)]]}]
    in_memory = zipfile.ZipFile(io.BytesIO(write("bytes", sheets, tmp_path, string_mode="sst")))
    streamed = zipfile.ZipFile(io.BytesIO(write("stream", sheets, tmp_path, string_mode="sst")))
    assert in_memory.namelist() == streamed.namelist()
    for name in in_memory.namelist():
        assert in_memory.read(name) == streamed.read(name), name


def test_large_parts_are_compressed_alike_on_every_road(tmp_path):
    # Worksheets of tens of MiB are compressed in pieces while they are produced; every road
    # must give each part the same method and the same compressed bytes, and a reader must
    # find the cells at both ends and in the middle.
    np = pytest.importorskip("numpy")
    grid = np.arange(60000 * 20, dtype=np.float64).reshape(60000, 20) / 4
    books = {
        "columns": [{"columns": [grid[:, j].tolist() for j in range(20)]}],
        "grid": [{"grid": grid}],
        "two sheets": [{"name": "A", "columns": [grid[:, j].tolist() for j in range(20)]},
                       {"name": "B", "rows": [["x"]]}],
    }
    for label, sheets in books.items():
        packages = [zipfile.ZipFile(io.BytesIO(write(road, sheets, tmp_path))) for road in ROADS]
        first = packages[0]
        sheet = first.getinfo("xl/worksheets/sheet1.xml")
        assert sheet.file_size > 20 * 2**20 and sheet.compress_type == zipfile.ZIP_DEFLATED, label
        for other in packages[1:]:
            assert other.namelist() == first.namelist(), label
            for info in first.infolist():
                twin = other.getinfo(info.filename)
                assert (twin.compress_type, twin.CRC, twin.file_size, twin.compress_size) == \
                    (info.compress_type, info.CRC, info.file_size, info.compress_size), (label, info.filename)
            assert other.testzip() is None, label
        xml = first.read("xl/worksheets/sheet1.xml")
        for r, c in ((0, 0), (30000, 7), (59999, 19)):
            ref = f"{chr(ord('A') + c)}{r + 1}"
            assert f'<c r="{ref}"><v>{float(grid[r, c])!r}</v></c>'.encode() in xml, (label, ref)


def test_columns_and_rows_merge_by_row_number(tmp_path):
    sheets = [{"columns": [[1, None, 3], ["a", "b", "c"]], "rows": [[None, "B1"], [10], [], [None, None, "C4"]]}]
    data = write("bytes", sheets, tmp_path)
    xml = zipfile.ZipFile(io.BytesIO(data)).read("xl/worksheets/sheet1.xml").decode()
    assert [xml.count(f'<row r="{n}"') for n in range(1, 5)] == [1, 1, 1, 1]
    ws = load(data).active
    assert [list(r) for r in ws.iter_rows(values_only=True)] == [
        [1, "B1", None], [10, "b", None], [3, "c", None], [None, None, "C4"]]


def test_formulas_replace_values_and_keep_sorted_rows(tmp_path):
    sheets = [{"rows": [[1], [], [3]],
               "formulas": {(0, 0): "=2", (1, 1): {"text": "=A1", "kind": "array", "ref": "B2"},
                            (4, 0): "=A1", (1, 0): "=9"}}]
    ws = load(write("bytes", sheets, tmp_path)).active
    assert ws["A1"].value == "=2"
    assert ws["A2"].value == "=9"
    assert ws["A3"].value == 3
    assert ws["A5"].value == "=A1"
    assert ws["B2"].value.text == "=A1" and ws["B2"].value.ref == "B2"


def test_cached_values_follow_emit_cached_values(tmp_path):
    sheets = [{"formulas": {(0, 0): {"text": "=1+1", "cached": 2}, (0, 1): {"text": "=1", "cached": None}}}]
    on = load(write("bytes", sheets, tmp_path), data_only=True).active
    assert (on["A1"].value, on["B1"].value) == (2, None)
    # With cached values off an invalid cached value is not even read.
    sheets[0]["formulas"][(0, 2)] = {"text": "=3", "cached": object()}
    off = load(write("bytes", sheets, tmp_path, emit_cached_values=False), data_only=True).active
    assert off["A1"].value is None


NON_FINITE = [float("nan"), float("inf"), float("-inf"), 1.5]


def non_finite_sheets():
    np = pytest.importorskip("numpy")
    pa = pytest.importorskip("pyarrow")
    return {
        "rows": [{"rows": [NON_FINITE]}],
        "columns": [{"columns": [[v] for v in NON_FINITE]}],
        "arrow": [{"columns": pa.record_batch([pa.array([v]) for v in NON_FINITE], names=list("abcd"))}],
        "grid": [{"grid": np.array([NON_FINITE])}],
    }


@pytest.mark.parametrize("path", ["rows", "columns", "arrow", "grid"])
def test_non_finite_numbers_on_every_input_path(path, tmp_path):
    data = write("bytes", non_finite_sheets()[path], tmp_path)
    xml = zipfile.ZipFile(io.BytesIO(data)).read("xl/worksheets/sheet1.xml").decode().lower()
    assert "nan" not in xml and "inf" not in xml
    ws = load(data).active
    assert [ws.cell(row=1, column=c).value for c in range(1, 5)] == [None, "#NUM!", "#NUM!", 1.5]


def test_non_finite_cached_values_follow_the_cell_rule(tmp_path):
    sheets = [{"formulas": {(0, c): {"text": "=1", "cached": v} for c, v in enumerate(NON_FINITE)}}]
    ws = load(write("bytes", sheets, tmp_path), data_only=True).active
    assert [ws.cell(row=1, column=c).value for c in range(1, 5)] == [None, "#NUM!", "#NUM!", 1.5]


class ArrowOnly:
    """A column offering only the Arrow interfaces: reading it through to_pylist fails."""

    def __init__(self, column):
        self._column = column
        for name in ("__arrow_c_array__", "__arrow_c_stream__"):
            if hasattr(column, name):
                setattr(self, name, getattr(column, name))

    def to_pylist(self):
        raise AssertionError("the typed Arrow road was not taken")


class ArrowOnlyTable:
    def __init__(self, table):
        self._table = table
        self.num_columns, self.num_rows = table.num_columns, table.num_rows

    def column(self, i):
        return ArrowOnly(self._table.column(i))


def typed_columns(pa):
    from decimal import Decimal

    return {
        "i8": (pa.array([-1, None], pa.int8()), [-1, None]),
        "u16": (pa.array([65535, 1], pa.uint16()), [65535, 1]),
        "i64": (pa.array([2**40, 0], pa.int64()), [2**40, 0]),
        "u64": (pa.array([2**63, 0], pa.uint64()), [float(2**63), 0]),
        "f32": (pa.array([0.5, None], pa.float32()), [0.5, None]),
        "f16": (pa.array([1.5, 2.0], pa.float16()), [1.5, 2.0]),
        "b": (pa.array([True, False]), [True, False]),
        "s": (pa.array(["x", "#N/A"]), ["x", "#N/A"]),
        "ls": (pa.array(["long", None], pa.large_string()), ["long", None]),
        "dict": (pa.array(["p", "q"]).dictionary_encode(), ["p", "q"]),
        "d32": (pa.array([dt.date(2024, 1, 2), None], pa.date32()), [dt.datetime(2024, 1, 2), None]),
        "d64": (pa.array([dt.date(1999, 12, 31), dt.date(1900, 1, 1)], pa.date64()),
                [dt.datetime(1999, 12, 31), dt.datetime(1900, 1, 1)]),
        "ts_s": (pa.array([dt.datetime(2020, 5, 6, 7, 8, 9), None], pa.timestamp("s")),
                 [dt.datetime(2020, 5, 6, 7, 8, 9), None]),
        "ts_ns": (pa.array([dt.datetime(1960, 5, 6, 12), None], pa.timestamp("ns")),
                  [dt.datetime(1960, 5, 6, 12), None]),
        "dec": (pa.array([Decimal("-12.345"), Decimal("0.001")], pa.decimal128(10, 3)), [-12.345, 0.001]),
    }


def written_columns(data, count):
    ws = load(data).active
    return [[ws.cell(row=r, column=c).value for r in (1, 2)] for c in range(1, count + 1)]


def test_arrow_typed_road_converts_every_type(tmp_path):
    pa = pytest.importorskip("pyarrow")
    columns = typed_columns(pa)
    batch = pa.record_batch([a for a, _ in columns.values()], names=list(columns))
    table = pa.Table.from_batches([batch.slice(0, 1), batch.slice(1)])  # two chunks per column
    for given in (ArrowOnlyTable(batch), ArrowOnlyTable(table), batch, table):
        data = write("bytes", [{"columns": given}], tmp_path)
        assert written_columns(data, len(columns)) == [expected for _, expected in columns.values()]
        assert load(data).active["H2"].data_type == "e"


def test_arrow_types_without_a_typed_reading_take_the_list_road(tmp_path):
    pa = pytest.importorskip("pyarrow")
    extra = {
        "ts_tz": pa.array([dt.datetime(2020, 5, 6, 12, tzinfo=dt.timezone.utc), None], pa.timestamp("us", tz="UTC")),
        "view": pa.array(["v1", "v2"], pa.string_view()),
    }
    columns = typed_columns(pa)
    batch = pa.record_batch([a for a, _ in columns.values()] + list(extra.values()), names=list(columns) + list(extra))
    data = write("bytes", [{"columns": batch}], tmp_path)
    got = written_columns(data, len(columns) + 2)
    assert got[: len(columns)] == [expected for _, expected in columns.values()]
    assert got[len(columns):] == [[dt.datetime(2020, 5, 6, 12), None], ["v1", "v2"]]
    with pytest.raises(AssertionError, match="typed Arrow road was not taken"):
        write("bytes", [{"columns": ArrowOnlyTable(batch)}], tmp_path)


@pytest.mark.parametrize(
    "long_text, written",
    [("é" * 40000, "é" * 32767), ("\U0001F600" * 20000, "\U0001F600" * 16383)],  # UTF-16 units
)
def test_arrow_text_is_cut_like_python_text(long_text, written, tmp_path):
    pa = pytest.importorskip("pyarrow")
    with pytest.warns(UserWarning, match="^cell string is 40000 UTF-16 units long"):
        data = write("bytes", [{"columns": pa.record_batch([pa.array([long_text])], names=["t"])}], tmp_path)
    assert load(data).active["A1"].value == written


def test_numpy_grid_round_trips(tmp_path):
    np = pytest.importorskip("numpy")
    grid = np.arange(12, dtype=np.float64).reshape(3, 4) / 4
    for array in (grid, grid.astype(np.float32)):
        ws = load(write("bytes", [{"name": "G", "grid": array}], tmp_path)).active
        assert ws.title == "G"
        assert [list(r) for r in ws.iter_rows(values_only=True)] == grid.tolist()


def test_dates_in_a_1904_workbook(tmp_path):
    data = write("bytes", [{"rows": [[dt.date(1904, 1, 2)], [dt.datetime(2024, 3, 1, 6)]]}], tmp_path, date1904=True)
    xml = zipfile.ZipFile(io.BytesIO(data)).read("xl/worksheets/sheet1.xml").decode()
    assert "<v>1</v>" in xml or "<v>1.0</v>" in xml  # 1904-01-02 is day 1 of that system
    wb = load(data)
    assert wb.epoch == openpyxl.utils.datetime.CALENDAR_MAC_1904
    assert [r[0] for r in wb.active.iter_rows(values_only=True)] == [dt.datetime(1904, 1, 2), dt.datetime(2024, 3, 1, 6)]
    sheet = _belvo.read_excel(data).load_sheet(0, header_row=None).to_arrow()
    assert sheet.column(0).to_pylist() == [dt.datetime(1904, 1, 2), dt.datetime(2024, 3, 1, 6)]


@pytest.mark.parametrize("string_mode", STRING_MODES)
def test_read_excel_reads_back_what_was_written(string_mode, tmp_path):
    pa = pytest.importorskip("pyarrow")
    columns = {
        "n": [1.5, -2.0, None, 1e300],
        "t": ["a", "Grüße", None, "x\ny\x01"],
        "b": [True, False, None, True],
        "d": [dt.datetime(2020, 1, 1), dt.datetime(1999, 12, 31, 23, 59, 59), None, dt.datetime(1900, 3, 1)],
    }
    sheets = [{"name": "L", "rows": [list(columns)] + [list(r) for r in zip(*columns.values())]}]
    batch = pa.record_batch([pa.array(v) for v in columns.values()], names=list(columns))
    for road in ROADS:
        data = write(road, sheets, tmp_path, string_mode=string_mode)
        got = _belvo.read_excel(data).load_sheet("L").to_arrow()
        assert got.to_pydict() == columns
    # The record batch has no header row: read without one.
    data = write("bytes", [{"name": "L", "columns": batch}], tmp_path, string_mode=string_mode)
    got = _belvo.read_excel(data).load_sheet("L", header_row=None).to_arrow()
    assert [got.column(i).to_pylist() for i in range(4)] == list(columns.values())


def test_numpy_datetime64_values_are_dates(tmp_path):
    np = pytest.importorskip("numpy")
    days = np.array(["2000-01-01", "NaT", "1900-03-01"], dtype="datetime64[D]")
    stamps = np.array(["2024-02-29T06:30:00", "1999-12-31T23:59:59", "NaT"], dtype="datetime64[ns]")
    months = np.array(["2021-07", "1970-01", "NaT"], dtype="datetime64[M]")
    expected = [
        [dt.datetime(2000, 1, 1), dt.datetime(2024, 2, 29, 6, 30), dt.datetime(2021, 7, 1)],
        [None, dt.datetime(1999, 12, 31, 23, 59, 59), dt.datetime(1970, 1, 1)],
        [dt.datetime(1900, 3, 1), None, None],
    ]
    rows = [[days[i], stamps[i], months[i]] for i in range(3)]
    for sheets in ([{"columns": [days, stamps, months]}], [{"rows": rows}]):
        path = tmp_path / "dates.xlsx"
        path.write_bytes(write("bytes", sheets, tmp_path))
        ws = load(path.read_bytes()).active
        assert [list(r) for r in ws.iter_rows(values_only=True)] == expected
        assert [ws["A1"].number_format, ws["B1"].number_format] == ["mm-dd-yy", "m/d/yy h:mm"]
        got = _belvo.read_excel(str(path)).load_sheet(0, header_row=None).to_arrow()
        assert [got.column(i).to_pylist() for i in range(3)] == [list(c) for c in zip(*expected)]
    # Dates outside the years a cell can hold are refused, naming the value.
    with pytest.raises(ValueError, match=r"datetime64 value .*10000-01-01.* is outside"):
        write("bytes", [{"rows": [[np.datetime64("10000-01-01")]]}], tmp_path)


def test_numpy_columns_write_what_the_same_arrow_columns_write(tmp_path):
    # Typed arrays are read from their buffers, strided views and NaN/NaT included; the
    # sheet and its styles are byte for byte those of the Arrow batch of the same data.
    np = pytest.importorskip("numpy")
    pa = pytest.importorskip("pyarrow")
    n = 7
    grid = np.arange(n * 3, dtype=np.float64).reshape(n, 3) * 0.37
    grid[2, 0] = np.nan
    stamps = np.array(["2024-02-29T06:30:00", "NaT", "1900-03-01", "1970-01-01T00:00:01",
                       "1999-12-31T23:59:59", "2000-01-01", "1904-01-01"], dtype="datetime64[s]")
    columns = {
        "strided f64": grid[:, 0],
        "f32": np.linspace(-1, 1, n, dtype=np.float32),
        "i8": np.arange(-3, n - 3, dtype=np.int8),
        "i64": np.array([2**62, -(2**53) - 1, 0, 1, -1, 7, 2**63 - 1], dtype=np.int64),
        "u16": np.arange(n, dtype=np.uint16) * 1000,
        "u64": np.array([2**64 - 1, 0, 1, 2, 3, 4, 5], dtype=np.uint64),
        "bool": np.arange(n) % 3 == 0,
        "stamps": stamps,
        "days": stamps.astype("datetime64[D]"),
        "text": np.array(["a", None, "Grüße", "#N/A", "", "x", "y"], dtype=object),
    }
    batch = pa.record_batch([pa.array(v) for v in columns.values()], names=list(columns))

    def parts(data):
        z = zipfile.ZipFile(io.BytesIO(data))
        return z.read("xl/worksheets/sheet1.xml"), z.read("xl/styles.xml")

    from_numpy = write("bytes", [{"columns": list(columns.values())}], tmp_path)
    assert parts(from_numpy) == parts(write("bytes", [{"columns": batch}], tmp_path))
    got = _belvo.read_excel(from_numpy).load_sheet(0, header_row=None).to_arrow()
    assert got.column(6).to_pylist() == [bool(b) for b in columns["bool"]]
    assert got.column(7).to_pylist()[:3] == [dt.datetime(2024, 2, 29, 6, 30), None, dt.datetime(1900, 3, 1)]

    # Arrays without a buffer reading (non-native order, half floats, 2-D) take the item
    # road and write what their items write.
    others = [np.array([1.5, -2.0], dtype=">f8"), np.array([0.5, 2.0], dtype=np.float16)]
    assert parts(write("bytes", [{"columns": others}], tmp_path)) == parts(
        write("bytes", [{"columns": [[1.5, -2.0], [0.5, 2.0]]}], tmp_path))

    # A date no cell holds is refused naming the value and the cell.
    late = np.array(["2000-01-01", "10000-01-01"], dtype="datetime64[D]")
    with pytest.raises(ValueError, match=r"datetime64 value .*10000-01-01.* is outside") as caught:
        write("bytes", [{"columns": [late]}], tmp_path)
    assert any("A2" in note for note in caught.value.__notes__)


@pytest.mark.parametrize("string_mode", ["inline", "sst"])
def test_noncharacters_in_text_travel_as_escapes(string_mode, tmp_path):
    # XML holds no U+FFFE or U+FFFF: cell text, rich text and cached formula text keep them
    # as _xFFFE_ and _xFFFF_, as they keep the control characters.
    text = "a\ufffeb\uffff"
    sheets = [{"name": "N", "rows": [["h"], [text], [{"rich": [text, {"text": "\uffff", "font": {"bold": True}}]}]],
               "formulas": {(3, 0): {"text": '="x"', "cached": text}}}]
    for road in ROADS:
        data = write(road, sheets, tmp_path, string_mode=string_mode)
        got = _belvo.read_excel(data).load_sheet("N").to_arrow().column(0).to_pylist()
        assert got == [text, text + "\uffff", text], road
