"""Text as a part writes it and the text it stands for are read apart, in the decode floor.
A number is read from an attribute by the floor's typed readers alone (numbers.hpp: attr_u32,
attr_int<Int>, attr_float, …), which read XML Schema's lexical forms: a reader of its own
beside them reads another set ("infinity" as a float, a bound of its own). A tag's attributes
are walked one way (start_tag.hpp's walk_attributes), so that every road answers a value
without quotes alike, and a qualified name is split at its prefix by the floor's readers, not
by a loop of a reader's own."""

import re

from house_support import code_of, sources, without_comments, write_tree

from test_xml_values import SRC, HOME, body_at

NUMBER = (r"(?:std::)?(?:u?int(?:8|16|32|64)_t|size_t|double|float|bool|long|int|unsigned)")
# A function of (tag, name) answering an optional value, and the name of its second parameter.
READER = re.compile(
    r"(?:template\s*<\s*(?:class|typename|[\w:]+)\s+(?P<param>\w+)\s*>\s*)?"
    r"(?:std::)?optional<\s*(?P<type>[\w:]+)\s*>\s+(?P<fn>\w+)\s*\(\s*(?:const\s+)?"
    r"std::string_view\s+\w+\s*,\s*(?:const\s+)?std::string_view\s+(?P<name>\w+)\s*\)\s*\{")

# Typed attribute readers outside the floor, each with why it stands there.
KNOWN_READERS = {
    # The floor's attr_index, as the style index the sheet's sink collects.
    "package/structural/styles_index.cpp": ["style_index"],
}

# A byte of a name compared with ':' by hand.
COLON_BY_HAND = re.compile(r"[!=]=\s*':'|':'\s*[!=]=")
# What walks a tag's attributes.
WALK = re.compile(r"\bwalk_attributes\s*\(")


def typed_readers(text):
    """The typed attribute readers a source defines: functions of (tag, name) answering a
    number, a flag or a value of a template's type, that read an attribute by that name."""
    code = code_of(text)
    found = []
    for m in READER.finditer(code):
        typed = re.fullmatch(NUMBER, m["type"]) or m["type"] == m["param"]
        body = body_at(code, m.end() - 1)
        reads = re.search(r"\b(?:attr_\w+(?:<[^>]*>)?|find_attr_value)\s*\([^;]*\b"
                          + re.escape(m["name"]) + r"\b", body)
        if typed and reads:
            found.append(m["fn"])
    return found


def outside_home():
    for name, text in sources(SRC):
        if not (SRC / name).is_relative_to(HOME):
            yield name, text


def template_body(text, name):
    """The body of the function template `name` in a header."""
    code = code_of(text)
    m = re.search(r"\b" + name + r"\s*\([^;{]*\)\s*\{", code)
    return body_at(code, m.end() - 1) if m else ""


def test_the_patterns_catch_the_shapes_they_name(tmp_path):
    caught = {
        "int.cpp": "template <class Int>\nstd::optional<Int> int_attr(std::string_view tag, "
                   "std::string_view name) {\n    const auto n = package::attr_integer(tag, name);"
                   "\n    return n ? std::optional<Int>(*n) : std::nullopt;\n}",
        "float.cpp": "std::optional<float> f32_attr(std::string_view tag, std::string_view name) "
                     "{\n    const auto text = package::attr_text(tag, name);\n    float v;\n"
                     "    std::from_chars(text->data(), text->data() + text->size(), v);\n"
                     "    return v;\n}",
        "u8.cpp": "std::optional<std::uint8_t> u8_attr_value(std::string_view slice, "
                  "std::string_view key) {\n    const auto n = package::attr_u32(slice, key);\n"
                  "    return n && *n < 256 ? std::optional<std::uint8_t>(*n) : std::nullopt;\n}",
    }
    passed = {
        "section.cpp": "std::optional<std::string_view> find_section(std::string_view text, "
                       "std::string_view name) {\n    return package::attr_text(text, name);\n}",
        "flag.cpp": "std::optional<bool> optional_flag_element(std::string_view parent, "
                    "std::string_view name) {\n    auto e = child(parent, name);\n"
                    "    return package::attr_bool(e->tag, \"val\");\n}",
    }
    root = write_tree(tmp_path, "src", {**caught, **passed})
    found = {name: hits for name, text in sources(root) if (hits := typed_readers(text))}
    assert found == {"int.cpp": ["int_attr"], "float.cpp": ["f32_attr"],
                     "u8.cpp": ["u8_attr_value"]}
    assert COLON_BY_HAND.search("if (qname[i] == ':') return qname.substr(i + 1);")
    assert not COLON_BY_HAND.search("const std::size_t colon = find_unquoted(address, ':');")
    assert template_body("template <class F>\nvoid for_each_attr(std::string_view a, F&& on) {"
                         "\n    walk_attributes(a, 0, on);\n}", "for_each_attr")


def test_numbers_are_read_from_attributes_by_the_floor_alone():
    found = {name: hits for name, text in outside_home() if (hits := typed_readers(text))}
    assert found == KNOWN_READERS, (
        "read a typed attribute with package/decode/numbers.hpp's readers: " + repr(found))


def test_every_walk_of_a_tags_attributes_is_the_floors():
    # A walk of its own answers a value without quotes its own way: one stops, one passes
    # over it, the floor's refuses the tag.
    walks = {
        "package/decode/xml.hpp": "for_each_attr_value",
        "reader/ods/xml_walk.hpp": "for_each_attr",
    }
    for name, function in walks.items():
        body = template_body((SRC / name).read_text(encoding="utf-8"), function)
        assert body and WALK.search(body), f"{name}: {function} walks a tag by walk_attributes"


def test_the_ods_reader_splits_no_name_itself():
    found = {name: len(hits) for name, text in sources(SRC / "reader" / "ods")
             if (hits := COLON_BY_HAND.findall(without_comments(text)))}
    assert found == {}, "take a name's local part with package::local_part: " + repr(found)


# What the floor answers as written, and what it reads as written: a raw value is RawText, so
# that no reader of decoded text (a number parser, a comparison with a name) takes it unread.
RAW_ANSWERS = {
    "xml.hpp": [r"std::optional<RawText>\s+find_attr_value\s*\(",
                r"std::optional<RawText>\s+element_character_data\s*\(",
                r"struct CharacterData\s*\{\s*RawText raw;",
                r"walk_attributes[\s\S]*?const RawText value\("],
    "numbers.hpp": [rf"\b{f}\(RawText raw\b" for f in
                    ("read_xml_u32", "read_xml_integer", "read_xml_long", "read_table_index",
                     "read_xml_double", "read_xml_float", "read_xml_flag", "value_text_again")],
}
# Raw text taken as bytes (`.bytes`) outside the floor, with the uses of each source: byte
# edits where a value stands, views kept as written for a later decode, and fast checks
# whose miss goes on to the floor's readers.
BYTES = re.compile(r"(?:\.|->)bytes\b(?!\s*\()")


def test_raw_text_is_a_type_of_its_own():
    missing = {name: [p for p in patterns
                      if not re.search(p, code_of((HOME / name).read_text(encoding="utf-8")))]
               for name, patterns in RAW_ANSWERS.items()}
    assert all(not m for m in missing.values()), (
        "the floor answers and reads raw text as RawText: " + repr(missing))
