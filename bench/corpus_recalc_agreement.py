"""Recalculation against the values the spreadsheet application cached, over the XLSX and
XLSM workbooks of the public corpus.

Each workbook's worksheets are read with openpyxl (formula texts, and the cached values the
application wrote), every normal formula is given as stored and array formulas keep their
range, with the workbook's defined names and tables (those with a header row, which the writer
writes; where the writer refuses them, the workbook goes without its tables), and the whole
workbook goes through `write_excel_turbo_bytes(..., recalculate=True)`
without cached values, so that a formula the engine leaves uncomputed shows as such. A normal
formula is computed as a dynamic-array formula, while the application read one stored without
dynamic-array metadata the legacy way: where that reading intersects (a handful of the
corpus's formulas), the two may disagree for that reason alone. Prints the fraction of the
computed formulas that agree with the cached values, the disagreements grouped by cause (the
formula's outer function, the kind of difference) with an example of each, and the values a
recalculated workbook holds outside its formulas' ranges (there must be none).

Run after `make build`:
  .venv/bin/python bench/corpus_recalc_agreement.py [--corpus DIR] [--examples N] [--verbose]
"""

import argparse
import collections
import datetime as dt
import io
import math
import re
import sys
import warnings
import zipfile
from pathlib import Path

import openpyxl
from openpyxl.utils.cell import coordinate_to_tuple, range_boundaries
from openpyxl.worksheet.formula import ArrayFormula, DataTableFormula

import _belvo

VERBOSE = False


def default_corpus():
    for base in Path(__file__).resolve().parents:
        candidate = base / "shared" / "corpus"
        if candidate.is_dir():
            return candidate
    return None


def serial(value, epoch):
    if isinstance(value, dt.datetime):
        return openpyxl.utils.datetime.to_excel(value, epoch)
    if isinstance(value, dt.date):
        return openpyxl.utils.datetime.to_excel(dt.datetime.combine(value, dt.time()), epoch)
    if isinstance(value, dt.time):
        return (value.hour * 3600 + value.minute * 60 + value.second + value.microsecond / 1e6) / 86400
    if isinstance(value, dt.timedelta):
        return value.total_seconds() / 86400
    return value


def kind_of(value):
    if value is None:
        return "empty"
    if isinstance(value, bool):
        return "bool"
    if isinstance(value, (int, float)):
        return "number"
    if isinstance(value, str) and value.startswith("#") and value.upper() in ERRORS:
        return "error"
    return "text"


ERRORS = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA",
          "#SPILL!", "#CALC!"}


def agree(expected, got):
    ke, kg = kind_of(expected), kind_of(got)
    if ke == "empty" and kg == "text" and got == "":
        return True
    if ke == "empty" and kg == "number" and got == 0:
        return True
    if ke != kg:
        return False
    if ke == "number":
        return math.isclose(expected, got, rel_tol=1e-9, abs_tol=1e-9)
    if ke == "error":
        return expected.upper() == got.upper()
    return expected == got


FUNCTION = re.compile(r"([A-Za-z_][A-Za-z0-9_.]*)\(")


def outer_function(text):
    m = FUNCTION.search(text)
    if not m:
        return "(operators)"
    name = m.group(1).upper()
    for prefix in ("_XLFN._XLWS.", "_XLFN.", "_XLWS."):
        if name.startswith(prefix):
            name = name[len(prefix):]
    return name


def cell_ranges(ref):
    c1, r1, c2, r2 = range_boundaries(ref if ":" in ref else f"{ref}:{ref}")
    return r1, c1, r2, c2


def stray_spills(data, inputs_by_sheet, names, label):
    """Value cells of the recalculated package that hold neither an input nor a formula and
    lie outside the range of every array formula, dynamic or not."""
    z = zipfile.ZipFile(io.BytesIO(data))
    stray = 0
    for i, name in enumerate(names, start=1):
        xml = z.read(f"xl/worksheets/sheet{i}.xml").decode()
        ranges = [cell_ranges(m.group(1)) for m in
                  re.finditer(r'<c r="[A-Z]+\d+"[^>]*><f t="array" ref="([^"]+)"', xml)]
        inputs = inputs_by_sheet[name]
        for m in re.finditer(r'<c r="([A-Z]+\d+)"([^>]*?)(/>|>(.*?)</c>)', xml):
            body = m.group(4) or ""
            if "<f" in body or "<v" not in body and "<is>" not in body:
                continue
            r, c = coordinate_to_tuple(m.group(1))
            if (r, c) in inputs:
                continue
            if not any(r1 <= r <= r2 and c1 <= c <= c2 for r1, c1, r2, c2 in ranges):
                stray += 1
                if VERBOSE:
                    print(f"  value outside every formula's range: {label} {name}!{m.group(1)} {m.group(0)[:120]}")
    return stray


