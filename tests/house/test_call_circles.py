"""Code inside a folder calls one way: no file calls into another that calls back into it.

A unit is a header and its source, named by their common stem. A unit depends on the unit of
each header of the folder it includes, and, for each function a header declares that it names,
on the unit whose source defines that function: a header may declare functions that several
sources define, and a call through it reaches the one that defines it. A circle in these
dependencies means the folder has no floor to read from: the pieces both ends call belong on
a floor below them. The includes-only check of the editor's folders (test_edit_folders.py) does
not see a circle that runs through a header shared by several sources; this one does.

Every layer folder under src/ is read, so a new layer is held to it too. A name is read without
its namespace and its parameters: two functions of one name in one layer are one to this
reading, so each is given a name of its own."""

import pathlib
import re

import pytest

from house_support import circles, code_of, namespace_functions, write_tree

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
SUFFIXES = {".cpp", ".hpp"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
def reached_headers(name: str, includes: dict[str, list[str]], files: dict[str, str]) -> list[str]:
    """The headers of the folder whose declarations `name` may call: those it includes, and
    those reached, include by include, through its own header (a source calls what its
    header includes without naming it again)."""
    own = name.rsplit(".", 1)[0] + ".hpp"
    reached = [h for h in includes[name] if h in files]
    if own in reached:
        stack = [own]
        while stack:
            for header in includes[stack.pop()]:
                if header in files and header not in reached:
                    reached.append(header)
                    stack.append(header)
    return reached


def unit_dependencies(root: pathlib.Path, prefix: str) -> dict[str, set[str]]:
    """Each unit of the files under `root` (whose includes start with `prefix`) and the units
    it depends on."""
    texts = {p.relative_to(root).as_posix(): p.read_text(encoding="utf-8", errors="replace")
             for p in sorted(root.rglob("*")) if p.suffix in SUFFIXES}
    files = {name: code_of(text) for name, text in texts.items()}
    includes = {name: [t[len(prefix):] for t in INCLUDE.findall(text) if t.startswith(prefix)]
                for name, text in texts.items()}
    declared: dict[str, set[str]] = {}
    definers: dict[str, set[str]] = {}
    for name, code in files.items():
        decl, defs = namespace_functions(code)
        declared[name] = decl | (defs if name.endswith(".hpp") else set())
        for f in defs:
            definers.setdefault(f, set()).add(name.rsplit(".", 1)[0])
    graph: dict[str, set[str]] = {}
    for name, code in files.items():
        unit = name.rsplit(".", 1)[0]
        edges = graph.setdefault(unit, set())
        for header in reached_headers(name, includes, files):
            edges.add(header.rsplit(".", 1)[0])
            for f in declared[header]:
                if re.search(rf"\b{re.escape(f)}\b", code):
                    edges.update(definers.get(f, ()))
        edges.discard(unit)
    return graph


def folder_circles(folder: str) -> list[str]:
    return circles(unit_dependencies(SRC / folder, folder + "/"))


def test_the_reading_finds_declarations_and_definitions():
    code = code_of("""
        namespace belvo::x {
        // void in_comment();
        struct S { int member(int) const; };
        enum class E : int { A, B };
        using F = std::function<void(int)>;
        [[nodiscard]] std::vector<int> declared(std::string_view text,
                                                const std::function<void(int)>& f);
        const auto kValue = make(1);
        constexpr std::array kTable{Row{"a", &one}, Row{"b", &two}};
        namespace {
        int hidden(int v) { return v; }
        }  // namespace
        template <class T> T inline_one(T v) { return v; }
        int S::member(int v) const { return v; }
        Result<void> defined(int a) {
            if (a) { return {}; }
            return {};
        }
        }  // namespace belvo::x
    """)
    assert namespace_functions(code) == ({"declared"}, {"inline_one", "defined"})


def test_a_circle_through_a_shared_header_is_found(tmp_path):
    # One header declares what two sources define, and each calls the other's function.
    tree = write_tree(tmp_path, "f", {
        "parts.hpp": "namespace n {\nint head(int v);\nint tail(int v);\n}\n",
        "head.cpp": '#include "f/parts.hpp"\nnamespace n {\nint head(int v) { return tail(v); }\n}\n',
        "tail.cpp": '#include "f/parts.hpp"\nnamespace n {\nint tail(int v) { return v; }\n'
                    "int again(int v) { return head(v); }\n}\n",
        "low.hpp": "namespace n {\nint low(int v);\n}\n",
        "low.cpp": '#include "f/low.hpp"\nnamespace n {\nint low(int v) { return v; }\n}\n',
        "top.cpp": '#include "f/low.hpp"\n// head(1) in a comment is no call\n'
                   "namespace n {\nint top() { return low(1); }\n}\n",
    })
    assert circles(unit_dependencies(tree, "f/")) == ["head -> tail -> head"]


def test_an_include_circle_is_found(tmp_path):
    tree = write_tree(tmp_path, "f", {
        "a.hpp": "namespace n {\nint a();\n}\n",
        "a.cpp": '#include "f/a.hpp"\n#include "f/b.hpp"\n',
        "b.hpp": "namespace n {\nint b();\n}\n",
        "b.cpp": '#include "f/b.hpp"\n#include "f/a.hpp"\n',
    })
    assert circles(unit_dependencies(tree, "f/")) == ["a -> b -> a"]


def test_a_call_through_a_header_the_own_header_includes_is_found(tmp_path):
    # top.cpp names nothing but its own header, which brings in the header that declares what
    # it calls; that function's source calls back into top.
    tree = write_tree(tmp_path, "f", {
        "top.hpp": '#include "f/shared.hpp"\nnamespace n {\nint top(int v);\n}\n',
        "top.cpp": '#include "f/top.hpp"\nnamespace n {\nint top(int v) { return low(v); }\n}\n',
        "shared.hpp": "namespace n {\nint low(int v);\n}\n",
        "low.cpp": '#include "f/shared.hpp"\n#include "f/top.hpp"\n'
                   "namespace n {\nint low(int v) { return v ? top(v - 1) : 0; }\n}\n",
    })
    assert circles(unit_dependencies(tree, "f/")) == ["low -> top -> low"]


LAYERS = sorted(p.name for p in SRC.iterdir() if p.is_dir())

# The formula engine's own recursion, by design rather than for want of a floor: the evaluator
# calls functions through the registry and the lambda machinery, and they call back into
# evaluation. Listed as the calls that lie on a circle, so that a new circle through any of
# these units is found too, and each must still be found, so that none outlives its circle.
INTERPRETER_RECURSION = {
    # Argument readers evaluate their arguments; the evaluator lifts calls through the
    # argument kit's broadcast.
    ("calc", "args", "eval"), ("calc", "eval", "args"),
    # The evaluator invokes lambdas, whose bodies it evaluates.
    ("calc", "eval", "lambda"), ("calc", "lambda", "eval"),
    # The evaluator finds functions in the registry, whose rows are handlers over its frames.
    ("calc", "eval", "registry"), ("calc", "registry", "eval"),
    # The registry is built from the families' tables of its own rows.
    ("calc", "functions/families", "registry"), ("calc", "registry", "functions/families"),
}


def calls_on_circles(graph: dict[str, set[str]]) -> set[tuple[str, str]]:
    """The calls a -> b of `graph` that lie on a circle: those from which a is reached again."""
    def reaches(start: str, goal: str) -> bool:
        seen, todo = set(), [start]
        while todo:
            unit = todo.pop()
            if unit == goal:
                return True
            if unit not in seen:
                seen.add(unit)
                todo.extend(graph.get(unit, ()))
        return False
    return {(a, b) for a, targets in graph.items() for b in targets if reaches(b, a)}


def test_a_new_circle_through_a_unit_already_on_one_is_found():
    graph = {"args": {"eval"}, "eval": {"args", "lambda"}, "lambda": {"eval"}}
    assert calls_on_circles(graph) == {("args", "eval"), ("eval", "args"), ("eval", "lambda"),
                                       ("lambda", "eval")}
    graph["args"].add("lambda")
    assert ("args", "lambda") in calls_on_circles(graph)


def test_every_layer_folder_is_read():
    assert {"base", "package", "calc", "edit", "python"} <= set(LAYERS)
    assert {layer for layer, _, _ in INTERPRETER_RECURSION} <= set(LAYERS)


@pytest.mark.parametrize("layer", LAYERS)
def test_each_layer_calls_one_way(layer):
    found = calls_on_circles(unit_dependencies(SRC / layer, layer + "/"))
    allowed = {(a, b) for l, a, b in INTERPRETER_RECURSION if l == layer}
    assert sorted(found - allowed) == []
    assert sorted(allowed - found) == []


def foreign_declarations(root: pathlib.Path) -> list[str]:
    """The functions a header under `root` declares that only another unit's source defines:
    an umbrella header over several units, which makes every unit that includes it depend on
    all of them."""
    codes = {p.relative_to(root).as_posix(): code_of(p.read_text(encoding="utf-8", errors="replace"))
             for p in sorted(root.rglob("*")) if p.suffix in SUFFIXES}
    definers: dict[str, set[str]] = {}
    for name, code in codes.items():
        for f in namespace_functions(code)[1]:
            definers.setdefault(f, set()).add(name.rsplit(".", 1)[0])
    found = []
    for name, code in codes.items():
        unit = name.rsplit(".", 1)[0]
        declared, defined = namespace_functions(code)
        if name.endswith(".hpp"):
            for f in sorted(declared - defined):
                if definers.get(f) and unit not in definers[f]:
                    found.append(f"{name}: {f} ({', '.join(sorted(definers[f]))})")
    return found


def test_a_header_declaring_another_units_functions_is_found(tmp_path):
    tree = write_tree(tmp_path, "f", {
        "api.hpp": "namespace n {\nint run(int v);\nint check(int v);\n}\n",
        "api.cpp": '#include "f/api.hpp"\nnamespace n {\nint run(int v) { return check(v); }\n}\n',
        "check.cpp": '#include "f/api.hpp"\nnamespace n {\nint check(int v) { return v; }\n}\n',
    })
    assert foreign_declarations(tree) == ["api.hpp: check (check)"]


def test_validation_has_one_header_per_unit():
    assert foreign_declarations(SRC / "validate") == []


def test_the_xml_scanner_is_the_floor_of_the_package():
    # Tags, attributes and the tag walk (package/decode) are read by every other folder of
    # the package and read none of them but the package's words (package/vocab: which
    # namespaces the readers know), which read nothing of the package themselves.
    def above(folder, allowed):
        return [f"{path.name} -> {target}" for path in sorted(folder.rglob("*"))
                if path.suffix in SUFFIXES
                for target in INCLUDE.findall(path.read_text(encoding="utf-8"))
                if target.startswith("package/") and not target.startswith(allowed)]

    assert above(SRC / "package" / "decode", ("package/decode/", "package/vocab/")) == []
    assert above(SRC / "package" / "vocab", ("package/vocab/",)) == []
