"""Packages whose ZIP records misstate an entry or the directory, each beside its intact twin: a
central record that says "stored" for deflated data; entries written with data descriptors (as
writers that cannot seek back write them) whose central record states a size one byte short;
an end record whose directory offset is one byte too far; and a package without
[Content_Types].xml. Every road that opens a package reads them as the twin, or, for the
editor, which saves entries under their central records, refuses naming what is wrong;
validation reports the fault and repair mends it, listing what it did, into a package the
judges read as the twin. The public workbooks the fault packages beside the clone were made
from are read the same way."""

import datetime
import re
import zipfile
from pathlib import Path

import pytest
import xlsxwriter

import _belvo
from judge_support import independent_readings
from zip_support import central_record, end_record, patch, rewrite_zip, with_descriptors

SHEET = "xl/worksheets/sheet1.xml"
TYPES = "[Content_Types].xml"

SHARED = next((p / "shared" for p in Path(__file__).resolve().parents[3:5]
               if (p / "shared" / "faults11").is_dir()), None)


def write_twin(path):
    """XlsxWriter's workbook of one sheet, seven rows of two columns under a header: text (shared
    strings), numbers, a date (its style in xl/styles.xml) and a formula over two of them."""
    book = xlsxwriter.Workbook(str(path))
    sheet = book.add_worksheet("Data")
    dates = book.add_format({"num_format": "yyyy-mm-dd"})
    rows = [("kind", "value"), ("text", "abc"), ("integer", 42), ("real", 1.5),
            ("negative", -7), ("fraction", 0.25)]
    for r, (kind, value) in enumerate(rows):
        sheet.write(r, 0, kind)
        sheet.write(r, 1, value)
    sheet.write(6, 0, "date")
    sheet.write_datetime(6, 1, datetime.datetime(2024, 1, 31), dates)
    sheet.write(7, 0, "sum")
    sheet.write_formula(7, 1, "=B3+B4", None, 43.5)
    book.close()
    return path


def central_method_stored(data):
    patch(data, central_record(data, SHEET) + 10, "<H", lambda v: 0)
    message = (f"the compression method of {SHEET} is 0 in the central directory and 8 in its "
               "local header")
    return [("corrupt_zip", SHEET, message)], [("corrupt_zip", SHEET, "0", "8")]


def central_size_short(field, name):
    def damage(data):
        old, new = patch(data, central_record(data, SHEET) + field, "<I", lambda v: v - 1)
        message = (f"the {name} of {SHEET} is {new} in the central directory and {old} in its "
                   "data descriptor")
        return [("corrupt_zip", SHEET, message)], [("corrupt_zip", SHEET, str(new), str(old))]
    return damage


def end_offset_too_far(data):
    old, new = patch(data, end_record(data) + 16, "<I", lambda v: v + 1)
    message = (f"the end of central directory record states the central directory at offset "
               f"{new}; it begins at {old}")
    # Repair writes the directory where its own layout puts it.
    return [("corrupt_zip", None, message)], [("corrupt_zip", "package", str(new), "written")]


# case: (the twin it is made from, its damage giving (findings, actions)); a finding is (code,
# location, message), an action (code, part, before, after). The package without content
# types is made by dropping the entry.
CASES = {
    "descriptors": ("descriptors", None),
    "central method stored": ("plain", central_method_stored),
    "central uncompressed size short": ("descriptors", central_size_short(24, "uncompressed size")),
    "central compressed size short": ("descriptors", central_size_short(20, "compressed size")),
    "end record offset one too far": ("plain", end_offset_too_far),
    "no content types": ("plain", "drop types"),
}
# The roads that list a package's feature parts, each of a path alone.
INVENTORIES = [
    _belvo.feature_parts, _belvo.slicer_inventory, _belvo.power_query_inventory,
    _belvo.external_links, _belvo.control_parts, _belvo.rich_data_parts, _belvo.signature_info,
    _belvo.is_signed_workbook, _belvo.read_threaded_comments,
    lambda path: _belvo.read_sparklines(path, 0),
    lambda path: _belvo.dependency_query(path, [], "roots"),
]
# The editor saves every entry it does not edit under its central record: one whose records
# disagree would be saved past mending, and it refuses the package.
EDITOR_REFUSES = ["central method stored", "central uncompressed size short",
                  "central compressed size short"]


