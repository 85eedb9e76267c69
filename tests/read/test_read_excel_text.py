"""Cell text as the package holds it: ill-formed UTF-8, prefixed shared strings, `_xHHHH_`
escapes and line ends read the same through shared and inline strings, to Python and Arrow.
Packages are built byte by byte here, since the faults live in bytes no writer produces."""

import io
import zipfile

import pyarrow as pa
import pytest

import _belvo

_MAIN = b"http://schemas.openxmlformats.org/spreadsheetml/2006/main"
_REL = b"http://schemas.openxmlformats.org/officeDocument/2006/relationships"
R = "\ufffd"


def package(sheet_data: bytes, sst: bytes | None = None, *, sheet: bytes = b"S", names: bytes = b"") -> bytes:
    """One sheet whose <sheetData> content is `sheet_data`; `sst` is the whole shared-strings
    part, `names` the content of <definedNames>."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(
            "_rels/.rels",
            b'<Relationships><Relationship Id="rId1" Type="' + _REL + b'/officeDocument" '
            b'Target="xl/workbook.xml"/></Relationships>',
        )
        z.writestr(
            "xl/workbook.xml",
            b'<workbook xmlns="' + _MAIN + b'" xmlns:r="' + _REL + b'"><sheets>'
            b'<sheet name="' + sheet + b'" sheetId="1" r:id="rId1"/></sheets>'
            + (b"<definedNames>" + names + b"</definedNames>" if names else b"")
            + b"</workbook>",
        )
        rels = b'<Relationship Id="rId1" Type="' + _REL + b'/worksheet" Target="worksheets/sheet1.xml"/>'
        if sst is not None:
            rels += b'<Relationship Id="rId2" Type="' + _REL + b'/sharedStrings" Target="sharedStrings.xml"/>'
            z.writestr("xl/sharedStrings.xml", sst)
        z.writestr("xl/_rels/workbook.xml.rels", b"<Relationships>" + rels + b"</Relationships>")
        z.writestr(
            "xl/worksheets/sheet1.xml",
            b'<worksheet xmlns="' + _MAIN + b'"><sheetData>' + sheet_data + b"</sheetData></worksheet>",
        )
    return out.getvalue()


def shared_row(count: int) -> bytes:
    return b'<row r="1">' + b"".join(b'<c t="s"><v>%d</v></c>' % i for i in range(count)) + b"</row>"


def inline_row(texts: list[bytes]) -> bytes:
    return b'<row r="1">' + b"".join(b'<c t="inlineStr"><is><t>' + t + b"</t></is></c>" for t in texts) + b"</row>"


def sst(texts: list[bytes]) -> bytes:
    return b'<sst xmlns="' + _MAIN + b'">' + b"".join(b"<si><t>" + t + b"</t></si>" for t in texts) + b"</sst>"


def first_row(data: bytes, *, eager: bool = False) -> list:
    sheet = _belvo.read_excel(data).load_sheet(0, header_row=None, eager=eager)
    batch = sheet if eager else sheet.to_arrow()
    for column in batch.columns:
        column.validate(full=True)
    return [batch.column(i)[0].as_py() for i in range(batch.num_columns)]


TEXTS = [
    (b"ok\xc3\xa9", "ok\u00e9"),
    (b"bad\xc3(", f"bad{R}("),
    (b"\xe2\x82\xff\xed\xa0\x80", R * 5),
    (b"Data_x001B_[32m1", "Data\x1b[32m1"),
    (b"_x005F_x0041_", "_x0041_"),
    (b"a\r\nb\rc&#13;", "a\nb\nc\r"),
]


@pytest.mark.parametrize("eager", [False, True])
def test_shared_and_inline_strings_read_alike(eager):
    raw = [t for t, _ in TEXTS]
    expected = [text for _, text in TEXTS]
    assert first_row(package(shared_row(len(raw)), sst(raw)), eager=eager) == expected
    assert first_row(package(inline_row(raw)), eager=eager) == expected


def test_cached_text_of_formula_cells_reads_like_inline_text_on_both_roads(tmp_path):
    raw = [t for t, _ in TEXTS]
    expected = [text for _, text in TEXTS]
    header = b'<row r="1">' + b"".join(b'<c t="inlineStr"><is><t>h%d</t></is></c>' % i for i in range(len(raw))) + b"</row>"
    cached = b'<row r="2">' + b"".join(b'<c t="str"><f>A1</f><v>' + t + b"</v></c>" for t in raw) + b"</row>"
    data = package(header + cached)
    path = tmp_path / "cached.xlsx"
    path.write_bytes(data)
    for sheet in (_belvo.read_excel(data).load_sheet(0), _belvo.read_excel_turbo(str(path)).load_sheet(0)):
        batch = sheet.to_arrow()
        batch.validate(full=True)
        assert [batch.column(i)[0].as_py() for i in range(batch.num_columns)] == expected


def test_ill_formed_shared_strings_reach_python_as_replacement_characters():
    data = package(shared_row(2) + b'<row r="2"><c t="s"><v>1</v></c><c><v>1</v></c></row>', sst([b"h\xff", b"x\xc3"]))
    sheet = _belvo.read_excel(data).load_sheet(0)
    assert [c.name for c in sheet.selected_columns] == [f"h{R}", f"x{R}"]
    batch = sheet.to_arrow()
    batch.validate(full=True)
    assert batch.column(0).to_pylist() == [f"x{R}"]


def test_prefixed_shared_strings():
    part = (
        b'<x:sst xmlns:x="' + _MAIN + b'" count="2"><x:si><x:t>one</x:t></x:si>'
        b'<x:si><x:r><x:t>tw</x:t></x:r><x:rPh sb="0" eb="1"><x:t>PH</x:t></x:rPh><x:r><x:t>o</x:t></x:r></x:si></x:sst>'
    )
    assert first_row(package(shared_row(2), part)) == ["one", "two"]


def test_cell_error_details_escape_non_printable_characters():
    # Format, separator, control, private-use and unassigned characters are escaped; letters,
    # symbols and the ASCII space are not.
    texts = [b"n", "a\u200bb\u2028c\u00a0d\x1b\ufeff \u00e9\x85\ue000\u0378\U0001f600".encode()]
    data = package(inline_row([texts[0]]) + inline_row([texts[1]]).replace(b'r="1"', b'r="2"'))
    sheet = _belvo.read_excel(data).load_sheet(0, dtypes={"n": "int"})
    _, errors = sheet.to_arrow_with_errors()
    assert [e.detail for e in errors.errors] == [
        "Expected int but got 'String(\"a\\u{200b}b\\u{2028}c\\u{a0}d\\u{1b}\\u{feff} \u00e9"
        "\\u{85}\\u{e000}\\u{378}\U0001f600\")'"
    ]


def test_sheet_and_defined_names_are_escaped_strings_too():
    data = package(
        inline_row([b"x"]),
        sheet=b"A_x0042_C\xff_x005F_x0044_",
        names=b'<definedName name="N_x0031_">S!$A$1</definedName>',
    )
    reader = _belvo.read_excel(data)
    assert reader.sheet_names == [f"ABC{R}_x0044_"]
    assert [n.name for n in reader.defined_names()] == ["N1"]
    assert first_row(data) == ["x"]


# Cached text of formula cells (t="str") is an escaped string too, on both roads, and a <v>
# that carries attributes holds its text.
CACHED = [
    (b"abc_x000D_\ndef", "abc\r\ndef"),
    (b"_x005F_x0041_", "_x0041_"),
    (b"a\r\nb&#13;", "a\nb\r"),
    (b"  both ends  ", "  both ends  "),
]


def cached_rows() -> bytes:
    names = b"".join(b'<c t="inlineStr"><is><t>c%d</t></is></c>' % i for i in range(2 * len(CACHED)))
    cells = b""
    for raw, _ in CACHED:
        cells += b'<c t="str"><f>T(1)</f><v xml:space="preserve">' + raw + b"</v></c>"
        cells += b'<c t="str"><v>' + raw + b"</v></c>"
    return b'<row r="1">' + names + b'</row><row r="2">' + cells + b"</row>"


def test_cached_formula_text_reads_as_written_on_both_roads(tmp_path):
    expected = [text for _, text in CACHED for _ in range(2)]
    data = package(cached_rows())
    batch = _belvo.read_excel(data).load_sheet(0).to_arrow()
    assert [batch.column(i)[0].as_py() for i in range(batch.num_columns)] == expected
    path = tmp_path / "cached.xlsx"
    path.write_bytes(data)
    turbo = _belvo.read_excel_turbo(str(path)).load_sheet(0).to_arrow()
    assert [turbo.column(i)[0].as_py() for i in range(turbo.num_columns)] == expected


def test_one_run_inline_cells_read_as_the_general_walk_reads_them(tmp_path):
    """The inline string of one run, the shape streaming writers give every text cell, is read
    in the walk's inner loop; written any other way (here `<is >`) it goes through the general
    walk. Both read alike on both roads, whatever type the cell states: the run is a value only
    in a cell of inline text."""
    cells = [
        (b't="inlineStr"', b"<t>a&amp;b_x0041_</t>", "a&bA"),
        (b't="n"', b"<t>7</t>", None),
        (b't="str"', b"<t>s</t>", None),
        (b"", b"<t>n</t>", None),
        (b't="inlineStr"', b'<t xml:space="preserve"> x </t>', " x "),
        (b't="inlineStr"', b"<t>\xc3\xa9\r\n</t>", "\u00e9\n"),
    ]

    def rows(is_tag: bytes) -> bytes:
        header = b"".join(b'<c t="inlineStr"><is><t>h%d</t></is></c>' % i for i in range(6))
        data = b"".join(b"<c " + t + b">" + is_tag + run + b"</is></c>" for t, run, _ in cells)
        return b'<row r="1">' + header + b'</row><row r="2">' + data + b"</row>"

    expected = [value for _, _, value in cells]
    for is_tag in (b"<is>", b"<is >"):
        data = package(rows(is_tag))
        path = tmp_path / "inline.xlsx"
        path.write_bytes(data)
        for sheet in (_belvo.read_excel(data), _belvo.read_excel_turbo(str(path))):
            batch = sheet.load_sheet(0).to_arrow()
            batch.validate(full=True)
            assert batch.column_names == [f"h{i}" for i in range(6)], is_tag
            assert [column[0].as_py() for column in batch.columns] == expected, is_tag
