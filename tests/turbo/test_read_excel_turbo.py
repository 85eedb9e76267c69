"""read_excel_turbo: the turbo reader and sheet handles, values to Arrow, formulas and cell errors.

Packages are assembled from literal XML so that each test controls the exact markup of
`<sheetData>`; openpyxl writes the ordinary workbooks that are compared with `read_excel`.
"""

import gc
import threading
import time

import pyarrow as pa
import pytest

import _belvo
from turbo_support import NS, cfb, file_writer, workbook_parts, zip_bytes
from zip_support import rewrite_zip


def worksheet(rows):
    """A worksheet part whose <sheetData> body is `rows` (literal XML)."""
    return f'<?xml version="1.0" encoding="UTF-8"?><worksheet {NS}><sheetData>{rows}</sheetData></worksheet>'


def package(sheets, *, shared=None, workbook_pr="", defined_names="", drop=()):
    """`sheets` maps a sheet name to its worksheet XML; parts named in `drop` are left out."""
    parts = workbook_parts(sheets, shared=shared, workbook_pr=workbook_pr, defined_names=defined_names)
    return zip_bytes(parts, drop=drop)


@pytest.fixture
def write(tmp_path):
    """Writes bytes to a new file and returns its path."""
    return file_writer(tmp_path)


def load_rows(write, rows, *, shared=None, features=None):
    path = write(package({"S": worksheet(rows)}, shared=shared))
    return _belvo.read_excel_turbo(path).load_sheet(0, features=features)


def values(batch):
    """Column name to Python values, dictionaries decoded."""
    return {f.name: col.to_pylist() for f, col in zip(batch.schema, batch.columns)}


# ---- values ----------------------------------------------------------------------------


def test_cell_kinds_and_their_columns(write):
    rows = (
        '<row r="1"><c r="A1" t="inlineStr"><is><t>num</t></is></c><c r="B1" t="s"><v>0</v></c>'
        '<c r="C1" t="str"><v>mixed</v></c><c r="D1" t="inlineStr"><is><t>flag</t></is></c>'
        '<c r="E1" t="inlineStr"><is><t>err</t></is></c><c r="F1" t="inlineStr"><is><t>blank</t></is></c></row>'
        '<row r="2"><c r="A2"><v>1</v></c><c r="B2" t="s"><v>1</v></c><c r="C2" t="inlineStr"><is><t>x</t></is></c>'
        '<c r="D2" t="b"><v>1</v></c><c r="E2" t="s"><v>1</v></c></row>'
        '<row r="3"><c r="A3"><v>2.5</v></c><c r="B3" t="s"><v>2</v></c><c r="C3"><v>5</v></c>'
        '<c r="D3" t="b"><v>0</v></c><c r="E3" t="e"><v>#DIV/0!</v></c></row>'
        '<row r="4"><c r="A4" t="b"><v>1</v></c><c r="C4"><v>1e16</v></c><c r="E4" t="e"/></row>'
        '<row r="5"><c r="C5"><v>1e-5</v></c></row>'
        '<row r="6"><c r="C6"><v>1e-6</v></c></row>'
    )
    sheet = load_rows(write, rows, shared=["hdr", "a", "b&amp;c"])
    batch = sheet.to_arrow()
    assert (sheet.nrows, sheet.ncols) == (5, 6)
    assert sheet.column_names == ["num", "hdr", "mixed", "flag", "err", "blank"]
    types = [f.type for f in batch.schema]
    dictionary = pa.dictionary(pa.int32(), pa.string())
    assert types == [pa.float64(), dictionary, pa.string(), pa.float64(), dictionary, pa.float64()]
    assert values(batch) == {
        "num": [1.0, 2.5, 1.0, None, None],
        "hdr": ["a", "b&c", None, None, None],
        "mixed": ["x", "5.0", "1e16", "0.00001", "1e-6"],
        "flag": [1.0, 0.0, None, None, None],
        "err": ["a", "#DIV/0!", None, None, None],
        "blank": [None] * 5,
    }
    # One dictionary per sheet: every text column's values are the sheet's whole pool.
    assert batch.column(1).dictionary == batch.column(4).dictionary
    assert set(batch.column(1).dictionary.to_pylist()) >= {"a", "b&c", "x", "#DIV/0!"}
    # A self-closing error cell is no error record.
    assert sheet.cell_errors().to_pydict() == {"row": [1], "col": [4], "code": ["#DIV/0!"]}


