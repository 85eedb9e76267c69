"""Workbook recalculation beside LibreOffice headless.

Workloads: 100,000 and 1,000,000 independent formulas, a 1,000,000-formula chain (each
formula reads the one above), 10,000 `SUM`s over the same 100,000 rows, 100,000 running
totals, and a 100,000-row sheet with 100,000 `SUMIFS`/`COUNTIFS`/`VLOOKUP` formulas over
shared ranges.

belvo: `write_excel_turbo_bytes(sheets)` and `recalculate(sheets)` of the same sheet
dictionaries, called in turn in one process `--repeat` times; the recalculation's own time is
the median of the pairs' differences (shown as "<0.001" below the timer's reach). Its own memory is the difference of the peaks
(VmHWM) of two fresh processes, one making each call, also shown per formula.

LibreOffice: the same cells written by openpyxl without cached values, converted by
`soffice --headless --convert-to xlsx` (which computes every formula on load), less the same
workbook holding plain numbers where the formulas were, each the best of `--office-repeat`.
Skipped with one line when `soffice` is missing; `--skip-office` skips it too.

Run after `make build`:
    .venv/bin/python bench/recalculate_bench.py [--only NAME] [--repeat N] [--skip-office]
Set `BELVO_NUM_THREADS` to try fewer workers.
"""

import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

# Each workload: (formula count, Python source defining `sheets`, the same cells as
# (values by row, {(row, col): formula})) for openpyxl.
N_SMALL = 100_000
N_LARGE = 1_000_000


def independent(n):
    return (f"sheets = [{{'rows': [[float(i)] for i in range({n})], "
            f"'formulas': {{(i, 1): f'=A{{i + 1}}*2+1' for i in range({n})}}}}]")


def chain(n):
    return (f"sheets = [{{'rows': [[1.0]], "
            f"'formulas': {{(i, 1): (f'=B{{i}}+1' if i else '=A1') for i in range({n})}}}}]")


def sums(rows, count):
    return (f"sheets = [{{'rows': [[float(i)] for i in range({rows})], "
            f"'formulas': {{(i, 1): '=SUM(A1:A{rows})' for i in range({count})}}}}]")


def running(n):
    return (f"sheets = [{{'rows': [[float(i % 97) / 7] for i in range({n})], "
            f"'formulas': {{(i, 1): f'=SUM(A$1:A{{i + 1}})' for i in range({n})}}}}]")


def lookups(n):
    # A: a unique id, B: a category of 1,000, C: a value, E: an id to look up; D: SUMIFS,
    # COUNTIFS and VLOOKUP in turn, each over the whole columns' rows.
    return (f"""
def _formula(i):
    k = i % 3
    if k == 0:
        return f'=SUMIFS($C$1:$C${n},$B$1:$B${n},B{{i + 1}})'
    if k == 1:
        return f'=COUNTIFS($B$1:$B${n},B{{i + 1}},$C$1:$C${n},">0.5")'
    return f'=VLOOKUP(E{{i + 1}},$A$1:$C${n},3,FALSE)'
sheets = [{{'rows': [[float(i + 1), float(i % 1000), (i % 89) / 89, None,
                     float((i * 7919) % {n} + 1)] for i in range({n})],
           'formulas': {{(i, 3): _formula(i) for i in range({n})}}}}]
""")


WORKLOADS = {
    "independent 100k": (N_SMALL, independent(N_SMALL)),
    "independent 1M": (N_LARGE, independent(N_LARGE)),
    "chain 1M": (N_LARGE, chain(N_LARGE)),
    "sums 10k x 100k": (10_000, sums(N_SMALL, 10_000)),
    "running totals 100k": (N_SMALL, running(N_SMALL)),
    "lookups 100k": (N_SMALL, lookups(N_SMALL)),
}

# Times: both calls in one process, one after the other, `repeat` times; each pair's
# difference is one measure of the recalculation, and the median of them is shown (the best
# of each call apart can differ by more than the recalculation takes on a shared machine).
# Peak RSS: each call alone in a fresh process, whose high-water mark (VmHWM) starts afresh.
TIMES = """
import json, statistics, time
import _belvo
{build}
differences = []
for _ in range({repeat}):
    taken = []
    for call in (_belvo.write_excel_turbo_bytes, _belvo.recalculate):
        start = time.perf_counter()
        call(sheets)
        taken.append(time.perf_counter() - start)
    differences.append(taken[1] - taken[0])
print(json.dumps(statistics.median(differences)))
"""

