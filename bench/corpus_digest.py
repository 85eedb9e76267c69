"""A digest of what every road makes of the public corpus, to compare two builds.

For each workbook of the corpus (XLSX, XLSM, XLSB, XLS, ODS) it records, road by road:
`read_excel` of every sheet (column names, Arrow types, values), the fast path of every
sheet for XLSX/XLSM (`read_excel_turbo`: values, and with `features="all"` every piece of
metadata it reports), `validate_excel`'s findings, and, for XLSX/XLSM, a few edit programs
saved by `edit_excel` (each save digested part by part). A refusal is recorded as its
exception class and message, so a changed refusal shows as a difference too.

Two digests made by different builds are compared with `--compare`, which names, road by
road, the files whose digest differs and what differs in them (for reads, the sheets and how
many cells; for the fast path's metadata, the features; for validation, the findings; for
edits, the parts).

Each file runs in a child process that reports one road at a time, so that a crash or a hang
costs only the road it happened on: the road is recorded as crashed (or timed out) and a new
child carries on with the file's remaining roads. The edit programs are drawn from the file's
own worksheets and used range (as openpyxl sees them, so that they do not move with the build
under test) by a seed made from the file's name: the same file gets the same edits on every
run and every machine, and nothing else (time, randomness, paths) enters the digest.

Run after `make build`:
  .venv/bin/python bench/corpus_digest.py --out digest.json [--corpus DIR] [--jobs N]
      [--only TEXT] [--timeout SECONDS]
  .venv/bin/python bench/corpus_digest.py --compare before.json after.json
"""

import argparse
import datetime as dt
import decimal
import hashlib
import json
import math
import os
import queue
import subprocess
import sys
import tempfile
import threading
import warnings
import zipfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

SUFFIXES = {".xlsx", ".xlsm", ".xlsb", ".xls", ".ods"}
PACKAGE_SUFFIXES = {".xlsx", ".xlsm"}
# A sheet up to this many cells keeps its values in the digest, so that a comparison can count
# the cells that differ; a larger one keeps a digest per block of rows of each column.
VALUES_LIMIT = 20_000
BLOCK_ROWS = 256
# A feature of the fast path (in JSON characters) up to which its value is kept beside its digest.
FEATURE_VALUE_LIMIT = 20_000
EDIT_PROGRAMS = ("cells", "axes", "move", "all")


def default_corpus():
    for base in Path(__file__).resolve().parents:
        candidate = base / "shared" / "corpus"
        if candidate.is_dir():
            return candidate
    return None


def corpus_files(corpus):
    return sorted(
        p.relative_to(corpus).as_posix()
        for p in corpus.rglob("*")
        if p.is_file() and p.suffix.lower() in SUFFIXES
    )


def roads_of(name):
    roads = ["read", "validate"]
    if Path(name).suffix.lower() in PACKAGE_SUFFIXES:
        roads += ["turbo", "turbo_all"] + [f"edit.{p}" for p in EDIT_PROGRAMS]
    return roads


# ---- values to JSON ----------------------------------------------------------------------


def plain(value):
    """`value` as JSON-able data that says the same: containers recursively, floats that JSON
    cannot hold as text, bytes by length and digest, Arrow batches by schema and columns."""
    if value is None or isinstance(value, (bool, int, str)):
        return value
    if isinstance(value, float):
        if math.isnan(value) or math.isinf(value):
            return {"float": repr(value)}
        return value
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (bytes, bytearray, memoryview)):
        data = bytes(value)
        return {"bytes": len(data), "sha256": hashlib.sha256(data).hexdigest()}
    if isinstance(value, (dt.datetime, dt.date, dt.time)):
        return {type(value).__name__: value.isoformat()}
    if isinstance(value, dt.timedelta):
        return {"timedelta": value.total_seconds()}
    if isinstance(value, decimal.Decimal):
        return {"decimal": str(value)}
    if hasattr(value, "schema") and hasattr(value, "to_pydict"):
        return {
            "schema": [[f.name, str(f.type)] for f in value.schema],
            "columns": [plain(value.column(i).to_pylist()) for i in range(value.num_columns)],
        }
    return {type(value).__name__: repr(value)}