def damaged(twin, out, damage):
    if damage is None:
        out.write_bytes(twin.read_bytes())
        return [], []
    if damage == "drop types":
        rewrite_zip(twin, lambda name, data: None if name == TYPES else data, to=out)
        return ([("missing_content_types", None, f"missing {TYPES}")],
                [("missing_content_types", TYPES, "", "written")])
    data = bytearray(twin.read_bytes())
    expected = damage(data)
    out.write_bytes(bytes(data))
    return expected


def readings(path):
    """The sheet as both readers read it."""
    return (_belvo.read_excel(str(path)).load_sheet(0).to_arrow().to_pydict(),
            _belvo.read_excel_turbo(str(path)).load_sheet(0).to_arrow().to_pydict())


def entries(path):
    with zipfile.ZipFile(path) as z:
        return {name: z.read(name) for name in z.namelist()}


@pytest.fixture(scope="module")
def packages(tmp_path_factory):
    """Per case: the damaged package, its twin, what validation and repair should say, the
    repair's output and its result; and the independent readings of the twins and outputs."""
    tmp = tmp_path_factory.mktemp("archives")
    twins = {"plain": write_twin(tmp / "plain.xlsx")}
    twins["descriptors"] = with_descriptors(twins["plain"], tmp / "descriptors.xlsx")
    cases = {}
    for i, (case, (kind, damage)) in enumerate(CASES.items()):
        src = tmp / f"damaged{i}.xlsx"
        expected = damaged(twins[kind], src, damage)
        out = tmp / f"repaired{i}.xlsx"
        cases[case] = (src, twins[kind], expected, out, _belvo.repair_excel(str(src), str(out)))
    judged = independent_readings([twins["plain"]] + [c[3] for c in cases.values()],
                                  tmp / "judged")
    return cases, judged


def test_the_twins_read_alike_and_descriptors_are_written(packages):
    cases, _ = packages
    _, twin, _, _, _ = cases["descriptors"]
    plain = twin.with_name("plain.xlsx")
    with zipfile.ZipFile(twin) as z:
        assert all(info.flag_bits & 0x08 for info in z.infolist())
    assert readings(twin) == readings(plain)
    table = readings(plain)[0]
    assert len(table) == 2 and len(table["kind"]) == 7
    # The date's style is read: the mixed column holds its text, not its serial.
    assert table["value"][-2:] == ["2024-01-31 00:00:00", "43.5"]
    assert _belvo.dependency_query(str(plain), [], "roots") == [(0, 7, 1)]  # the formula


@pytest.mark.parametrize("case", CASES)
def test_every_road_reads_the_package_as_its_twin(packages, case, tmp_path):
    cases, _ = packages
    src, twin, (found, _), _, _ = cases[case]
    assert readings(src) == readings(twin)
    assert _belvo.read_excel(src.read_bytes()).load_sheet(0).to_arrow().to_pydict() == \
        readings(twin)[0]
    diff = _belvo.diff_workbooks(str(twin), str(src))
    assert diff["cells"] == []
    if case != "no content types":
        assert diff["identical"] is True
    for inventory in INVENTORIES:
        assert inventory(str(src)) == inventory(str(twin)), inventory.__name__
    if case in EDITOR_REFUSES:
        [(_, _, message)] = found
        with pytest.raises(_belvo.BelvoError, match=re.escape(f"cannot edit the package: {message}")):
            _belvo.edit_excel(str(src))
        return
    book = _belvo.edit_excel(str(src))
    book["Data"]["B3"] = 43
    saved = tmp_path / "saved.xlsx"
    book.save(str(saved))
    assert readings(saved)[0]["value"][1] == "43"


@pytest.mark.parametrize("case", CASES)
def test_validation_reports_the_fault_and_repair_mends_it(packages, case):
    cases, judged = packages
    src, twin, (found, done), out, result = cases[case]
    report = _belvo.validate_excel(str(src))
    assert [(f["code"], f["location"], f["message"]) for f in report["findings"]] == found
    assert all(f["repairable"] for f in report["findings"])
    assert result["report"] == report
    assert result["wrote_output"] is True
    actions = [(a["code"], a["part"], a["before"], a["after"]) for a in result["actions"]]
    assert [action[:3] for action in actions] == [action[:3] for action in done]
    for (_, _, _, after), (_, _, _, wanted) in zip(actions, done):
        assert after == wanted or wanted == "written"
    # Nothing the directory lists is lost, every record agrees, and the judges read the twin.
    assert _belvo.validate_excel(str(out))["findings"] == []
    repaired = entries(out)
    assert {name: data for name, data in repaired.items() if name != TYPES} == \
        {name: data for name, data in entries(twin).items() if name != TYPES}
    assert readings(out) == readings(twin)
    assert judged[out.stem] == judged["plain"]


