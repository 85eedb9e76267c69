"""Relationships and content types are read in one place each and spelled in one: the
`Relationship` elements of a relationships part are walked by the package's relationship
reader alone, the `Override` and `Default` declarations of the content types by its
content-types reader alone, and the text of a content type or a relationship type (and the
bases types are built on) lives in package/vocab. A second walk would decode the elements or
treat a repeated Id its own way; a second spelling drifts."""

import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
VOCAB = SRC / "package" / "vocab"

def element_walks(name):
    """A search for, or a comparison with, the element's name: find_start_tag(rels, 0,
    "Relationship"), find_bytes(rels, pos, "<Relationship "), for_each_element(…, "Override"),
    name == "Override"."""
    return re.compile(
        r"""(?:\b(?:find_start_tag|find_close_tag|find_bytes|find|for_each_element|"""
        r"""child_element|remove_elements)\s*\([^;{}]*?|==\s*)"<?(?:\w+:)?""" + name + r"""\b""")


WALKS = {
    "Relationship": (element_walks("Relationship"), "package/structural/relationships.cpp"),
    "Override": (element_walks("Override"), "package/structural/content_types.cpp"),
    "Default": (element_walks("Default"), "package/structural/content_types.cpp"),
}

# A string literal holding a content type, or a relationship type's base; the bases' names
# used to build a type by hand.
SPELLINGS = [
    re.compile(r'"[^"\n]*(?:application/|image/|text/xml|\+xml")[^"\n]*"?'),
    re.compile(r'"[^"\n]*/relationships/[^"\n]*"'),
    re.compile(r"\bk(?:Office|Package)RelationshipType\b"),
]


def sources():
    for path in sorted(SRC.rglob("*")):
        if path.suffix in {".cpp", ".hpp", ".h", ".inc"}:
            text = path.read_text(encoding="utf-8", errors="replace")
            yield path.relative_to(SRC).as_posix(), text


def test_the_patterns_catch_the_shapes_they_name():
    walk = WALKS["Relationship"][0]
    for text in ['find_start_tag(rels, 0, "Relationship")',
                 'find_bytes(rels, pos, "<Relationship ")',
                 'package::find_start_tag(rels_bytes, pos, "Relationship")']:
        assert walk.search(text), text
    assert WALKS["Override"][0].search('if (*name == "Override")')
    for text in ['find_start_tag(rels, 0, "Relationships")', 'cat("<Relationship Id=\\"", id)',
                 'RepairOp{RepairOpKind::RemoveElement, "Relationship", "Id", d.id}']:
        assert not walk.search(text), text
    spelled = ['"application/vnd.ms-excel.calcChain"', '"image/png"', '"worksheet+xml"',
               'type == "text/xml"',
               'cat(package::xmlns::kOfficeRelationshipType, "hyperlink")',
               '"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles"']
    assert all(any(p.search(s) for p in SPELLINGS) for s in spelled)
    assert not any(p.search('"xl/_rels/workbook.xml.rels"') for p in SPELLINGS)


def test_relationships_and_declarations_are_walked_by_their_readers_alone():
    found = {}
    for name, text in sources():
        for element, (pattern, home) in WALKS.items():
            if name != home and pattern.search(text):
                found.setdefault(name, []).append(element)
    assert found == {}, "read them with relationship_tags / read_content_types: " + repr(found)


def test_content_and_relationship_types_are_spelled_in_the_vocabulary_alone():
    found = {}
    for name, text in sources():
        if (SRC / name).is_relative_to(VOCAB):
            continue
        hits = [m.group(0) for p in SPELLINGS for m in p.finditer(text)]
        if hits:
            found[name] = hits
    assert found == {}, "take them from package/vocab: " + repr(found)