def digest_of(data):
    text = json.dumps(data, sort_keys=True, ensure_ascii=False, allow_nan=False)
    return hashlib.sha256(text.encode()).hexdigest()


class Paths:
    """Turns the machine's paths in a message into names that are the same everywhere."""

    def __init__(self, corpus, tmp):
        self.pairs = [(str(tmp), "<tmp>"), (str(corpus) + os.sep, ""), (str(corpus), "<corpus>")]

    def __call__(self, text):
        for old, new in self.pairs:
            text = text.replace(old, new)
        return text


def refusal(error, paths):
    return {"error": {"class": type(error).__name__, "message": paths(str(error))}}


# ---- reads -------------------------------------------------------------------------------


def table_detail(names, types, columns):
    """A sheet's names, types and values (or per-block digests of a large sheet's columns)."""
    rows = len(columns[0]) if columns else 0
    detail = {"names": names, "types": types, "rows": rows}
    if rows * len(columns) <= VALUES_LIMIT:
        detail["values"] = columns
    else:
        detail["blocks"] = [
            [digest_of(col[i : i + BLOCK_ROWS])[:16] for i in range(0, rows, BLOCK_ROWS)]
            for col in columns
        ]
    detail["digest"] = digest_of([names, types, columns])
    return detail


def batch_detail(batch):
    return table_detail(
        [f.name for f in batch.schema],
        [str(f.type) for f in batch.schema],
        [plain(batch.column(i).to_pylist()) for i in range(batch.num_columns)],
    )


def every_sheet(reader, paths):
    sheets = []
    for index, name in enumerate(reader.sheet_names):
        entry = {"name": name}
        try:
            entry.update(batch_detail(reader.load_sheet(index).to_arrow()))
        except Exception as e:
            entry.update(refusal(e, paths))
        sheets.append(entry)
    return sheets


def road_read(belvo, path, paths):
    reader = belvo.read_excel(str(path))
    sheets = every_sheet(reader, paths)
    try:
        names = plain([repr(n) for n in reader.defined_names()])
    except Exception as e:
        names = refusal(e, paths)
    return {"sheets": sheets, "defined_names": names}


def road_turbo(belvo, path, paths):
    return {"sheets": every_sheet(belvo.read_excel_turbo(str(path)), paths)}


def public_members(obj, paths, skip=()):
    """Every public attribute of `obj`, methods called without arguments, as JSON data."""
    out = {}
    for attr in sorted(dir(obj)):
        if attr.startswith("_") or attr in skip:
            continue
        try:
            value = getattr(obj, attr)
            out[attr] = plain(value() if callable(value) else value)
        except Exception as e:
            out[attr] = refusal(e, paths)
    return out


def feature_detail(value):
    """A feature's digest, with its value when small enough to show what changed in it."""
    detail = {"digest": digest_of(value)}
    if len(json.dumps(value, ensure_ascii=False)) <= FEATURE_VALUE_LIMIT:
        detail["value"] = value
    return detail


def road_turbo_all(belvo, path, paths):
    reader = belvo.read_excel_turbo(str(path))
    sheets = []
    workbook = None
    for index, name in enumerate(reader.sheet_names):
        entry = {"name": name}
        try:
            sheet = reader.load_sheet(index, features="all")
        except Exception as e:
            entry.update(refusal(e, paths))
            sheets.append(entry)
            continue
        # The values are the fast path's road; here what the features add.
        features = public_members(sheet, paths, skip={"to_arrow"})
        entry["features"] = {k: feature_detail(v) for k, v in features.items()}
        sheets.append(entry)
        if workbook is None:
            workbook = public_members(reader, paths, skip={"load_sheet", "sheet_names"})
    return {"sheets": sheets, "workbook": workbook}


def road_validate(belvo, path, paths):
    report = belvo.validate_excel(str(path))
    return json.loads(paths(json.dumps(plain(report), ensure_ascii=False)))


# ---- edit programs -----------------------------------------------------------------------


