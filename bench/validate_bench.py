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

OUT = pathlib.Path(__file__).resolve().parent / "out"

FLOOR_SETUP = """
import ctypes, ctypes.util, struct, zipfile, zlib
raws = []
with zipfile.ZipFile(PATH) as z:
    infos = z.infolist()
with open(PATH, "rb") as f:
    for info in infos:
        f.seek(info.header_offset)
        head = f.read(30)
        name_len, extra_len = struct.unpack("<HH", head[26:30])
        f.seek(info.header_offset + 30 + name_len + extra_len)
        raws.append((f.read(info.compress_size), info.file_size, info.compress_type))
lib = ctypes.util.find_library("deflate")
"""

FLOOR_BODY = """
if lib:
    d = ctypes.CDLL(lib)
    d.libdeflate_alloc_decompressor.restype = ctypes.c_void_p
    d.libdeflate_deflate_decompress.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                                ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p]
    dec = d.libdeflate_alloc_decompressor()
    for raw, size, method in raws:
        if method != zipfile.ZIP_DEFLATED:
            continue
        out = ctypes.create_string_buffer(max(size, 1))
        actual = ctypes.c_size_t()
        assert d.libdeflate_deflate_decompress(dec, raw, len(raw), out, size, ctypes.byref(actual)) == 0
    inflater = "libdeflate"
else:
    for raw, size, method in raws:
        if method == zipfile.ZIP_DEFLATED:
            zlib.decompress(raw, -15)
    inflater = "zlib"
rows = len(raws)
"""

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=2_000_000 // 2)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    path = cached_workbook(args.rows)
    workers = os.environ.get("BELVO_NUM_THREADS") or len(os.sched_getaffinity(0))
    print(f"{workers} workers")
    floor = None
    for name, ((setup, body), threads) in RUNS.items():
        best = min((run_fresh(name, setup, body, path, threads=threads) for _ in range(args.repeat)),
                   key=lambda r: r["seconds"])
        if floor is None:
            floor = best["seconds"]
        print(f"{name:26s} {best['seconds']:7.3f} s  {best['seconds'] / floor:5.2f}x floor"
              f"   peak {best['peak_mib']:7.1f} MiB   ({best['rows']})", flush=True)


if __name__ == "__main__":
    main()
