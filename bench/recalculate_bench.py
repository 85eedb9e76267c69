"""Workbook recalculation beside LibreOffice.

Workloads: 100,000 and 1,000,000 independent formulas, chains of 100,000 and 1,000,000
formulas (each formula reads the one above), 10,000 `SUM`s over the same 100,000 rows,
100,000 running totals, and a 100,000-row sheet with 100,000 `SUMIFS`/`COUNTIFS`/`VLOOKUP`
formulas over shared ranges.

belvo: `write_excel_turbo_bytes(sheets, recalculate=True)` and `recalculate=False` of the same
sheet dictionaries, called in turn in one process `--repeat` times; the recalculation's own
time is the best call with it less the best without (shown as "<0.001" below the timer's
reach). Its own memory is the difference of the peaks (VmHWM) of two fresh processes, one
making each call, also shown per formula.

LibreOffice: the same cells written by openpyxl without cached values, and the same workbook
holding plain numbers where the formulas were. In one LibreOffice session driven through its
UNO API (`office_uno.py`, run by the system Python, which has LibreOffice's `uno` module:
Debian's python3-uno), each workbook is loaded `--office-repeat` times with every formula
recalculated on load: the best load of the workbook with formulas less the best load of the
one with values is LibreOffice's parsing and computing, without its start-up; and
`calculateAll()` on the loaded workbook, its computing alone, is timed beside it. Where `uno`
cannot be imported, the figure falls back to `soffice --headless --convert-to xlsx` of each
workbook (which computes every formula on load, start-up included), the best of
`--office-repeat`; where `soffice` is missing, LibreOffice is skipped with one line;
`--skip-office` skips it too.

With --beside PYTHON, each workload's belvo figures are also taken through another
interpreter whose _belvo is another build (a worktree of an earlier commit, say), named by
--beside-name: the calls go in three rounds, each build's in turn, each keeping its best, and
both are shown beside the same LibreOffice figures.

Run after `make build`:
    .venv/bin/python bench/recalculate_bench.py [--only NAME] [--repeat N] [--office-repeat N]
        [--skip-office] [--beside ../base/.venv/bin/python --beside-name c95ec01d]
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
    "chain 100k": (N_SMALL, chain(N_SMALL)),
    "chain 1M": (N_LARGE, chain(N_LARGE)),
    "sums 10k x 100k": (10_000, sums(N_SMALL, 10_000)),
    "running totals 100k": (N_SMALL, running(N_SMALL)),
    "lookups 100k": (N_SMALL, lookups(N_SMALL)),
}

# Times: both calls in one process, one after the other, `repeat` times; the recalculation's
# time is the best call with it less the best without it. On a shared machine the load only
# ever adds time, so the best of several calls comes nearest each call's own time, where the
# difference of single calls would carry the noise of both. The interpreter's garbage is
# collected before each call and not during it: reading a million formulas makes objects
# enough to set off a full collection in one call and not in the other.
TIMES = """
import gc, json, time
import _belvo
{build}
gc.disable()
best = [float("inf"), float("inf")]
for _ in range({repeat}):
    for recalculate in (False, True):
        gc.collect()
        start = time.perf_counter()
        _belvo.write_excel_turbo_bytes(sheets, recalculate=recalculate)
        best[recalculate] = min(best[recalculate], time.perf_counter() - start)
print(json.dumps(best))
"""

# Rounds of calls each build takes in turn beside another.
ROUNDS = 3

# A difference below this is within the timer's reach on a shared machine: shown as a bound.
RESOLUTION = 0.001

PEAK = """
import json
import _belvo
{build}
_belvo.write_excel_turbo_bytes(sheets, recalculate={recalculate})
with open("/proc/self/status") as status:
    for line in status:
        if line.startswith("VmHWM:"):
            print(json.dumps(int(line.split()[1]) / 1024))
