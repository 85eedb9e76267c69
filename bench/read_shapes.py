"""The five sheet shapes the read benches time, each written once as literal XML and cached
under bench/out/, and the one-core inflate floor they are measured against.

    numbers         rows x 10 numbers
    shared-few      rows x 10 shared strings, 2,000 distinct
    shared-unique   rows x 10 shared strings, up to 1,000,000 distinct
    inline          rows x 10 inline strings (as streaming writers store text), 2,000 distinct
    wide            side x side numbers

The floor is libdeflate (through ctypes; zlib when the system lacks it) inflating the sheet
part and the shared strings on one core: what no reader that must inflate them can beat
without inflating on more cores.

`report_beside` times the same reads through this build and another build's interpreter (a
worktree of an earlier commit) in turns, so that both meet the same load on a shared machine,
and gives each build's best and their ratio.
"""

import os
import pathlib
import zipfile

from fresh_process import run_fresh

OUT = pathlib.Path(__file__).resolve().parent / "out"
SHEET = "xl/worksheets/sheet1.xml"
SST = "xl/sharedStrings.xml"
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
SHAPES = ("numbers", "shared-few", "shared-unique", "inline", "wide")
MAX_UNIQUE = 1_000_000

FLOOR_SETUP = """
import ctypes, ctypes.util, struct, zipfile, zlib
raws = []
with zipfile.ZipFile(PATH) as z:
    infos = [i for i in z.infolist() if i.filename in ({sheet!r}, {sst!r})]
with open(PATH, "rb") as f:
    for info in infos:
        f.seek(info.header_offset)
        head = f.read(30)
        name_len, extra_len = struct.unpack("<HH", head[26:30])
        f.seek(info.header_offset + 30 + name_len + extra_len)
        raws.append((f.read(info.compress_size), info.file_size))
lib = ctypes.util.find_library("deflate")
"""

FLOOR_BODY = """
if lib:
    d = ctypes.CDLL(lib)
    d.libdeflate_alloc_decompressor.restype = ctypes.c_void_p
    d.libdeflate_deflate_decompress.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                                ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p]
    dec = d.libdeflate_alloc_decompressor()
    for raw, size in raws:
        out = ctypes.create_string_buffer(size)
        actual = ctypes.c_size_t()
        assert d.libdeflate_deflate_decompress(dec, raw, len(raw), out, size, ctypes.byref(actual)) == 0
    inflater = "libdeflate"
else:
    for raw, size in raws:
        zlib.decompress(raw, -15)
    inflater = "zlib"
rows = 0
"""

READERS = {
    "floor": (FLOOR_SETUP.format(sheet=SHEET, sst=SST), FLOOR_BODY),
    "turbo": ("import _belvo, pyarrow", "rows = _belvo.read_excel_turbo(PATH).load_sheet(0).to_arrow().num_rows"),
    "read_excel": ("import _belvo, pyarrow", "rows = _belvo.read_excel(PATH).load_sheet(0).to_arrow().num_rows"),
    "python-calamine": (
        "from python_calamine import CalamineWorkbook",
        "rows = len(CalamineWorkbook.from_path(PATH).get_sheet_by_index(0).to_python()) - 1",
    ),
}


def column_name(c):
    name = ""
    c += 1
    while c:
        c, rem = divmod(c - 1, 26)
        name = chr(65 + rem) + name
    return name


def write_package_parts(z, with_sst, with_styles=False):
    """The workbook, its relationships and content types around sheet1 (and sharedStrings and
    styles when asked); the caller writes those parts themselves."""
    z.writestr(
        "xl/workbook.xml",
        f'<workbook {NS} xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
        '<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>',
    )
    z.writestr(
        "_rels/.rels",
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
        'Target="xl/workbook.xml"/></Relationships>',
    )
    rels = (
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
        'Target="worksheets/sheet1.xml"/>'
    )
    types = '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
    if with_sst:
        rels += (
            '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" '
            'Target="sharedStrings.xml"/>'
        )
        types += '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
    if with_styles:
        rels += (
            '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" '
            'Target="styles.xml"/>'
        )
        types += '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
    z.writestr(
        "xl/_rels/workbook.xml.rels",
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' + rels + "</Relationships>",
    )
    z.writestr(
        "[Content_Types].xml",
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        + types
        + "</Types>",
    )


