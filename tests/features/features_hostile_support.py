"""Hostile input for the feature functions that read Python containers (the sparkline splice,
the threaded-comment writer, the dependency query): dict keys whose comparison runs code that
replaces or empties the very list or dict being read, conversions that do the same, and both
raising. Every case builds its input so that nothing but the input holds its lists and dicts:
a container that is replaced is freed at once, and a reader still using it reads freed memory
(a crash under PYTHONMALLOC=debug, a report under AddressSanitizer).

Shared by the pytest suite and the embedded-interpreter test of the sanitizer build, which
passes its own functions; the module needs nothing beyond the standard library.
"""

import os
import tempfile
import zipfile


class Boom(Exception):
    pass


class Collide:
    """A dict key hashed as `name`: looking `name` up in a dict that holds this key first
    compares them, which runs `action` and then answers "not equal" or raises `error`."""

    def __init__(self, name):
        self.name = name
        self.action = lambda: None
        self.error = None

    def __hash__(self):
        return hash(self.name)

    def __eq__(self, other):
        self.action()
        if self.error is not None:
            raise self.error
        return False


class OnIndex:
    def __init__(self):
        self.action = lambda: None
        self.error = None

    def __index__(self):
        self.action()
        if self.error is not None:
            raise self.error
        return 0


def _keyed(key, **items):
    """A dict whose first key is `key`, so that every lookup of its name meets it first."""
    d = {key: None}
    d.update(items)
    return d


# --- splice_sparklines(sheet_xml, groups) ---------------------------------------------------

SHEET = b"<worksheet><sheetData/></worksheet>"


def _spark_list_replaced(key):
    line = _keyed(key, source="S!A1:B1", location="C1")
    group = {"kind": "line", "sparklines": [line, {"source": "S!A2:B2", "location": "C2"}]}
    key.action = lambda: group.__setitem__("sparklines", [])
    return [group]


def _spark_group_emptied(key):
    line = _keyed(key, source="S!A1:B1", location="C1")
    group = {"kind": "line", "sparklines": [line], "markers": True}
    key.action = group.clear
    return [group]


def _spark_groups_emptied(key):
    groups = [{"kind": "column", "sparklines": [_keyed(key, source="S!A1", location="B1")]},
              {"kind": "line"}]
    key.action = groups.clear
    return groups


def _spark_kind_lookup(key):
    group = _keyed(key, kind="line", sparklines=[])
    key.action = group.clear
    return [group]


# --- write_threaded_comments(comments, persons) --------------------------------------------

def _comment(**extra):
    return {"cell": "A1", "text": "t", "author_id": "{P}", "id": "{A}", **extra}


def _threads_comment_emptied(key):
    comments = [_keyed(key, **_comment()), _comment(id="{B}")]
    key.action = comments.clear
    return comments, []


def _threads_person_replaced(key):
    persons = [_keyed(key, id="{P}", display_name="Ann"), {"id": "{Q}", "display_name": "Bo"}]
    key.action = persons.clear
    return [_comment()], persons


# --- dependency_query(path, cells, mode) ----------------------------------------------------

def _cells_emptied(value):
    cells = [(0, value, 0), (0, 1, 1)]
    value.action = cells.clear
    return cells


# (name, function, key kind and the name it collides with, input builder, outcome): the
# outcome is "done" when the call completes, else the exception it raises.
MUTATING = [
    ("splice, sparklines list replaced", "splice", "source", _spark_list_replaced, "done"),
    ("splice, group dict emptied", "splice", "location", _spark_group_emptied, "done"),
    ("splice, groups list emptied", "splice", "source", _spark_groups_emptied, "done"),
    ("splice, group emptied while its kind is read", "splice", "kind", _spark_kind_lookup,
     "ValueError: sparkline group missing 'kind'"),
    ("threads, comments emptied", "threads", "text", _threads_comment_emptied, "done"),
    ("threads, persons emptied", "threads", "display_name", _threads_person_replaced, "done"),
    ("query, cells emptied", "query", None, _cells_emptied, "done"),
]


def _workbook(folder):
    path = os.path.join(folder, "query.xlsx")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        z.writestr("xl/workbook.xml", "<workbook/>")
        z.writestr("xl/worksheets/sheet1.xml",
                   '<worksheet><sheetData><row r="1"><c r="A1"><v>1</v></c>'
                   '<c r="B1"><f>A1+1</f></c></row></sheetData></worksheet>')
    return path


def _run(fns, path, function, name, build, error=None):
    hook = OnIndex() if function == "query" else Collide(name)
    built = build(hook)
    hook.error = error  # armed once the input is built: building compares keys too
    if function == "query":
        return fns["dependency_query"](path, built, "dependents")
    if function == "splice":
        return fns["splice_sparklines"](SHEET, built)
    comments, persons = built
    return fns["write_threaded_comments"](comments, persons)


def failures(fns):
    """Every case, once mutating and once raising; the text of each outcome that differs
    from the table (a raising case must raise its own exception)."""
    out = []
    with tempfile.TemporaryDirectory() as folder:
        path = _workbook(folder)
        for name, function, key, build, expected in MUTATING:
            try:
                _run(fns, path, function, key, build)
                got = "done"
            except Exception as e:  # noqa: BLE001 - the outcome is compared below
                got = f"{type(e).__name__}: {e}"
            if got != expected:
                out.append(f"{name}: {got}")
            try:
                _run(fns, path, function, key, build, Boom("comparison failed"))
                out.append(f"{name}, raising: nothing raised")
            except Boom:
                pass
            except Exception as e:  # noqa: BLE001
                out.append(f"{name}, raising: {type(e).__name__}: {e}")
    return out