"""


def child(script, python=None):
    out = subprocess.run([python or sys.executable, "-c", script], capture_output=True, text=True)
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


SYSTEM_PYTHON = "/usr/bin/python3"
UNO_HELPER = pathlib.Path(__file__).with_name("office_uno.py")


def uno_available():
    if not pathlib.Path(SYSTEM_PYTHON).exists():
        return False
    out = subprocess.run([SYSTEM_PYTHON, str(UNO_HELPER), "--check"], capture_output=True)
    return out.returncode == 0


class OfficeSession:
    """One headless LibreOffice, listening on a pipe for the UNO helper, for the whole run."""

    def __init__(self, directory):
        self.pipe = f"belvo_bench_{os.getpid()}"
        self.process = subprocess.Popen(
            ["soffice", f"-env:UserInstallation=file://{directory / 'profile'}", "--headless",
             "--invisible", "--nologo", "--norestore", "--nodefault",
             f"--accept=pipe,name={self.pipe};urp;"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def measure(self, with_formulas, with_values, repeat):
        out = subprocess.run([SYSTEM_PYTHON, str(UNO_HELPER), self.pipe, str(repeat),
                              str(with_formulas), str(with_values)],
                             capture_output=True, text=True, timeout=3600)
        if out.returncode != 0:
            raise SystemExit(f"office_uno.py failed:\n{out.stderr}")
        return json.loads(out.stdout.strip().splitlines()[-1])

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def soffice_seconds(path, directory):
    profile = directory / "profile"
    out = directory / "out"
    start = time.perf_counter()
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                    "--convert-to", "xlsx", "--outdir", str(out), str(path)],
                   check=True, capture_output=True, timeout=3600)
    return time.perf_counter() - start


def office_by_conversion(build, repeat):
    """The fallback: conversions in fresh LibreOffice processes, start-up included."""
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
        return {"load": formulas - values, "calculate_all": None}


def office_by_uno(session, build, repeat):
    with tempfile.TemporaryDirectory() as tmp:
        with_formulas, with_values = office_books(build, pathlib.Path(tmp))
        best = session.measure(with_formulas, with_values, repeat)
        return {"load": best["formulas"] - best["values"],
                "calculate_all": best["calculate_all"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", help="run the workloads whose name contains this text")
    parser.add_argument("--repeat", type=int, default=9,
                        help="belvo: the best of N calls with and without recalculation")
    parser.add_argument("--office-repeat", type=int, default=5,
                        help="LibreOffice: the best of N loads (or conversions) of each workbook")
    parser.add_argument("--skip-office", action="store_true")
    parser.add_argument("--beside", help="another interpreter whose _belvo is timed too, "
                        "each workload in turn with this one")
    parser.add_argument("--beside-name", default="beside")
    args = parser.parse_args()
    office = not args.skip_office and shutil.which("soffice") is not None
    uno = office and uno_available()
    cores = os.environ.get("BELVO_NUM_THREADS") or len(os.sched_getaffinity(0))
    print(f"workers: {cores}")
    if not office and not args.skip_office:
        print("LibreOffice (soffice) is missing: its columns are skipped")
    elif office and not uno:
        print("LibreOffice's uno module is missing for the system Python (python3-uno): "
              "its time is that of soffice --convert-to, start-up included")
    elif office:
        print("LibreOffice: one session through UNO, the best load with formulas less the "
              "best load with values (parse and compute), and calculateAll() alone")
    print(f"{'workload':<28} {'belvo s':>8} {'µs/formula':>10} {'peak MiB':>9} {'+MiB':>7} "
          f"{'B/formula':>9} {'LO load s':>10} {'ratio':>7} {'LO calc s':>10} {'ratio':>7}")
    scratch = tempfile.TemporaryDirectory() if uno else None
    session = OfficeSession(pathlib.Path(scratch.name)) if uno else None
    try:
        for name, (count, build) in WORKLOADS.items():
            if args.only and args.only not in name:
                continue
            builds = [(args.beside_name, args.beside)] if args.beside else []
            builds.append(("" if not args.beside else "this", None))
            # Beside another build the calls go in rounds, each build in turn, so that both
            # meet the same load; each keeps its best.
            rounds = ROUNDS if args.beside else 1
            best = {label: (float("inf"), float("inf")) for label, _ in builds}
            for _ in range(rounds):
                for label, python in builds:
                    script = TIMES.format(build=build, repeat=max(1, args.repeat // rounds))
                    plain, recalculated = child(script, python)
                    best[label] = (min(best[label][0], plain), min(best[label][1], recalculated))
            rows = []
            for label, python in builds:
                plain_peak = child(PEAK.format(build=build, recalculate=False), python)
                peak = child(PEAK.format(build=build, recalculate=True), python)
                times = best[label][1] - best[label][0]
                rows.append((f"{name}, {label}" if label else name, times, peak,
                             max(peak - plain_peak, 0.0)))
            lo = None
            if office:
                lo = (office_by_uno(session, build, args.office_repeat) if uno
                      else office_by_conversion(build, args.office_repeat))
            for label, times, peak, extra in rows:
                seconds = max(times, RESOLUTION)
                bound = "<" if times < RESOLUTION else ""
                line = (f"{label:<28} {bound + f'{seconds:.3f}':>8} "
                        f"{bound + f'{seconds / count * 1e6:.3f}':>10} "
                        f"{peak:>9.0f} {extra:>7.0f} {extra * 2**20 / count:>9.0f}")
                if lo is not None:
                    more = ">" if bound else ""
                    load = lo["load"]
                    line += f" {load:>10.3f} {more + f'{load / seconds:.1f}x':>7}"
                    if lo["calculate_all"] is not None:
                        calc = lo["calculate_all"]
                        line += f" {calc:>10.3f} {more + f'{calc / seconds:.1f}x':>7}"
                print(line, flush=True)
    finally:
        if session is not None:
            session.close()
        if scratch is not None:
            scratch.cleanup()


if __name__ == "__main__":
    main()
