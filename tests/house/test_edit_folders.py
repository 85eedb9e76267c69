"""The editor's sub-folders depend one way: no two sub-folders of src/edit include each other,
and inside a folder the files (a header and its source counted as one) include no circle.
Files at src/edit's root sit below every sub-folder and may be included by all of them."""

import pathlib
import re

from house_support import circles, write_tree

ROOT = pathlib.Path(__file__).resolve().parents[2]
EDIT = ROOT / "src" / "edit"

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SUFFIXES = {".cpp", ".hpp", ".h"}


def includes(root: pathlib.Path):
    """(including file, included file), both relative to `root`, for the includes of files
    under `root` that name another file under it."""
    prefix = root.relative_to(root.parent).as_posix() + "/"
    for path in sorted(root.rglob("*")):
        if path.suffix not in SUFFIXES:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for target in INCLUDE.findall(text):
            if target.startswith(prefix):
                yield path.relative_to(root), pathlib.PurePosixPath(target[len(prefix):])


def folder_pairs(root: pathlib.Path) -> list[str]:
    """Each pair of sub-folders that include each other."""
    edges = set()
    for source, target in includes(root):
        if len(source.parts) > 1 and len(target.parts) > 1 and source.parts[0] != target.parts[0]:
            edges.add((source.parts[0], target.parts[0]))
    return sorted(f"{a} <-> {b}" for a, b in edges if a < b and (b, a) in edges)


def file_circles(root: pathlib.Path) -> list[str]:
    """Each include circle among the files of one folder, a file's header and source being
    one unit (named without suffix)."""
    graph: dict[str, set[str]] = {}
    for source, target in includes(root):
        if source.parent != pathlib.PurePosixPath(target).parent:
            continue
        a = source.with_suffix("").as_posix()
        b = pathlib.PurePosixPath(target).with_suffix("").as_posix()
        if a != b:
            graph.setdefault(a, set()).add(b)
    return circles(graph)


def test_the_checks_find_what_they_name(tmp_path):
    tree = write_tree(tmp_path, "edit", {
        "a/x.cpp": '#include "edit/b/y.hpp"\n#include "edit/root.hpp"\n',
        "b/y.hpp": '#include "edit/a/z.hpp"\n',
        "a/z.hpp": "",
        "c/p.cpp": '#include "edit/c/q.hpp"\n',
        "c/q.cpp": '#include "edit/c/p.hpp"\n',
        "c/p.hpp": "", "c/q.hpp": "", "root.hpp": '#include "edit/a/z.hpp"\n',
    })
    assert folder_pairs(tree) == ["a <-> b"]
    assert file_circles(tree) == ["c/p -> c/q -> c/p"]


def test_no_two_sub_folders_of_edit_include_each_other():
    assert folder_pairs(EDIT) == []


def test_no_include_circle_inside_an_edit_folder():
    assert file_circles(EDIT) == []
