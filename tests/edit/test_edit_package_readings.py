"""The editor reads a package's shared strings and content-type declarations as every other
road does: shared strings that do not inflate are refused, naming the part, never read as
empty and saved; an entry whose central record and local header disagree is refused, naming
it, never saved past what repair can mend, though the readers read it as its data bears out; a
chart is found by its declaration whatever entities spell its name."""

import re
import struct
import zipfile

import openpyxl
import pytest

import _belvo
from edit_support import chart_workbook, fixture_workbook, rewrite_zip
from judge_support import independent_readings

SST = "xl/sharedStrings.xml"


def strings_book(path):
    """Our writer's package of sheet S: A1 "h", A2 "alpha text", A3 "beta text", all shared."""
    _belvo.write_excel_turbo(str(path), [{"name": "S", "rows": [["h"], ["alpha text"], ["beta text"]]}],
                             string_mode="sst")
    return path


def with_central_field(path, name, offset, fmt, value):
    """The package with one field of entry `name`'s central record (only) overwritten."""
    data = bytearray(path.read_bytes())
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        n = struct.unpack_from("<H", data, at + 28)[0]
        if bytes(data[at + 46:at + 46 + n]) == name.encode():
            struct.pack_into(fmt, data, at + offset, value)
            path.write_bytes(bytes(data))
            return str(path)
        at = data.find(b"PK\x01\x02", at + 4)
    raise AssertionError(name)


def with_local_field(path, name, offset, fmt, value):
    """The package with one field of entry `name`'s local header overwritten."""
    with zipfile.ZipFile(path) as z:
        at = z.getinfo(name).header_offset
    data = bytearray(path.read_bytes())
    struct.pack_into(fmt, data, at + offset, value)
    path.write_bytes(bytes(data))
    return str(path)


# Both headers misstate what the data holds, so that no reading of it is borne out: (offset in
# the central record, in the local header, format, value, why the entry does not inflate).
UNREADABLE = {
    # 5 compressed bytes: the payload is cut short.
    "compressed size": (20, 18, "<I", 5, "BadData"),
    "compression method": (10, 8, "<H", 99, "unsupported compression method 99"),
}


@pytest.mark.parametrize("offset, local, fmt, value, why", UNREADABLE.values(), ids=UNREADABLE.keys())
def test_shared_strings_that_do_not_inflate_are_refused_as_every_road_refuses_them(tmp_path, offset, local, fmt,
                                                                                 value, why):
    src = with_central_field(strings_book(tmp_path / "src.xlsx"), SST, offset, fmt, value)
    with_local_field(tmp_path / "src.xlsx", SST, local, fmt, value)
    with pytest.raises(_belvo.BelvoError, match=f"cannot read {SST}: .*{why}"):
        _belvo.read_excel(src).load_sheet(0)
    with pytest.raises(_belvo.BelvoError, match=why):
        _belvo.read_excel_turbo(src).load_sheet(0)
    with pytest.raises(_belvo.BelvoError, match=f"inflate error: cannot read {SST}: {why}"):
        _belvo.edit_excel(src)
    with pytest.raises(_belvo.BelvoError, match=f"cannot read {SST}: {why}"):
        _belvo.dependency_query(src, [(0, 0, 0)], "precedents")
    assert SST in str(_belvo.validate_excel(src)["findings"])


def test_shared_strings_whose_central_record_alone_is_wrong_read_as_their_data_bears_out(tmp_path):
    plain = strings_book(tmp_path / "plain.xlsx")
    src = tmp_path / "src.xlsx"
    src.write_bytes(plain.read_bytes())
    with_central_field(src, SST, 20, "<I", 5)
    texts = ["alpha text", "beta text"]
    assert _belvo.read_excel(str(src)).load_sheet(0).to_arrow().column(0).to_pylist() == texts
    assert _belvo.read_excel_turbo(str(src)).load_sheet(0).to_arrow().column(0).to_pylist() == texts
    # The texts are still in the input for repair to find.
    repaired = tmp_path / "repaired.xlsx"
    _belvo.repair_excel(str(src), str(repaired), severity="info")
    assert [c.value for c in openpyxl.load_workbook(repaired)["S"]["A"]] == ["h", *texts]