VOLATILE = re.compile(r"\b(?:_xlfn\.)?(RAND|RANDBETWEEN|RANDARRAY|NOW|TODAY|CELL|INFO)\s*\(", re.I)


def areas_read(text, sheet):
    """(sheet, r1, c1, r2, c2) of each cell or range the formula names; names are skipped."""
    areas = []
    try:
        refs = _belvo.dependencies(text)
    except ValueError:
        return areas
    for ref in refs:
        where, _, area = ref.rpartition("!")
        try:
            c1, r1, c2, r2 = range_boundaries(area)
        except (ValueError, TypeError):
            continue
        areas.append((where or sheet, r1 or 1, c1 or 1, r2 or 1048576, c2 or 16384))
    return areas


def volatile_cells(formula_cells):
    """The formula cells whose value draws a random number or reads the clock, directly or
    through the cells they read: no cached value can agree with them but by chance."""
    reads = {key: areas_read(text, key[0]) for key, text in formula_cells.items()}
    tainted = {key for key, text in formula_cells.items() if VOLATILE.search(text)}
    changed = True
    while changed:
        changed = False
        for key, areas in reads.items():
            if key in tainted:
                continue
            for sheet, r1, c1, r2, c2 in areas:
                if any(t[0] == sheet and r1 <= t[1] <= r2 and c1 <= t[2] <= c2 for t in tainted):
                    tainted.add(key)
                    changed = True
                    break
    return tainted


def tables_of(ws):
    """The sheet's tables that have a header row, as the writer takes them."""
    return [{"name": t.displayName, "ref": t.ref, "columns": [c.name for c in t.tableColumns],
             "totals_row": bool(t.totalsRowCount)}
            for t in ws.tables.values() if t.headerRowCount != 0]


