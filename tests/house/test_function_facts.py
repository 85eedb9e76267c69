"""What the engine knows of a worksheet function lives on its row, and nowhere else in it.

Each family's table (`{"RAND", 0, 0, &rand_, kVolatile | kRandom}` in
calc/functions/<family>/rows.cpp) says how a function is called and what the graph, the reach
walks and the written form know of it: opaque to the graph, drawing random numbers, giving an
array, passing its argument's shape. The catalogue (function_catalog.cpp) says how each is
listed. A list of function names anywhere else in the engine is a second home for such a fact,
which a new function's author does not know to update, and which drifts: the graph's list of
opaque functions once named two functions no row defines.

A list is an initialiser in braces (an array, a table of pairs, a set), most of whose string
literals name functions the rows define, in any case; a block of code, whose braces hold
statements, is none, and neither are the two booleans' words."""

import pathlib
import re

from house_support import function_rows, sources, without_comments, write_tree

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
# The rows, and the catalogue's listing of them.
HOMES = re.compile(r"^functions/[^/]+/rows\.cpp$|^function_catalog\.cpp$")

LITERAL = re.compile(r'"(?:\\.|[^"\\\n])*"')
# A literal naming a function: perhaps with its storage prefix (_xlfn.) or its call's '('.
NAMED = re.compile(r'"(?:_xl\w+\.)?([A-Za-z][A-Za-z0-9._]*)\(?"')
# TRUE and FALSE are functions too, and the text of the two booleans.
BOOLEANS = {"TRUE", "FALSE"}
DECLARED = re.compile(r"(\w+)\s*(?:\[[^\]]*\])?\s*=?\s*$")


def name_lists(text: str, functions: set[str]) -> list[str]:
    """Each list of function names in a source: `line: declared name: NAMES`."""
    code = without_comments(text)
    literals = [(m.start(), m.group(0)) for m in LITERAL.finditer(code)]
    # Braces inside literals are text.
    shape = LITERAL.sub(lambda m: '"' + "_" * (len(m.group(0)) - 2) + '"', code)
    groups = []  # (open, close, holds a statement, its own or a nested group's)
    stack = []
    for i, c in enumerate(shape):
        if c == "{":
            stack.append([i, False])
        elif c == ";" and stack:
            stack[-1][1] = True
        elif c == "}" and stack:
            start, statement = stack.pop()
            groups.append((start, i, statement))
            if statement and stack:
                stack[-1][1] = True
    found = []
    last_end = -1
    for start, end, statement in sorted(groups):
        if statement or start < last_end:
            continue
        held = [lit for at, lit in literals if start < at < end]
        named = [m.group(1) for lit in held if (m := NAMED.fullmatch(lit))
                 and m.group(1).upper() in functions]
        if len(named) >= 2 and 2 * len(named) > len(held):
            before = shape[max(shape.rfind(c, 0, start) for c in ";{}") + 1:start]
            declared = DECLARED.search(before)
            line = code.count("\n", 0, start) + 1
            found.append(f"{line}: {declared.group(1) if declared else '?'}: "
                         + ", ".join(n.upper() for n in named))
            last_end = end
    return found


def lists_outside_the_rows(calc: pathlib.Path) -> dict[str, list[str]]:
    functions = set(function_rows(calc)) - BOOLEANS
    found = {}
    for name, text in sources(calc):
        if HOMES.match(name):
            continue
        lists = name_lists(text, functions)
        if lists:
            found[name] = lists
    return found


ROWS = {"math/rows.cpp": 'constexpr FunctionSpec kRows[] = {\n'
                         '    {"RAND", 0, 0, &rand_, kVolatile | kRandom},\n'
                         '    {"RANDBETWEEN", 2, 2, &randbetween, kVolatile | kRandom},\n'
                         '    {"T", 1, 1, &t, kPlain},\n    {"N", 1, 1, &n, kPlain},\n};\n',
        "lookup/rows.cpp": 'constexpr FunctionSpec kRows[] = {\n'
                           '    {"OFFSET", 3, 5, &offset, kComputesReference},\n'
                           '    {"INDIRECT", 1, 2, &indirect, kReadsByText},\n'
                           '    {"ADDRESS", 2, 5, &address, kOpaque},\n};\n'}


def test_the_check_finds_lists_of_names_and_passes_code(tmp_path):
    calc = tmp_path / "calc"
    write_tree(calc, "functions", ROWS)
    write_tree(calc, "", {
        "function_catalog.cpp": 'constexpr Listed kCatalogue[] = {{"RAND", MathTrig},\n'
                                '    {"OFFSET", LookupReference}};\n',
        "graph/graph.cpp":
            'namespace belvo::calc {\n'
            '// Drifted: TO_DATE names no row, and is no function of this engine.\n'
            'constexpr std::array<std::string_view, 4> kOpaqueFunctions = {\n'
            '    "OFFSET", "TO_DATE", "INDIRECT", "ADDRESS"};\n'
            'constexpr std::string_view kRandom[] {"rand", "_xlfn.RANDBETWEEN"};\n'
            'bool reads(std::string_view fn) {\n'
            '    if (fn == "OFFSET") return offset();\n'
            '    return is("INDIRECT") || is("ADDRESS");\n}\n'
            'constexpr std::string_view kWords[] = {"TRUE", "FALSE"};\n}\n',
        "recalc/form.cpp":
            'constexpr Fact kFacts[] = {\n    {"RAND", kRandom},\n    {"OFFSET", kRef},\n};\n'
            'if (named_in({"INDIRECT(", "OFFSET("}, text)) return true;\n',
        # Units, and the CELL function's info types: a name among other words is no list.
        "functions/engineering/units.cpp":
            'constexpr Unit kUnits[] = {{"T", 1e-4}, {"N", 1.0}, {"m", 1.0}, {"sec", 1.0},\n'
            '    {"day", 86400.0}};\n',
        "functions/information/cell.cpp":
            'if (info == "address") { return address(); }\n'
            'constexpr std::string_view kInfo[] = {"address", "col", "row", "type", "width"};\n',
    })
    assert lists_outside_the_rows(calc) == {
        "graph/graph.cpp": ["3: kOpaqueFunctions: OFFSET, INDIRECT, ADDRESS",
                            "5: kRandom: RAND, RANDBETWEEN"],
        "recalc/form.cpp": ["1: kFacts: RAND, OFFSET", "5: ?: INDIRECT, OFFSET"],
    }


def test_no_list_of_functions_stands_outside_their_rows():
    found = lists_outside_the_rows(SRC / "calc")
    assert found == {}, "put a function's fact on its row (FunctionSpec::flags): " + repr(found)
