"""Arrow hand-over: PyCapsules with and without a requested schema, pyarrow's own
constructors, lifetimes, leaks, and a sheet that is all corners and no cells."""

import gc
import os
import subprocess
import sys
import textwrap

import pyarrow as pa
import pytest

import _belvo
from read_excel_support import open_xlsx, xlsx

CELLS = [["i", "f", "s"], [1, 1.5, "a"], [2, 2.5, None]]


@pytest.fixture
def sheet():
    return open_xlsx({"S": CELLS}).load_sheet(0)


def test_schema_capsule(sheet):
    capsule = sheet.__arrow_c_schema__()
    assert type(capsule).__name__ == "PyCapsule"
    schema = pa.schema(sheet)
    assert schema == pa.schema([("i", pa.int64()), ("f", pa.float64()), ("s", pa.string())])


def test_schema_needs_no_cell():
    strict = open_xlsx({"S": [["c"], [1], ["x"]]}).load_sheet(0, schema_sample_rows=1, dtype_coercion="strict")
    assert pa.schema(strict).field("c").type == pa.int64()
    with pytest.raises(_belvo.UnsupportedColumnTypeCombinationError):
        strict.to_arrow()


def test_array_capsules_and_pyarrow_constructors(sheet):
    schema_capsule, array_capsule = sheet.__arrow_c_array__(None)
    batch = pa.RecordBatch._import_from_c_capsule(schema_capsule, array_capsule)
    assert batch.equals(sheet.to_arrow())
    assert pa.record_batch(sheet).to_pydict() == {"i": [1, 2], "f": [1.5, 2.5], "s": ["a", None]}
    assert pa.table(sheet).num_rows == 2


def test_requested_schema_casts(sheet):
    wanted = pa.schema([("i", pa.float64()), ("f", pa.string()), ("s", pa.string())])
    batch = pa.RecordBatch._import_from_c_capsule(*sheet.__arrow_c_array__(wanted.__arrow_c_schema__()))
    assert batch.schema.types == wanted.types
    assert batch.column(1).to_pylist() == ["1.5", "2.5"]
    assert pa.record_batch(sheet, schema=wanted).column(0).to_pylist() == [1.0, 2.0]
    impossible = pa.schema([("i", pa.int64()), ("f", pa.int64()), ("s", pa.string())])
    with pytest.raises(_belvo.ArrowError):
        sheet.__arrow_c_array__(impossible.__arrow_c_schema__())


def test_requested_schema_argument_errors(sheet):
    with pytest.raises(TypeError, match="missing 1 required positional argument"):
        sheet.__arrow_c_array__()
    with pytest.raises(TypeError, match="^argument 'requested_schema': "):
        sheet.__arrow_c_array__("schema")
    assert _belvo._ExcelSheet.__arrow_c_array__.__text_signature__ == "($self, requested_schema)"


def test_repr_getters_and_no_constructor(sheet):
    assert repr(sheet) == "ExcelSheet<S>"
    assert sheet.name == "S" and sheet.visible == "visible"
    with pytest.raises(TypeError):
        _belvo._ExcelSheet()
    with pytest.raises(AttributeError):
        sheet.name = "x"
    with pytest.raises(TypeError):
        type("Sub", (_belvo._ExcelSheet,), {})


def test_available_columns_cover_the_range(sheet):
    reader = open_xlsx({"S": CELLS})
    one = reader.load_sheet(0, use_columns=[1])
    assert one.width == 3
    assert [c.name for c in one.selected_columns] == ["f"]
    assert [(c.name, c.dtype) for c in one.available_columns()] == [("i", "int"), ("f", "float"), ("s", "string")]
    assert one.available_columns() == one.available_columns()


def test_batches_outlive_reader_and_sheet():
    reader = open_xlsx({"S": CELLS})
    sheet = reader.load_sheet(0)
    eager = reader.load_sheet(0, eager=True)
    batch = sheet.to_arrow()
    capsules = sheet.__arrow_c_array__(None)
    del reader, sheet
    gc.collect()
    assert batch.column(2).to_pylist() == ["a", None]
    assert eager.column(2).to_pylist() == ["a", None]
    assert pa.RecordBatch._import_from_c_capsule(*capsules).num_rows == 2


def rss_kib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_no_leak_over_many_cycles():
    data = xlsx({"S": [["a", "b", "c"]] + [[i, f"t{i}", i / 3] for i in range(300)]})

    def cycle():
        reader = _belvo.read_excel(data)
        sheet = reader.load_sheet(0)
        sheet.to_arrow()
        sheet.to_arrow_with_errors()
        pa.record_batch(sheet)
        reader.load_sheet(0, eager=True, use_columns=lambda c: True, skip_rows=lambda i: False)

    for _ in range(100):
        cycle()
    gc.collect()
    before = rss_kib()
    for _ in range(1000):
        cycle()
    gc.collect()
    assert rss_kib() - before < 8 * 1024


SPARSE_CHILD = textwrap.dedent(
    """
    import logging, sys, zipfile, io
    sys.path[:0] = {paths!r}
    logging.getLogger("belvo").setLevel(logging.ERROR)
    import _belvo
    from read_excel_support import xlsx
    data = xlsx({{"S": {{(0, 0): "a", (1048575, 16383): 7}}}})
    sheet = _belvo.read_excel(data).load_sheet(0)
    batch = sheet.to_arrow()
    assert (batch.num_rows, batch.num_columns) == (1048575, 16384), (batch.num_rows, batch.num_columns)
    assert batch.column(16383)[1048574].as_py() == "7"  # the empty sample made it a string column
    assert batch.column(5).null_count == 1048575
    # VmHWM starts afresh at exec; ru_maxrss would carry the peak of the test session that
    # forked this process.
    with open("/proc/self/status") as status:
        peak_kib = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
    print(peak_kib // 1024)
    """
)


def test_cells_at_a1_and_xfd1048576_load_quickly_in_little_memory():
    paths = [os.path.dirname(os.path.dirname(os.path.abspath(__file__)))] + [p for p in sys.path if p]
    out = subprocess.run(
        [sys.executable, "-c", SPARSE_CHILD.format(paths=paths)], capture_output=True, text=True, timeout=120
    )
    assert out.returncode == 0, out.stderr
    # The child's time limit is the bound on its work; memory is measured.
    (peak_mib,) = out.stdout.split()
    assert int(peak_mib) < 400
