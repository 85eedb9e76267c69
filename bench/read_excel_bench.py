"""Reading a 200,000 x 10 sheet: read_excel(...).load_sheet(0).to_arrow() beside openpyxl's
read-only mode and pandas.read_excel on the same file.

Each reader runs in a subprocess of its own, so its peak RSS is its own. The workbook
(numbers, shared strings and dates) is generated once with XlsxWriter in constant-memory
mode and cached under bench/out/.

Then read_excel on the five shapes of bench/read_shapes.py, each beside the one-core
inflate floor and python-calamine (--skip-shapes leaves them out).

With --beside PYTHON, read_excel with all workers and with one is timed instead through this
build and the interpreter PYTHON of another build (a worktree of an earlier commit, named by
--beside-name) in turns, on the five shapes and the sheet above, with each build's best and
their ratio.

    .venv/bin/python bench/read_excel_bench.py [--rows N] [--skip-pandas] [--shape-rows N] [--side N]
    .venv/bin/python bench/read_excel_bench.py --beside ../base/.venv/bin/python [--beside-name NAME]
"""

import argparse
import datetime as dt
import json
import os
import pathlib
import re
import subprocess
import sys
import zipfile

import read_shapes

OUT = pathlib.Path(__file__).resolve().parent / "out"

READERS = {
    "belvo read_excel": """
import _belvo
batch = _belvo.read_excel(PATH).load_sheet(0).to_arrow()
rows = batch.num_rows
""",
    "openpyxl read-only": """
import openpyxl
wb = openpyxl.load_workbook(PATH, read_only=True)
rows = sum(1 for _ in wb.worksheets[0].iter_rows(values_only=True)) - 1
""",
    "pandas.read_excel": """
import pandas
rows = len(pandas.read_excel(PATH))
""",
}

# The peak is read from VmHWM, which starts afresh at exec (ru_maxrss would carry the
# parent's peak over).
CHILD = """
import json, time
PATH = {path!r}
start = time.perf_counter()
{body}
elapsed = time.perf_counter() - start
peak = 0.0
with open("/proc/self/status") as status:
    for line in status:
        if line.startswith("VmHWM:"):
            peak = int(line.split()[1]) / 1024
print(json.dumps({{"seconds": elapsed, "rows": rows, "peak_mib": peak}}))
"""


def generate(path, rows):
    """XlsxWriter's constant-memory mode writes text inline; the package is then rewritten
    so that text lives in a shared-string table, as spreadsheet applications store it."""
    import xlsxwriter

    inline = path.with_suffix(".inline.xlsx")
    wb = xlsxwriter.Workbook(str(inline), {"constant_memory": True})
    ws = wb.add_worksheet("Data")
    date_format = wb.add_format({"num_format": "yyyy-mm-dd hh:mm"})
    ws.write_row(0, 0, ["id", "amount", "ratio", "qty", "city", "code", "label", "when", "day", "flag"])
    cities = [f"city-{i}" for i in range(500)]
    base = dt.datetime(2020, 1, 1)
    for r in range(1, rows + 1):
        ws.write_number(r, 0, r)
        ws.write_number(r, 1, r * 1.25)
        ws.write_number(r, 2, (r % 1000) / 7)
        ws.write_number(r, 3, r % 97)
        ws.write_string(r, 4, cities[r % 500])
        ws.write_string(r, 5, f"C{r % 5000:05d}")
        ws.write_string(r, 6, f"label {r}")
        ws.write_datetime(r, 7, base + dt.timedelta(minutes=r), date_format)
        ws.write_datetime(r, 8, base + dt.timedelta(days=r % 3650), date_format)
        ws.write_number(r, 9, r % 2)
    wb.close()
    share_strings(inline, path)
    inline.unlink()


INLINE = re.compile(rb'<c r="([A-Z]+[0-9]+)"( s="[0-9]+")? t="inlineStr"><is><t(?: xml:space="preserve")?>(.*?)</t></is></c>')
SST_REL = (
    b'<Relationship Id="rIdSst" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
    b'relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>'
)
SST_TYPE = (
    b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-'
    b'officedocument.spreadsheetml.sharedStrings+xml"/></Types>'
)


def share_strings(source, target):
    table = {}

    def to_shared(m):
        index = table.setdefault(m.group(3), len(table))
        return b'<c r="%s"%s t="s"><v>%d</v></c>' % (m.group(1), m.group(2) or b"", index)

    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename == "xl/worksheets/sheet1.xml":
                data = INLINE.sub(to_shared, data)
            elif item.filename == "xl/_rels/workbook.xml.rels":
                data = data.replace(b"</Relationships>", SST_REL)
            elif item.filename == "[Content_Types].xml":
                data = data.replace(b"</Types>", SST_TYPE)
            zout.writestr(item.filename, data)
        items = b"".join(b"<si><t>%s</t></si>" % text for text in table)
        zout.writestr(
            "xl/sharedStrings.xml",
            b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst xmlns="http://schemas.'
            b'openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">%s</sst>'
            % (len(table), len(table), items),
        )


def run(name, body, path):
    script = CHILD.format(path=str(path), body=body)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=os.environ.copy())
    if out.returncode != 0:
        raise SystemExit(f"{name} failed:\n{out.stderr}")
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=200_000)
    parser.add_argument("--skip-pandas", action="store_true")
    parser.add_argument("--skip-shapes", action="store_true")
    parser.add_argument("--skip-peers", action="store_true")
    parser.add_argument("--shape-rows", type=int, default=200_000)
    parser.add_argument("--side", type=int, default=2000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--beside", help="another build's interpreter, timed in turns with this one")
    parser.add_argument("--beside-name", default="beside")
    args = parser.parse_args()

    OUT.mkdir(exist_ok=True)
    path = OUT / f"read_excel_{args.rows}x10.xlsx"
    if not path.exists():
        print(f"generating {path} ...", flush=True)
        generate(path, args.rows)
    print(f"{path.name}: {path.stat().st_size / 2**20:.1f} MiB")
    if args.beside:
        workbooks = [(shape, read_shapes.workbook(shape, args.shape_rows, args.side)) for shape in read_shapes.SHAPES]
        workbooks.append(("numbers, strings and dates", path))
        ours = [("read_excel, all workers", "read_excel", None), ("read_excel, one worker", "read_excel", 1)]
        read_shapes.report_beside(ours, workbooks, args.repeat, args.beside, args.beside_name)
        return

    results = {}
    for name, body in READERS.items():
        if args.skip_pandas and name.startswith("pandas"):
            continue
        results[name] = r = run(name, body, path)
        print(f"{name:20s} {r['seconds']:8.3f} s  peak RSS {r['peak_mib']:7.1f} MiB  rows {r['rows']}", flush=True)
    ours = results["belvo read_excel"]["seconds"]
    for name, r in results.items():
        if name != "belvo read_excel":
            print(f"speed-up over {name}: {r['seconds'] / ours:.1f}x")
    if not args.skip_shapes:
        print(f"{os.cpu_count()} cores; best of {args.repeat} fresh processes (wall clock)")
        ours = [("read_excel, all workers", "read_excel", None, None), ("read_excel, one worker", "read_excel", 1, None)]
        read_shapes.report(ours, args.shape_rows, args.side, args.repeat, args.skip_peers)


if __name__ == "__main__":
    main()
