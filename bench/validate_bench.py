"""Validating a 50 MB workbook beside reading it: validate_excel(path) (every entry inflated
and CRC-checked once, every worksheet walked) against read_excel(path).load_sheet(0).to_arrow()
on the same file, each in a fresh process with its peak RSS.

The workbook (numbers, shared strings, a formula column) is written once by our own writer
with ~50 MB of compressed size and cached under bench/out/.

    .venv/bin/python bench/validate_bench.py [--rows N] [--repeat N]
"""

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from fresh_process import run_fresh  # noqa: E402

OUT = pathlib.Path(__file__).resolve().parent / "out"

RUNS = {
    "validate_excel": ("import _belvo", """
report = _belvo.validate_excel(PATH)
rows = len(report["findings"])
"""),
    "read_excel + to_arrow": ("import _belvo", """
rows = _belvo.read_excel(PATH).load_sheet(0).to_arrow().num_rows
"""),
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=2_000_000 // 2)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    path = cached_workbook(args.rows)
    for name, (setup, body) in RUNS.items():
        best = min((run_fresh(name, setup, body, path) for _ in range(args.repeat)),
                   key=lambda r: r["seconds"])
        print(f"{name:24s} {best['seconds']:7.3f} s   peak {best['peak_mib']:7.1f} MiB   ({best['rows']})")


if __name__ == "__main__":
    main()
