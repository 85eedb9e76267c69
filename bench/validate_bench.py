"""Validating two workbooks beside reading them and beside the inflate floor:
validate_excel(path) (every entry inflated and CRC-checked once, every worksheet walked) with
all workers and with one, against read_excel(path).load_sheet(0).to_arrow() on the same file
and against the one-core inflate floor of what validation reads (every entry of the archive
inflated once: by libdeflate through ctypes into one buffer mapped beforehand, as a reader that
reuses its buffer does, else by zlib into a fresh buffer for each entry), each in a fresh
process with its peak RSS.

The workbooks are written once by our own writer and cached under bench/out/: ~50 MB of
numbers and shared strings, a million of them distinct, and ~64 MB of numbers and few shared
strings.

With --beside PYTHON, validate_excel is also timed through another interpreter whose _belvo
is another build (a worktree of an earlier commit, say), named by --beside-name.

    .venv/bin/python bench/validate_bench.py [--rows N] [--repeat N]
        [--beside ../base/.venv/bin/python --beside-name c1de4915]
"""

import argparse
import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from fresh_process import run_fresh  # noqa: E402
import read_shapes  # noqa: E402

OUT = pathlib.Path(__file__).resolve().parent / "out"

# The read shapes' floor over every deflated entry rather than the sheet and its strings, and
# with libdeflate into one buffer made before the clock starts (zeroed, so that its pages are
# mapped) rather than a fresh buffer for each entry; zlib makes its own.
SHAPES_FILTER = "if i.filename in ({sheet!r}, {sst!r})"
assert SHAPES_FILTER in read_shapes.FLOOR_SETUP
FLOOR_SETUP = read_shapes.FLOOR_SETUP.replace(SHAPES_FILTER, "if i.compress_type == zipfile.ZIP_DEFLATED") + """
if lib:
    out = ctypes.create_string_buffer(max((size for _, size in raws), default=1))
    actual = ctypes.c_size_t()
"""
PER_ENTRY = """
        out = ctypes.create_string_buffer(size)
        actual = ctypes.c_size_t()
"""
assert PER_ENTRY in read_shapes.FLOOR_BODY
FLOOR_BODY = read_shapes.FLOOR_BODY.replace(PER_ENTRY, "\n")

VALIDATE = ("import _belvo", """
report = _belvo.validate_excel(PATH)
rows = len(report["findings"])
""")

READ = ("import _belvo", """
rows = _belvo.read_excel(PATH).load_sheet(0).to_arrow().num_rows
""")

# Each workbook: its file name and (number columns, the texts of its string columns).
WORKBOOKS = {
    "shared strings": ("validate_{rows}.xlsx", 8, (lambda i: f"text {i % 5000}", lambda i: f"label {i}")),
    "few shared strings": ("validate_few_{rows}.xlsx", 13,
                           (lambda i: f"text {i % 5000}", lambda i: f"kind {i % 7}")),
}


def generate(path, rows, numbers, texts):
    import _belvo
    import numpy as np

    grid = np.arange(rows * numbers, dtype=np.float64).reshape(rows, numbers) / 7
    columns = [grid[:, j].tolist() for j in range(numbers)]
    columns.extend([text(i) for i in range(rows)] for text in texts)
    _belvo.write_excel_turbo(str(path), [{"name": "Data", "columns": columns}], string_mode="sst")


def cached_workbook(rows, kind="shared strings"):
    """The bench's workbook of `kind` with `rows` rows under bench/out/, written the first time."""
    name, numbers, texts = WORKBOOKS[kind]
    OUT.mkdir(exist_ok=True)
    path = OUT / name.format(rows=rows)
    if not path.exists():
        generate(path, rows, numbers, texts)
    print(f"{path.name} ({kind}): {path.stat().st_size / 1e6:.1f} MB")
    return path


def load_average():
    """The machine is shared: the 1, 5 and 15 minute load averages say how much."""
    return " / ".join(f"{x:.1f}" for x in os.getloadavg())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=2_000_000 // 2)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--beside", help="another interpreter whose _belvo validate_excel is timed too")
    parser.add_argument("--beside-name", default="beside")
    args = parser.parse_args()
    runs = {
        "inflate floor": (FLOOR_SETUP, FLOOR_BODY, None, None),
        "validate_excel": (*VALIDATE, None, None),
    }
    if args.beside:
        runs[f"validate_excel, {args.beside_name}"] = (*VALIDATE, None, args.beside)
    runs["validate_excel, 1 worker"] = (*VALIDATE, 1, None)
    if args.beside:
        runs[f"validate_excel, 1 worker, {args.beside_name}"] = (*VALIDATE, 1, args.beside)
    runs["read_excel + to_arrow"] = (*READ, None, None)
    workers = os.environ.get("BELVO_NUM_THREADS") or len(os.sched_getaffinity(0))
    for kind in WORKBOOKS:
        path = cached_workbook(args.rows, kind)
        print(f"{workers} workers on {os.cpu_count()} cores, load average {load_average()}")
        floor = None
        for name, (setup, body, threads, python) in runs.items():
            best = min((run_fresh(name, setup, body, path, threads=threads, python=python)
                        for _ in range(args.repeat)), key=lambda r: r["seconds"])
            if floor is None:
                floor = best["seconds"]
            print(f"{name:36s} {best['seconds']:7.3f} s  {best['seconds'] / floor:5.2f}x floor"
                  f"   peak {best['peak_mib']:7.1f} MiB   ({best['rows']})", flush=True)
    print(f"load average after: {load_average()}")


if __name__ == "__main__":
    main()