@pytest.mark.parametrize(
    "rows, nrows, column",
    [
        # The header row on row 3: worksheet row 2 is still data row 0, so rows before the
        # first data row read as nulls.
        ('<row r="3"><c r="A3" t="str"><v>h</v></c></row><row r="5"><c r="A5"><v>7</v></c></row>', 4, [None, None, None, 7.0]),
        # Gaps between rows are null rows.
        ('<row r="1"><c r="A1" t="str"><v>h</v></c></row><row r="2"><c r="A2"><v>1</v></c></row>'
         '<row r="5"><c r="A5"><v>4</v></c></row>', 4, [1.0, None, None, 4.0]),
        # Rows without r follow each other; cells without r fill the next column.
        ('<row><c t="str"><v>h</v></c></row><row><c><v>1</v></c></row><row><c><v>2</v></c></row>', 2, [1.0, 2.0]),
    ],
)
def test_row_placement(write, rows, nrows, column):
    sheet = load_rows(write, rows)
    assert sheet.nrows == nrows
    assert sheet.to_arrow().column(0).to_pylist() == column


def test_column_names_and_nullability(write):
    rows = (
        '<row r="1"><c r="A1" t="str"><v>A</v></c><c r="C1" t="str"><v>A</v></c></row>'
        '<row r="2"><c r="A2"><v>1</v></c><c r="C2"><v>2</v></c><c r="D2"><v>3</v></c></row>'
        '<row r="3"><c r="A3"><v>1</v></c><c r="D3"><v>3</v></c></row>'
    )
    sheet = load_rows(write, rows)
    batch = sheet.to_arrow()
    # Names are neither generated nor made unique; a column past the header is unnamed.
    assert batch.schema.names == ["A", "", "A", ""]
    assert [f.nullable for f in batch.schema] == [False, True, True, False]
    names = sheet.column_names
    names.append("changed")
    assert sheet.column_names == ["A", "", "A", ""]
    assert batch.schema.metadata is None


@pytest.mark.parametrize(
    "body, nrows",
    [
        ("<sheetData/>", 0),
        ("<sheetData></sheetData>", 0),
        # Rows that carry only attributes: rows without columns.
        ('<sheetData><row r="1"/><row r="2" ht="20"/><row r="3"/></sheetData>', 2),
    ],
)
def test_sheets_without_columns(write, body, nrows):
    xml = f"<worksheet {NS}>{body}</worksheet>"
    sheet = _belvo.read_excel_turbo(write(package({"S": xml}))).load_sheet(0)
    batch = sheet.to_arrow()
    assert (sheet.nrows, sheet.ncols, sheet.column_names) == (nrows, 0, [])
    assert (batch.num_columns, batch.num_rows) == (0, nrows)


def test_header_only_column_and_empty_data_rows_are_nullable(write):
    sheet = load_rows(write, '<row r="1"><c r="A1" t="str"><v>only</v></c></row>')
    batch = sheet.to_arrow()
    assert batch.schema == pa.schema([pa.field("only", pa.float64(), nullable=True)])
    assert batch.num_rows == 0


def test_repr_and_identity(write):
    path = write(package({'a"b': worksheet('<row r="1"><c r="A1" t="str"><v>x</v></c></row><row r="2"><c r="A2"><v>1</v></c></row>')}))
    reader = _belvo.read_excel_turbo(path)
    sheet = reader.load_sheet(0)
    assert repr(sheet) == 'TurboSheet<name="a\\"b", nrows=1, ncols=1>'
    assert repr(reader) == f'TurboReader<path="{path}">'
    assert (sheet.name, sheet.sheet_state, sheet.sheet_kind) == ('a"b', "visible", "worksheet")
    assert type(reader).__module__ == type(sheet).__module__ == "belvo._belvo"
    with pytest.raises(TypeError):
        type(sheet)()


