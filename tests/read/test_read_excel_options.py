"""Load keywords: accepted forms, the order of their checks, and every refusal message."""

import threading

import pytest

import _belvo
from read_excel_support import open_xlsx


@pytest.fixture
def reader():
    rows = [["a", "b", "c", "d", "e", "f"]] + [[r * 10 + c for c in range(6)] for r in range(1, 6)]
    return open_xlsx({"S": rows})


def names(sheet):
    return [c.name for c in sheet.selected_columns]


def absolute(sheet):
    return [c.absolute_index for c in sheet.selected_columns]


def invalid(reader, match=None, **kw):
    with pytest.raises(_belvo.InvalidParametersError) as exc:
        reader.load_sheet(0, **kw)
    return str(exc.value)


def test_signature_and_defaults(reader):
    assert _belvo._ExcelReader.load_sheet.__text_signature__ == (
        "($self, idx_or_name, *, header_row=0, column_names=None, skip_rows=..., n_rows=None, "
        "schema_sample_rows=1000, dtype_coercion=..., use_columns=None, dtypes=None, eager=False, "
        "skip_whitespace_tail_rows=False, whitespace_as_null=False)"
    )
    sheet = reader.load_sheet(0)
    assert (sheet.offset, sheet.height, sheet.specified_dtypes) == (1, 5, None)
    with pytest.raises(TypeError, match="takes 2 positional arguments but 3 were given|positional"):
        reader.load_sheet(0, 0)


@pytest.mark.parametrize("value", ["3", -1, 1.5, [1, -2], [1, "x"], object()])
def test_skip_rows_refusals(reader, value):
    assert invalid(reader, skip_rows=value) == (
        "invalid parameters: skip_rows must be int, list of int, callable, or None"
    )


def test_skip_rows_forms(reader):
    assert reader.load_sheet(0, skip_rows=True).offset == 2
    sheet = reader.load_sheet(0, skip_rows=(0, 2, 2))
    assert sheet.offset == 1
    assert sheet.to_arrow().column(0).to_pylist() == [20, 40, 50]
    assert reader.load_sheet(0, skip_rows=lambda i: i == 1).to_arrow().column(0).to_pylist() == [10, 30, 40, 50]


def test_dtype_coercion_refusals(reader):
    assert invalid(reader, dtype_coercion=5) == "invalid parameters: 5 cannot be converted to str"
    assert invalid(reader, dtype_coercion=None) == "invalid parameters: None cannot be converted to str"
    assert invalid(reader, dtype_coercion="Strict") == 'invalid parameters: unsupported dtype_coercion: "Strict"'


def test_dtypes_forms_and_refusals(reader):
    assert reader.load_sheet(0, dtypes="float").specified_dtypes == "float"
    sheet = reader.load_sheet(0, dtypes={0: "int", "b": "date"})
    assert sheet.specified_dtypes == {0: "int", "b": "date"}
    assert [c.dtype_from for c in sheet.selected_columns[:3]] == [
        "provided_by_index",
        "provided_by_name",
        "guessed",
    ]
    assert invalid(reader, dtypes="Int") == 'invalid parameters: unsupported dtype: "Int"'
    assert invalid(reader, dtypes={0: "str"}) == 'invalid parameters: unsupported dtype: "str"'
    assert invalid(reader, dtypes={-1: "int"}) == "invalid parameters: cannot create IdxOrName from -1"
    assert invalid(reader, dtypes={0: 3}) == "invalid parameters: 3 cannot be converted to str"
    with pytest.raises(TypeError, match="^argument 'dtypes': "):
        reader.load_sheet(0, dtypes=["int"])


@pytest.mark.parametrize(
    "kw, pattern",
    [
        ({"header_row": "1"}, "^argument 'header_row': "),
        ({"n_rows": 1.5}, "^argument 'n_rows': "),
        ({"column_names": "abc"}, "^argument 'column_names': "),
        ({"column_names": ["a", 1]}, "^argument 'column_names': "),
        ({"eager": None}, "^argument 'eager': "),
        ({"eager": 1}, "^argument 'eager': "),
        ({"whitespace_as_null": "yes"}, "^argument 'whitespace_as_null': "),
    ],
)
def test_type_errors_name_the_keyword(reader, kw, pattern):
    with pytest.raises(TypeError, match=pattern):
        reader.load_sheet(0, **kw)


