"""A start tag ends at its first '>' outside quotes, and one function in the package layer
finds it: a '>' inside an attribute value (`formatCode="[>=1]0"`) is text. Code that searches
markup for '>' by hand cuts such a tag short, so any such search in src/ outside that home
fails here."""

import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
HOME = SRC / "package" / "decode"

# A search for the byte '>' or for text holding it: .find('>'), .find(">"), rfind,
# find_first_of, memchr(…, '>', …), strchr, std::find, find_byte(…, '>'), find_bytes(…, ">").
SEARCH = re.compile(
    r"""\b(?:find|rfind|find_first_of|memchr|strchr|find_byte|find_bytes)\s*\("""
    r"""[^;{}]*?(?:'>'|"[^"\n]*>")""")

# Searches that do not look for the end of a start tag, each with the number of its uses.
KNOWN = {
    # The worksheet walk ends close tags at their first '>' (they hold no quoted values), and
    # its fast cell path checks the quotes before it.
    "package/scan/sheet_xml.hpp": 2,
    "package/scan/sheet_walk.hpp": 1,
    # A whole start tag is checked for a '>' inside a quoted value.
    "validate/repair.cpp": 1,
}
# A tag searched by its whole text ("</authors>", "<commentList>", "sheetData>") is found, not
# ended.
CLOSE_TAG = re.compile(r"""["'](?:</?)?[\w:.-]+>["']""")


def hand_written_searches(text):
    return [m.group(0) for m in SEARCH.finditer(text) if not CLOSE_TAG.search(m.group(0))]


def test_the_pattern_catches_the_shapes_it_names():
    caught = ["xml.find('>', lt)", 'part.find(">", at)', "package::find_byte(xml, *start, '>')",
              "std::memchr(p + lt, '>', n)", 'find_bytes(part, lt, "/>")']
    assert all(hand_written_searches(s) for s in caught)
    passed = ['find_bytes(part, start, "</authors>")', "out.push_back('>')", "if (c == '>')"]
    assert not any(hand_written_searches(s) for s in passed)


def test_no_start_tag_is_ended_by_hand():
    found = {}
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in {".cpp", ".hpp", ".h", ".inc"} or HOME in path.parents:
            continue
        hits = hand_written_searches(path.read_text(encoding="utf-8", errors="replace"))
        if hits:
            found[path.relative_to(SRC).as_posix()] = hits
    unexpected = {p: hits for p, hits in found.items() if len(hits) != KNOWN.get(p, 0)}
    assert unexpected == {}, "end start tags with package::tag_end: " + repr(unexpected)
