"""Every function a header in src/ declares is called, or named, by code in src/ beyond its own
declarations and definition. One that only tests, benchmarks or fuzz harnesses reach is dead
code they keep alive: it costs a build and a reading, and its header goes on describing an
operation that no longer goes through it.

The reading is by name: a function declared at namespace scope of a header (the noise of
house_support.code_of removed, outside anonymous namespaces) is referenced when its name stands
anywhere else in src/, a macro's body included. So an overload no caller picks, or a function
sharing its name with another that is called, passes; that is the price of no false alarm.
Member functions are left out: a name met on another class's member says nothing, and an
override is called through its base."""

import pathlib
import re

from house_support import code_of, namespace_function_sites, sources, without_comments, write_tree

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"

TOKEN = re.compile(r"\b[A-Za-z_]\w*\b")
DEFINE = re.compile(r"^[ \t]*#[ \t]*define\b(?:[^\n]*\\\n)*[^\n]*", re.MULTILINE)

# Functions this check found when it came, each to be removed or given a caller; the list only
# shrinks.
KNOWN: set[str] = set()


def unreferenced(src: pathlib.Path) -> dict[str, list[str]]:
    """Each function a header under `src` declares whose name stands nowhere else under it,
    with the headers that declare it."""
    declared: dict[str, set[str]] = {}
    used: set[str] = set()
    for name, text in sources(src):
        code = list(code_of(text))
        for site in namespace_function_sites("".join(code)):
            if name.endswith(".hpp") and not (site.anonymous or site.qualified):
                declared.setdefault(site.name, set()).add(name)
            code[site.at:site.at + len(site.name)] = " " * len(site.name)
        used.update(TOKEN.findall("".join(code)))
        for macro in DEFINE.findall(without_comments(text)):
            used.update(TOKEN.findall(macro))
    return {f: sorted(headers) for f, headers in sorted(declared.items()) if f not in used}


def test_the_check_finds_what_only_its_declaration_names(tmp_path):
    src = write_tree(tmp_path, "src", {
        "lib/api.hpp": "namespace n {\n"
                       "int used(int v);\n"
                       "[[nodiscard]] std::string only_tests(std::string_view s);\n"
                       "template <class T> T inline_dead(T v) { return v; }\n"
                       "inline int named_in_prose() { return 1; }\n"
                       "int helper(int v);\n"
                       "int tabled(int v);\n"
                       "int in_macro(int v);\n"
                       "int in_initializer();\n"
                       "int overloaded(int v);\n"
                       "int overloaded(double v);\n"
                       "namespace detail {\nvoid nested_dead();\n}\n"
                       "struct S {\n    void member_never_called();\n};\n"
                       "}  // namespace n\n",
        "lib/api.cpp": '#include "lib/api.hpp"\n'
                       "#define CALLS(v) in_macro(v)\n"
                       "namespace n {\n"
                       "namespace {\nint only_tests(int v) { return v; }\n}  // namespace\n"
                       "int helper(int v) { return v; }\n"
                       "int used(int v) { return helper(v) + CALLS(v); }\n"
                       "std::string only_tests(std::string_view s) { return std::string(s); }\n"
                       "int tabled(int v) { return v; }\n"
                       "constexpr int (*kTable[])(int) = {&tabled};\n"
                       "int in_macro(int v) { return v; }\n"
                       "int in_initializer() { return 1; }\n"
                       "const int kFirst = in_initializer();\n"
                       "int overloaded(int v) { return v; }\n"
                       "int overloaded(double v) { return 0; }\n"
                       "void detail::nested_dead() {}\n"
                       "void S::member_never_called() {}\n"
                       "}  // namespace n\n",
        "lib/user.cpp": '#include "lib/api.hpp"\n'
                        "// named_in_prose() and nested_dead() in a comment call nothing\n"
                        'const char* kText = "named_in_prose";\n'
                        "int user() { return n::used(1) + n::overloaded(2); }\n",
    })
    (tmp_path / "tests").mkdir()
    (tmp_path / "tests" / "api_test.cpp").write_text("int t = n::only_tests(\"x\").size();\n")
    assert unreferenced(src) == {
        "inline_dead": ["lib/api.hpp"],
        "named_in_prose": ["lib/api.hpp"],
        "nested_dead": ["lib/api.hpp"],
        "only_tests": ["lib/api.hpp"],
    }


def test_every_function_a_header_declares_is_referenced():
    found = unreferenced(SRC)
    assert {f: h for f, h in found.items() if f not in KNOWN} == {}
    # A listed function that has gone or found a caller leaves the list.
    assert sorted(KNOWN - found.keys()) == []
