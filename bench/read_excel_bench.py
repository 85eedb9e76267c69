"""Reading a 200,000 x 10 sheet: read_excel(...).load_sheet(0).to_arrow() beside openpyxl's
read-only mode and pandas.read_excel on the same file.

Each reader runs in a subprocess of its own, so its peak RSS is its own. The workbook
(numbers, shared strings and dates) is generated once with XlsxWriter in constant-memory
mode and cached under bench/out/.

    .venv/bin/python bench/read_excel_bench.py [--rows N] [--skip-pandas]
"""

import argparse
import datetime as dt
import json
import os
import pathlib
import subprocess
import sys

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

CHILD = """
import json, resource, time
PATH = {path!r}
start = time.perf_counter()
{body}
elapsed = time.perf_counter() - start
print(json.dumps({{"seconds": elapsed, "rows": rows,
                  "peak_mib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}}))
"""


def generate(path, rows):
    import xlsxwriter

    wb = xlsxwriter.Workbook(str(path), {"constant_memory": True})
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
    args = parser.parse_args()

    OUT.mkdir(exist_ok=True)
    path = OUT / f"read_excel_{args.rows}x10.xlsx"
    if not path.exists():
        print(f"generating {path} ...", flush=True)
        generate(path, args.rows)
    print(f"{path.name}: {path.stat().st_size / 2**20:.1f} MiB")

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


if __name__ == "__main__":
    main()
