"""A worksheet function is known by its name in the formula engine alone, and each of its
family's files is named after what it holds.

The engine's families list their functions in rows (`{"CHOOSE", 2, kAnyCount, &choose, …}` in
calc/functions/<family>/rows.cpp). What a function means for the cells a formula may read
(where OFFSET and INDIRECT land, which calls read by text) is the engine's to say, beside the
graph's reach; the editor, validation and the features ask it. Code of theirs that names a
function works out a second answer of its own, as the pivot edit once did.

A family's file named after a function holds that function, or functions whose names begin
with its name (odd.cpp: ODDFPRICE, ODDLYIELD, …); a file that holds no function (shared
machinery) names what it does. A file named after one function and holding others sends a
reader who looks for that function to the wrong place, as the logical family's choose.cpp
(IF, IFS, SWITCH, IFERROR) did while CHOOSE lived among the lookups."""

import pathlib
import re

from house_support import function_rows, sources, without_comments, write_tree

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
ABOVE_CALC = ["edit", "validate", "features"]

# A definition: a name after its type, its parameters (one level of parentheses inside) and a
# body; a member's initialiser (`: lookup_(lookup) {`) is none.
DEFINES = re.compile(r"(?<=[\w>*&]\s)(\w+)\s*\((?:[^;{}()]|\([^;{}()]*\))*\)\s*"
                     r"(?:const\s*)?(?:noexcept\s*)?\{")

# A function named in a literal: upper case as rows spell it, perhaps with its storage prefix
# (_xlfn.) or its call's '(', or in any case where compared without regard to case.
NAMED = re.compile(r'"(?:_xl\w+\.)?([A-Z][A-Z0-9._]*)\(?"')
COMPARED = re.compile(
    r'\b(?:equals_ignoring_ascii_case|is_function|\w*iequals)\s*\([^;()]*?"([A-Za-z][\w.]*)"')
# TRUE and FALSE are functions too, and the text of the two booleans.
BOOLEANS = {"TRUE", "FALSE"}


def named_functions(text: str, rows: dict[str, set[str]]) -> list[str]:
    code = without_comments(text)
    named = [n for n in NAMED.findall(code) if n in rows and n not in BOOLEANS]
    return named + [n for n in COMPARED.findall(code) if n.upper() in rows and not n.isupper()]


def function_names_outside_calc(src: pathlib.Path) -> dict[str, list[str]]:
    rows = function_rows(src / "calc")
    found = {}
    for folder in ABOVE_CALC:
        for name, text in sources(src / folder):
            hits = named_functions(text, rows)
            if hits:
                found[f"{folder}/{name}"] = hits
    return found


def misnamed_files(src: pathlib.Path) -> dict[str, list[str]]:
    """Each family file named after a function it does not hold, with the functions it holds."""
    rows = function_rows(src / "calc")
    found = {}
    for name, text in sources(src / "calc" / "functions"):
        path = pathlib.PurePosixPath(name)
        stem = path.stem.upper()
        named = {stem, stem.replace("_", ".")} & rows.keys()
        if path.suffix != ".cpp" or path.name == "rows.cpp" or not named:
            continue
        defined = set(DEFINES.findall(without_comments(text)))
        if any(rows[n] & defined for n in named):
            continue
        held = sorted(n for n, handlers in rows.items() if handlers & defined)
        if any(not n.startswith(stem) for n in held):
            found[name] = held
    return found


ROWS = {
    "logical/rows.cpp": 'constexpr FunctionSpec kRows[] = {\n'
                        '    {"IF", 2, 3, &if_, kChooses, {}, nullptr, &if_place},\n'
                        '    {"IFS", 2, kAnyCount, &ifs, kTakesArrays, "e"},\n};\n',
    "lookup/rows.cpp": 'constexpr FunctionSpec kRows[] = {\n'
                       '    {"CHOOSE", 2, kAnyCount, &choose, kTakesArrays, "e"},\n'
                       '    {"OFFSET", 3, 5, &offset, kPlain},\n'
                       '    {"INDIRECT", 1, 2, &indirect, kVolatile},\n};\n',
    "financial/rows.cpp": 'constexpr FunctionSpec kRows[] = {\n'
                          '    {"ODDFPRICE", 8, 9, {&odd_first, Odd::Price}, kPlain},\n};\n',
    "math/rows.cpp": 'constexpr FunctionSpec kRows[] = {\n    {"ODD", 1, 1, &odd, kPlain},\n'
                     '    {"TRUE", 0, 0, &true_, kPlain},\n};\n',
}
HANDLER = "EvalResult {}(const EvalFrame& frame, std::span<const Arg> args) {{ return {{}}; }}\n"


def test_function_names_outside_the_engine_are_found(tmp_path):
    src = tmp_path / "src"
    write_tree(src, "calc/functions", ROWS)
    write_tree(src, "edit", {
        # The pivot edit's own reach, and the stale results' own question.
        "fixup/pivots.cpp": 'if (is_function(fn, "OFFSET")) return offset(args, depth);\n'
                            'if (is_function(fn, "INDIRECT")) return indirect(args, depth);\n',
        "save/stale.cpp": 'if (equals_ignoring_ascii_case(n, "indirect")) reads.indirect = true;\n'
                          '// INDIRECT may read anything\n',
        "overlay/cells.cpp": 'return b.value ? "TRUE" : "FALSE";\nout += "<choose>";\n',
    })
    write_tree(src, "features", {"diff/cells.cpp": 'if (call == "_xlfn.CHOOSE") {}\n'
                                                   'if (text.find("OFFSET(") != npos) {}\n'})
    assert function_names_outside_calc(src) == {
        "edit/fixup/pivots.cpp": ["OFFSET", "INDIRECT"],
        "edit/save/stale.cpp": ["indirect"],
        "features/diff/cells.cpp": ["CHOOSE", "OFFSET"],
    }


def test_a_file_named_after_a_function_it_does_not_hold_is_found(tmp_path):
    src = tmp_path / "src"
    write_tree(src, "calc/functions", ROWS | {
        "logical/choose.cpp": HANDLER.format("if_") + HANDLER.format("ifs"),
        "lookup/reference.cpp": HANDLER.format("choose") + HANDLER.format("offset"),
        # Named after the functions it holds, or after what shared machinery does.
        "financial/odd.cpp": HANDLER.format("odd_first"),
        "lookup/offset.cpp": HANDLER.format("offset") + HANDLER.format("indirect"),
        "lookup/indirect.cpp": "bool reads_by_text(std::string_view t) { return true; }\n"
                               "Matcher::Matcher(const Value& v) : indirect(v) {}\n",
    })
    assert misnamed_files(src) == {"logical/choose.cpp": ["IF", "IFS"]}


def test_no_code_above_the_engine_names_a_worksheet_function():
    found = function_names_outside_calc(SRC)
    assert found == {}, "ask the engine (calc) what a function reads: " + repr(found)


def test_each_family_file_holds_the_function_it_is_named_after():
    found = misnamed_files(SRC)
    assert found == {}, "name each file after what it holds: " + repr(found)