class Draw:
    """Numbers drawn from the file's name: the same file gets the same program everywhere."""

    def __init__(self, name):
        self.name = name
        self.count = 0

    def below(self, n):
        self.count += 1
        h = hashlib.sha256(f"{self.name}\0{self.count}".encode()).digest()
        return int.from_bytes(h[:8], "big") % max(1, n)

    def between(self, low, high):
        return low + self.below(high - low + 1)


def column_letters(col):
    text = ""
    while col:
        col, rem = divmod(col - 1, 26)
        text = chr(65 + rem) + text
    return text


def a1(row, col):
    return f"{column_letters(col)}{row}"


def worksheets(path):
    """(title, last row, last column) of each worksheet as openpyxl sees it, or None."""
    import openpyxl

    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            book = openpyxl.load_workbook(path, read_only=True)
    except Exception:
        return None
    try:
        return [(ws.title, max(1, ws.max_row or 1), max(1, ws.max_column or 1)) for ws in book.worksheets]
    except Exception:
        return None
    finally:
        book.close()


def edit_steps(program, name, sheets):
    """The edits of `program` on the file `name`: (sheet, method, args, kwargs) each."""
    draw = Draw(f"{name}\0{program}")

    def place():
        title, rows, cols = sheets[draw.below(len(sheets))]
        return title, draw.between(1, rows), draw.between(1, cols), rows, cols

    steps = []
    if program in ("cells", "all"):
        title, r, c, _, _ = place()
        value = ["digest text", 12345.678, True, -7][draw.below(4)]
        steps.append((title, "set_cell", [r, c, value], {}))
        title, r, c, rows, cols = place()
        top, left = draw.between(1, rows), draw.between(1, cols)
        bottom, right = min(rows, top + draw.below(4)), min(cols, left + draw.below(3))
        formula = f"=SUM({a1(top, left)}:{a1(bottom, right)})*2"
        steps.append((title, "set_cell", [r, c, formula], {}))
        title, r, c, _, _ = place()
        style = {"font": {"bold": True}, "fill": {"fg_color": "FFFFFF00"}, "num_fmt": "0.00"}
        steps.append((title, "set_cell_style", [r, c], style))
    if program in ("axes", "all"):
        title, r, _, _, _ = place()
        steps.append((title, "insert_rows", [r, 1 + draw.below(3)], {}))
        title, _, c, _, _ = place()
        steps.append((title, "delete_cols", [c, 1], {}))
    if program in ("move", "all"):
        title, r, c, rows, cols = place()
        bottom, right = min(rows, r + draw.below(5)), min(cols, c + draw.below(3))
        dr, dc = draw.between(-2, 4), draw.between(-1, 3)
        dr, dc = max(dr, 1 - r), max(dc, 1 - c)
        translate = bool(draw.below(2))
        steps.append((title, "move_range", [f"{a1(r, c)}:{a1(bottom, right)}"],
                      {"rows": dr, "cols": dc, "translate": translate}))
    return steps


def saved_parts(path):
    """Each entry of a saved package by the digest of its content, and the archive's."""
    data = Path(path).read_bytes()
    parts = {}
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            parts[info.filename] = hashlib.sha256(z.read(info)).hexdigest()[:16]
    return {"archive": hashlib.sha256(data).hexdigest(), "parts": parts}


def road_edit(belvo, path, paths, name, program, tmp):
    sheets = worksheets(path)
    source = "openpyxl"
    if not sheets:
        # Without openpyxl's view, the editable sheets are found by trying the read's names.
        source = "read_excel"
        sheets = [(n, 1, 1) for n in belvo.read_excel(str(path)).sheet_names]
    if not sheets:
        return {"program": [], "source": source, "outcome": "no sheets"}
    steps = edit_steps(program, name, sheets)
    detail = {"program": plain(steps), "source": source}
    try:
        book = belvo.edit_excel(str(path))
    except Exception as e:
        detail.update(refusal(e, paths), step="open")
        return detail
    for i, (title, method, args, kwargs) in enumerate(steps):
        try:
            getattr(book[title], method)(*args, **kwargs)
        except Exception as e:
            detail.update(refusal(e, paths), step=i)
            return detail
    out = Path(tmp) / f"{program}.xlsx"
    try:
        book.save(str(out))
    except Exception as e:
        detail.update(refusal(e, paths), step="save")
        return detail
    try:
        detail["saved"] = saved_parts(out)
    except Exception as e:
        detail.update(refusal(e, paths), step="unzip")
    finally:
        out.unlink(missing_ok=True)
    return detail


