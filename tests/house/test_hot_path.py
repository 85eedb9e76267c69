"""The readers' hot-path tuning is held in one place. The functions a read of a sheet passes
through for every cell are marked with one macro, `BELVO_HOT_PATH` (src/base/hot_path.hpp, which
says why), and CMakeLists.txt lists the readers' files in `BELVO_HOT_PATH_FILES`, which compiles
them aligned and with the macro turned on. Before it (commit 67731f38) fourteen bare
`[[gnu::hot]]` marks said nothing of why, three of them on header templates, which made
validation's and diff's instantiations of the sheet walk hot too, and the alignment named its
two files by path, which CMake accepts silently when the file is gone (the configure now fails).

So: no hot attribute in src but the macro's definition; every source file that uses the macro
is one the list names, where it is hot, unless the list is empty and the tuning is off; and in a
header it marks only the templates every cell of the readers passes through, each instantiated
with its arguments in the listed files alone (hot_path.hpp says why)."""

import pathlib
import re

from house_support import sources, without_comments, write_tree

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
CMAKE = ROOT / "CMakeLists.txt"
HOME = "base/hot_path.hpp"

# The header templates the macro marks: instantiated per sink, or with the readers' arguments.
HEADER_MARKS = {
    "package/scan/sheet_walk.hpp": ["match_value_cell"],
    "package/scan/sheet_xml.hpp": ["run", "short_cells"],
}

HOT = re.compile(r"\bgnu::hot\b|__attribute__\s*\(\(\s*(?:__)?hot(?:__)?\b")
MARK = re.compile(r"\bBELVO_HOT_PATH\b(?!_)")


def hot_path_files(cmake_text: str) -> list[str]:
    found = re.search(r"^\s*set\(BELVO_HOT_PATH_FILES\b([^)]*)\)", cmake_text, re.MULTILINE)
    assert found, "CMakeLists.txt sets BELVO_HOT_PATH_FILES"
    return found.group(1).split()


# The name of the function a mark stands before: the last name before its first '('.
MARKED = re.compile(r"\bBELVO_HOT_PATH\b\s*([^(;{]*?)(\w+)\s*\(")


def marks(src: pathlib.Path) -> tuple[list[str], list[str], dict[str, list[str]]]:
    """The files under src that carry a hot attribute of their own, the source files that use
    the macro, and the functions it marks in each header."""
    attributes, users, in_headers = [], [], {}
    for name, text in sources(src):
        code = without_comments(text)
        if name != HOME and HOT.search(code):
            attributes.append(name)
        if name == HOME or not MARK.search(code):
            continue
        if name.endswith(".cpp"):
            users.append(name)
        else:
            in_headers[name] = [m.group(2) for m in MARKED.finditer(code)]
    return attributes, users, in_headers


def test_the_searches_find_what_they_name(tmp_path):
    tree = write_tree(tmp_path, "src", {
        HOME: "#define BELVO_HOT_PATH [[gnu::hot]]\n",
        "reader/scan.cpp": "BELVO_HOT_PATH\nbool Scanner::row() {}\n",
        "turbo/walk.hpp": "template <class S>\n[[ gnu::hot ]]\nvoid run(S& s);\n",
        "package/scan/walk.hpp": "template <class Sink>\nBELVO_HOT_PATH\n"
                                 "WalkEnd SheetWalk<Policy>::run(Sink& sink) {}\n",
        "turbo/chunk.cpp": "__attribute__((hot)) void f();\n#include \"base/hot_path.hpp\"\n",
        "write/quiet.cpp": "// once marked [[gnu::hot]], and BELVO_HOT_PATH_FILE\n",
    })
    assert marks(tree) == (["turbo/chunk.cpp", "turbo/walk.hpp"], ["reader/scan.cpp"],
                           {"package/scan/walk.hpp": ["run"]})
    assert hot_path_files("set(BELVO_HOT_PATH_FILES src/a.cpp\n  src/b.cpp)\n") == [
        "src/a.cpp", "src/b.cpp"]
    assert hot_path_files("set(BELVO_HOT_PATH_FILES)\n") == []


def test_functions_are_marked_hot_by_the_one_macro_in_the_files_cmake_lists():
    attributes, users, in_headers = marks(SRC)
    assert attributes == [], "mark a reader's hot function with BELVO_HOT_PATH (base/hot_path.hpp)"
    assert in_headers == HEADER_MARKS, (
        "a header template marked hot is instantiated hot in every file that uses it "
        "(base/hot_path.hpp): " + repr(in_headers))
    listed = hot_path_files(CMAKE.read_text(encoding="utf-8"))
    assert all((ROOT / file).is_file() for file in listed), listed
    if listed:
        unlisted = sorted(set(users) - {file.removeprefix("src/") for file in listed})
        assert unlisted == [], "list these in CMakeLists.txt's BELVO_HOT_PATH_FILES"