def test_a_package_without_content_types_gets_one_typed_by_its_relationships(packages):
    cases, _ = packages
    _, _, _, out, result = cases["no content types"]
    [action] = result["actions"]
    assert action["description"] == f"wrote {TYPES} from the entries present"
    types = entries(out)[TYPES].decode()
    for part, ending in [("/xl/workbook.xml", "sheet.main+xml"), (f"/{SHEET}", "worksheet+xml"),
                         ("/xl/styles.xml", "styles+xml"), ("/xl/theme/theme1.xml", "theme+xml"),
                         ("/xl/sharedStrings.xml", "sharedStrings+xml"),
                         ("/docProps/core.xml", "core-properties+xml"),
                         ("/docProps/app.xml", "extended-properties+xml")]:
        assert f'PartName="{part}" ContentType="application/vnd.' in types
        assert types.split(f'PartName="{part}" ContentType="')[1].split('"')[0].endswith(ending)
    assert action["after"] == types[:80] + "\u2026"


def test_content_types_say_what_they_could_not_type(tmp_path):
    twin = write_twin(tmp_path / "plain.xlsx")
    src = tmp_path / "src.xlsx"
    rewrite_zip(twin, lambda name, data: None if name == TYPES else data, to=src,
                add=[("xl/media/notes.txt", b"loose"), ("customXml/item1.xml", b"<a/>")])
    result = _belvo.repair_excel(str(src), str(tmp_path / "out.xlsx"))
    [action] = result["actions"]
    assert action["description"] == (
        f"wrote {TYPES} from the entries present; no relationship of a known kind or extension "
        "types xl/media/notes.txt, customXml/item1.xml")
    # An entry of that name that does not inflate is left for what it is.
    broken = tmp_path / "broken.xlsx"
    data = bytearray(twin.read_bytes())
    with zipfile.ZipFile(twin) as z:
        local = z.getinfo(TYPES).header_offset
    for at in (central_record(data, TYPES) + 10, local + 8):
        patch(data, at, "<H", lambda v: 14)  # a method no reader knows, in both headers
    broken.write_bytes(bytes(data))
    result = _belvo.repair_excel(str(broken), str(tmp_path / "out2.xlsx"))
    assert [f["repairable"] for f in result["report"]["findings"]
            if f["code"] == "missing_content_types"] == [False]
    assert [a["description"] for a in result["actions"]
            if a["code"] == "missing_content_types"] == [
        f"could not write {TYPES}: the package holds an entry of that name that does not inflate"]


FAULTS = {
    # fault package: the public workbook it was made from
    "zip_DataTypesFormats.cen_method_stored": "sheetjs/DataTypesFormats.xlsx",
    "zip_DataTypesFormats.cen_usize_minus1": "sheetjs/DataTypesFormats.xlsx",
    "zip_DataTypesFormats.cen_csize_minus1": "sheetjs/DataTypesFormats.xlsx",
    "zip_data_with_tables.eocd_offset_plus1": "phpspreadsheet/data_with_tables.xlsx",
}


@pytest.mark.skipif(SHARED is None, reason="the shared fault packages are not beside the clone")
@pytest.mark.parametrize("fault", FAULTS)
def test_the_fault_packages_read_and_repair_as_their_originals(fault, tmp_path):
    src = SHARED / "faults11" / f"{fault}.xlsx"
    original = SHARED / "corpus" / FAULTS[fault]
    assert readings(src) == readings(original)
    report = _belvo.validate_excel(str(src))
    assert [f["code"] for f in report["findings"]] == ["corrupt_zip"]
    out = tmp_path / "repaired.xlsx"
    result = _belvo.repair_excel(str(src), str(out))
    assert [a["code"] for a in result["actions"]] == ["corrupt_zip"]
    assert entries(out) == entries(original)
    assert _belvo.validate_excel(str(out))["findings"] == \
        _belvo.validate_excel(str(original))["findings"]