def generate(path, shape, rows, side):
    """A workbook of one sheet of `shape`: a header row of texts, then the data rows."""
    ncols = side if shape == "wide" else 10
    nrows = side if shape == "wide" else rows
    letters = [column_name(c) for c in range(ncols)]
    unique = {"shared-few": 2000, "inline": 2000, "shared-unique": min(MAX_UNIQUE, rows * ncols)}.get(shape, 0)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        write_package_parts(z, shape.startswith("shared"))
        if shape.startswith("shared"):
            with z.open(SST, "w", force_zip64=True) as out:
                out.write(f"<sst {NS}>".encode())
                for lo in range(0, unique, 100_000):
                    out.write("".join(f"<si><t>text {i:07d}</t></si>" for i in range(lo, min(unique, lo + 100_000))).encode())
                out.write(b"</sst>")
        with z.open(SHEET, "w", force_zip64=True) as out:
            out.write(f'<?xml version="1.0" encoding="UTF-8"?><worksheet {NS}><sheetData>'.encode())
            header = "".join(f'<c r="{c}1" t="inlineStr"><is><t>h{c}</t></is></c>' for c in letters)
            out.write(f'<row r="1">{header}</row>'.encode())
            batch = []
            for r in range(2, nrows + 2):
                cells = []
                for k, c in enumerate(letters):
                    n = (r - 2) * ncols + k
                    if shape in ("numbers", "wide"):
                        v = r * 1.25 + k if k % 2 else r * (k + 1)
                        cells.append(f'<c r="{c}{r}"><v>{v}</v></c>')
                    elif shape == "inline":
                        cells.append(f'<c r="{c}{r}" t="inlineStr"><is><t>text {(n * 7919) % unique:07d}</t></is></c>')
                    else:
                        cells.append(f'<c r="{c}{r}" t="s"><v>{(n * 7919) % unique}</v></c>')
                batch.append(f'<row r="{r}">{"".join(cells)}</row>')
                if len(batch) >= 2000:
                    out.write("".join(batch).encode())
                    batch.clear()
            out.write(("".join(batch) + "</sheetData></worksheet>").encode())


def workbook(shape, rows, side):
    """The cached workbook of `shape`, written on first use."""
    OUT.mkdir(exist_ok=True)
    size = f"{side}x{side}" if shape == "wide" else f"{rows}x10"
    path = OUT / f"shape_{shape}_{size}.xlsx"
    if not path.exists():
        print(f"generating {path.name} ...", flush=True)
        generate(path, shape, rows, side)
    return path


def part_mib(path):
    with zipfile.ZipFile(path) as z:
        return sum(i.file_size for i in z.infolist() if i.filename in (SHEET, SST)) / 2**20


def best(name, path, repeat, threads=None):
    """The fastest of `repeat` fresh-process runs (its peak RSS with it)."""
    setup, body = READERS[name]
    runs = [run_fresh(name, setup, body, path, threads, extra=("inflater",)) for _ in range(repeat)]
    return min(runs, key=lambda r: r["seconds"])


def report(ours, rows, side, repeat, skip_peers):
    """For each shape: the floor, then each of `ours` ((label, reader, threads)), then
    python-calamine, every time as a multiple of the floor."""
    for shape in SHAPES:
        path = workbook(shape, rows, side)
        floor = best("floor", path, repeat)
        print(f"{shape:14s} sheet + shared strings {part_mib(path):7.1f} MiB inflated; "
              f"floor ({floor['inflater']}, one core) {floor['seconds']:.3f} s", flush=True)
        entries = list(ours) + ([] if skip_peers else [("python-calamine", "python-calamine", None, 1)])
        for label, reader, threads, times in entries:
            r = best(reader, path, repeat if times is None else times, threads)
            print(f"  {label:22s} {r['seconds']:8.3f} s  {r['seconds'] / floor['seconds']:5.2f}x floor"
                  f"  peak RSS {r['peak_mib']:7.1f} MiB", flush=True)


def load_average():
    """The machine may be shared: the 1, 5 and 15 minute load averages say how much."""
    return " / ".join(f"{x:.1f}" for x in os.getloadavg())


def report_beside(ours, workbooks, repeat, python, name):
    """For each workbook ((label, path)) and each of `ours` ((label, reader, threads)): this
    build's and the build of interpreter `python` (called `name`) timed in turns, `repeat`
    rounds (the build that goes first alternating), the best of each and this build's time
    over the other's."""
    print(f"{os.cpu_count()} cores; best of {repeat} rounds of fresh processes, the builds in turns; "
          f"load average {load_average()}")
    print(f"  {'':22s} {name:>10s} {'this build':>10s}  ratio")
    for shape, path in workbooks:
        print(f"{shape}: {path.name}", flush=True)
        for label, reader, threads in ours:
            setup, body = READERS[reader]
            best = {}
            for round_ in range(repeat):
                builds = [("this", None), ("beside", python)]
                for build, interpreter in builds if round_ % 2 == 0 else builds[::-1]:
                    r = run_fresh(label, setup, body, path, threads, python=interpreter)
                    best[build] = min(best.get(build, r["seconds"]), r["seconds"])
            print(f"  {label:22s} {best['beside']:8.3f} s {best['this']:8.3f} s  "
                  f"{best['this'] / best['beside']:5.2f}x", flush=True)
    print(f"load average after: {load_average()}")
