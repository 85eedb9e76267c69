"""One cell of a 50 MB workbook edited in place and saved: edit_excel + set_cell + save, with
the time of each phase, beside the floor of copying the file and deflating the edited sheet
part once on one core (libdeflate at the writer's level 5 through ctypes; zlib when the
system lacks it), and beside openpyxl loading and saving the same workbook. Each run is a
fresh process; the best of --repeat runs counts (openpyxl runs once).

The workbook is the validation bench's (numbers, shared strings; ~50 MB), written once by
our own writer and cached under bench/out/.

Beside it, one cell of the same sheet moved one column right (move_range + save), which
should cost no more than 1.2x the set_cell save.

Then the structural edits: insert_rows (one row before row 2, so every row below and every
formula's references move), delete_cols (column B, so every cell right of it and every
formula moves) and move_range (100,000 rows x 10 columns moved 500,000 rows down, formulas
translated) each followed by save, on workbooks of 250,000, 500,000 and 1,000,000 rows x
10 columns (nine of numbers, one of formulas reading columns A and C), written by our writer
and cached under bench/out/. Time and peak RSS should grow linearly with the rows: the
per-million-row figures printed beside them (memory above that of importing the
module) should stay flat. Beside each, its floor: copying the file, inflating the edited
sheet part and deflating it again once on one core at the writer's level, and the ratio
to it (target <= 1.2x).

With --beside NAME=PYTHON (repeatable), only the edits are timed, through this build and
through each other interpreter (another build's environment, a worktree of an earlier commit,
say), the builds taking each repeat in turn: set_cell and the one-cell move on the first
workbook, the structural edits on the first of --structural-rows; the best wall and CPU
seconds (every thread's) of each, and the CPU of each build against this one's.

    .venv/bin/python bench/edit_bench.py [--rows N] [--repeat N] [--skip-openpyxl]
        [--structural-rows N,N,...] [--skip-structural] [--structural-only]
        [--beside NAME=PYTHON ...]
"""

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from fresh_process import run_fresh  # noqa: E402
from validate_bench import cached_workbook  # noqa: E402

EDIT = ("import _belvo, time, os", """
start = time.perf_counter()
wb = _belvo.edit_excel(PATH)
opened = time.perf_counter()
wb["Data"].set_cell(2, 3, "edited")
queued = time.perf_counter()
wb.save(PATH + ".edited.xlsx")
saved = time.perf_counter()
open_s, set_s, save_s = opened - start, queued - opened, saved - queued
os.remove(PATH + ".edited.xlsx")
rows = 1
""")

FLOOR = ("""
import ctypes, ctypes.util, shutil, struct, zipfile, zlib, os
with zipfile.ZipFile(PATH) as z:
    info = z.getinfo("xl/worksheets/sheet1.xml")
    sheet = z.read(info)
with open(PATH, "rb") as f:
    f.seek(info.header_offset)
    name_len, extra_len = struct.unpack("<HH", f.read(30)[26:30])
    f.seek(info.header_offset + 30 + name_len + extra_len)
    raw = f.read(info.compress_size)
lib = ctypes.util.find_library("deflate")
if lib:
    d = ctypes.CDLL(lib)
    d.libdeflate_alloc_decompressor.restype = ctypes.c_void_p
    d.libdeflate_deflate_decompress.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                                ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p]
    plain = ctypes.create_string_buffer(len(sheet))
    def inflate():
        actual = ctypes.c_size_t()
        dec = d.libdeflate_alloc_decompressor()
        assert d.libdeflate_deflate_decompress(dec, raw, len(raw), plain, len(sheet),
                                               ctypes.byref(actual)) == 0
        return actual.value
    d.libdeflate_alloc_compressor.restype = ctypes.c_void_p
    d.libdeflate_alloc_compressor.argtypes = [ctypes.c_int]
    d.libdeflate_deflate_compress.restype = ctypes.c_size_t
    d.libdeflate_deflate_compress.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                              ctypes.c_void_p, ctypes.c_size_t]
    out = ctypes.create_string_buffer(len(sheet) + len(sheet) // 8 + 256)
    def deflate():
        c = d.libdeflate_alloc_compressor(5)
        return d.libdeflate_deflate_compress(c, sheet, len(sheet), out, len(out))
    deflater = "libdeflate"
else:
    def inflate():
        return len(zlib.decompress(raw, -15))
    def deflate():
        return len(zlib.compress(sheet, 5))
    deflater = "zlib"
""", """
shutil.copyfile(PATH, PATH + ".copy")
deflate()
os.remove(PATH + ".copy")
rows = 1
""")

