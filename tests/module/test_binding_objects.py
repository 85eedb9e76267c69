"""Objects of the binding that hold Python callables: cycles through them are collected,
and the Python-text conversions shared by every argument."""

import gc
import weakref

import pytest

import _belvo
from read_excel_support import open_xlsx

ROWS = [["a", "b"], [1, 2], [3, 4], [5, 6]]


def _cycle_through_sheet(keyword):
    """A sheet whose `keyword` callable refers back to the sheet; returns a weak reference
    to the callable, which lives exactly as long as the cycle."""
    holder = {}

    def skip(row):
        return holder["sheet"] is None

    def keep(column):
        return "sheet" not in holder or holder["sheet"] is not None

    fn = skip if keyword == "skip_rows" else keep
    sheet = open_xlsx({"S": ROWS}).load_sheet(0, **{keyword: fn})
    holder["sheet"] = sheet
    assert sheet.height == 3
    return weakref.ref(fn)


@pytest.mark.parametrize("keyword", ["skip_rows", "use_columns"])
def test_a_callable_that_refers_to_its_own_sheet_is_collected(keyword):
    ref = _cycle_through_sheet(keyword)
    gc.collect()
    assert ref() is None


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda: _belvo.ColumnInfo("\ud800", 0, 0, "looked_up", "int", "guessed"),
         UnicodeEncodeError, "surrogates not allowed"),
        (lambda: _belvo.DefinedName("n", b"=A1"),
         TypeError, "argument 'formula': 'bytes' object is not an instance of 'str'"),
        (lambda: _belvo.read_excel("\ud800"),
         UnicodeEncodeError, "surrogates not allowed"),
        (lambda: _belvo.read_excel(3), _belvo.InvalidParametersError,
         "source must be a string, bytes or os.PathLike, not 'int'"),
        (lambda: open_xlsx({"S": ROWS}).load_table(7),
         TypeError, "argument 'name': 'int' object is not an instance of 'str'"),
    ],
)
def test_python_text_conversions(call, exc, message):
    with pytest.raises(exc, match=message):
        call()