def test_to_arrow_shares_buffers_and_outlives_its_owners(write):
    rows = '<row r="1"><c r="A1" t="str"><v>n</v></c><c r="B1" t="str"><v>s</v></c></row>' + "".join(
        f'<row r="{r}"><c r="A{r}"><v>{r}</v></c><c r="B{r}" t="str"><v>t{r % 3}</v></c></row>' for r in range(2, 50)
    )
    sheet = load_rows(write, rows)
    first, second = sheet.to_arrow(), sheet.to_arrow()
    for a, b in zip(first.columns, second.columns):
        assert [buf.address for buf in a.buffers() if buf] == [buf.address for buf in b.buffers() if buf]
    expected = first.to_pydict()
    del sheet, second
    gc.collect()
    assert first.to_pydict() == expected


def test_agrees_with_read_excel(write, tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(["id", "name", "score", "ok"])
    for i in range(1, 40):
        ws.append([i, f"n{i % 7}", None if i % 5 == 0 else i * 0.25, i % 2 == 0])
    path = str(tmp_path / "agree.xlsx")
    wb.save(path)
    turbo = _belvo.read_excel_turbo(path).load_sheet(0).to_arrow()
    reference = _belvo.read_excel(path).load_sheet(0).to_arrow()
    assert turbo.schema.names == reference.schema.names
    assert turbo.column("id").to_pylist() == reference.column("id").to_pylist()
    assert turbo.column("name").cast(pa.string()).to_pylist() == reference.column("name").to_pylist()
    assert turbo.column("score").to_pylist() == reference.column("score").to_pylist()
    # Booleans are numbers on the turbo road.
    assert turbo.column("ok").to_pylist() == [float(v) for v in reference.column("ok").to_pylist()]


# ---- formulas and cell errors ----------------------------------------------------------

_FORMULA_ROWS = (
    '<row r="1"><c r="A1" t="str"><v>a</v></c><c r="B1" t="str"><v>b</v></c><c r="C1" t="str"><v>c</v></c></row>'
    '<row r="2"><c r="A2"><f>SUM(1,2)</f><v>3</v></c>'
    '<c r="B2"><f t="shared" ref="B2:B4" si="0">A1*2</f><v>2</v></c>'
    '<c r="C2"><f t="array" ref="C2:C3">A2:A3*1</f><v>1</v></c></row>'
    '<row r="3"><c r="A3"><f t="shared" si="1"/><v>0</v></c>'
    '<c r="B3"><f t="shared" si="0"/><v>4</v></c><c r="C3"><f t="array">"x&amp;y"</f><v>1</v></c></row>'
    '<row r="4"><c r="A4"><f t="shared" ref="A4:A5" si="2">B3+$B$3</f><v>0</v></c>'
    '<c r="B4"><f t="dataTable" ref="B4" dt2D="0" dtr="1" r1="A1"/><v>6</v></c>'
    '<c r="C4" t="e"><f>1/0</f><v>#DIV/0!</v></c></row>'
    '<row r="5"><c r="A5"><f t="shared" si="2"/><v>0</v></c><c r="B5"><f t="shared" si="0"/><v>0</v></c></row>'
    '<row r="6"><c r="A6"><f t="shared" si="3" ref="A6">C1</f></c><c r="B6"><f t="shared" si="3"/></c></row>'
    '<row r="7"><c r="A7"><f t="shared" si="3" ref="A7">D9</f></c><c r="B7"><f t="shared" si="3"/></c></row>'
)


def test_formula_records(write):
    sheet = load_rows(write, _FORMULA_ROWS, features=["formulas"])
    batch = sheet.formulas()
    assert batch.schema == pa.schema(
        [
            pa.field("row", pa.uint32(), nullable=False),
            pa.field("col", pa.uint32(), nullable=False),
            pa.field("kind", pa.dictionary(pa.int32(), pa.string()), nullable=False),
            pa.field("text", pa.string(), nullable=False),
            pa.field("ref", pa.string(), nullable=True),
        ]
    )
    rows = list(zip(*[batch.column(i).to_pylist() for i in range(5)]))
    assert rows == [
        (0, 0, "plain", "SUM(1,2)", None),
        (0, 1, "shared", "A1*2", None),
        (0, 2, "array", "A2:A3*1", "C2:C3"),
        (1, 0, "shared", "", None),  # its si has no anchor
        (1, 1, "shared", "A2*2", None),
        (1, 2, "array", '"x&y"', "A1"),  # an array formula without ref
        (2, 0, "shared", "B3+$B$3", None),
        (2, 1, "dataTable", ' t="dataTable" ref="B4" dt2D="0" dtr="1" r1="A1"/', None),
        (2, 2, "plain", "1/0", None),
        (3, 0, "shared", "B4+$B$3", None),
        (3, 1, "shared", "A4*2", None),
        # Two anchors of si 3: every cell, the later anchor included, takes the first one.
        (4, 0, "shared", "C1", None),
        (4, 1, "shared", "D1", None),
        (5, 0, "shared", "C2", None),
        (5, 1, "shared", "D2", None),
    ]
    assert batch.column("kind").dictionary.to_pylist() == ["plain", "shared", "array", "dataTable"]
    # Cached values stay in the value columns.
    assert sheet.to_arrow().column("c").to_pylist() == ["1.0", "1.0", "#DIV/0!", None, None, None]
    assert sheet.cell_errors().to_pydict() == {"row": [2], "col": [2], "code": ["#DIV/0!"]}


def test_shared_child_above_its_anchor_moves_up(write):
    rows = (
        '<row r="1"><c r="A1" t="str"><v>a</v></c></row>'
        '<row r="2"><c r="B2"><f t="shared" si="0"/></c></row>'
        '<row r="3"><c r="B3"><f t="shared" si="0" ref="B2:C3">B5+C3</f></c><c r="C3"><f t="shared" si="0"/></c></row>'
    )
    batch = load_rows(write, rows, features=["formulas"]).formulas()
    assert batch.column("text").to_pylist() == ["B4+C2", "B5+C3", "C5+D3"]


def test_formulas_absent_empty_and_cached(write):
    rows = '<row r="1"><c r="A1" t="str"><v>a</v></c></row><row r="2"><c r="A2"><v>1</v></c></row>'
    assert load_rows(write, rows).formulas() is None
    empty = load_rows(write, rows, features=["formulas"]).formulas()
    assert (empty.num_rows, empty.schema.names) == (0, ["row", "col", "kind", "text", "ref"])
    sheet = load_rows(write, _FORMULA_ROWS, features="all")
    first, second = sheet.formulas(), sheet.formulas()
    assert first.equals(second)
    assert first.column("text").buffers()[2].address == second.column("text").buffers()[2].address
    only_plain = load_rows(write, '<row r="1"/><row r="2"><c r="A2"><f>1+1</f></c></row>', features=["formulas"])
    assert only_plain.formulas().column("kind").dictionary.to_pylist() == ["plain"]


def test_formula_blocks_keep_record_order(write):
    # More records than one translation block, all shared children of one anchor.
    n = 4097 + 10
    rows = '<row r="1"><c r="A1" t="str"><v>a</v></c></row><row r="2"><c r="A2"><f t="shared" si="0" ref="A2:A9000">B1</f></c></row>'
    rows += "".join(f'<row r="{r}"><c r="A{r}"><f t="shared" si="0"/></c></row>' for r in range(3, n + 2))
    batch = load_rows(write, rows, features=["formulas"]).formulas()
    assert batch.num_rows == n
    assert batch.column("text").to_pylist() == [f"B{r - 1}" for r in range(2, n + 2)]
    assert batch.column("row").to_pylist() == list(range(n))


def test_values_only_load_answers_every_member(write):
    sheet = load_rows(write, '<row r="1"><c r="A1" t="str"><v>a</v></c></row><row r="2"><c r="A2"><v>1</v></c></row>')
    none_methods = [
        "style_indices", "style_table", "formulas", "merges", "hyperlinks", "comments", "comment_authors",
        "threaded_comments", "charts", "images", "pivots", "tables", "row_dimensions", "column_dimensions",
        "sheet_format", "auto_filter", "sheet_view", "freeze_panes", "protection", "page_setup", "page_margins",
        "print_options", "header_footer", "data_validations", "conditional_formatting", "named_styles",
    ]
    assert [getattr(sheet, m)() for m in none_methods] == [None] * len(none_methods)
    assert (sheet.code_name, sheet.tab_color, sheet.legacy_is_mirror) == (None, None, False)
    assert sheet.cell_errors().num_rows == 0


# ---- _TurboReader ----------------------------------------------------------------------


@pytest.fixture
def three_sheets(write):
    sheets = {n: worksheet(f'<row r="1"><c r="A1" t="str"><v>{n}</v></c></row>') for n in ("One", "Two", "Three")}
    return write(package(sheets))


@pytest.mark.parametrize(
    "which, name",
    [(0, "One"), (-1, "Three"), (-3, "One"), (True, "Two"), ("Three", "Three")],
)
def test_sheet_selection(three_sheets, which, name):
    assert _belvo.read_excel_turbo(three_sheets).load_sheet(which).name == name


@pytest.mark.parametrize(
    "which, error, message",
    [
        (3, _belvo.SheetNotFoundError, "sheet at index 3 not found"),
        (-4, _belvo.SheetNotFoundError, "sheet at index -4 not found"),
        ("three", _belvo.SheetNotFoundError, 'sheet with name "three" not found'),
        (1.0, ValueError, "idx_or_name must be an int sheet index or str sheet name"),
        (2**64, ValueError, "idx_or_name must be an int sheet index or str sheet name"),
    ],
)
def test_sheet_selection_errors(three_sheets, which, error, message):
    with pytest.raises(error) as exc:
        _belvo.read_excel_turbo(three_sheets).load_sheet(which)
    assert str(exc.value) == message


_UNKNOWN_FEATURE = (
    "unknown feature {}; expected one of styles|formulas|merges|defined_names|tables|hyperlinks|comments|"
    "sheet_meta|page_setup|workbook_meta|validations|cond_format|charts|images|pivots|vba"
)
_FEATURES_TYPE = 'features must be "all", "values", or a list of feature names'


@pytest.mark.parametrize(
    "features, message",
    [
        ("Values", 'unknown features string "Values"; expected "values" or "all"'),
        (["styles", "mergse"], _UNKNOWN_FEATURE.format('"mergse"')),
        (["styles", 3], _FEATURES_TYPE),
        ({"styles"}, _FEATURES_TYPE),
        (5, _FEATURES_TYPE),
    ],
)
def test_feature_errors(three_sheets, features, message):
    reader = _belvo.read_excel_turbo(three_sheets)
    with pytest.raises(ValueError) as exc:
        # The features are checked before the sheet.
        reader.load_sheet(99, features=features)
    assert str(exc.value) == message


@pytest.mark.parametrize("features", [None, "values", [], ["values"], ("styles", "merges"), ["all", "styles"], "all"])
def test_accepted_features(three_sheets, features):
    assert _belvo.read_excel_turbo(three_sheets).load_sheet(0, features=features).name == "One"


def test_reader_fields_follow_the_loads_that_ask(write):
    path = write(
        package(
            {"S": worksheet('<row r="1"><c r="A1" t="str"><v>a</v></c></row>')},
            workbook_pr='<workbookPr date1904="1" codeName="Book"/>',
            defined_names='<definedName name="_xlnm.Print_Area" localSheetId="0">S!$A$1:$B$2</definedName>'
            '<definedName name="rate" hidden="1">0.5</definedName>',
        )
    )
    reader = _belvo.read_excel_turbo(path)
    assert (reader.sheet_names, reader.date1904, reader.defined_names(), reader.workbook_props()) == (["S"], False, None, None)
    assert (reader.has_vba, reader.vba_project(), reader.persons(), reader.tables()) == (False, None, None, None)
    reader.load_sheet(0)
    assert (reader.date1904, reader.defined_names(), reader.workbook_props()) == (True, None, None)
    reader.load_sheet(0, features=["defined_names", "workbook_meta"])
    assert reader.defined_names() == [
        {"name": "_xlnm.Print_Area", "scope": 0, "value": "S!$A$1:$B$2", "reserved": "Print_Area", "hidden": False,
         "external": False, "kind": "range"},
        {"name": "rate", "scope": None, "value": "0.5", "reserved": None, "hidden": True, "external": False,
         "kind": "constant"},
    ]
    props = reader.workbook_props()
    assert list(props) == ["date1904", "code_name", "full_calc_on_load", "calc_id", "core", "app"]
    assert (props["date1904"], props["code_name"], props["core"]["title"], props["app"]) == (
        True, "Book", None, {"application": None, "app_version": None})
    # A later load without the bits keeps what the earlier one stored.
    reader.load_sheet(0)
    assert reader.defined_names()[1]["name"] == "rate"


def test_open_and_load_failures(write):
    sheet = worksheet('<row r="1"><c r="A1" t="str"><v>a</v></c></row>')
    cases = [
        (write(b"not a zip"), None, "belvo error: format error: "),
        (write(package({"S": sheet}, drop=["xl/workbook.xml"])), None, "belvo error: missing part: xl/workbook.xml"),
        (write(package({"S": sheet}, drop=["xl/worksheets/sheet1.xml"])), 0, "belvo error: missing part: xl/worksheets/sheet1.xml"),
    ]
    for path, index, prefix in cases:
        with pytest.raises(_belvo.ArrowError) as exc:
            reader = _belvo.read_excel_turbo(path)
            reader.load_sheet(index)
        assert str(exc.value).startswith(prefix), str(exc.value)
        assert isinstance(exc.value, _belvo.BelvoError)


@pytest.mark.parametrize("xml", [f"<worksheet {NS}/>", f"<worksheet {NS}><sheetData"])
def test_a_part_without_a_sheet_data_body_loads_as_an_empty_sheet(write, xml):
    sheet = _belvo.read_excel_turbo(write(package({"S": xml}))).load_sheet(0, features="all")
    assert (sheet.nrows, sheet.ncols, sheet.formulas(), sheet.cell_errors().num_rows) == (0, 0, None, 0)


def test_missing_shared_strings_reads_s_cells_as_missing(write):
    rows = '<row r="1"><c r="A1" t="str"><v>a</v></c></row><row r="2"><c r="A2" t="s"><v>0</v></c></row>'
    assert load_rows(write, rows, shared=None).to_arrow().column(0).to_pylist() == [None]


def test_encrypted_and_compound_files(write):
    encrypted = write(cfb(["EncryptionInfo", "EncryptedPackage"]))
    legacy = write(cfb(["Workbook"]), ".xls")
    plain = write(package({"S": worksheet("")}))
    assert [_belvo.is_encrypted(p) for p in (encrypted, legacy, plain, write(b""))] == [True, False, False, False]
    for password in (None, "secret"):
        with pytest.raises(_belvo.ArrowError) as exc:
            _belvo.read_excel_turbo(encrypted, password=password)
        assert str(exc.value) == (
            "belvo error: format error: the workbook is encrypted (an ECMA-376 encrypted package, "
            "protected by a password); encrypted workbooks cannot be read"
        )
    with pytest.raises(_belvo.ArrowError, match=r"^belvo error: io error: "):
        _belvo.is_encrypted(plain + ".missing")
    with pytest.raises(TypeError, match="password"):
        _belvo.read_excel_turbo(plain, password=1)


# ---- threads ---------------------------------------------------------------------------


@pytest.fixture(scope="module")
def large_sheet(tmp_path_factory):
    rows = ['<row r="1"><c r="A1" t="str"><v>a</v></c><c r="B1" t="str"><v>b</v></c></row>']
    rows += [f'<row r="{r}"><c r="A{r}"><v>{r}</v></c><c r="B{r}" t="str"><v>t{r % 97}</v></c></row>' for r in range(2, 400_002)]
    path = tmp_path_factory.mktemp("turbo") / "large.xlsx"
    path.write_bytes(package({"S": worksheet("".join(rows))}))
    return str(path)


def test_the_lock_is_released_during_a_load(large_sheet):
    reader = _belvo.read_excel_turbo(large_sheet)
    done = threading.Event()
    ticks = 0

    def load():
        reader.load_sheet(0)
        done.set()

    t = threading.Thread(target=load)
    t.start()
    borrow_error = None
    while not done.is_set():
        ticks += 1
        if borrow_error is None:
            try:
                reader.sheet_names
            except RuntimeError as e:
                borrow_error = str(e)
        time.sleep(0)
    t.join()
    assert ticks > 1
    assert borrow_error in (None, "Already mutably borrowed")


def test_two_threads_load_at_once(large_sheet):
    results = [None, None]

    def load(i):
        results[i] = _belvo.read_excel_turbo(large_sheet).load_sheet(0).to_arrow()

    threads = [threading.Thread(target=load, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results[0].num_rows == 400_000
    assert results[0].equals(results[1])


def _rss_mib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def test_memory_follows_the_data_not_the_coordinates(write):
    rows = '<row r="1"><c r="XFD1" t="str"><v>last</v></c></row><row r="1048576"><c r="B1048576"><v>1</v></c></row>'
    path = write(package({"S": worksheet(rows)}))
    before = _rss_mib()
    sheet = _belvo.read_excel_turbo(path).load_sheet(0)
    batch = sheet.to_arrow()
    assert (batch.num_rows, batch.num_columns) == (1_048_575, 16_384)
    assert batch.column(1).to_pylist()[-1] == 1.0
    assert batch.schema.names[-1] == "last"
    # 16,383 empty columns of a million rows each would be 128 GiB if each had its own buffer.
    empty = {batch.column(c).buffers()[1].address for c in range(2, 16_384)}
    assert len(empty) == 1
    assert _rss_mib() - before < 512


# ---- packages from other producers ------------------------------------------------------

_PREFIXED = ["phpspreadsheet/namespaces.xlsx", "phpspreadsheet/issue.2246a.xlsx", "phpspreadsheet/issue.2362.xlsx"]


def _without_prefixes(path):
    """The package at `path` with its worksheets' element prefixes taken out."""
    import io
    import re

    def plain(name, data):
        if name.startswith("xl/worksheets/") and name.endswith(".xml"):
            prefix = re.search(rb"<(\w+):worksheet", data).group(1)
            data = re.sub(rb"<(/?)" + prefix + rb":", rb"<\1", data)
            data = data.replace(b"xmlns:" + prefix + b"=", b"xmlns=")
        return data

    out = io.BytesIO()
    rewrite_zip(path, plain, to=out)
    return out.getvalue()


@pytest.mark.parametrize("name", _PREFIXED)
def test_prefixed_corpus_worksheets_read_as_their_plain_copies(name, write):
    from corpus_support import CORPUS

    path = CORPUS / name
    if not path.is_file():
        pytest.skip("corpus not present")
    plain = write(_without_prefixes(path))
    for features in (None, "all"):
        got = _belvo.read_excel_turbo(str(path)).load_sheet(0, features=features).to_arrow()
        assert got.num_rows > 0 or name.endswith("namespaces.xlsx")
        assert got.equals(_belvo.read_excel_turbo(plain).load_sheet(0, features=features).to_arrow())


def test_corpus_workbook_part_outside_xl_loads():
    from corpus_support import CORPUS

    path = CORPUS / "sheetjs/wtf_path.xlsx"
    if not path.is_file():
        pytest.skip("corpus not present")
    reader = _belvo.read_excel_turbo(str(path))
    batch = reader.load_sheet(0).to_arrow()
    assert batch.num_rows == _belvo.read_excel(str(path)).load_sheet(0).to_arrow().num_rows == 5
    assert batch.column(3)[0].as_py() == "sheetjs"


def test_prefixed_worksheet_markup_loads(write):
    sheet = (
        '<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>'
        '<x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>n</x:t></x:is></x:c><x:c r="B1" t="str"><x:v>t</x:v></x:c></x:row>'
        '<x:row r="2"><x:c r="A2"><x:v>1.5</x:v></x:c><x:c r="B2" t="str"><x:f>"a"</x:f><x:v>a</x:v></x:c></x:row>'
        "</x:sheetData></x:worksheet>"
    )
    sheet_obj = _belvo.read_excel_turbo(write(package({"S": sheet}))).load_sheet(0, features=["formulas"])
    assert values(sheet_obj.to_arrow()) == {"n": [1.5], "t": ["a"]}
