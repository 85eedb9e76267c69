"""diff_workbooks(a, b) of two ~50 MB workbooks beside the one-core inflate floor of what it reads.

`a` is the workbook of validate_bench.py (1,000,000 rows x 10 columns: numbers, shared strings,
written by our writer); `b` is the same sheet with scattered edits: every 5,000th row has a
number changed and every 20,000th a new label, so the shared-string table differs too and the
whole sheet is compared cell by cell. Both are cached under bench/out/.

The floor is libdeflate (through ctypes; zlib when the system lacks it) inflating, on one
core, every entry the diff reads in both files: the workbook part, its relationships, the
shared strings and the worksheets. Each run is a fresh process with its peak RSS; the diff
runs with all workers and with one.

    .venv/bin/python bench/diff_bench.py [--rows N] [--repeat N]
"""

import argparse
import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from fresh_process import run_fresh  # noqa: E402
from read_shapes import FLOOR_BODY  # noqa: E402
from validate_bench import OUT, cached_workbook  # noqa: E402

READ = ("xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml")

# The compressed payloads of what the diff reads, for read_shapes' floor body.
FLOOR_SETUP = """
import ctypes, ctypes.util, struct, zipfile, zlib
raws = []
for path in PATH.split("|"):
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            if info.filename in {read!r} or info.filename.startswith("xl/worksheets/sheet"):
                z.fp.seek(info.header_offset)
                head = struct.unpack(zipfile.structFileHeader, z.fp.read(zipfile.sizeFileHeader))
                z.fp.seek(head[zipfile._FH_FILENAME_LENGTH] + head[zipfile._FH_EXTRA_FIELD_LENGTH], 1)
                raws.append((z.fp.read(info.compress_size), info.file_size))
lib = ctypes.util.find_library("deflate")
"""

DIFF_SETUP = "import _belvo"
DIFF_BODY = """
a, b = PATH.split("|")
result = _belvo.diff_workbooks(a, b)
rows = len(result["cells"])
"""


def edited_copy(rows):
    """`a`'s workbook with scattered edits, written the first time."""
    import _belvo
    import numpy as np

    path = OUT / f"diff_{rows}_edited.xlsx"
    if not path.exists():
        grid = np.arange(rows * 8, dtype=np.float64).reshape(rows, 8) / 7
        grid[::5000, 3] += 1
        columns = [grid[:, j].tolist() for j in range(8)]
        columns.append([f"text {i % 5000}" for i in range(rows)])
        columns.append([f"edited {i}" if i % 20000 == 7 else f"label {i}" for i in range(rows)])
        _belvo.write_excel_turbo(str(path), [{"name": "Data", "columns": columns}],
                                 string_mode="sst")
    print(f"{path.name}: {path.stat().st_size / 1e6:.1f} MB")
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    pair = f"{cached_workbook(args.rows)}|{edited_copy(args.rows)}"
    print(f"cores: {os.cpu_count()}")

    def best(name, setup, body, threads=None, extra=()):
        return min((run_fresh(name, setup, body, pair, threads=threads, extra=extra)
                    for _ in range(args.repeat)), key=lambda r: r["seconds"])

    floor = best("floor", FLOOR_SETUP.format(read=READ), FLOOR_BODY, extra=("inflater",))
    print(f"floor: one-core {floor['inflater']} inflate of every entry read "
          f"{floor['seconds']:7.3f} s")
    for label, threads in (("diff_workbooks", None), ("diff_workbooks, 1 worker", 1)):
        run = best(label, DIFF_SETUP, DIFF_BODY, threads=threads)
        print(f"{label:26s} {run['seconds']:7.3f} s   peak {run['peak_mib']:7.1f} MiB   "
              f"ratio {run['seconds'] / floor['seconds']:.2f}x   ({run['rows']} cell records)")
    print("target: diff_workbooks with all workers <= 2x the floor")


if __name__ == "__main__":
    main()