# ---- one file in a child -----------------------------------------------------------------


def child(corpus, name, roads, tmp):
    """Runs `roads` on one file, printing a line of JSON as each road starts and ends; saves go
    to `tmp`, which the parent removes whatever becomes of this process."""
    import _belvo

    path = corpus / name
    paths = Paths(corpus, tmp)
    for road in roads:
        print(json.dumps({"start": road}), flush=True)
        try:
            if road.startswith("edit."):
                result = road_edit(_belvo, path, paths, name, road[5:], tmp)
            else:
                fn = {"read": road_read, "turbo": road_turbo, "turbo_all": road_turbo_all,
                      "validate": road_validate}[road]
                result = fn(_belvo, path, paths)
        except Exception as e:
            result = refusal(e, paths)
        line = json.dumps({"road": road, "result": result}, ensure_ascii=False, allow_nan=False)
        print(line, flush=True)


def run_file(corpus, name, timeout):
    """Every road of one file, each in a child; a road that crashes or hangs is recorded so and
    the next child goes on with the roads after it."""
    remaining = roads_of(name)
    results = {}
    with tempfile.TemporaryDirectory(prefix="belvo-digest-") as tmp:
        while remaining:
            run_child(corpus, name, remaining, results, timeout, tmp)
    return {road: {"digest": digest_of(results[road]), "detail": results[road]} for road in roads_of(name)}


def run_child(corpus, name, remaining, results, timeout, tmp):
    """One child over the `remaining` roads, until it ends or stops answering; moves each road
    answered, and the one it failed on, from `remaining` to `results`."""
    proc = subprocess.Popen(
        [sys.executable, __file__, "--child", name, "--corpus", str(corpus), "--tmp", tmp,
         "--roads", ",".join(remaining)],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, encoding="utf-8",
    )
    lines = queue.Queue()

    def pump():
        for line in proc.stdout:
            lines.put(line)
        lines.put(None)

    threading.Thread(target=pump, daemon=True).start()
    failure = None
    while remaining:
        try:
            line = lines.get(timeout=timeout)
        except queue.Empty:
            proc.kill()
            failure = {"crash": f"no answer within {timeout} s"}
            break
        if line is None:
            failure = {"crash": f"the process ended with status {proc.wait()}"}
            break
        message = json.loads(line)
        if "road" in message:
            results[message["road"]] = message["result"]
            remaining.remove(message["road"])
    proc.wait()
    proc.stdout.close()
    if failure and remaining:
        results[remaining.pop(0)] = failure


def make_digest(corpus, out, jobs, only, timeout):
    names = [n for n in corpus_files(corpus) if not only or only in n]
    digest = {}
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, result in zip(names, pool.map(lambda n: run_file(corpus, n, timeout), names)):
            digest[name] = result
            print(f"{name}: " + " ".join(
                f"{road}={'crash' if 'crash' in r['detail'] else r['digest'][:8]}"
                for road, r in result.items()), file=sys.stderr)
    Path(out).write_text(json.dumps(digest, sort_keys=True, ensure_ascii=False, indent=1))
    print(f"{len(digest)} files, written to {out}", file=sys.stderr)


# ---- comparison --------------------------------------------------------------------------


def describe_error(detail):
    if "crash" in detail:
        return f"crashed: {detail['crash']}"
    if "error" in detail:
        return f"{detail['error']['class']}: {detail['error']['message']}"
    return "ran"


