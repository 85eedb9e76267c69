"""Tables of XLSX workbooks: names in document order, loads with and without their own
column names, selections by table column name, and the table object."""

import io
import shutil
import subprocess

import openpyxl
import pyarrow as pa
import pytest

import _belvo
from zip_support import replace_once, rewrite_zip

xlsxwriter = pytest.importorskip("xlsxwriter")


@pytest.fixture(scope="module")
def book():
    buf = io.BytesIO()
    wb = xlsxwriter.Workbook(buf)
    q1 = wb.add_worksheet("Q1")
    q1.add_table("B2:D5", {"name": "Sales", "columns": [{"header": h} for h in "abc"],
                           "data": [[1, 1.5, "x"], [2, 2.5, "y"], [3, 3.5, "z"]]})
    q1.add_table("F2:F4", {"name": "Aardvark", "columns": [{"header": "only"}], "data": [[10], [20]]})
    q2 = wb.add_worksheet("Q2")
    q2.add_table("A1:B3", {"name": "Costs", "columns": [{"header": "k"}, {"header": "v"}],
                           "data": [["p", 5], ["q", 6]]})
    wb.close()
    return buf.getvalue()


def test_table_names_in_document_order(book):
    reader = _belvo.read_excel(book)
    assert reader.table_names() == ["Sales", "Aardvark", "Costs"]
    assert reader.table_names("Q2") == ["Costs"]
    assert reader.table_names(sheet_name="Nope") == []


def test_load_table_with_its_own_names(book):
    table = _belvo.read_excel(book).load_table("Sales", header_row=None)
    assert repr(table) == "ExcelTable<Q1/Sales>"
    assert (table.name, table.sheet_name) == ("Sales", "Q1")
    assert (table.offset, table.limit, table.width, table.height, table.total_height) == (0, 3, 3, 3, 3)
    assert [(c.name, c.column_name_from, c.absolute_index, c.dtype) for c in table.selected_columns] == [
        ("a", "provided", 1, "int"),
        ("b", "provided", 2, "float"),
        ("c", "provided", 3, "string"),
    ]
    assert table.to_arrow().to_pydict() == {"a": [1, 2, 3], "b": [1.5, 2.5, 3.5], "c": ["x", "y", "z"]}
    assert pa.record_batch(table).num_rows == 3
    assert pa.schema(table).names == ["a", "b", "c"]


def test_default_header_row_reads_the_first_data_row_as_names(book):
    table = _belvo.read_excel(book).load_table("Sales")
    assert [c.name for c in table.selected_columns] == ["1", "1.5", "x"]
    assert table.offset == 1
    assert table.to_arrow().column(0).to_pylist() == [2, 3]


def test_select_table_columns_by_name(book):
    reader = _belvo.read_excel(book)
    table = reader.load_table("Sales", header_row=None, use_columns=["c", "a"])
    assert table.to_arrow().to_pydict() == {"c": ["x", "y", "z"], "a": [1, 2, 3]}
    assert [c.name for c in table.available_columns()] == ["a", "__UNNAMED__1", "c"]
    batch = reader.load_table("Sales", header_row=None, use_columns="B:C", eager=True)
    assert batch.to_pydict() == {"a": [1, 2, 3], "b": [1.5, 2.5, 3.5]}
    with pytest.raises(_belvo.ColumnNotFoundError) as exc:
        reader.load_table("Sales", header_row=None, use_columns=["zz"])
    assert str(exc.value) == (
        'column with name "zz" not found\nContext:\n    0: available columns are: ["a", "b", "c"]\n'
    )


def test_table_windows_and_dtypes(book):
    reader = _belvo.read_excel(book)
    table = reader.load_table("Sales", header_row=None, skip_rows=1, n_rows=1, dtypes={"a": "string"})
    assert table.to_arrow().to_pydict() == {"a": ["2"], "b": [2.5], "c": ["y"]}
    assert table.specified_dtypes == {"a": "string"}
    with pytest.raises(_belvo.InvalidParametersError, match="Too many rows skipped. Max height is 3"):
        reader.load_table("Sales", skip_rows=4)
    assert reader.load_table("Costs", header_row=None, column_names=["key", "value"]).to_arrow().to_pydict() == {
        "key": ["p", "q"],
        "value": [5, 6],
    }


def test_table_errors(book):
    reader = _belvo.read_excel(book)
    with pytest.raises(_belvo.TessaronError, match="^tessaron error: "):
        reader.load_table("Missing")
    with pytest.raises(TypeError, match="^argument 'name': "):
        reader.load_table(3)


def test_table_promotion_warning_names_the_table(book):
    buf = io.BytesIO()
    wb = xlsxwriter.Workbook(buf)
    ws = wb.add_worksheet("W")
    ws.add_table("A1:A4", {"name": "T", "columns": [{"header": "n"}], "data": [[1], [2], ["x"]]})
    wb.close()
    table = _belvo.read_excel(buf.getvalue()).load_table("T", header_row=None, schema_sample_rows=2)
    with pytest.warns(UserWarning, match='^column "n" of table "T" was inferred as int'):
        assert table.to_arrow().column(0).to_pylist() == ["1", "2", "x"]


# A table's counts and names as XML may write them: each reads as its plain twin, the first.
HEADERLESS_TWINS = [
    {},
    {'headerRowCount="0"': 'headerRowCount="&#48;"', 'name="Bare"': 'name="B&#97;re"'},
    {'headerRowCount="0"': "headerRowCount='\t+0 '", 'ref="A1:B2"': 'ref="A1:B&#50;"'},
]


@pytest.mark.parametrize("twin", range(len(HEADERLESS_TWINS)))
def test_table_attributes_read_as_their_plain_twin(tmp_path, twin):
    """A headerless table whose count is written with a reference has no header row: no data
    row is taken for one, on either road, as openpyxl and LibreOffice read it."""
    plain = tmp_path / "plain.xlsx"
    wb = xlsxwriter.Workbook(str(plain))
    ws = wb.add_worksheet("S")
    ws.add_table("A1:B2", {"name": "Bare", "header_row": False,
                           "data": [["p", 1], ["q", 2]]})
    wb.close()
    path = tmp_path / f"twin{twin}.xlsx"
    rewrite_zip(plain, replace_once({"xl/tables/table1.xml": HEADERLESS_TWINS[twin]}), to=path)
    table = _belvo.read_excel(str(path)).load_table("Bare", header_row=None)
    assert table.height == 2
    assert table.to_arrow().column(0).to_pylist() == ["p", "q"]
    turbo = _belvo.read_excel_turbo(str(path)).load_sheet(0, features=["tables"]).tables()
    assert [(t["name"], t["ref"], t["header_row_count"]) for t in turbo] == [("Bare", "A1:B2", 0)]
    judged = openpyxl.load_workbook(path)["S"].tables["Bare"]
    assert (judged.ref, judged.headerRowCount) == ("A1:B2", 0)
    if shutil.which("soffice") is None:
        return
    # LibreOffice keeps the table without its header row when it saves the workbook again.
    profile, conv = tmp_path / "profile", tmp_path / "conv"
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                    "--convert-to", "xlsx", "--outdir", str(conv), str(path)],
                   check=True, capture_output=True, timeout=300)
    saved = _belvo.read_excel_turbo(str(conv / path.name)).load_sheet(0, features=["tables"])
    assert [(t["ref"], t["header_row_count"]) for t in saved.tables()] == [("A1:B2", 0)]
