"""A save reads the content types once: its part store reads them (PartStore::content_types),
again only after the part is put, and every step of the save (the styles part, the
calculation chain, the chart fix-up, the signatures, the declarations a save adds) asks and
changes that one reading. A step that takes the part's bytes and reads them itself parses
them once more and sees neither what the steps before it changed nor what it changes. So any
such read in src/edit outside the part store fails here."""

import pathlib
import re

from house_support import sources, without_comments, write_tree

ROOT = pathlib.Path(__file__).resolve().parents[2]
EDIT = ROOT / "src" / "edit"
HOME = "fixup/part_store.cpp"

PART = "kContentTypesPart"
# A constant that names the part under another name (`kContentTypes = package::kContentTypesPart;`).
ALIAS = re.compile(rf"\b(\w+)\s*=\s*(?:package::)?{PART}\s*;")
# Parsing the declarations: the package's reader, or a reading made from bytes.
PARSES = re.compile(r"\bread_content_types\s*\(|\bContentTypesRead\s*(?:\w+\s*)?[({]")
READER = r"\b(?:get|find|read\w*|inflate\w*|extract\w*|entry\w*|bytes)\s*\(\s*"


def content_type_reads(text: str) -> list[str]:
    """Each read of the content types in `text`: a parse of them, or their bytes taken."""
    code = without_comments(text)
    names = [PART] + ALIAS.findall(code)
    takes = re.compile(READER + r"(?:package::)?(?:" + "|".join(names) + r")\b"
                       r'|"\[Content_Types\]\.xml"')
    return [m.group(0) for pattern in (PARSES, takes) for m in pattern.finditer(code)]


def findings(edit: pathlib.Path) -> dict[str, list[str]]:
    found = {}
    for name, text in sources(edit):
        hits = content_type_reads(text) if name != HOME else []
        if hits:
            found[name] = hits
    return found


def test_the_check_finds_the_reads_it_names(tmp_path):
    # The three saves' own reads before the part store held the one reading.
    tree = write_tree(tmp_path, "edit", {
        "fixup/registry.cpp":
            "constexpr std::string_view kContentTypes = package::kContentTypesPart;\n"
            "auto types = BELVO_TRY(scope.parts.get(kContentTypes));\n"
            "for (const auto& d : package::read_content_types(*types).declarations) {}\n",
        "save/package_parts.cpp":
            "const package::ContentTypeIndex index(package::read_content_types(text));\n"
            "if (types_changed_ && types_) store_.put(kContentTypes, std::move(*types_));\n",
        "save/styles_part.cpp": "auto types = BELVO_TRY(store.get(package::kContentTypesPart));\n"
                                "package::ContentTypesRead read(*types);\n",
        "save/other.cpp": 'auto bytes = archive.find("[Content_Types].xml");\n',
        "fixup/part_store.cpp": "auto types = BELVO_TRY(get(package::kContentTypesPart));\n",
    })
    assert findings(tree) == {
        "fixup/registry.cpp": ["read_content_types(", "get(kContentTypes"],
        "save/other.cpp": ['"[Content_Types].xml"'],
        "save/package_parts.cpp": ["read_content_types("],
        "save/styles_part.cpp": ["ContentTypesRead read(", "get(package::kContentTypesPart"],
    }


def test_the_check_passes_what_asks_the_store():
    asks = """
        constexpr std::string_view kContentTypes = package::kContentTypesPart;
        const package::ContentTypesRead* read_ = nullptr;  // read_content_types(bytes)
        read_ = BELVO_TRY(store_.content_types());
        if (read_) types_.emplace(*read_);
        if (bytes) store_.put(kContentTypes, std::move(*bytes));
    """
    assert content_type_reads(asks) == []


def test_a_save_reads_the_content_types_through_its_part_store_alone():
    assert findings(EDIT) == {}, "ask PartStore::content_types: " + repr(findings(EDIT))
