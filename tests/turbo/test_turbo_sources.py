"""The fast path finds elements through the decode floor alone. A search for markup by its
literal text ("<col ", "</cols>") misses an end tag written with white space and SpreadsheetML
written under a prefix, and matches an element of a foreign namespace named alike; no source
of the fast path holds such a text."""

import pathlib
import re

TURBO = pathlib.Path(__file__).resolve().parents[2] / "src" / "turbo"

# A string literal that opens a start or an end tag by name.
TAG_TEXT = re.compile(r'"</?[A-Za-z_][\w.:-]*')
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def tag_texts(source):
    return TAG_TEXT.findall(COMMENT.sub("", source))


def test_the_pattern_catches_the_shapes_it_names():
    assert tag_texts('find_markup_text(head, 0, "</cols>"); find_open_text(b, 0, "<col ");') == [
        '"</cols', '"<col']
    assert tag_texts('const auto e = first_child(head, "cols"); // "<col "') == []
    assert tag_texts('std::string open = "<" + std::string(name);') == []


def test_no_source_of_the_fast_path_searches_for_markup_by_its_text():
    found = {path.relative_to(TURBO).as_posix(): hits for path in sorted(TURBO.rglob("*"))
             if path.suffix in {".cpp", ".hpp"} and (hits := tag_texts(path.read_text(encoding="utf-8")))}
    assert found == {}, "find elements with the floor (meta/attrs.hpp): " + repr(found)
