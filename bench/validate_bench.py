"""Validating a 50 MB workbook beside reading it and beside the inflate floor:
validate_excel(path) (every entry inflated and CRC-checked once, every worksheet walked) with
all workers and with one, against read_excel(path).load_sheet(0).to_arrow() on the same file
and against the one-core inflate floor of what validation reads (libdeflate through ctypes,
else zlib, inflating every entry of the archive once), each in a fresh process with its peak
RSS.

The workbook (numbers, shared strings, a formula column) is written once by our own writer
with ~50 MB of compressed size and cached under bench/out/.

    .venv/bin/python bench/validate_bench.py [--rows N] [--repeat N]
"""

import argparse
import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from fresh_process import run_fresh  # noqa: E402
import read_shapes  # noqa: E402

OUT = pathlib.Path(__file__).resolve().parent / "out"

# The read shapes' floor over every deflated entry rather than the sheet and its strings.
SHAPES_FILTER = "if i.filename in ({sheet!r}, {sst!r})"
assert SHAPES_FILTER in read_shapes.FLOOR_SETUP
FLOOR_SETUP = read_shapes.FLOOR_SETUP.replace(SHAPES_FILTER, "if i.compress_type == zipfile.ZIP_DEFLATED")
FLOOR_BODY = read_shapes.FLOOR_BODY

VALIDATE = ("import _belvo", """
report = _belvo.validate_excel(PATH)
rows = len(report["findings"])
""")

RUNS = {
    "inflate floor": ((FLOOR_SETUP, FLOOR_BODY), None),
    "validate_excel": (VALIDATE, None),
    "validate_excel, 1 worker": (VALIDATE, 1),
    "read_excel + to_arrow": (("import _belvo", """
rows = _belvo.read_excel(PATH).load_sheet(0).to_arrow().num_rows
"""), None),
}


def generate(path, rows):
    import _belvo
    import numpy as np

    grid = np.arange(rows * 8, dtype=np.float64).reshape(rows, 8) / 7
    columns = [grid[:, j].tolist() for j in range(8)]
    columns.append([f"text {i % 5000}" for i in range(rows)])
    columns.append([f"label {i}" for i in range(rows)])
    _belvo.write_excel_turbo(str(path), [{"name": "Data", "columns": columns}], string_mode="sst")


def cached_workbook(rows):
    """The bench's workbook of `rows` rows under bench/out/, written the first time."""
    OUT.mkdir(exist_ok=True)
    path = OUT / f"validate_{rows}.xlsx"
    if not path.exists():
        generate(path, rows)
    print(f"{path.name}: {path.stat().st_size / 1e6:.1f} MB")
    return path


def load_average():
    """The machine is shared: the 1, 5 and 15 minute load averages say how much."""
    return " / ".join(f"{x:.1f}" for x in os.getloadavg())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=2_000_000 // 2)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    path = cached_workbook(args.rows)
    workers = os.environ.get("BELVO_NUM_THREADS") or len(os.sched_getaffinity(0))
    print(f"{workers} workers on {os.cpu_count()} cores, load average {load_average()}")
    floor = None
    for name, ((setup, body), threads) in RUNS.items():
        best = min((run_fresh(name, setup, body, path, threads=threads) for _ in range(args.repeat)),
                   key=lambda r: r["seconds"])
        if floor is None:
            floor = best["seconds"]
        print(f"{name:26s} {best['seconds']:7.3f} s  {best['seconds'] / floor:5.2f}x floor"
              f"   peak {best['peak_mib']:7.1f} MiB   ({best['rows']})", flush=True)
    print(f"load average after: {load_average()}")


if __name__ == "__main__":
    main()
