"""A walk steps through Markup Compatibility's alternatives one way. The package layer's branch
steps (package/decode/branch_steps.hpp) say which branch of an `mc:AlternateContent` a walk
steps into, where it goes once that branch ends, and which tags of the alternative it meets,
for the tag walk and the worksheet walk of cells alike. Before them the stepping loop was
written in the tag walk and again in the worksheet walk, the editor and the fast path's
attribute reader asked names themselves, and `Every` meant every tag to one walk and every
branch to the other, so a road could read a branch that its twin passed over.

So nothing outside src/package names the pieces the steps are built of: the tests of a name
(`is_alternate_content`, `is_alternative_branch`) and the choice of a branch (`chosen_branch`).
A road walks with a mode (`Branches::Chosen`, `Every` or `EveryTag`) and reads what it meets."""

import pathlib
import re

import pytest

from house_support import named_outside, write_tree

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
HOME = "package/"

PIECES = re.compile(r"\b(?:is_alternate_content|is_alternative_branch|chosen_branch)\b")


@pytest.mark.parametrize("name, text, found", [
    ("turbo/meta/attrs.cpp", "if (package::is_alternate_content(tag->qualified)) continue;",
     ["is_alternate_content"]),
    ("edit/mutate/sheet_branches.cpp", "auto c = package::chosen_branch(p, lt, gt);",
     ["chosen_branch"]),
    ("reader/sheet.cpp", "// the branch package::is_alternative_branch names\n",
     ["is_alternative_branch"]),
    # Names that only contain a piece, and the pieces at home.
    ("features/diff/cells.cpp", "ChosenBranch b; chosen_branches(); is_alternate_contents;", None),
    ("package/decode/tag_walk.cpp", "if (is_alternate_content(tag->qualified)) choose();", None),
    ("package/scan/sheet_xml.hpp", "const ChosenBranch c = chosen_branch(in_, lt, gt);", None),
])
def test_the_search_finds_each_piece_outside_the_package_layer(tmp_path, name, text, found):
    tree = write_tree(tmp_path, "src", {name: text})
    assert named_outside(tree, HOME, PIECES) == ({name: found} if found else {})


def test_nothing_outside_the_package_layer_steps_through_branches_itself():
    assert named_outside(SRC, HOME, PIECES) == {}, (
        "walk with package::TagWalk or package::SheetWalk in a package::Branches mode")
