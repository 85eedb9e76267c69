"""Whether an element is one of SpreadsheetML's own, not another namespace's that shares its
local name (`x14:cfRule` beside `cfRule`), is answered by the decode floor's reading of a list,
ReadTags, which every reader of a list walks. A reader that pairs a walk of its own with the
question asked by hand can forget the second half and read a look-alike as an item; so code
outside the floor that asks it fails here. The worksheet walk of cells, which reads every row
and cell on every road, asks it inline and is listed with its count."""

import pathlib
import re

from house_support import sources, without_comments

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"

ASKED = re.compile(r"\bSpreadsheetMlNames\b|\b(?:spreadsheet_ml_name|x_names_spreadsheet_ml)\s*\(")

KNOWN = {"package/scan/sheet_xml.hpp": 2}


def asked(code):
    return len(ASKED.findall(without_comments(code)))


def test_the_pattern_catches_the_shapes_it_names():
    caught = ["SpreadsheetMlNames own(part);", "package::SpreadsheetMlNames own_;",
              "return spreadsheet_ml_name(part_, lt + 1, local, [this] {",
              "if (x_ < 0) x_ = x_names_spreadsheet_ml(part_) ? 1 : 0;"]
    assert [asked(s) for s in caught] == [1] * len(caught)
    passed = ["package::ReadTags walk(part);", "if (children.own(*found)) out.push_back(*entry);",
              "// SpreadsheetML's own (spreadsheet_ml_name)", "bool is_spreadsheet_ml_name = 1;"]
    assert not any(asked(s) for s in passed)


def test_only_the_floor_tells_spreadsheet_mls_own_elements():
    got = {}
    for name, text in sources(SRC):
        if name.startswith("package/decode/"):
            continue
        if n := asked(text):
            got[name] = n
    assert got == KNOWN, "walk a list with package::ReadTags: " + repr(got)
