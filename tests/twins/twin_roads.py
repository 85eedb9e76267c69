"""What each road answers for a package, for comparing a package with its twins.

`plan(path)` reads, once, what the roads of every twin of a package are asked: the sheets, the
cells the editor reads, the cells the dependency query asks about. `readings(path, plan, …)`
gives {road: answer}; a road that raises answers with a Refusal, equal to any refusal of the
same exception type (the message may name offsets that differ between twins).
`readings_apart` reads a twin in a child process, so that a road that brings the process down
answers with a Crash and the session goes on to the next twin.
"""

import math
import os
import pathlib
import pickle
import sys
import zipfile

import pyarrow as pa
import pyarrow.compute as pc

import _belvo
from corpus_support import load_lenient

# The editor reads at most this many cells of a sheet, the dependency query asks about at most
# this many rows and columns of each.
EDITOR_CELLS = 20000
QUERY_ROWS, QUERY_COLS = 30, 8


class Refusal:
    def __init__(self, error):
        self.kind, self.message = type(error).__name__, str(error)

    def __eq__(self, other):
        return isinstance(other, Refusal) and other.kind == self.kind

    def __hash__(self):
        return hash(self.kind)

    def __repr__(self):
        return f"Refusal({self.kind}: {self.message[:200]})"


def norm(value):
    """`value` with every NaN made comparable and Arrow objects made Python values."""
    if isinstance(value, float) and math.isnan(value):
        return "NaN"
    if isinstance(value, dict):
        return {k: norm(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [norm(v) for v in value]
    if hasattr(value, "to_pylist") and hasattr(value, "schema"):
        return batch_reading(value)
    return value


def batch_reading(batch):
    """A record batch as values to compare, column by column, each distinct value of a column
    held once with the index of each row's: a reading costs what the batch holds, never one copy
    of a value per cell (one long shared string in thousands of cells is thousands of Python
    strings row by row, gigabytes for a workbook the product reads in megabytes)."""
    columns = []
    for column in batch.columns:
        if not pa.types.is_dictionary(column.type):
            try:
                column = pc.dictionary_encode(column)
            except (pa.ArrowNotImplementedError, pa.ArrowInvalid, pa.ArrowTypeError):
                columns.append(norm(column.to_pylist()))
                continue
        columns.append({"values": norm(column.dictionary.to_pylist()), "rows": column.indices.to_pylist()})
    return {"schema": str(batch.schema), "columns": columns}


def answer(fn, *args):
    try:
        return norm(fn(*args))
    except Exception as e:  # noqa: BLE001 - a refusal is an answer to compare
        return Refusal(e)


def column_letters(n):
    out = ""
    while n:
        n, r = divmod(n - 1, 26)
        out = chr(65 + r) + out
    return out


# ---- the roads --------------------------------------------------------------------------------


def read_excel(path):
    reader = _belvo.read_excel(str(path))
    out = {"sheet_names": reader.sheet_names, "table_names": reader.table_names(),
           "defined_names": [(n.name, n.formula) for n in reader.defined_names()], "sheets": {},
           "tables": {}}
    for name in reader.sheet_names:
        out["sheets"][name] = answer(sheet_reading, reader, name)
    for name in reader.table_names():
        out["tables"][name] = answer(table_reading, reader, name)
    return out


def sheet_reading(reader, name):
    sheet = load_lenient(reader, name)
    batch = sheet.to_arrow()
    return {"visible": sheet.visible, "shape": (sheet.height, sheet.width, sheet.offset, sheet.total_height),
            "columns": [(c.name, c.dtype, c.absolute_index) for c in sheet.selected_columns],
            **batch_reading(batch)}


def table_reading(reader, name):
    table = reader.load_table(name)
    batch = table.to_arrow()
    return {"sheet": table.sheet_name, "shape": (table.height, table.width, table.offset, table.total_height),
            **batch_reading(batch)}


TURBO_SHEET = ("column_names", "nrows", "ncols", "sheet_kind", "sheet_state", "code_name", "tab_color",
               "auto_filter", "cell_errors", "charts", "column_dimensions", "comment_authors", "comments",
               "conditional_formatting", "data_validations", "formulas", "freeze_panes", "header_footer",
               "hyperlinks", "images", "legacy_is_mirror", "merges", "named_styles", "page_margins",
               "page_setup", "pivots", "print_options", "protection", "row_dimensions", "sheet_format",
               "sheet_view", "style_indices", "style_table", "tables", "threaded_comments")
TURBO_READER = ("date1904", "defined_names", "has_vba", "persons", "tables", "workbook_props", "vba_project")


def turbo(path, features):
    reader = _belvo.read_excel_turbo(str(path))
    out = {"sheet_names": reader.sheet_names}
    for i, name in enumerate(reader.sheet_names):
        out[name] = answer(turbo_sheet, reader, i, features)
    return out


def turbo_sheet(reader, index, features):
    sheet = reader.load_sheet(index, features=features)
    out = {"values": sheet.to_arrow()}
    if features == "all":
        for attr in TURBO_SHEET:
            value = getattr(sheet, attr)
            out[attr] = answer(value) if callable(value) else norm(value)
        for attr in TURBO_READER:
            value = getattr(reader, attr)
            out["reader." + attr] = answer(value) if callable(value) else norm(value)
    return norm(out)


def editor_reads(path, plan):
    wb = _belvo.edit_excel(str(path))
    out = {}
    for name, ref in plan["ranges"].items():
        out[name] = answer(lambda: wb[name][ref])
    return out


EDITS = {
    "set_cell": lambda s: s.set_cell(2, 2, 42),
    "insert_rows": lambda s: s.insert_rows(2, 1),
    "delete_cols": lambda s: s.delete_cols(1, 1),
}


def edited(path, plan, edit, out):
    """The package after `edit` of the plan's first sheet and a save, read back: its values, and
    on the fast path every feature, so that a list the edit moved (merges, links, validations,
    widths, tables, pivots) is read as well as the cells."""
    wb = _belvo.edit_excel(str(path))
    EDITS[edit](wb[plan["first"]])
    wb.save(str(out))
    return {"read_excel": answer(read_excel, out), "turbo_all": answer(turbo, out, "all"),
            "editor": answer(editor_reads, out, plan)}


def findings(report):
    return sorted((f["code"], f["severity"], f["part"], f["location"] or "", f["repairable"])
                  for f in report["findings"])


def repaired(path, out):
    result = _belvo.repair_excel(str(path), str(out))
    return {"wrote_output": result["wrote_output"], "report": findings(result["report"]),
            "actions": sorted((a["code"], a["severity"], a["part"]) for a in result["actions"]),
            "read_excel": answer(read_excel, out) if result["wrote_output"] else None}


INVENTORIES = ("feature_parts", "rich_data_parts", "control_parts", "is_signed_workbook", "signature_info",
               "external_links", "slicer_inventory", "power_query_inventory", "read_threaded_comments")


def sparklines(path, plan):
    return [answer(_belvo.read_sparklines, str(path), i) for i in range(plan["worksheet_parts"])]


def dependencies(path, plan):
    cells = [(s, r, c) for s in range(plan["worksheet_parts"]) for r in range(QUERY_ROWS) for c in range(QUERY_COLS)]
    return {mode: answer(_belvo.dependency_query, str(path), cells, mode) for mode in ("precedents", "dependents")}


def diff(original, path):
    out = _belvo.diff_workbooks(str(original), str(path))
    return {"cells": out["cells"], "self": _belvo.diff_workbooks(str(path), str(path))["identical"]}


# ---- all of them ------------------------------------------------------------------------------


def plan(path):
    """What every twin of the package at `path` is asked, read from the package itself."""
    out = {"ranges": {}, "first": None}
    with zipfile.ZipFile(path) as z:
        out["worksheet_parts"] = sum(1 for n in z.namelist()
                                     if n.lower().startswith("xl/worksheets/sheet") and n.lower().endswith(".xml"))
    try:
        reader = _belvo.read_excel(str(path))
        names = reader.sheet_names
    except Exception:  # noqa: BLE001 - a package read_excel refuses is still asked the same
        return out
    for name in names:
        try:
            sheet = load_lenient(reader, name)
            rows = sheet.offset + sheet.total_height + 2
            cols = max([c.absolute_index for c in sheet.available_columns()] + [0]) + 3
        except Exception:  # noqa: BLE001
            rows, cols = 50, 10
        rows = max(2, min(rows, EDITOR_CELLS // cols))
        out["ranges"][name] = f"A1:{column_letters(min(cols, 16384))}{rows}"
        out["first"] = out["first"] or name
    return out


ROADS = ("read_excel", "turbo_values", "turbo_all", "editor", "edit_set_cell", "edit_insert_rows",
         "edit_delete_cols", "validate", "repair", *INVENTORIES, "read_sparklines", "dependency_query",
         "diff")


def readings(path, plan, original, scratch, roads=ROADS):
    """{road: answer} for the package at `path`; `original` is the package it is a twin of (itself
    for the original), `scratch` a folder for the saves."""
    path, scratch = pathlib.Path(path), pathlib.Path(scratch)
    out = {}
    for road in roads:
        if road == "read_excel":
            out[road] = answer(read_excel, path)
        elif road == "turbo_values":
            out[road] = answer(turbo, path, "values")
        elif road == "turbo_all":
            out[road] = answer(turbo, path, "all")
        elif road == "editor":
            out[road] = answer(editor_reads, path, plan)
        elif road.startswith("edit_"):
            edit = road[len("edit_"):]
            out[road] = (answer(edited, path, plan, edit, scratch / f"{path.stem}.{edit}.xlsx")
                         if plan["first"] else None)
        elif road == "validate":
            out[road] = answer(lambda: findings(_belvo.validate_excel(str(path))))
        elif road == "repair":
            out[road] = answer(repaired, path, scratch / f"{path.stem}.repaired.xlsx")
        elif road == "read_sparklines":
            out[road] = sparklines(path, plan)
        elif road == "dependency_query":
            out[road] = dependencies(path, plan)
        elif road == "diff":
            out[road] = answer(diff, original, path)
        else:
            out[road] = answer(getattr(_belvo, road), str(path))
    return out


class Crash:
    """The answer of a road that ended its process (a signal, or an exit without an answer)."""

    def __init__(self, how):
        self.how = how

    def __eq__(self, other):
        return isinstance(other, Crash)

    def __hash__(self):
        return hash("Crash")

    def __repr__(self):
        return f"Crash({self.how})"


def _in_child(fn):
    """fn() computed in a forked child: its value, or a Crash when the child ended without one."""
    sys.stdout.flush()
    sys.stderr.flush()
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(read_end)
            try:
                blob = pickle.dumps((True, fn()))
            except BaseException as e:  # noqa: BLE001 - the parent reports it
                blob = pickle.dumps((False, f"{type(e).__name__}: {e}"))
            with os.fdopen(write_end, "wb") as out:
                out.write(blob)
        finally:
            os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as got:
        blob = got.read()
    _, status = os.waitpid(pid, 0)
    if not blob:
        return Crash(f"signal {os.WTERMSIG(status)}" if os.WIFSIGNALED(status) else f"exit {status}")
    ok, value = pickle.loads(blob)
    if not ok:
        raise RuntimeError(f"reading a twin failed outside every road: {value}")
    return value


def readings_apart(path, plan, original, scratch, roads=ROADS):
    """readings(…), each road that crashes answering with a Crash: the twin is read in a child
    process, and again road by road in children of their own when that child crashed."""
    if not hasattr(os, "fork"):
        return readings(path, plan, original, scratch, roads)
    out = _in_child(lambda: readings(path, plan, original, scratch, roads))
    if not isinstance(out, Crash):
        return out
    answers = {}
    for road in roads:
        one = _in_child(lambda: readings(path, plan, original, scratch, (road,)))
        answers[road] = one if isinstance(one, Crash) else one[road]
    return answers


def difference(a, b, where="", limit=3):
    """Up to `limit` places where answers `a` and `b` differ, each "where: a != b"."""
    out = []

    def walk(x, y, at):
        if len(out) >= limit or x == y:
            return
        if isinstance(x, dict) and isinstance(y, dict):
            for k in list(x) + [k for k in y if k not in x]:
                walk(x.get(k, "<absent>"), y.get(k, "<absent>"), f"{at}/{k}")
            return
        if isinstance(x, list) and isinstance(y, list) and len(x) == len(y):
            for i, (p, q) in enumerate(zip(x, y)):
                walk(p, q, f"{at}[{i}]")
            return
        out.append(f"{at}: {short(x)} != {short(y)}")

    walk(a, b, where)
    return out


def short(v, n=160):
    text = repr(v)
    return text if len(text) <= n else text[:n] + "…"
