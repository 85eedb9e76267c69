"""Every #include in src/ must go down the layer table, and only src/python may see Python.

The table is CMake's: each `belvo_layer(<name> USES ...)` call in CMakeLists.txt names a
layer and the layers it links, and a layer may include itself and those, nothing else. A
name in USES that is an aggregate target (`belvo_core`) stands for the layers it links. A
file outside any declared layer folder is an error too, so a new folder has to be declared
in CMake before it can hold code.
"""

import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
CMAKE = ROOT / "CMakeLists.txt"

LAYER_CALL = re.compile(r"\bbelvo_layer\(([^)]*)\)")
LINK_CALL = re.compile(r"\btarget_link_libraries\(([^)]*)\)")
SCOPES = {"INTERFACE", "PUBLIC", "PRIVATE"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
PYTHON_HEADERS = re.compile(r"^(Python\.h|py[a-z]*\.h|structmember\.h|frameobject\.h)$")


def layer_table(cmake_text: str) -> dict[str, set[str]]:
    """Each declared layer with the layers it may use, read from the CMake calls."""
    text = "\n".join(line.split("#", 1)[0] for line in cmake_text.splitlines())
    declared = {}
    for call in LAYER_CALL.findall(text):
        name, *rest = call.split()
        declared[name] = rest[rest.index("USES") + 1 :] if "USES" in rest else []
    aggregates = {}
    for call in LINK_CALL.findall(text):
        target, *linked = call.split()
        if target.startswith("belvo_") and target[len("belvo_") :] not in declared:
            aggregates.setdefault(target, []).extend(t for t in linked if t not in SCOPES)

    def layers_of(token: str, seen: frozenset = frozenset()) -> set[str]:
        name = token.removeprefix("belvo_")
        if name in declared:
            return {name}
        if token in aggregates and token not in seen:
            return set().union(*(layers_of(t, seen | {token}) for t in aggregates[token]))
        return set()  # a library from outside the tree (Threads::Threads, libdeflate)

    return {
        name: set().union(*(layers_of(t) for t in uses)) - {name}
        for name, uses in declared.items()
    }


ALLOWED = layer_table(CMAKE.read_text(encoding="utf-8"))


def violations(root: pathlib.Path = SRC, allowed: dict[str, set[str]] = ALLOWED) -> list[str]:
    found = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in {".cpp", ".hpp", ".h", ".cc"}:
            continue
        rel = path.relative_to(root)
        layer = rel.parts[0]
        if len(rel.parts) < 2 or layer not in allowed:
            found.append(f"{rel}: not inside a layer folder")
            continue
        for kind, target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if kind == "<":
                if PYTHON_HEADERS.match(target) and layer != "python":
                    found.append(f"{rel}: includes <{target}> outside src/python")
                continue
            if not (root / target).is_file():
                if (path.parent / target).is_file():
                    found.append(f'{rel}: "{target}" must be written from src/')
                else:
                    found.append(f'{rel}: "{target}" does not exist')
                continue
            to = pathlib.PurePath(target).parts[0]
            if to != layer and to not in allowed[layer]:
                found.append(f'{rel}: {layer} may not include "{target}" ({to})')
    return found


def test_includes_follow_the_layer_table():
    assert violations() == []


def test_the_table_is_cmakes_own():
    # The two ends of the table, which every other layer sits between.
    assert ALLOWED["base"] == set()
    assert ALLOWED["python"] == set(ALLOWED) - {"python"}
    assert "reader" in ALLOWED["frame"] and "frame" not in ALLOWED["reader"]


def test_any_declared_layer_and_aggregate_is_read():
    cmake = """
    function(belvo_layer name)  # belvo_layer(not USES a call)
      cmake_parse_arguments(L "" "" "USES" ${ARGN})
    endfunction()
    belvo_layer(base USES Threads::Threads)
    belvo_layer(package USES base ${DEFLATE_LIBRARY})
    belvo_layer(edit
                USES package   # a comment inside the call
                     base)
    belvo_layer(empty)
    add_library(belvo_core INTERFACE)
    target_link_libraries(belvo_core INTERFACE belvo_edit belvo_package
                          belvo_base)
    target_link_libraries(belvo_package PUBLIC belvo_base)
    if(BELVO_EXTENSION)
      belvo_layer(python USES belvo_core)
    endif()
    """
    assert layer_table(cmake) == {
        "base": set(),
        "package": {"base"},
        "edit": {"package", "base"},
        "empty": set(),
        "python": {"edit", "package", "base"},
    }


@pytest.mark.parametrize(
    ("file", "include", "complaint"),
    [
        ("base/x.hpp", '"package/zipmin.hpp"', "base may not include"),
        ("package/x.hpp", '"arrow/type.hpp"', "package may not include"),
        ("frame/x.hpp", '"python/runtime/ref.hpp"', "frame may not include"),
        ("reader/x.hpp", "<Python.h>", "outside src/python"),
        ("stray.hpp", '"base/log.hpp"', "not inside a layer folder"),
        ("undeclared/x.hpp", '"base/log.hpp"', "not inside a layer folder"),
    ],
)
def test_an_upward_include_is_caught(tmp_path, file, include, complaint):
    for real in ("package/zipmin.hpp", "arrow/type.hpp", "python/runtime/ref.hpp", "base/log.hpp"):
        (tmp_path / real).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / real).write_text("")
    target = tmp_path / file
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_text(f"#include {include}\n")
    assert any(complaint in v for v in violations(tmp_path))


def links_outside_the_table(cmake_text: str, layers) -> list[str]:
    """Calls that give a layer's library another dependency beside its own `belvo_layer` list."""
    text = "\n".join(line.split("#", 1)[0] for line in cmake_text.splitlines())
    text = re.sub(r"\bfunction\(\s*belvo_layer\b.*?\bendfunction\(\s*\)", "", text, flags=re.DOTALL)
    found = []
    for command, args in re.findall(r"\b(target_link_libraries|add_dependencies)\(([^)]*)\)", text):
        target = args.split()[0] if args.split() else ""
        if target.removeprefix("belvo_") in layers and target.startswith("belvo_"):
            found.append(f"{command}({target} ...)")
    return found


def test_a_layers_cmake_list_is_its_only_link():
    assert links_outside_the_table(CMAKE.read_text(encoding="utf-8"), ALLOWED) == []
    cmake = """
    function(belvo_layer name)
      target_link_libraries(belvo_${name} PUBLIC ${dep})
    endfunction()
    belvo_layer(base)
    belvo_layer(calc USES base)
    target_link_libraries(belvo_core INTERFACE belvo_calc)
    target_link_libraries(belvo_calc PUBLIC belvo_edit)  # a second table
    """
    assert links_outside_the_table(cmake, {"base", "calc"}) == ["target_link_libraries(belvo_calc ...)"]


def readme_uses(text: str, layers) -> set[str] | None:
    """The layers a layer README's "May use:" sentence names, or None without one."""
    found = re.search(r"^May use:(.*?)(?:\.\s|\.$)", text, re.MULTILINE | re.DOTALL)
    if not found:
        return None
    said = re.sub(r"\([^)]*\)", "", found.group(1))
    if "every layer" in said:
        return set(layers)
    return set(re.findall(r"\w+", said)) & set(layers)


def test_each_layer_readme_repeats_the_table():
    # The READMEs describe the table to a reader; CMake's list decides, so they may not differ.
    differ = {}
    for layer, uses in ALLOWED.items():
        said = readme_uses((SRC / layer / "README.md").read_text(encoding="utf-8"), set(ALLOWED) - {layer})
        if said != uses:
            differ[layer] = (said, uses)
    assert differ == {}