def cells_differ(a, b):
    """How many cells of two sheet details differ, and the columns they are in; an estimate
    (whole blocks of rows) when a sheet was too large to keep its values."""
    width = max(len(a["names"]), len(b["names"]))
    height = max(a["rows"], b["rows"])
    if "values" in a and "values" in b:
        count, columns = 0, set()
        for c in range(width):
            ca = a["values"][c] if c < len(a["values"]) else []
            cb = b["values"][c] if c < len(b["values"]) else []
            for r in range(height):
                va = ca[r] if r < len(ca) else None
                vb = cb[r] if r < len(cb) else None
                if va != vb or (r < len(ca)) != (r < len(cb)):
                    count += 1
                    columns.add(c)
        return f"{count} cells", sorted(columns)
    if "blocks" in a and "blocks" in b:
        blocks, columns = 0, set()
        for c in range(width):
            ba = a["blocks"][c] if c < len(a["blocks"]) else []
            bb = b["blocks"][c] if c < len(b["blocks"]) else []
            for i in range(max(len(ba), len(bb))):
                if (ba[i] if i < len(ba) else None) != (bb[i] if i < len(bb) else None):
                    blocks += 1
                    columns.add(c)
        return f"up to {blocks * BLOCK_ROWS} cells ({blocks} blocks of {BLOCK_ROWS} rows)", sorted(columns)
    return f"all {height * width} cells (one side too large to keep values)", list(range(width))


def sheet_lines(before, after):
    """What differs between the sheets of two read details (read_excel or the fast path)."""
    lines = []
    sa, sb = before.get("sheets", []), after.get("sheets", [])
    if [s["name"] for s in sa] != [s["name"] for s in sb]:
        lines.append(f"sheet names {[s['name'] for s in sa]} -> {[s['name'] for s in sb]}")
    for a, b in zip(sa, sb):
        if digest_of(a) == digest_of(b):
            continue
        label = f"sheet {a['name']!r}"
        if "error" in a or "error" in b:
            lines.append(f"{label}: {describe_error(a)} -> {describe_error(b)}")
            continue
        notes = []
        if a["names"] != b["names"]:
            notes.append(f"names {a['names']} -> {b['names']}")
        if a["types"] != b["types"]:
            changed = [f"{a['names'][i] if i < len(a['names']) else i}: {x} -> {y}"
                       for i, (x, y) in enumerate(zip(a["types"], b["types"])) if x != y]
            notes.append("types " + ("; ".join(changed) or f"{a['types']} -> {b['types']}"))
        if a["rows"] != b["rows"]:
            notes.append(f"rows {a['rows']} -> {b['rows']}")
        if a["digest"] != b["digest"]:
            count, columns = cells_differ(a, b)
            names = [b["names"][c] if c < len(b["names"]) else c for c in columns]
            notes.append(f"{count} differ (of {a['rows'] * len(a['names'])}), in columns {names}")
        lines.append(f"{label}: " + "; ".join(notes))
    return lines


def feature_lines(before, after):
    lines = []
    for a, b in zip(before.get("sheets", []), after.get("sheets", [])):
        if digest_of(a) == digest_of(b):
            continue
        if "error" in a or "error" in b:
            lines.append(f"sheet {a['name']!r}: {describe_error(a)} -> {describe_error(b)}")
            continue
        fa, fb = a["features"], b["features"]
        changed = sorted(k for k in set(fa) | set(fb)
                         if (fa.get(k) or {}).get("digest") != (fb.get(k) or {}).get("digest"))
        lines.append(f"sheet {a['name']!r}: features {', '.join(changed)}")
    if digest_of(before.get("workbook")) != digest_of(after.get("workbook")):
        wa, wb = before.get("workbook") or {}, after.get("workbook") or {}
        changed = sorted(k for k in set(wa) | set(wb) if wa.get(k) != wb.get(k))
        lines.append(f"workbook: {', '.join(changed)}")
    return lines


