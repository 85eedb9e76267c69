"""One pivot over a 100,000-row sheet whose row field holds 10,000 distinct items, written by
write_excel_turbo_bytes (in memory) and write_excel_turbo_stream (streamed); prints the best
time of each over --repeat runs beside the same sheet without its pivot.

    .venv/bin/python bench/write_pivots_bench.py [--rows N] [--items N] [--repeat N]
"""

import argparse
import pathlib
import tempfile

import _belvo
from write_satellites_bench import best


def build(args, with_pivot):
    rows = [["Region", "Sales", "Cost"]] + [[f"region {i % args.items}", i, i % 97]
                                           for i in range(args.rows)]
    sheet = {"name": "Data", "rows": rows}
    if with_pivot:
        sheet["pivots"] = [{"source_range": f"A1:C{args.rows + 1}", "rows": ["Region"],
                            "data": [{"field": "Sales"}, {"field": "Cost", "agg": "max"}],
                            "target_cell": "E1"}]
    return [sheet]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--items", type=int, default=10_000)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        path = str(pathlib.Path(tmp) / "out.xlsx")
        for label, sheets in (("values only", build(args, False)), ("with pivot", build(args, True))):
            memory = best(lambda: _belvo.write_excel_turbo_bytes(sheets, features="all"), args.repeat)
            stream = best(lambda: _belvo.write_excel_turbo_stream(path, sheets, features="all"),
                          args.repeat)
            size = len(_belvo.write_excel_turbo_bytes(sheets, features="all"))
            print(f"{label:12s} in memory {memory * 1000:8.1f} ms   streamed {stream * 1000:8.1f} ms   "
                  f"{size / 1e6:6.2f} MB")


if __name__ == "__main__":
    main()