# A structural edit reads the sheet part back as well as writing it: copy + inflate + deflate.
STRUCTURAL_FLOOR = (FLOOR[0], """
shutil.copyfile(PATH, PATH + ".copy")
inflate()
deflate()
os.remove(PATH + ".copy")
rows = 1
""")

OPENPYXL = ("import openpyxl, os", """
wb = openpyxl.load_workbook(PATH)
wb["Data"].cell(2, 3).value = "edited"
wb.save(PATH + ".openpyxl.xlsx")
os.remove(PATH + ".openpyxl.xlsx")
rows = 1
""")


STRUCTURAL = {
    "insert_rows": 'wb["Data"].insert_rows(2, 1)',
    "delete_cols": 'wb["Data"].delete_cols(2, 1)',
    # A block of 100,000 rows x 10 columns moved half a million rows down, over other rows or
    # (in the smaller sheets) past the last one.
    "move_block": 'wb["Data"].move_range("A2:J100001", rows=500_000, translate=True)',
}

# One cell moved one column right and saved: the range move's floor beside set_cell's.
MOVE_ONE = (EDIT[0], EDIT[1].replace('wb["Data"].set_cell(2, 3, "edited")',
                                     'wb["Data"].move_range("C2", cols=1)'))

STRUCTURAL_BODY = """
wb = _belvo.edit_excel(PATH)
{call}
wb.save(PATH + ".edited.xlsx")
os.remove(PATH + ".edited.xlsx")
rows = 1
"""


def formula_workbook(rows):
    """The structural bench's workbook of `rows` rows x 10 columns under bench/out/."""
    import _belvo

    out = pathlib.Path(__file__).resolve().parent / "out"
    out.mkdir(exist_ok=True)
    path = out / f"edit_formulas_{rows}.xlsx"
    if not path.exists():
        columns = [[float(i * 9 + j) / 7 for i in range(rows)] for j in range(9)]
        formulas = {(i, 9): f"=A{i + 1}*2+C{i + 1}" for i in range(rows)}
        _belvo.write_excel_turbo(str(path), [{"name": "Data", "columns": columns,
                                              "formulas": formulas}])
    print(f"{path.name}: {path.stat().st_size / 1e6:.1f} MB")
    return path


def structural(sizes, repeat):
    # The interpreter and the module alone, so that the memory per row is the edit's own.
    base = run_fresh("import", "import _belvo, os", "rows = 1", formula_workbook(sizes[0]))
    print(f"{'edit + save':<12} {'rows':>10} {'seconds':>9} {'peak MiB':>9} "
          f"{'s / M rows':>11} {'MiB over import / M rows':>25} {'floor s':>8} {'ratio':>6}")
    for rows in sizes:
        path = formula_workbook(rows)
        floor = min((run_fresh("floor", *STRUCTURAL_FLOOR, path) for _ in range(repeat)),
                    key=lambda r: r["seconds"])
        for name, call in STRUCTURAL.items():
            body = STRUCTURAL_BODY.format(call=call)
            best = min((run_fresh(name, "import _belvo, os", body, path) for _ in range(repeat)),
                       key=lambda r: r["seconds"])
            million = rows / 1e6
            print(f"{name:<12} {rows:>10,} {best['seconds']:>9.3f} {best['peak_mib']:>9.1f} "
                  f"{best['seconds'] / million:>11.3f} "
                  f"{(best['peak_mib'] - base['peak_mib']) / million:>25.1f} "
                  f"{floor['seconds']:>8.3f} {best['seconds'] / floor['seconds']:>5.2f}x")


def with_cpu(body):
    """`body` timed on the process's CPU clock too, every thread's: `cpu`."""
    return f"import time as _clock\n_cpu = _clock.process_time()\n{body}\ncpu = _clock.process_time() - _cpu\n"