def test_negative_counts_overflow(reader):
    with pytest.raises(OverflowError):
        reader.load_sheet(0, header_row=-1)


def test_numpy_booleans_are_flags(reader):
    np = pytest.importorskip("numpy")
    assert isinstance(reader.load_sheet(0, eager=np.bool_(True)), __import__("pyarrow").RecordBatch)


def test_schema_sample_rows_zero_is_refused_first(reader):
    # Refused before the sheet designator and use_columns are looked at.
    with pytest.raises(_belvo.InvalidParametersError) as exc:
        reader.load_sheet(-1, schema_sample_rows=0, use_columns="A:A")
    assert str(exc.value) == (
        "invalid parameters: schema_sample_rows cannot be 0, as it would prevent dtype inferring"
    )


@pytest.mark.parametrize("value, shown", [(-1, "-1"), (1.5, "1.5"), (None, "None")])
def test_bad_sheet_designator(reader, value, shown):
    with pytest.raises(_belvo.InvalidParametersError) as exc:
        reader.load_sheet(value)
    assert str(exc.value) == f"invalid parameters: cannot create IdxOrName from {shown}"


@pytest.mark.parametrize(
    "text, expected",
    [("a:c", [0, 1, 2]), ("C,A,B:D", [0, 1, 2, 3]), ("C:,A", [2, 3, 4, 5, 0]), (":B,E", [0, 1, 4]), ("F:", [5])],
)
def test_use_columns_strings(reader, text, expected):
    assert absolute(reader.load_sheet(0, use_columns=text)) == expected


@pytest.mark.parametrize(
    "text, message",
    [
        ("A:A", 'empty range: "A:A"'),
        ("B:A", 'end of range is before start: "B:A"'),
        ("A,,B", "a column should have at least one character, got none"),
        ("A, B", "Char is not a valid column name:  "),
        ("A1", "Char is not a valid column name: 1"),
        ("a::b", 'expected range to contain exactly 2 elements, got 3: "A::B"'),
        (":", 'cannot have both start and end empty in range: ":"'),
    ],
)
def test_use_columns_string_errors(reader, text, message):
    assert invalid(reader, use_columns=text) == (
        f"invalid parameters: {message}\nContext:\n"
        f"    0: could not determine selected columns from provided object: {text}\n"
        "    1: expected selected columns to be list[str] | list[int] | str | Callable[[ColumnInfo], bool] | None, "
        f"got Some({text!r})\n"
    )


def test_use_columns_range_element_context(reader):
    message = invalid(reader, use_columns="A1:C")
    assert message.startswith(
        'invalid parameters: Char is not a valid column name: 1\nContext:\n    0: invalid start element for range "A1:C"\n'
    )


def test_use_columns_lists(reader):
    assert names(reader.load_sheet(0, use_columns=[0, "c", 0])) == ["a", "c"]
    assert names(reader.load_sheet(0, use_columns=["f", 1])) == ["f", "b"]
    message = invalid(reader, use_columns=[])
    assert message.startswith("invalid parameters: list of selected columns is empty\nContext:\n")
    message = invalid(reader, use_columns=[0, 1.5])
    assert message.startswith("invalid parameters: expected list[int] | list[str], got [0, 1.5]\nContext:\n")
    with pytest.raises(_belvo.ColumnNotFoundError) as exc:
        reader.load_sheet(0, use_columns=["zz"])
    assert str(exc.value).startswith(
        'column with name "zz" not found\nContext:\n    0: available columns are: '
        '[ColumnInfoNoDtype { name: "a", index: 0, absolute_index: 0, column_name_from: LookedUp }, '
    )