def central_field(path, name, offset, fmt):
    data = path.read_bytes()
    at = data.find(b"PK\x01\x02")
    while data[at + 46:at + 46 + struct.unpack_from("<H", data, at + 28)[0]] != name.encode():
        at = data.find(b"PK\x01\x02", at + 4)
    return struct.unpack_from(fmt, data, at + offset)[0]


# Entries the save carries as stored, each with one bit of its central record's compressed size
# cleared (the local header and the data intact), and None: the plain twin. The workbook's
# relationships are what the readers read first; the others only the save touches.
CARRIED = [None, "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet2.xml", "xl/tables/table1.xml",
           "docProps/app.xml"]


@pytest.fixture(scope="module")
def carried(tmp_path_factory):
    """Each case's (input, its stated and true compressed sizes, the editor's save of it or of
    its repair) and how openpyxl and LibreOffice read each file."""
    tmp = tmp_path_factory.mktemp("carried")
    plain = tmp / "plain.xlsx"
    fixture_workbook(plain)
    cases = {}
    for i, entry in enumerate(CARRIED):
        src, size, short = plain, None, None
        if entry:
            src = tmp / f"damaged{i}.xlsx"
            size = central_field(plain, entry, 20, "<I")
            short = size ^ (1 << (size.bit_length() - 1))  # 162 -> 34
            src.write_bytes(plain.read_bytes())
            with_central_field(src, entry, 20, "<I", short)
        opened = src
        if entry:
            opened = tmp / f"repaired{i}.xlsx"
            _belvo.repair_excel(str(src), str(opened), severity="info")
        out = tmp / f"saved{i}.xlsx"
        book = _belvo.edit_excel(str(opened))
        book.save(str(out))
        cases[entry] = (src, size, short, out)
    readings = independent_readings([plain] + [c[3] for c in cases.values()], tmp / "judged")
    return cases, readings


def findings(path):
    return sorted((f["code"], f["location"]) for f in _belvo.validate_excel(str(path))["findings"])


@pytest.mark.parametrize("entry", CARRIED, ids=lambda e: e or "plain")
def test_an_entry_whose_records_disagree_is_refused_never_saved_past_mending(carried, entry):
    cases, readings = carried
    src, size, short, out = cases[entry]
    if entry:
        assert ("corrupt_zip", entry) in findings(src)
        with pytest.raises(_belvo.BelvoError, match=re.escape(
                f"cannot edit the package: the compressed size of {entry} is {short} in the central "
                f"directory and {size} in its local header")):
            _belvo.edit_excel(str(src))
    # The readers read the entry as its local header states it, which the data bears out.
    assert _belvo.read_excel(str(src)).load_sheet(0).to_arrow() == \
        _belvo.read_excel(str(cases[None][0])).load_sheet(0).to_arrow()
    # The input as repaired, or the plain twin as it is, saves as both judges read the
    # undamaged input, and validation finds in the save what it finds there.
    assert readings[out.stem] == readings["plain"]
    assert findings(out) == findings(cases[None][0]) == []


def test_a_chart_declared_by_a_name_spelled_with_an_entity_follows_an_insert(tmp_path):
    src = chart_workbook(tmp_path / "src.xlsx")

    # The sheet no longer relates its drawing: the chart is found by its declaration alone.
    def change(name, data):
        if name == "[Content_Types].xml":
            return data.replace(b'PartName="/xl/charts/chart1.xml"', b'PartName="/xl/charts/chart1&#46;xml"')
        if name == "xl/worksheets/sheet1.xml":
            return re.sub(rb"<drawing [^>]*/>", b"", data)
        return None if name == "xl/worksheets/_rels/sheet1.xml.rels" else data

    rewrite_zip(src, change)

    book = _belvo.edit_excel(str(src))
    book["Sheet1"].insert_rows(1, 2)
    out = tmp_path / "out.xlsx"
    book.save(str(out))
    with zipfile.ZipFile(out) as z:
        assert re.findall(rb"<(?:c:)?f>([^<]*)", z.read("xl/charts/chart1.xml")) == [b"'Sheet1'!$A$3:$A$7"]
