"""The turbo road on a 1,000,000 x 10 sheet (five number columns, five shared-string columns):
`read_excel_turbo(path).load_sheet(0)` + `to_arrow()` against the time to inflate that sheet
part alone, with all workers and with one, beside `read_excel` and python-calamine (a timing
peer only) on the same file. Then what features cost on top of the values: the same sheet with
features="all", and a copy of it where every cell has a style (s="1") with features=["styles"]
(what the load pays for the style_indices; their getter's Python lists are not timed), each as
a percentage of its values-only load.

Every figure comes from a fresh process, so each peak RSS is its own; module imports are
timed apart from the read. Inflation uses libdeflate through ctypes when the system has it
(the inflater of the ZIP reader), else zlib, and says which. The workbook is written once as
literal XML and cached under bench/out/.

By default the five shapes of bench/read_shapes.py are timed instead, each beside the
one-core inflate floor and python-calamine; --classic gives the report above.

With --beside PYTHON, the fast path and read_excel, each with all workers and with one, are
timed instead through this build and the interpreter PYTHON of another build (a worktree of
an earlier commit, named by --beside-name) in turns, on the five shapes and the sheet of
--classic, with each build's best and their ratio.

    .venv/bin/python bench/read_excel_turbo_bench.py [--shape-rows N] [--side N] [--skip-peers]
    .venv/bin/python bench/read_excel_turbo_bench.py --classic [--rows N] [--skip-peers]
    .venv/bin/python bench/read_excel_turbo_bench.py --beside ../base/.venv/bin/python
        [--beside-name NAME] [--shape-rows N] [--side N] [--rows N] [--repeat N]
"""

import argparse
import pathlib
import zipfile

import os

import read_shapes
from fresh_process import run_fresh

OUT = pathlib.Path(__file__).resolve().parent / "out"
SHEET = "xl/worksheets/sheet1.xml"
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
LETTERS = "ABCDEFGHIJ"

READERS = {
    # The floor of the shape benches over the sheet part alone.
    "inflate only": (read_shapes.FLOOR_SETUP.format(sheet=SHEET, sst=None), read_shapes.FLOOR_BODY),
    "turbo": (
        "import _belvo, pyarrow",
        "batch = _belvo.read_excel_turbo(PATH).load_sheet(0).to_arrow()\n"
        "rows = batch.num_rows\narrow_bytes = batch.get_total_buffer_size()",
    ),
    "turbo, all features": (
        "import _belvo, pyarrow",
        "batch = _belvo.read_excel_turbo(PATH).load_sheet(0, features='all').to_arrow()\n"
        "rows = batch.num_rows",
    ),
    "turbo, styles": (
        "import _belvo, pyarrow",
        "sheet = _belvo.read_excel_turbo(PATH).load_sheet(0, features=['styles'])\n"
        "batch = sheet.to_arrow()\nrows = batch.num_rows",
    ),
    "imports only": ("import _belvo, pyarrow", "rows = 0"),
    "read_excel": ("import _belvo, pyarrow", "rows = _belvo.read_excel(PATH).load_sheet(0).to_arrow().num_rows"),
    "python-calamine": (
        "from python_calamine import CalamineWorkbook",
        "rows = len(CalamineWorkbook.from_path(PATH).get_sheet_by_index(0).to_python()) - 1",
    ),
}

STYLES = (
    f"<styleSheet {NS}>"
    '<fonts count="1"><font><sz val="11"/></font></fonts>'
    '<fills count="1"><fill><patternFill patternType="none"/></fill></fills>'
    '<borders count="1"><border/></borders>'
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
    '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
    '<xf numFmtId="2" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>'
    "</styleSheet>"
)


def generate(path, rows, styled=False):
    """The bench workbook; `styled` gives every cell s="1" and adds a styles part."""
    words = [f"word-{i}" for i in range(2000)]
    s = ' s="1"' if styled else ""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        read_shapes.write_package_parts(z, with_sst=True, with_styles=styled)
        if styled:
            z.writestr("xl/styles.xml", STYLES)
        z.writestr("xl/sharedStrings.xml", f"<sst {NS}>" + "".join(f"<si><t>{w}</t></si>" for w in words) + "</sst>")
        with z.open(SHEET, "w", force_zip64=True) as out:
            out.write(f'<?xml version="1.0" encoding="UTF-8"?><worksheet {NS}><sheetData>'.encode())
            header = "".join(f'<c r="{c}1"{s} t="s"><v>{i}</v></c>' for i, c in enumerate(LETTERS))
            out.write(f'<row r="1">{header}</row>'.encode())
            batch = []
            for r in range(2, rows + 2):
                batch.append(
                    f'<row r="{r}"><c r="A{r}"{s}><v>{r}</v></c><c r="B{r}"{s}><v>{r * 1.25}</v></c>'
                    f'<c r="C{r}"{s}><v>{(r % 1000) / 8}</v></c><c r="D{r}"{s}><v>{r % 97}</v></c>'
                    f'<c r="E{r}"{s}><v>{r * 3}</v></c><c r="F{r}"{s} t="s"><v>{r % 2000}</v></c>'
                    f'<c r="G{r}"{s} t="s"><v>{(r * 7) % 2000}</v></c><c r="H{r}"{s} t="s"><v>{(r * 13) % 2000}</v></c>'
                    f'<c r="I{r}"{s} t="s"><v>{r % 10}</v></c><c r="J{r}"{s} t="s"><v>{(r // 10) % 2000}</v></c></row>'
                )
                if len(batch) == 10_000:
                    out.write("".join(batch).encode())
                    batch.clear()
            out.write(("".join(batch) + "</sheetData></worksheet>").encode())


