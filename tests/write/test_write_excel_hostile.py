"""Input that fights back: conversions that empty or drop the list or dict being read, on
every road, under the debug allocator that turns a read of freed memory into a crash; and
conversions that raise, which fail the write with their own exception and the cell."""

import os
import pathlib
import subprocess
import sys

import pytest

_belvo = pytest.importorskip("_belvo")

import write_hostile_support as hostile  # noqa: E402

TESTS = pathlib.Path(__file__).parent.parent

SCRIPT = """
import _belvo, write_hostile_support as h
writers = h.roads(_belvo.write_excel_turbo_bytes, _belvo.write_excel_turbo, _belvo.write_excel_turbo_stream)
for line in h.failures(writers):
    print(line)
print("done")
"""


def test_hostile_conversions_under_the_debug_allocator():
    env = dict(os.environ, PYTHONMALLOC="debug", PYTHONPATH=os.pathsep.join([str(TESTS), *sys.path]))
    run = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True, env=env)
    assert run.returncode == 0, run.stderr[-2000:]
    assert run.stdout.splitlines() == ["done"]


def test_a_raising_conversion_names_its_cell():
    class Bad:
        def __float__(self):
            raise ZeroDivisionError("no number")

    with pytest.raises(ZeroDivisionError, match="no number") as caught:
        _belvo.write_excel_turbo_bytes([{"name": "Data", "rows": [[1], [2, 3, Bad()]]}])
    assert caught.value.__notes__ == ["while reading cell C2 of sheet 'Data'"]
    # Conversions of the writer's own kinds still raise their own errors.
    with pytest.raises(ZeroDivisionError) as caught:
        _belvo.write_excel_turbo_bytes([{"columns": [[1, 2], [3, Bad()]]}])
    assert caught.value.__notes__ == ["while reading cell B2 of sheet 'Sheet1'"]


class _Probed:
    """Answers every attribute probe by raising `error`."""

    def __init__(self, error):
        self._error = error

    def __getattr__(self, name):
        raise self._error(name)


class _Table:
    """A table-like object whose columns are `_Probed` objects."""

    num_columns = 1
    num_rows = 1

    def __init__(self, error):
        self._error = error

    def column(self, j):
        return _Probed(self._error)


@pytest.mark.parametrize("error", [RuntimeError, KeyError, ZeroDivisionError])
@pytest.mark.parametrize("make", [_Probed, _Table], ids=["columns", "column"])
def test_attribute_probes_pass_on_errors_other_than_attribute_error(make, error):
    # Only "no such attribute" means absent; any other failure of a probe is the caller's.
    with pytest.raises(error):
        _belvo.write_excel_turbo_bytes([{"columns": make(error)}])


def test_attribute_probes_read_attribute_error_as_absent():
    with pytest.raises(ValueError, match="columns must be a list of column sequences"):
        _belvo.write_excel_turbo_bytes([{"columns": _Probed(AttributeError)}])
    with pytest.raises(ValueError, match="arrow column missing to_pylist"):
        _belvo.write_excel_turbo_bytes([{"columns": _Table(AttributeError)}])
