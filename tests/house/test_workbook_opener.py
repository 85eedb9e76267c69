"""A workbook is opened in one place: the opener of the package layer
(package/structural/workbook_opener) decides which part is the workbook, where the parts it
relates to lie, and reads and parses the shared strings and the cell metadata; the reader, the
fast path, the editor, validation and diff are its clients. A road that locates those parts or
parses them itself can come to read a package otherwise than the others, and a new part kind
would have to be read on every such road, so each of these functions is called by the opener
alone (its own home, where it is declared and defined, aside):

- `workbook_part_path`: which part the root relationships name as the workbook;
- `workbook_parts`: where the workbook's relationships put its shared strings, styles and cell
  metadata;
- `parse_shared_strings`: the shared strings read into their table;
- `index_styles`: the styles part read into the index of its lists, which the XLSX reader's
  number-format classes and the fast path's style table both read; the editor's style merge
  indexes it too, as the save holds it (edited or written new), which no opener reads;
- `read_dynamic_array_cells`: the cell metadata read into the cells it marks.

Before the opener (commit 93c7f13d), eight files read the workbook part's name from the root
relationships (the reader's package parts, the minimal open, validation's part map, the fast
path's load, the cell diff, the sparklines, the slicers, the threaded comments), seven located
the parts it relates to (six roads, with validation's part map in its header as well), four
parsed the shared strings (the XLSX reader, the minimal open, the fast path's load, the cell
diff), three indexed the styles (the XLSX reader's number formats, the fast path's style table
and the editor's style merge) and two read the cell metadata (the minimal open and the fast
path's load)."""

import pathlib
import re

from house_support import code_of, sources, write_tree

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
OPENER = "package/structural/workbook_opener.cpp"

# Each function with its own home, stem of the header and source that declare and define it.
HOMES = {
    "workbook_part_path": "package/structural/worksheets",
    "workbook_parts": "package/structural/worksheets",
    "parse_shared_strings": "package/scan/shared_strings",
    "index_styles": "package/structural/styles_index",
    "read_dynamic_array_cells": "package/structural/cell_metadata",
}


def callers(src: pathlib.Path) -> dict[str, set[str]]:
    """For each function of HOMES, the files under src that call it, its home aside."""
    found = {name: set() for name in HOMES}
    for rel, text in sources(src):
        code = code_of(text)
        for name, home in HOMES.items():
            if rel.rsplit(".", 1)[0] != home and re.search(rf"\b{name}\s*\(", code):
                found[name].add(rel)
    return found


def test_the_search_finds_a_call_and_passes_over_the_home_and_the_words(tmp_path):
    tree = write_tree(tmp_path, "src", {
        "package/structural/worksheets.cpp": "WorkbookParts workbook_parts(std::string_view) {}",
        "package/structural/workbook_opener.cpp": "auto p = workbook_parts(book, rels, holds);",
        "turbo/load.cpp": "auto p = package::workbook_parts (book, rels, holds);",
        "reader/xlsx.cpp": '// workbook_parts(...) is not called\nauto s = "parse_shared_strings(";',
    })
    assert callers(tree)["workbook_parts"] == {OPENER, "turbo/load.cpp"}
    assert callers(tree)["parse_shared_strings"] == set()


# Beside the opener: the editor's style merge indexes the styles part the save holds.
ALSO = {"index_styles": {"edit/overlay/style_merge.cpp"}}


def test_the_opener_alone_locates_and_parses_the_workbooks_parts():
    found = callers(SRC)
    assert found == {name: {OPENER} | ALSO.get(name, set()) for name in HOMES}
