"""A part whose names were left as written is settled in one place. The roads whose own walk
reads the bulk of a large part tag by tag (the worksheet scans of the reader and the fast path,
the shared strings) take it as `package::NamesLeftText` and read it only through its one settle
(package/part_text.hpp's `read_settled`), which searches what the road's walk did not read,
asks the walk's verdict, and respells the part and reads it again where a declaration binds
otherwise. Before it (commit 67731f38) three roads wrote that procedure each, over different
stretches of the part, and held the unsettled text in a plain std::string that any reader could
take for settled text.

So nothing outside src/package names the pieces that procedure is built of: the reading of a
part with its names left (`PartNames::Left`), the respelling (`settled_names`), and a walk's
note of a declaration that binds otherwise (`declares_otherwise`). A road names the type and
its settle, never the pieces."""

import pathlib
import re

from house_support import named_outside, write_tree

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
HOME = "package/"

PIECES = re.compile(r"\bPartNames\s*::\s*Left\b|\bsettled_names\b|\bdeclares_otherwise\b")


def test_the_search_finds_each_piece_and_passes_over_the_package_layer(tmp_path):
    tree = write_tree(tmp_path, "src", {
        "package/decode/encoding.cpp": "if (names == PartNames::Left) return settled_names(t);",
        "package/scan/sheet_xml.hpp": "if (declares_otherwise(name, v)) otherwise = true;",
        "turbo/load.cpp": "read_part_text(p, name, package::PartNames :: Left);",
        "reader/sheet.cpp": "if (auto s = package::settled_names(xml)) xml = *s;",
        "turbo/row_chunk.cpp": "// leaves a head that declares_otherwise to the walk\n",
        "reader/parts.cpp": "package::PartNames::Settled; names_settled(); declares_otherwise_x;",
    })
    assert named_outside(tree, HOME, PIECES) == {
        "turbo/load.cpp": ["PartNames :: Left"],
        "reader/sheet.cpp": ["settled_names"],
        "turbo/row_chunk.cpp": ["declares_otherwise"],
    }


def test_nothing_outside_the_package_layer_names_the_pieces_of_the_settle():
    assert named_outside(SRC, HOME, PIECES) == {}, (
        "read a part with its names left through package::NamesLeftText::read_settled")
