"""Three readings of markup have one home each in package/decode, and a caller takes the answer
whole. Where a tag's name ends: tag_name_at for a walk, ends_tag_name for a name a literal search
found; a test of its own (white space or '/', with or without '>' and '<') reads `<a<b>` or
`</x/y>` by a rule of its own. An element's text: its character data (read_character_data and
the readers over it), never the bytes from its start tag's '>' up to its close tag decoded, which
keep a comment or a CDATA section's markup as text. Where an element closes: element_end, which
counts nesting; a search back from an end for the last '<' finds the close tag of whatever
element ended there, so such a search is counted below with what it finds."""

import pathlib
import re

from house_support import without_comments

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
HOME = SRC / "package" / "decode"

# A byte tested for XML white space and '/' in one statement: the end of a tag's name.
NAME_END = re.compile(r"\bis_xml_space\s*\([^;{}]*?[!=]=\s*'/'|[!=]=\s*'/'[^;{}]*?\bis_xml_space\s*\(")
# Text decoded from the bytes just past a tag's '>'.
TEXT_BY_HAND = re.compile(
    r"\b(?:decode_xml_text|decode_xstring|utf8_lossy)\s*\(\s*[\w.>-]+\.substr\(\s*[\w.>-]*gt\s*\+\s*1")
# A search back for the last '<'.
CLOSE_BY_HAND = re.compile(r"\brfind\s*\(\s*'<'")

# Backward searches that find no element's close tag by a rule of their own, with their uses.
KNOWN_CLOSES = {
    # The close tag of an element whose end its caller took from element_end.
    "package/splice.cpp": 1,
    # The close tag of <sheetData>, which the walk has just passed.
    "package/scan/sheet_spans.hpp": 1,
    # Where a cut-off row's last tag began, named in the diff's error.
    "features/diff/sheet_cells.cpp": 1,
}


def hits(pattern, text):
    return pattern.findall(without_comments(text))


def sources():
    for path in sorted(SRC.rglob("*")):
        if path.suffix in {".cpp", ".hpp", ".h", ".inc"}:
            yield path, path.relative_to(SRC).as_posix(), path.read_text(encoding="utf-8",
                                                                         errors="replace")


def test_the_patterns_catch_the_shapes_they_name():
    assert all(hits(NAME_END, s) for s in [
        "return is_xml_space(c) || c == '/' || c == '>';",
        "static bool ends_name(char c) { return package::is_xml_space(c) || c == '/'; }",
        "if (c == '>' || c == '/' || c == '<' || package::is_xml_space(c)) break;",
        "while (i < n && in[i] != '/' && !is_xml_space(in[i])) ++i;"])
    assert not any(hits(NAME_END, s) for s in [
        "while (i < n && is_xml_space(in[i])) ++i;\nif (in[i] == '/') return;",
        "if (ends_tag_name(body, after))", "// is_xml_space(c) || c == '/'"])
    assert all(hits(TEXT_BY_HAND, s) for s in [
        "return utf8_lossy(decode_xml_text(input.substr(gt + 1, *close - (gt + 1)), scratch));",
        "decode_xstring(span.substr(gt + 1, *close - (gt + 1)), scratch)",
        "utf8_lossy(part.substr(content->gt + 1, content->close - content->gt - 1))"])
    assert not any(hits(TEXT_BY_HAND, s) for s in [
        "decode_xml_text(read_character_data(part, gt + 1, data).raw, scratch)",
        "utf8_lossy(type.substr(0, 100))", "decode_xml_text(body_.substr(pos, end - pos), s)"])
    assert hits(CLOSE_BY_HAND, "return part.rfind('<', span.end - 1);")
    assert not hits(CLOSE_BY_HAND, "part.rfind(\"</row>\"); x.find('<')")


def test_no_name_ends_by_a_rule_of_its_own():
    found = {name: h for path, name, text in sources()
             if HOME not in path.parents and (h := hits(NAME_END, text))}
    assert found == {}, "read a tag's name with tag_name_at or ends_tag_name: " + repr(found)


def test_no_element_text_is_taken_from_its_bytes():
    found = {name: h for _, name, text in sources() if (h := hits(TEXT_BY_HAND, text))}
    assert found == {}, "read an element's text as its character data: " + repr(found)


def test_close_tags_are_found_by_the_element_end():
    found = {name: len(h) for path, name, text in sources()
             if HOME not in path.parents and (h := hits(CLOSE_BY_HAND, text))}
    assert found == KNOWN_CLOSES, "find an element's close with element_end: " + repr(found)
