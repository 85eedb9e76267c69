"""The readers' hot-path tuning is held in one place. The functions a read of a sheet passes
through for every cell are marked with one macro, `BELVO_HOT_PATH` (src/base/hot_path.hpp, which
says why), in the readers' own source files, and CMakeLists.txt lists those files in
`BELVO_HOT_PATH_FILES`, which compiles them aligned and with the macro turned on. Before it
(commit 67731f38) fourteen bare `[[gnu::hot]]` marks said nothing of why, three of them on
header templates, which made validation's and diff's instantiations of the sheet walk hot too,
and the alignment named its two files by path, which CMake accepts silently when the file is
gone (the configure now fails).

So: no hot attribute in src but the macro's definition; the macro marks functions of source
files alone, never a header's; and every file that uses it is one the list names, where it is
hot, unless the list is empty and the tuning is off."""

import pathlib
import re

from house_support import sources, without_comments, write_tree

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
CMAKE = ROOT / "CMakeLists.txt"
HOME = "base/hot_path.hpp"

HOT = re.compile(r"\bgnu::hot\b|__attribute__\s*\(\(\s*(?:__)?hot(?:__)?\b")
MARK = re.compile(r"\bBELVO_HOT_PATH\b(?!_)")


def hot_path_files(cmake_text: str) -> list[str]:
    found = re.search(r"^\s*set\(BELVO_HOT_PATH_FILES\b([^)]*)\)", cmake_text, re.MULTILINE)
    assert found, "CMakeLists.txt sets BELVO_HOT_PATH_FILES"
    return found.group(1).split()


def marks(src: pathlib.Path) -> tuple[list[str], list[str]]:
    """The files under src that carry a hot attribute of their own, and those that use the
    macro."""
    attributes, users = [], []
    for name, text in sources(src):
        code = without_comments(text)
        if name != HOME and HOT.search(code):
            attributes.append(name)
        if name != HOME and MARK.search(code):
            users.append(name)
    return attributes, users


def test_the_searches_find_what_they_name(tmp_path):
    tree = write_tree(tmp_path, "src", {
        HOME: "#define BELVO_HOT_PATH [[gnu::hot]]\n",
        "reader/scan.cpp": "BELVO_HOT_PATH\nbool Scanner::row() {}\n",
        "turbo/walk.hpp": "template <class S>\n[[ gnu::hot ]]\nvoid run(S& s);\n",
        "turbo/chunk.cpp": "__attribute__((hot)) void f();\n#include \"base/hot_path.hpp\"\n",
        "write/quiet.cpp": "// once marked [[gnu::hot]], and BELVO_HOT_PATH_FILE\n",
    })
    assert marks(tree) == (["turbo/chunk.cpp", "turbo/walk.hpp"], ["reader/scan.cpp"])
    assert hot_path_files("set(BELVO_HOT_PATH_FILES src/a.cpp\n  src/b.cpp)\n") == [
        "src/a.cpp", "src/b.cpp"]
    assert hot_path_files("set(BELVO_HOT_PATH_FILES)\n") == []


def test_functions_are_marked_hot_by_the_one_macro_in_the_files_cmake_lists():
    attributes, users = marks(SRC)
    assert attributes == [], "mark a reader's hot function with BELVO_HOT_PATH (base/hot_path.hpp)"
    headers = [name for name in users if not name.endswith(".cpp")]
    assert headers == [], "BELVO_HOT_PATH marks a source file's functions, never a header's"
    listed = hot_path_files(CMAKE.read_text(encoding="utf-8"))
    assert all((ROOT / file).is_file() for file in listed), listed
    if listed:
        unlisted = sorted(set(users) - {file.removeprefix("src/") for file in listed})
        assert unlisted == [], "list these in CMakeLists.txt's BELVO_HOT_PATH_FILES"
