"""Where an element ends is read by the decode floor alone: element_end and the readers over it
(find_element, element_from, element_span, the tag walk), which count nesting and read an end
tag as XML writes it (`</si\n>`), and the name searches, which know an element by its namespace.
A search of a caller's own ends an element otherwise: find_close_tag takes the first close tag
of the name, nesting not counted; find_markup_text and a close tag's literal text match one
spelling of the markup, so `</t >` or a prefix reads as no close. Each one left outside the floor
is listed with why it stays."""

import pathlib
import re

from house_support import without_comments

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"

# A direct call of the floor's searches for a close tag or for markup's literal text.
SEARCH_CALL = re.compile(r"\b(?:find_close_tag|find_markup_text)\s*\(")
# A close tag's literal text handed to a call that reads markup (not one that builds it).
CLOSE_ARGUMENT = re.compile(
    r"\b(?!(?:append|cat|insert|push_back|assign|replace|find_close_tag|find_markup_text)\b)"
    r'\w+\s*\((?:[^;{}()]|\([^;{}()]*\))*?"</[A-Za-z_]')
# A close tag's text kept in a named constant or member, written out or joined from its name.
NAMED_CLOSE = re.compile(r'\b(?:constexpr|const)\s+[\w:<>]+\s+\w+\s*=\s*"</|\w+\s*\(\s*"</"\s*\+')
PATTERNS = (SEARCH_CALL, CLOSE_ARGUMENT, NAMED_CLOSE)

# The searches kept outside the floor, with their count: each is a fast check whose miss falls
# back to a reading through the floor, or a guess a later walk checks.
KNOWN = {
    # A row's close met once per row in the sheet walk; any other spelling takes the general
    # close tag reading just below it.
    "package/scan/sheet_xml.hpp": 1,
    # The two short cell shapes, compared byte for byte; any other cell is walked in full.
    "package/scan/sheet_walk.hpp": 2,
    # A plain shared-string item taken whole by validation's tag balance; any other item is
    # balanced tag by tag.
    "validate/xml_check.cpp": 1,
    # The close of <sheetData> for the fast path's chunks, where a comment, CDATA section or
    # instruction may hold the close its parallel search found: the floor's search decides.
    "turbo/scan/sheet_scan.cpp": 1,
}


def found(pattern, text):
    return len(pattern.findall(without_comments(text)))


def searches(text):
    return sum(found(pattern, text) for pattern in PATTERNS)


def counts(src):
    """{file under src: searches} outside the floor and the writers, which build markup."""
    out = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".cpp", ".hpp", ".h", ".inc"}:
            continue
        if src / "package" / "decode" in path.parents or src / "write" in path.parents:
            continue
        if n := searches(path.read_text(encoding="utf-8", errors="replace")):
            out[path.relative_to(src).as_posix()] = n
    return out


def test_the_patterns_catch_the_shapes_they_name():
    assert [searches(s) for s in [
        "const auto close = find_close_tag(part, gt + 1, \"t\");",
        "if (!package::find_close_tag(part, 0, list.name))",
        "std::size_t end = find_markup_text(part, start, \"</authors>\");",
        "const std::size_t lt = find_markup_text(in, from, open);",
        "const std::size_t close = package::find_bytes(part, gt + 1, \"</connection>\");",
        "if (in_.compare(lt, 6, \"</row>\") == 0) {",
        "if (std::memcmp(p + end, \"</v></c>\", 8) != 0) return false;",
        "auto e = locate_element(head, \"<cols\", \"</cols>\", true, true);",
        "if (part.substr(at, kClose.size()) == kClose || part.find(\"</x:si>\") != npos) {",
        "constexpr std::string_view close = \"</sheetData>\";",
        "const std::string close = \"</\" + std::string(name) + \">\";",
        ": open_(\"<\" + std::string(name)), close_(\"</\" + std::string(name) + \">\") {}",
    ]] == [1] * 12
    assert not any(searches(s) for s in [
        "const auto close = element_end(part, *lt).close;",
        "out.append(\"</x14:sparklines></x14:sparklineGroup>\");",
        "edits.insert(*at, cat('<', prefix_, list.name, \"</\", prefix_, \"row>\"));",
        "rows += cat(\"</\", prefix, \"sheetData>\");",
        "const auto lt = package::find_bytes(part, from, \"<row\");",
        "// find_close_tag(part, 0, \"si\") ends at the first close",
        "using package::find_close_tag;"])


def test_elements_end_where_the_floor_says():
    got = counts(SRC)
    assert got == KNOWN, "end an element with element_end, find_element or the tag walk: " + repr(
        {name: (got.get(name, 0), KNOWN.get(name, 0)) for name in sorted(set(got) | set(KNOWN))
         if got.get(name, 0) != KNOWN.get(name, 0)})
