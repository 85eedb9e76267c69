"""Markup is walked one way: comments, CDATA sections and instructions are passed over whole,
and a tag ends at its '>' unless a '<' cuts it off first, by the tag walk and the tag searches
of package/decode, which every reader stands on. A reader with a walk of its own decides those
by a rule of its own: the sparkline splice's own walk read `<!-->` as a whole comment where
the searches read a comment left open, and spliced at a place it could not find again. So code
outside that home that passes over such markup by hand, or ends an element by a rule of its
own, fails here."""

import pathlib
import re

from house_support import sources, without_comments

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"

# Markup that holds no tags, opened or ended by hand: the function that ends it, or its
# delimiters spelled out.
OWN_WALK = re.compile(r"""\bspecial_markup_end\s*\(|"<!--"|"<!\[CDATA\["|"-->"|"\]\]>\"""")
# The end of an element defined (not called): a line that starts with its type, then its name,
# its parameters and a body.
ELEMENT_END = re.compile(
    r"^[^\S\n]*[\w:<>, ]+[\s*&>]element_end\s*\([^;{}]*\)\s*(?:const\s*)?\{", re.MULTILINE)

# The other walks of the house, each with the number of its uses: the worksheet walk of cells,
# which reads the body of <sheetData> on every road, and the ODS reader's, which hands CDATA
# sections on as text.
KNOWN = {
    "package/scan/sheet_xml.hpp": 2,
    "reader/ods/xml_walk.cpp": 5,
}


def code_files():
    """(name under src/, code without comments) of each C++ source."""
    for name, text in sources(SRC):
        yield name, without_comments(text)


def own_walks(code):
    return OWN_WALK.findall(code)


def element_ends(code):
    return ELEMENT_END.findall(code)


def test_the_patterns_catch_the_shapes_they_name():
    caught = ['const std::size_t end = *package::special_markup_end(bytes, lt);',
              'if (rest.starts_with("<!--")) {', 'close = "]]>";',
              'find_bytes(part, lt + 2, "-->")']
    assert all(own_walks(s) for s in caught)
    passed = ['holds_special_markup_end(part.substr(close))', 'out.append("<!-- x");',
              'if (rest.starts_with("<?"))']
    assert not any(own_walks(s) for s in passed)
    assert element_ends("std::size_t element_end(std::string_view part, std::size_t gt,\n"
                        "                        std::string_view name) {")
    assert element_ends("std::optional<std::size_t> element_end(std::string_view in, "
                        "std::size_t lt, std::string_view local_name) {")
    assert not element_ends("const auto end = element_end(part, lt, name).value_or(n);")
    assert not element_ends("std::size_t element_end(std::string_view in, std::size_t lt);")
    assert not element_ends("if (element_end(part, lt, name)) {")


def test_no_walk_passes_over_markup_by_hand():
    found = {}
    for name, code in code_files():
        if name.startswith("package/decode/"):
            continue
        hits = own_walks(code)
        if len(hits) != KNOWN.get(name, 0):
            found[name] = hits
    assert found == {}, "walk markup with package::TagWalk or the tag searches: " + repr(found)


def test_an_element_ends_one_way():
    defined = [name for name, code in code_files() for _ in element_ends(code)]
    assert defined == ["package/decode/tag_walk.cpp"]