def classic_workbook(rows):
    """The sheet of --classic with `rows` rows, cached under bench/out/."""
    OUT.mkdir(exist_ok=True)
    path = OUT / f"read_excel_turbo_{rows}x10.xlsx"
    if not path.exists():
        print(f"generating {path} ...", flush=True)
        generate(path, rows)
    return path


def run(name, path, threads=None):
    setup, body = READERS[name]
    return run_fresh(name, setup, body, path, threads, extra=("inflater", "arrow_bytes"))


def best(name, path, repeat, threads=None):
    """The fastest of `repeat` fresh-process runs (peak RSS of that run)."""
    return min((run(name, path, threads) for _ in range(repeat)), key=lambda r: r["seconds"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--skip-peers", action="store_true")
    parser.add_argument("--skip-features", action="store_true")
    parser.add_argument("--classic", action="store_true")
    parser.add_argument("--shape-rows", type=int, default=200_000)
    parser.add_argument("--side", type=int, default=2000)
    parser.add_argument("--beside", help="another build's interpreter, timed in turns with this one")
    parser.add_argument("--beside-name", default="beside")
    args = parser.parse_args()
    if args.beside:
        workbooks = [(shape, read_shapes.workbook(shape, args.shape_rows, args.side)) for shape in read_shapes.SHAPES]
        workbooks.append(("numbers and shared strings", classic_workbook(args.rows)))
        ours = [("fast path, all workers", "turbo", None), ("fast path, one worker", "turbo", 1),
                ("read_excel, all workers", "read_excel", None), ("read_excel, one worker", "read_excel", 1)]
        read_shapes.report_beside(ours, workbooks, args.repeat, args.beside, args.beside_name)
        return
    if not args.classic:
        print(f"{os.cpu_count()} cores; best of {args.repeat} fresh processes (wall clock)")
        ours = [("turbo, all workers", "turbo", None, None), ("turbo, one worker", "turbo", 1, None)]
        read_shapes.report(ours, args.shape_rows, args.side, args.repeat, args.skip_peers)
        return

    path = classic_workbook(args.rows)
    with zipfile.ZipFile(path) as z:
        sheet_mib = z.getinfo(SHEET).file_size / 2**20
    print(f"{path.name}: {path.stat().st_size / 2**20:.1f} MiB, sheet part {sheet_mib:.1f} MiB inflated")

    inflate = best("inflate only", path, args.repeat)
    turbo = best("turbo", path, args.repeat)
    single = best("turbo", path, args.repeat, threads=1)
    arrow_mib = turbo["arrow_bytes"] / 2**20
    base_mib = run("imports only", path)["peak_mib"]
    print(f"inflate only ({inflate['inflater']}) {inflate['seconds']:8.3f} s")
    print(f"turbo, all workers      {turbo['seconds']:8.3f} s  peak RSS {turbo['peak_mib']:7.1f} MiB  rows {turbo['rows']}")
    print(f"turbo, one worker       {single['seconds']:8.3f} s  peak RSS {single['peak_mib']:7.1f} MiB")
    print(f"turbo / inflate-only: {turbo['seconds'] / inflate['seconds']:.2f}x (target <= 1.5x)")
    grown = turbo["peak_mib"] - base_mib
    print(
        f"peak RSS above the {base_mib:.0f} MiB of the interpreter and imports: {grown:.1f} MiB = "
        f"{grown / (sheet_mib + arrow_mib):.2f} x (inflated sheet {sheet_mib:.0f} MiB + Arrow output "
        f"{arrow_mib:.0f} MiB) (target <= 2)"
    )
    if not args.skip_peers:
        for name in ("read_excel", "python-calamine"):
            r = best(name, path, 1)
            print(
                f"{name:22s}  {r['seconds']:8.3f} s  peak RSS {r['peak_mib']:7.1f} MiB  rows {r['rows']}"
                f"  (turbo {r['seconds'] / turbo['seconds']:.1f}x faster)"
            )
    if not args.skip_features:
        features(path, turbo, args)


def features(path, values, args):
    """What the feature readers add on top of a values-only load, as a percentage of it."""
    every = best("turbo, all features", path, args.repeat)
    extra = every["seconds"] / values["seconds"] - 1
    print(f"turbo, features='all'    {every['seconds']:8.3f} s  peak RSS {every['peak_mib']:7.1f} MiB  ({extra:+.1%} over values only)")
    styled = OUT / f"read_excel_turbo_{args.rows}x10_styled.xlsx"
    if not styled.exists():
        print(f"generating {styled} ...", flush=True)
        generate(styled, args.rows, styled=True)
    plain = best("turbo", styled, args.repeat)
    styles = best("turbo, styles", styled, args.repeat)
    extra = styles["seconds"] / plain["seconds"] - 1
    print(f"every cell s=\"1\", values only   {plain['seconds']:8.3f} s  peak RSS {plain['peak_mib']:7.1f} MiB")
    print(
        f"every cell s=\"1\", styles        {styles['seconds']:8.3f} s  peak RSS {styles['peak_mib']:7.1f} MiB"
        f"  (style_indices {extra:+.1%})"
    )


if __name__ == "__main__":
    main()