def load(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        formulas = openpyxl.load_workbook(path, data_only=False)
        cached = openpyxl.load_workbook(path, data_only=True)
    return formulas, cached


def measure(path, tally, disagreements, uncomputed, verbose):
    formulas, cached = load(path)
    epoch = formulas.epoch
    sheets, inputs_by_sheet, cells = [], {}, []
    for ws in formulas.worksheets:
        cv = cached[ws.title]
        rows, inputs, fdict = {}, set(), {}
        # The cells of an array formula's range other than its first hold the formula's
        # values, not inputs.
        covered = set()
        for row in ws.iter_rows():
            for cell in row:
                if isinstance(cell.value, ArrayFormula) and cell.value.ref:
                    r1, c1, r2, c2 = cell_ranges(cell.value.ref)
                    covered |= {(r, c) for r in range(r1, r2 + 1) for c in range(c1, c2 + 1)}
                    covered.discard((cell.row, cell.column))
        for row in ws.iter_rows():
            for cell in row:
                v = cell.value
                if v is None or (cell.row, cell.column) in covered:
                    continue
                r0, c0 = cell.row - 1, cell.column - 1
                if isinstance(v, DataTableFormula):
                    continue
                if isinstance(v, ArrayFormula):
                    if v.ref and coordinate_to_tuple(v.ref.split(":")[0]) == (cell.row, cell.column):
                        fdict[(r0, c0)] = {"text": v.text, "kind": "array", "ref": v.ref}
                    continue
                if isinstance(v, str) and v.startswith("=") and cell.data_type == "f":
                    fdict[(r0, c0)] = {"text": v}
                    cells.append((ws.title, cell.coordinate, v, serial(cv[cell.coordinate].value, epoch)))
                    continue
                rows.setdefault(r0, {})[c0] = serial(v, epoch)
                inputs.add((cell.row, cell.column))
        grid = []
        if rows:
            width = max(max(cols) for cols in rows.values()) + 1
            grid = [[None] * width for _ in range(max(rows) + 1)]
            for r, cols in rows.items():
                for c, v in cols.items():
                    grid[r][c] = v
        sheets.append({"name": ws.title, "rows": grid, "formulas": fdict, "tables": tables_of(ws)})
        inputs_by_sheet[ws.title] = inputs
    if not cells:
        return 0
    names = [{"name": n, "attr_text": d.attr_text} for n, d in formulas.defined_names.items()
             if d.attr_text]
    for i, ws in enumerate(formulas.worksheets):
        names += [{"name": n, "attr_text": d.attr_text, "local_sheet_id": i}
                  for n, d in ws.defined_names.items() if d.attr_text]
    options = dict(recalculate=True, date1904=epoch.year == 1904, defined_names=names)
    try:
        data = _belvo.write_excel_turbo_bytes(sheets, **options)
    except ValueError:
        for sheet in sheets:
            sheet["tables"] = []
        data = _belvo.write_excel_turbo_bytes(sheets, **options)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        back = openpyxl.load_workbook(io.BytesIO(data), data_only=True)
    texts = {(s["name"], k): d["text"] for s in sheets for k, d in s["formulas"].items()}
    volatile = volatile_cells(
        {(s["name"], k[0] + 1, k[1] + 1): d["text"] for s in sheets for k, d in s["formulas"].items()})
    for sheet, coord, original, expected in cells:
        r, c = coordinate_to_tuple(coord)
        got = back[sheet].cell(r, c).value
        if (sheet, r, c) in volatile:
            tally["volatile"] += 1
            continue
        if expected is None:
            tally["no cached value"] += 1
            continue
        if got is None:
            tally["not computed"] += 1
            uncomputed[outer_function(original)] += 1
            continue
        tally["compared"] += 1
        if agree(expected, got):
            tally["agree"] += 1
            continue
        text = texts[(sheet, (r - 1, c - 1))]
        cause = (outer_function(original), f"{kind_of(expected)} -> {kind_of(got)}")
        disagreements[cause].append((path.name, sheet, coord, text, expected, got))
        if verbose:
            print(f"  {path.name} {sheet}!{coord} {text}: {expected!r} -> {got!r}")
    return stray_spills(data, inputs_by_sheet, [s["name"] for s in sheets], path.name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--corpus", type=Path, default=default_corpus())
    parser.add_argument("--examples", type=int, default=1)
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    global VERBOSE
    VERBOSE = args.verbose
    if args.corpus is None or not args.corpus.is_dir():
        sys.exit("no corpus found: pass --corpus")
    tally = collections.Counter()
    disagreements = collections.defaultdict(list)
    uncomputed = collections.Counter()
    stray = 0
    files = sorted(p for ext in ("xlsx", "xlsm") for p in args.corpus.glob(f"*/*.{ext}"))
    for path in files:
        try:
            stray_here = measure(path, tally, disagreements, uncomputed, args.verbose)
        except Exception as e:  # a file openpyxl or the writer refuses is counted, not measured
            tally["files not measured"] += 1
            if args.verbose:
                print(f"  {path.name}: {type(e).__name__}: {e}")
            continue
        tally["files"] += 1
        stray += stray_here
    compared, agreed = tally["compared"], tally["agree"]
    print(f"{tally['files']} workbooks measured, {tally['files not measured']} not")
    print(f"{compared} formulas compared, {agreed} agree: "
          f"{100 * agreed / compared if compared else 0:.1f}%")
    print(f"not compared: {tally['not computed']} not computed, "
          f"{tally['no cached value']} without a cached value, "
          f"{tally['volatile']} random or clock-dependent")
    if args.verbose:
        print("not computed, by outer function:", dict(uncomputed.most_common(20)))
    print(f"values outside a formula's range in recalculated workbooks: {stray}")
    print("disagreements by cause (outer function, expected -> got):")
    for cause, items in sorted(disagreements.items(), key=lambda kv: -len(kv[1])):
        print(f"  {len(items):5d}  {' | '.join(cause)}")
        for example in items[: args.examples]:
            name, sheet, coord, text, expected, got = example
            print(f"         e.g. {name} {sheet}!{coord} ={text.lstrip('=')}: {expected!r} -> {got!r}")


if __name__ == "__main__":
    main()
