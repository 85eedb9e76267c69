"""A start tag ends at its first '>' outside quotes, and one function in the package layer
finds it: a '>' inside an attribute value (`formatCode="[>=1]0"`) is text, and a '<' before the
'>' cuts the tag off. Code that searches markup for '>' by hand, with a library search or a loop
over its bytes, cuts such a tag short or lets it swallow the next, so any such search in src/
outside that home fails here."""

import pathlib
import re

from house_support import without_comments

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
HOME = SRC / "package" / "decode"

# A search for the byte '>' or for text holding it: .find('>'), .find(">"), rfind,
# find_first_of, memchr(…, '>', …), strchr, std::find, find_byte(…, '>'), find_bytes(…, ">").
SEARCH = re.compile(
    r"""\b(?:find|rfind|find_first_of|memchr|strchr|find_byte|find_bytes)\s*\("""
    r"""[^;{}]*?(?:'>'|"[^"\n]*>")""")

# A byte compared with '>' (`c == '>'`, `in[i] != '>'`), as a loop over a tag's bytes looks
# for its end. The end of a name is no end of a tag: a statement that compares with '/' or XML
# white space as well reads a name.
COMPARISON = re.compile(r"""[!=]=\s*'>'|'>'\s*[!=]=""")
NAME_END = re.compile(r"""'/'|\bis_xml_space\b|\bis_space\b|\bends_\w*name\b""")
# Comments: what they say is no search.

# Searches that do not look for the end of a start tag, each with the number of its uses.
KNOWN = {
    # The worksheet walk ends close tags at their first '>' (they hold no quoted values), its
    # fast cell path checks the quotes before it, and its plain cell head ends at the '>' after
    # its last quoted value.
    "package/scan/sheet_xml.hpp": 3,
    "package/scan/sheet_walk.hpp": 1,
    # A whole start tag is checked for a '>' inside a quoted value.
    "validate/repair.cpp": 1,
    # The ODS walk ends a tag whose name runs into its '>' there: nothing lies between them.
    "reader/ods/xml_walk.cpp": 1,
    # No markup: a formula's and a number format's comparison operators, and the bytes the
    # writer escapes.
    "package/formula/tokens.cpp": 3,
    "package/numfmt/tokens.cpp": 1,
    "write/xml/xml_text.cpp": 1,
}
# A tag searched by its whole text ("</authors>", "<commentList>", "sheetData>") is found, not
# ended.
CLOSE_TAG = re.compile(r"""["'](?:</?)?[\w:.-]+>["']""")


def statement_at(code, at):
    """The statement or condition around offset `at`: from the last ';', '{' or '}' before it
    to the first ';' or '{' after it."""
    begin = max(code.rfind(c, 0, at) for c in ";{}") + 1
    ends = [e for e in (code.find(";", at), code.find("{", at)) if e != -1]
    return code[begin:min(ends, default=len(code))]


def hand_written_searches(text):
    code = without_comments(text)
    searches = [m.group(0) for m in SEARCH.finditer(code) if not CLOSE_TAG.search(m.group(0))]
    loops = [" ".join(statement_at(code, m.start()).split()) for m in COMPARISON.finditer(code)]
    return searches + [s for s in loops if not NAME_END.search(s)]


def test_the_pattern_catches_the_shapes_it_names():
    caught = ["xml.find('>', lt)", 'part.find(">", at)', "package::find_byte(xml, *start, '>')",
              "std::memchr(p + lt, '>', n)", 'find_bytes(part, lt, "/>")',
              "while (i < n && in[i] != '>') ++i;",
              "for (; i < n; ++i) {\n    const char c = in_[i];\n    if (c == '>') {",
              "if ('>' == *p) return p;"]
    assert all(hand_written_searches(s) for s in caught)
    passed = ['find_bytes(part, start, "</authors>")', "out.push_back('>')",
              "if (is_xml_space(c) || c == '/' || c == '>') break;",
              "while (i < n && !is_xml_space(in[i]) && in[i] != '>') ++i;",
              "// stops at c == '>'\nx = 1;"]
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