def beside(builds, rows, structural_rows, repeat):
    """Each edit through every build of `builds` (name to interpreter), in turns."""
    cases = {"set_cell": (EDIT, cached_workbook(rows)), "move one cell": (MOVE_ONE, cached_workbook(rows))}
    for name, call in STRUCTURAL.items():
        cases[name] = (("import _belvo, os", STRUCTURAL_BODY.format(call=call)),
                       formula_workbook(structural_rows))
    names = list(builds)
    print(f"{'edit + save':<14}" + "".join(f"{n + ' s':>16}{'cpu s':>9}" for n in names)
          + "".join(f"{'cpu ' + n:>14}" for n in names[1:]))
    for case, ((setup, body), path) in cases.items():
        runs = {n: [] for n in names}
        for _ in range(repeat):
            for n in names:
                runs[n].append(run_fresh(f"{case}, {n}", setup, with_cpu(body), path, extra=("cpu",),
                                         python=builds[n]))
        wall = {n: min(r["seconds"] for r in runs[n]) for n in names}
        cpu = {n: min(r["cpu"] for r in runs[n]) for n in names}
        print(f"{case:<14}" + "".join(f"{wall[n]:>16.3f}{cpu[n]:>9.3f}" for n in names)
              + "".join(f"{cpu[n] / cpu[names[0]]:>13.3f}x" for n in names[1:]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--skip-openpyxl", action="store_true")
    parser.add_argument("--structural-rows", default="250000,500000,1000000")
    parser.add_argument("--skip-structural", action="store_true")
    parser.add_argument("--structural-only", action="store_true")
    parser.add_argument("--beside", action="append", default=[], metavar="NAME=PYTHON",
                        help="another build's interpreter to time the edits through too")
    args = parser.parse_args()
    if args.beside:
        builds = {"this": sys.executable}
        builds.update(dict(b.split("=", 1) for b in args.beside))
        beside(builds, args.rows, int(args.structural_rows.split(",")[0]), args.repeat)
        return
    if args.structural_only:
        structural([int(n) for n in args.structural_rows.split(",")], args.repeat)
        return
    path = cached_workbook(args.rows)

    def best(name, setup, body, extra=()):
        return min((run_fresh(name, setup, body, path, extra=extra) for _ in range(args.repeat)),
                   key=lambda r: r["seconds"])

    edit = best("edit", *EDIT, extra=("open_s", "set_s", "save_s"))
    floor = best("floor", *FLOOR, extra=("deflater",))
    moved = best("move one cell", *MOVE_ONE, extra=("open_s", "set_s", "save_s"))
    print(f"edit_excel + set_cell + save   {edit['seconds']:7.3f} s   peak {edit['peak_mib']:7.1f} MiB"
          f"   (open {edit['open_s']:.3f} s, set_cell {edit['set_s'] * 1e6:.0f} us, "
          f"save {edit['save_s']:.3f} s)")
    print(f"floor: copy + {floor['deflater']} deflate  {floor['seconds']:7.3f} s   "
          f"ratio {edit['seconds'] / floor['seconds']:.2f}x (target <= 1.2x)")
    print(f"edit_excel + move_range + save {moved['seconds']:7.3f} s   peak {moved['peak_mib']:7.1f} MiB"
          f"   (save {moved['save_s']:.3f} s; {moved['seconds'] / edit['seconds']:.2f}x set_cell's, "
          "target <= 1.2x)")
    one = run_fresh("edit, one worker", *EDIT, path, threads=1, extra=("open_s", "set_s", "save_s"))
    print(f"the same with one worker       {one['seconds']:7.3f} s   "
          f"ratio {one['seconds'] / floor['seconds']:.2f}x")
    if not args.skip_openpyxl:
        peer = run_fresh("openpyxl", *OPENPYXL, path)
        print(f"openpyxl load + save           {peer['seconds']:7.3f} s   peak {peer['peak_mib']:7.1f} MiB"
              f"   ({peer['seconds'] / edit['seconds']:.0f}x ours; target >= 20x)")
    if not args.skip_structural:
        structural([int(n) for n in args.structural_rows.split(",")], args.repeat)


if __name__ == "__main__":
    main()