def finding_lines(before, after):
    def key(f):
        return json.dumps(f, sort_keys=True, ensure_ascii=False)

    fa = [key(f) for f in before.get("findings", [])]
    fb = [key(f) for f in after.get("findings", [])]
    lines = [f"- {f}" for f in fa if f not in fb] + [f"+ {f}" for f in fb if f not in fa]
    if not lines and fa != fb:
        lines.append("the same findings in another order")
    rest = {k: v for k, v in before.items() if k != "findings"}
    rest_b = {k: v for k, v in after.items() if k != "findings"}
    if rest != rest_b:
        lines.append(f"report {rest} -> {rest_b}")
    return lines


def edit_lines(before, after):
    lines = []
    if before.get("program") != after.get("program"):
        lines.append(f"program {before.get('program')} -> {after.get('program')}")
    sa, sb = before.get("saved"), after.get("saved")
    if not sa or not sb:
        return lines + [f"{describe_error(before)} (step {before.get('step')}) -> "
                        f"{describe_error(after)} (step {after.get('step')})"]
    pa, pb = sa["parts"], sb["parts"]
    added = sorted(set(pb) - set(pa))
    removed = sorted(set(pa) - set(pb))
    changed = sorted(p for p in set(pa) & set(pb) if pa[p] != pb[p])
    for label, parts in (("parts changed", changed), ("parts added", added), ("parts removed", removed)):
        if parts:
            lines.append(f"{label}: {', '.join(parts)}")
    if not lines and list(pa) != list(pb):
        lines.append("the same parts in another order")
    if not lines:
        lines.append("the same parts, stored differently")
    return lines


def detail_lines(road, before, after):
    if "crash" in before or "crash" in after or (
        ("error" in before or "error" in after) and not road.startswith("edit.")
    ):
        return [f"{describe_error(before)} -> {describe_error(after)}"]
    if road in ("read", "turbo"):
        lines = sheet_lines(before, after)
        if before.get("defined_names") != after.get("defined_names"):
            lines.append(f"defined names {before.get('defined_names')} -> {after.get('defined_names')}")
        return lines
    if road == "turbo_all":
        return feature_lines(before, after)
    if road == "validate":
        return finding_lines(before, after)
    return edit_lines(before, after)


def compare(path_a, path_b):
    a = json.loads(Path(path_a).read_text())
    b = json.loads(Path(path_b).read_text())
    for name in sorted(set(a) ^ set(b)):
        print(f"only in {path_a if name in a else path_b}: {name}")
    roads = sorted({road for digest in (a, b) for entry in digest.values() for road in entry},
                   key=lambda r: (r.startswith("edit."), r))
    counts = {}
    for road in roads:
        differing = [
            n for n in sorted(set(a) & set(b))
            if (a[n].get(road) or {}).get("digest") != (b[n].get(road) or {}).get("digest")
        ]
        counts[road] = len(differing)
        if not differing:
            continue
        print(f"\n{road}: {len(differing)} file(s) differ")
        for name in differing:
            ea, eb = a[name].get(road), b[name].get(road)
            if ea is None or eb is None:
                print(f"  {name}: road only in {path_a if ea else path_b}")
                continue
            print(f"  {name}")
            for line in detail_lines(road, ea["detail"], eb["detail"]):
                print(f"    {line}")
    print("\nfiles differing per road:")
    for road in roads:
        print(f"  {road:12} {counts[road]}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--corpus", type=Path, default=None)
    parser.add_argument("--out", default="corpus_digest.json")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--only", default=None, help="only the files whose name holds this text")
    parser.add_argument("--timeout", type=float, default=300.0, help="seconds one road may take")
    parser.add_argument("--compare", nargs=2, metavar=("BEFORE", "AFTER"))
    parser.add_argument("--child", help=argparse.SUPPRESS)
    parser.add_argument("--roads", help=argparse.SUPPRESS)
    parser.add_argument("--tmp", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.compare:
        return compare(*args.compare)
    corpus = args.corpus or default_corpus()
    if corpus is None or not corpus.is_dir():
        sys.exit("no corpus found: give --corpus DIR")
    corpus = corpus.resolve()
    if args.child:
        child(corpus, args.child, args.roads.split(","), args.tmp)
        return 0
    make_digest(corpus, args.out, max(1, args.jobs), args.only, args.timeout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
