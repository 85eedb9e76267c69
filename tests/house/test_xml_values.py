"""An attribute's value is read once, in the decode floor, as XML reads it: its references
decoded, then read by its type as XML Schema reads one (attr_text, attr_u32, attr_index,
attr_flag, …). A value taken raw (find_attr_value) reads `&#49;` as no number and `1` as
itself, so the same bytes read one way by one road and another by the next. The raw value is
for code that edits the bytes where the value stands, or that hands it whole to a number reader
of the floor, which decodes it; each such use is counted below, and a typed reader written
outside the floor over a raw value fails here."""

import pathlib
import re

from house_support import code_of

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
HOME = SRC / "package" / "decode"

RAW = re.compile(r"\bfind_attr_value\s*\(")

# Raw values outside the floor, each with the number of its uses.
KNOWN = {
    # Byte edits: where the value stands, to write another over it or to decode it beside.
    "package/splice.cpp": 1,
    "package/scan/dimension.cpp": 1,
    "package/structural/styles_index.cpp": 1,
    "validate/repair.cpp": 5,
    # Handed whole to a number reader of the floor (read_xml_u32, read_table_index), which
    # decodes it.
    "edit/overlay/cell_splice.cpp": 1,
    "edit/mutate/sheet_data_shift.cpp": 1,
    "edit/mutate/move_sheet_data.cpp": 1,
    "write/scanner/sheet_scanner.cpp": 1,
    "features/inventory/external_links.cpp": 1,
    "reader/ods/content.cpp": 2,
}

# A typed reader of a named attribute: a function of (tag, name) that answers a number or a
# flag.
TYPED_READER = re.compile(
    r"(?:std::)?optional<\s*(?:std::)?(?:u?int(?:8|16|32|64)_t|size_t|double|float|bool|long|"
    r"int|unsigned)\s*>\s+(\w+)\s*\(\s*(?:const\s+)?std::string_view\s+\w+\s*,\s*"
    r"(?:const\s+)?std::string_view\s+\w+\s*\)\s*\{")
# What reads bytes raw: the raw value, or a number read from bytes by hand.
READS_RAW = re.compile(r"\bfind_attr_value\s*\(|\bfrom_chars\s*\(|\bstrto\w+\s*\(|\bstoi\s*\(")


def body_at(code, brace):
    """The body of the function whose '{' stands at `brace`."""
    depth = 0
    for i in range(brace, len(code)):
        depth += {"{": 1, "}": -1}.get(code[i], 0)
        if depth == 0:
            return code[brace:i + 1]
    return code[brace:]


def raw_typed_readers(text):
    """The typed attribute readers of a source whose body reads bytes raw."""
    code = code_of(text)
    return [m.group(1) for m in TYPED_READER.finditer(code)
            if READS_RAW.search(body_at(code, m.end() - 1))]


def raw_values(text):
    return len(RAW.findall(code_of(text)))


def outside_home():
    for path in sorted(SRC.rglob("*")):
        if path.suffix in {".cpp", ".hpp", ".h", ".inc"} and HOME not in path.parents:
            yield path.relative_to(SRC).as_posix(), path.read_text(encoding="utf-8",
                                                                   errors="replace")


def test_the_patterns_catch_the_shapes_they_name():
    caught = [
        "std::optional<std::uint32_t> u32_attr(std::string_view tag, std::string_view name) {\n"
        "    const auto raw = find_attr_value(tag, name);\n"
        "    return raw ? parse_xml_u32(*raw) : std::nullopt;\n}",
        "optional<int32_t> i32_attr_value(std::string_view tag, std::string_view name) {\n"
        "    auto raw = package::find_attr_value(tag, name);\n"
        "    if (!raw) return std::nullopt;\n    return parse_i32(*raw);\n}",
        "std::optional<double> f(const std::string_view t, const std::string_view n) {\n"
        "    double v; std::from_chars(t.data(), t.data() + t.size(), v); return v;\n}",
    ]
    assert all(raw_typed_readers(s) for s in caught)
    passed = [
        "std::optional<std::uint8_t> u8_attr_value(std::string_view s, std::string_view n) {\n"
        "    const auto v = package::attr_u32(s, n);\n"
        "    if (!v || *v > 0xFF) return std::nullopt;\n    return *v;\n}",
        "std::optional<bool> flag(std::string_view tag, std::string_view name) {\n"
        "    // not find_attr_value(tag, name)\n    return package::attr_bool(tag, name);\n}",
    ]
    assert not any(raw_typed_readers(s) for s in passed)
    assert raw_values('x = find_attr_value(tag, "r"); // find_attr_value(a)\n"find_attr_value("')\
        == 1


def test_no_typed_attribute_reader_reads_the_raw_value():
    found = {name: hits for name, text in outside_home() if (hits := raw_typed_readers(text))}
    assert found == {}, "read a typed value with the decode floor's attr_*: " + repr(found)


def test_raw_attribute_values_are_taken_only_where_counted():
    found = {name: n for name, text in outside_home() if (n := raw_values(text))}
    unexpected = {p: n for p, n in found.items() if n != KNOWN.get(p, 0)}
    gone = {p: n for p, n in KNOWN.items() if p not in found}
    assert unexpected == {} and gone == {}, (
        "read attribute values with attr_text or a typed attr_* reader: "
        + repr({"unexpected": unexpected, "gone": gone}))
