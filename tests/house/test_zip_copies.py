"""Test fixtures rewrite the entries of a package through one helper, zip_support.rewrite_zip.

A hand copy is a scope (a function, or a module's top level, each without the functions inside
it) that walks the entries of an archive, with a loop or a comprehension over an expression that
calls `.infolist()` or `.namelist()` or names a variable the scope assigned from one, and writes
entries with `.writestr(…)` into an archive it opens for writing, `ZipFile(…, "w")` or `"x"`
(the mode second or as `mode=`). A copy whose point is the archive's
own layout stays by hand when its scope says why in a comment beginning "# By hand:"."""

import ast
import pathlib

import pytest

TESTS = pathlib.Path(__file__).resolve().parents[1]
HELPER = TESTS / "zip_support.py"
EXCUSE = "# By hand:"


def _opens_for_writing(call: ast.Call) -> bool:
    func = call.func
    name = func.id if isinstance(func, ast.Name) else getattr(func, "attr", None)
    if name != "ZipFile":
        return False
    modes = [call.args[1]] if len(call.args) > 1 else []
    modes += [k.value for k in call.keywords if k.arg == "mode"]
    return any(isinstance(m, ast.Constant) and m.value in ("w", "x") for m in modes)


def _calls(node: ast.AST, attr: str) -> bool:
    return isinstance(node, ast.Call) and getattr(node.func, "attr", None) == attr


def _lists_entries(expr: ast.AST) -> bool:
    return any(_calls(n, "infolist") or _calls(n, "namelist") for n in ast.walk(expr))


def _scope_nodes(scope: ast.AST):
    """The nodes of a scope, the bodies of the functions and classes inside it left out."""
    stack = list(ast.iter_child_nodes(scope))
    while stack:
        node = stack.pop()
        yield node
        if not isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.Lambda, ast.ClassDef)):
            stack.extend(ast.iter_child_nodes(node))


def hand_copies(source: str) -> list[str]:
    """The scopes of `source` that copy an archive's entries by hand, as "name:line"."""
    tree = ast.parse(source)
    lines = source.splitlines()
    scopes = [tree] + [n for n in ast.walk(tree)
                       if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef))]
    found = []
    for scope in scopes:
        nodes = list(_scope_nodes(scope))
        listed = {t.id for n in nodes if isinstance(n, ast.Assign) and _lists_entries(n.value)
                  for t in n.targets if isinstance(t, ast.Name)}
        iterated = [n.iter for n in nodes if isinstance(n, (ast.For, ast.comprehension))]
        lists = any(_lists_entries(i) or any(isinstance(n, ast.Name) and n.id in listed
                                             for n in ast.walk(i)) for i in iterated)
        writes = any(_calls(n, "writestr") for n in nodes)
        opens = any(isinstance(n, ast.Call) and _opens_for_writing(n) for n in nodes)
        if not (lists and writes and opens):
            continue
        first = getattr(scope, "lineno", 1)
        last = getattr(scope, "end_lineno", len(lines))
        # Only the scope's own lines excuse it: not those of a function or class inside it.
        inner = [(n.lineno, n.end_lineno) for n in nodes
                 if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef))]
        own = [lines[i - 1] for i in range(first, last + 1)
               if not any(a <= i <= b for a, b in inner)]
        if any(line.strip().startswith(EXCUSE) for line in own):
            continue
        found.append(f"{getattr(scope, 'name', '<module>')}:{first}")
    return found


FIND = {
    "loop over the entries into a new archive": '''
import zipfile
def copy(src, dst):
    with zipfile.ZipFile(src) as a, zipfile.ZipFile(dst, "w") as b:
        for info in a.infolist():
            b.writestr(info, a.read(info))
''',
    "entries read first, written back over the source": '''
import zipfile
def renamed(path):
    with zipfile.ZipFile(path) as z:
        entries = [(n, z.read(n)) for n in z.namelist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)
''',
    "the mode given by keyword": '''
from zipfile import ZipFile
def copy(src, out):
    src = ZipFile(src)
    with ZipFile(out, mode="w") as z:
        for n in src.namelist():
            z.writestr(n, src.read(n))
''',
    "entries listed into a variable first": '''
import zipfile
def stored(src, out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        names = src.namelist()
        names.sort(key=lambda n: n != "mimetype")
        for n in names:
            z.writestr(n, src.read(n))
''',
    "at a module's top level": '''
import zipfile
with zipfile.ZipFile("a.xlsx") as a, zipfile.ZipFile("b.xlsx", "x") as b:
    for n in a.namelist():
        b.writestr(n, a.read(n))
''',
    "inside a function nested in a test": '''
import zipfile
def test_it(tmp_path):
    def damaged(src, dst):
        with zipfile.ZipFile(src) as a, zipfile.ZipFile(dst, "w") as b:
            for info in a.infolist():
                b.writestr(info, b"")
    damaged(1, 2)
''',
    "excused only by a function inside it": '''
import zipfile
def test_it(src, out):
    def helper():
        # By hand: this says why the helper, not the test, copies by hand.
        pass
    with zipfile.ZipFile(out, "w") as z:
        for n in src.namelist():
            z.writestr(n, src.read(n))
''',
    "at a module's top level, excused only by a function of the module": '''
import zipfile
def helper():
    # By hand: this says why the helper, not the module, copies by hand.
    pass
with zipfile.ZipFile("a.xlsx") as a, zipfile.ZipFile("b.xlsx", "x") as b:
    for n in a.namelist():
        b.writestr(n, a.read(n))
''',
}

PASS = {
    "a new archive built from nothing": '''
import zipfile
def build(path):
    with zipfile.ZipFile(path, "w") as z:
        for name in ("a.xml", "b.xml"):
            z.writestr(name, b"<a/>")
''',
    "entries only listed": '''
import zipfile
def test_names(path):
    with zipfile.ZipFile(path) as z:
        assert [n for n in z.namelist() if n.endswith(".xml")]
''',
    "entries listed beside a new archive built from nothing": '''
import zipfile
def test_built(src, out):
    assert "a.xml" in zipfile.ZipFile(src).namelist()
    with zipfile.ZipFile(out, "w") as z:
        for name in ("a.xml", "b.xml"):
            z.writestr(name, b"<a/>")
''',
    "entries appended to the archive they were listed from": '''
import zipfile
def grow(path):
    with zipfile.ZipFile(path, "a") as z:
        for n in z.namelist():
            pass
        z.writestr("extra.bin", b"")
''',
    "listing and writing in different functions": '''
import zipfile
def names(path):
    return [n for n in zipfile.ZipFile(path).namelist()]
def build(path, names):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(names[0], b"")
''',
    "a copy that says why it is by hand": '''
import zipfile
def stored(src, out):
    # By hand: the seeds keep mimetype first and fresh headers, stored.
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for n in src.namelist():
            z.writestr(zipfile.ZipInfo(n), src.read(n))
''',
}


@pytest.mark.parametrize("source", FIND.values(), ids=FIND.keys())
def test_a_hand_copy_is_found(source):
    assert len(hand_copies(source)) == 1


@pytest.mark.parametrize("source", PASS.values(), ids=PASS.keys())
def test_what_is_no_hand_copy_passes(source):
    assert hand_copies(source) == []


def test_no_test_copies_entries_by_hand():
    found = [f"{p.relative_to(TESTS)}:{where}" for p in sorted(TESTS.rglob("*.py"))
             if p != HELPER for where in hand_copies(p.read_text(encoding="utf-8"))]
    assert found == []