# A difference below this is within the timer's reach on a shared machine: shown as a bound.
RESOLUTION = 0.001

PEAK = """
import json
import _belvo
{build}
_belvo.{call}(sheets)
with open("/proc/self/status") as status:
    for line in status:
        if line.startswith("VmHWM:"):
            print(json.dumps(int(line.split()[1]) / 1024))
"""


def child(script):
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    if out.returncode != 0:
        raise SystemExit(out.stderr)
    return json.loads(out.stdout.strip().splitlines()[-1])


def office_books(build, directory):
    """The workbook with formulas and the one with numbers in their place, by openpyxl."""
    import openpyxl

    scope = {}
    exec(build, scope)
    sheet = scope["sheets"][0]
    formulas = sheet["formulas"]
    paths = []
    for kind in ("formulas", "values"):
        book = openpyxl.Workbook(write_only=True)
        ws = book.create_sheet("Sheet1")
        rows = sheet["rows"]
        width = max([len(r) for r in rows[:1]] + [c + 1 for (_, c) in list(formulas)[:1]])
        last = max(len(rows), max(r for (r, _) in formulas) + 1)
        for r in range(last):
            line = list(rows[r]) if r < len(rows) else []
            line += [None] * (width - len(line))
            for c in range(width):
                f = formulas.get((r, c))
                if f is not None:
                    line[c] = f if kind == "formulas" else float(r)
            ws.append(line)
        path = directory / f"{kind}.xlsx"
        book.save(path)
        paths.append(path)
    return paths


def soffice_seconds(path, directory):
    profile = directory / "profile"
    out = directory / "out"
    start = time.perf_counter()
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                    "--convert-to", "xlsx", "--outdir", str(out), str(path)],
                   check=True, capture_output=True, timeout=3600)
    return time.perf_counter() - start


def office_recalculation(build, repeat):
    with tempfile.TemporaryDirectory() as tmp:
        directory = pathlib.Path(tmp)
        with_formulas, with_values = office_books(build, directory)
        soffice_seconds(with_values, directory)  # the profile is made on the first run
        # The best of each conversion apart: each run lasts seconds, so its best is near its
        # time on an idle machine, where a difference of single runs takes all their noise.
        formulas = values = float("inf")
        for _ in range(repeat):
            formulas = min(formulas, soffice_seconds(with_formulas, directory))
            values = min(values, soffice_seconds(with_values, directory))
        return formulas - values


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", help="run the workloads whose name contains this text")
    parser.add_argument("--repeat", type=int, default=5,
                        help="belvo: the median of N paired calls")
    parser.add_argument("--office-repeat", type=int, default=1,
                        help="LibreOffice: the best of N conversions of each workbook")
    parser.add_argument("--skip-office", action="store_true")
    args = parser.parse_args()
    office = not args.skip_office and shutil.which("soffice") is not None
    cores = os.environ.get("BELVO_NUM_THREADS") or len(os.sched_getaffinity(0))
    print(f"workers: {cores}")
    if not office and not args.skip_office:
        print("LibreOffice (soffice) is missing: its column is skipped")
    print(f"{'workload':<20} {'belvo s':>8} {'µs/formula':>10} {'peak MiB':>9} {'+MiB':>7} "
          f"{'B/formula':>9} {'LibreOffice s':>13} {'ratio':>6}")
    for name, (count, build) in WORKLOADS.items():
        if args.only and args.only not in name:
            continue
        times = child(TIMES.format(build=build, repeat=args.repeat))
        plain_peak = child(PEAK.format(build=build, call="write_excel_turbo_bytes"))
        peak = child(PEAK.format(build=build, call="recalculate"))
        seconds = max(times, RESOLUTION)
        bound = "<" if times < RESOLUTION else ""
        extra = max(peak - plain_peak, 0.0)
        line = (f"{name:<20} {bound + f'{seconds:.3f}':>8} "
                f"{bound + f'{seconds / count * 1e6:.3f}':>10} "
                f"{peak:>9.0f} {extra:>7.0f} {extra * 2**20 / count:>9.0f}")
        if office:
            lo = office_recalculation(build, args.office_repeat)
            line += f" {lo:>13.3f} {('>' if bound else '') + f'{lo / seconds:.1f}x':>6}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
