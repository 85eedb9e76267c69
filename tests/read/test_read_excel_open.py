"""read_excel: sources, open failures, sheet lookup, defined names and the reader handle."""

import os
import shutil
import subprocess
import sys

import pytest

import _belvo
from read_excel_support import open_xlsx, xlsx


@pytest.fixture
def two_sheets():
    return xlsx({"Data": [["a"], [1]], "Chart": [["b"], [2]]})


@pytest.mark.parametrize("source, shown", [(5, "int"), (bytearray(b"x"), "bytearray"),
                                           (memoryview(b"x"), "memoryview"), (None, "NoneType")])
def test_source_of_the_wrong_type(source, shown):
    with pytest.raises(_belvo.InvalidParametersError) as exc:
        _belvo.read_excel(source)
    assert str(exc.value) == f"source must be a string, bytes or os.PathLike, not '{shown}'"


def test_unexpected_keyword():
    with pytest.raises(TypeError, match=r"^read_excel\(\) got an unexpected keyword argument 'x'$"):
        _belvo.read_excel(b"", x=1)
    assert _belvo.read_excel.__text_signature__ == "(source)"


@pytest.mark.parametrize("data", [b"", b"definitely not a workbook", b"PK\x03\x04garbage"])
def test_bytes_that_are_no_workbook(data):
    with pytest.raises(_belvo.TessaronError) as exc:
        _belvo.read_excel(data)
    assert str(exc.value) == (
        "tessaron error: Cannot detect file format\nContext:\n"
        "    0: Could not open workbook from bytes\n"
        "    1: could not load excel file for those bytes\n"
    )


def test_missing_path(tmp_path):
    path = str(tmp_path / "missing.xlsx")
    with pytest.raises(_belvo.TessaronError) as exc:
        _belvo.read_excel(path)
    message = str(exc.value)
    assert message.startswith("tessaron error: I/O error: ")
    assert message.endswith(
        f"\nContext:\n    0: Could not open workbook at {path}\n    1: could not load excel file at {path}\n"
    )
    assert isinstance(exc.value, _belvo.BelvoError)


@pytest.mark.parametrize("name", ["missing", "missing.txt", "folder.dat"])
def test_unreadable_path_without_a_known_extension(tmp_path, name):
    # Nothing can be read, so every trial fails: the trial order's own error.
    (tmp_path / "folder.dat").mkdir()
    path = str(tmp_path / name)
    with pytest.raises(_belvo.TessaronError) as exc:
        _belvo.read_excel(path)
    assert str(exc.value) == (
        "tessaron error: Cannot detect file format\nContext:\n"
        f"    0: Could not open workbook at {path}\n    1: could not load excel file at {path}\n"
    )


NOT_REGULAR_CHILD = r"""
import resource, sys
import _belvo
resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
for path in sys.argv[1:]:
    for read in (_belvo.read_excel, _belvo.read_excel_turbo):
        try:
            read(path)
        except Exception as e:
            print(type(e).__name__, str(e).splitlines()[0])
"""


def test_paths_that_are_not_regular_files(tmp_path):
    # A device or a FIFO has no end to read to: both roads refuse it before reading, and a
    # FIFO without a writer does not make them wait. A child with bounded memory and time
    # keeps a failure from taking the session with it.
    fifo = tmp_path / "pipe.xlsx"
    os.mkfifo(fifo)
    run = subprocess.run(
        [sys.executable, "-c", NOT_REGULAR_CHILD, "/dev/zero", str(fifo)], capture_output=True, text=True, timeout=60
    )
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [
        "TessaronError tessaron error: Cannot detect file format",  # no extension: every trial fails
        "ArrowError belvo error: io error: /dev/zero is not a regular file",
        f"TessaronError tessaron error: I/O error: {fifo} is not a regular file",
        f"ArrowError belvo error: io error: {fifo} is not a regular file",
    ]


def test_extension_decides_the_format(tmp_path, two_sheets):
    upper = tmp_path / "book.XLSX"
    upper.write_bytes(two_sheets)
    assert _belvo.read_excel(str(upper)).sheet_names == ["Data", "Chart"]
    ods = tmp_path / "book.ods"
    shutil.copy(upper, ods)
    with pytest.raises(_belvo.TessaronError, match=r"^tessaron error: Ods error: "):
        _belvo.read_excel(str(ods))


def test_repr_and_sheet_names(tmp_path, two_sheets):
    path = tmp_path / "b.xlsx"
    path.write_bytes(two_sheets)
    assert repr(_belvo.read_excel(str(path))) == f"ExcelReader<{path}>"
    reader = _belvo.read_excel(two_sheets)
    assert repr(reader) == "ExcelReader<bytes>"
    assert reader.sheet_names == ["Data", "Chart"]
    with pytest.raises(TypeError):
        _belvo._ExcelReader()


def test_sheet_lookup_errors(two_sheets):
    reader = _belvo.read_excel(two_sheets)
    with pytest.raises(_belvo.SheetNotFoundError) as exc:
        reader.load_sheet(5)
    assert str(exc.value) == (
        "sheet at index 5 not found\nContext:\n    0: Sheet index 5 is out of range. File has 2 sheets.\n"
    )
    with pytest.raises(_belvo.SheetNotFoundError) as exc:
        reader.load_sheet("data")
    assert str(exc.value) == (
        'sheet with name "data" not found\nContext:\n'
        '    0: Sheet "data" not found in file. Available sheets: Data, Chart.\n'
    )
    assert reader.load_sheet("Chart").name == "Chart"
    assert reader.load_sheet(1).to_arrow().column(0).to_pylist() == [2]


def test_visibility_of_sheets():
    reader = open_xlsx({"A": [["x"]], "B": [["y"]], "C": [["z"]]}, states={"B": "hidden", "C": "veryHidden"})
    assert [reader.load_sheet(i).visible for i in range(3)] == ["visible", "hidden", "veryhidden"]


def test_defined_names():
    reader = open_xlsx({"S": [[1]]}, defined_names=[("Ten", "SUM(A1:B2)"), ("Short", "S!A1")])
    names = reader.defined_names()
    assert [(n.name, n.formula) for n in names] == [("Ten", "SUM(A1:B2)"), ("Short", "S!A1")]
    assert repr(names[0]) == "DefinedName<Ten (SUM(A1:B2)...)>"
    assert repr(names[1]) == "DefinedName<Short (S!A1)>"
    assert repr(_belvo.DefinedName("n", "x" * 30)) == "DefinedName<n (xxxxxxxxxx...)>"
    assert repr(_belvo.DefinedName("n", "123456789é")) == "DefinedName<n (123456789é)>"


def test_defined_name_comparison():
    a, b = _belvo.DefinedName("n", "f"), _belvo.DefinedName(name="n", formula="f")
    assert a == b and not (a != b)
    assert a != _belvo.DefinedName("n", "g")
    assert a != "n" and not (a == "n")
    with pytest.raises(TypeError):
        a < b
    with pytest.raises(TypeError):
        hash(a)
    with pytest.raises(TypeError, match="argument 'formula'"):
        _belvo.DefinedName("n", 1)


def test_tables_need_xlsx_and_list_by_sheet(two_sheets):
    reader = _belvo.read_excel(two_sheets)
    assert reader.table_names() == []
    assert reader.table_names("Data") == []
    with pytest.raises(TypeError, match="argument 'sheet_name'"):
        reader.table_names(3)