def test_use_columns_callables(reader):
    seen = []

    def keep(col):
        seen.append((type(col).__name__, col.name, col.index, col.absolute_index))
        return col.name in ("b", "e")

    assert names(reader.load_sheet(0, use_columns=keep)) == ["b", "e"]
    assert seen[0] == ("ColumnInfoNoDtype", "a", 0, 0)
    assert len(seen) == 6
    assert invalid(reader, use_columns=lambda c: 1) == (
        "invalid parameters: `use_columns` callable should return a boolean"
    )

    def boom(col):
        raise ValueError("boom")

    assert invalid(reader, use_columns=boom) == (
        "invalid parameters: `use_columns` callable could not be called (ValueError: boom)"
    )
    # A tuple is taken as a callable and fails when it is called.
    assert invalid(reader, use_columns=(0, 1)).startswith("invalid parameters: `use_columns` callable could not be called (TypeError: ")


def test_callable_calling_back_into_the_reader(reader):
    errors = []

    def reenter(col):
        for call in (lambda: reader.load_sheet(0), lambda: reader.sheet_names):
            try:
                call()
            except RuntimeError as e:
                errors.append(str(e))
        return True

    assert len(reader.load_sheet(0, use_columns=reenter).selected_columns) == 6
    assert errors[:2] == ["Already borrowed", "Already mutably borrowed"]
    assert reader.load_sheet(0).width == 6  # usable again


def test_skip_rows_callable_errors(reader):
    assert invalid(reader, skip_rows=lambda i: 1, eager=True) == (
        "invalid parameters: skip_rows callable must return bool, got error: "
        "TypeError: 'int' object is not an instance of 'bool'"
    )

    def boom(i):
        raise KeyError(i)

    sheet = reader.load_sheet(0, skip_rows=boom)
    with pytest.raises(_belvo.InvalidParametersError) as exc:
        sheet.to_arrow()
    assert str(exc.value).startswith("invalid parameters: Error calling skip_rows function for row 0: KeyError: 0\n")


def test_concurrent_load_is_refused(reader):
    started, release = threading.Event(), threading.Event()
    outcome = {}

    def slow(col):
        started.set()
        release.wait(5)
        return True

    worker = threading.Thread(target=lambda: outcome.setdefault("sheet", reader.load_sheet(0, use_columns=slow)))
    worker.start()
    assert started.wait(5)
    try:
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            reader.load_sheet(0)
        with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
            reader.sheet_names
    finally:
        release.set()
        worker.join()
    assert outcome["sheet"].width == 6


class RaisingIndex:
    def __index__(self):
        raise ZeroDivisionError("no index")


@pytest.mark.parametrize(
    "keywords",
    [
        {"skip_rows": RaisingIndex()},
        {"skip_rows": [1, RaisingIndex()]},
        {"use_columns": [0, RaisingIndex()]},
        {"dtypes": {RaisingIndex(): "int"}},
        {"idx_or_name": RaisingIndex()},
    ],
)
def test_a_conversion_that_raises_propagates(reader, keywords):
    # A whole number is told by its type; the exception its __index__ raises is the caller's.
    with pytest.raises(ZeroDivisionError, match="no index"):
        reader.load_sheet(keywords.pop("idx_or_name", 0), **keywords)


CLEARING = """
import sys
sys.path.insert(0, {tests!r})
from read_excel_support import open_xlsx

class Clears:
    def __init__(self, value):
        self.target, self.value = None, value

    def __index__(self):
        self.target.clear()
        return self.value

reader = open_xlsx({{"S": [["a", "b", "c"], [1, 2, 3]]}})
hook = Clears(1)
columns = [0, hook, 2]
hook.target = columns
# The list is read up to its length at each step: the item converting is the last one read.
print([c.name for c in reader.load_sheet(0, use_columns=columns).selected_columns])
"""


def test_use_columns_emptied_while_read_under_the_debug_allocator():
    import os
    import pathlib
    import subprocess
    import sys

    tests = str(pathlib.Path(__file__).parent.parent)
    run = subprocess.run([sys.executable, "-c", CLEARING.format(tests=tests)], capture_output=True,
                         text=True, env=dict(os.environ, PYTHONMALLOC="debug"), timeout=120)
    assert run.returncode == 0, run.stderr[-2000:]
    assert run.stdout.split() == ["['a',", "'b']"]
