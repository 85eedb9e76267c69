"""A package whose ZIP records disagree, each beside its plain twin: an end record that
miscounts the central directory's records, and a local header one byte of whose method, CRC-32
or sizes differs from its central record. Every road reads the entries the directory holds as
the twin's; validation reports the disagreement, which is what the editor refuses, and repair
lists what it mends, writing a package the judges read as the twin."""

import datetime
import io
import re
import struct
import zipfile

import pytest

import _belvo
from judge_support import independent_readings
from zip_support import rewrite_zip

STYLES = "xl/styles.xml"


def twin(path):
    """Our writer's package of sheet S, with a date whose style lives in xl/styles.xml, the last
    entry of the directory."""
    _belvo.write_excel_turbo(str(path), [{"name": "S", "rows": [["when", "n"],
                                                                [datetime.datetime(2024, 1, 31), 1.5]]}])
    with zipfile.ZipFile(path) as z:
        styles = z.read(STYLES)
    rewrite_zip(path, lambda name, data: None if name == STYLES else data, [(STYLES, styles)])
    return path


def end_record(data):
    return data.rfind(b"PK\x05\x06")


def local_header(data, name):
    with zipfile.ZipFile(io.BytesIO(bytes(data))) as z:
        return z.getinfo(name).header_offset


# The end record's count of records (the count on this disk and the directory's size kept).
COUNTS = {"count one short": -1, "count one too many": +1}

# (offset in the local header, format, field as the messages name it, value as they show it)
LOCAL_FIELDS = {
    "method": (8, "<H", "compression method", str),
    "crc": (14, "<I", "CRC-32", lambda v: f"{v:08x}"),
    "compressed size": (18, "<I", "compressed size", str),
    "uncompressed size": (22, "<I", "uncompressed size", str),
}


def damaged(plain, out, case):
    """The twin with one field changed, and what validation and repair say of it: (findings,
    actions), each finding (code, location, message) and each action (code, part, before,
    after)."""
    data = bytearray(plain.read_bytes())
    if case in COUNTS:
        at = end_record(data) + 10
        held = struct.unpack_from("<H", data, at)[0]
        stated = held + COUNTS[case]
        struct.pack_into("<H", data, at, stated)
        found = [("corrupt_zip", None, f"the end of central directory record counts {stated} entries; "
                                       f"the central directory holds {held}")]
        done = [("corrupt_zip", "package", str(stated), str(held))]
    else:
        offset, fmt, field, shown = LOCAL_FIELDS[case]
        at = local_header(data, STYLES) + offset
        central = struct.unpack_from(fmt, data, at)[0]
        local = central ^ 1  # one bit of the field's first byte
        struct.pack_into(fmt, data, at, local)
        found = [("corrupt_zip", STYLES, f"the {field} of {STYLES} is {shown(central)} in the central "
                                         f"directory and {shown(local)} in its local header")]
        done = [("corrupt_zip", STYLES, shown(local), shown(central))]
    out.write_bytes(bytes(data))
    return found, done


CASES = [None, *COUNTS, *LOCAL_FIELDS]


def sheet_readings(path):
    return (_belvo.read_excel(str(path)).load_sheet("S").to_arrow().to_pydict(),
            _belvo.read_excel_turbo(str(path)).load_sheet(0).to_arrow().to_pydict())


def entries(path):
    with zipfile.ZipFile(path) as z:
        return {name: z.read(name) for name in z.namelist()}


@pytest.fixture(scope="module")
def packages(tmp_path_factory):
    """Per case: the input, what validation and repair should say, the repair's output and its
    result, and the independent readings of every repair's output beside the twin's."""
    tmp = tmp_path_factory.mktemp("directory")
    plain = twin(tmp / "plain.xlsx")
    cases = {}
    for i, case in enumerate(CASES):
        src = plain
        expected = ([], [])
        if case:
            src = tmp / f"damaged{i}.xlsx"
            expected = damaged(plain, src, case)
        out = tmp / f"repaired{i}.xlsx"
        result = _belvo.repair_excel(str(src), str(out))
        cases[case] = (src, expected, out, result)
    readings = independent_readings([plain] + [c[2] for c in cases.values()], tmp / "judged")
    return cases, readings


@pytest.mark.parametrize("case", CASES, ids=lambda c: c or "plain")
def test_every_road_reads_the_entries_the_directory_holds(packages, case):
    cases, _ = packages
    plain = cases[None][0]
    src = cases[case][0]
    # Python's zipfile reads what the directory's size holds.
    assert entries(src) == entries(plain)
    assert sheet_readings(src) == sheet_readings(plain)
    assert sheet_readings(src)[0]["when"] == [datetime.datetime(2024, 1, 31)]  # its style read


@pytest.mark.parametrize("case", CASES, ids=lambda c: c or "plain")
def test_validation_reports_the_disagreement_and_repair_mends_it(packages, case):
    cases, readings = packages
    src, (found, done), out, result = cases[case]
    report = _belvo.validate_excel(str(src))
    assert [(f["code"], f["location"], f["message"]) for f in report["findings"]] == found
    assert all(f["repairable"] for f in report["findings"])
    assert result["report"] == report
    assert result["wrote_output"] is True
    assert [(a["code"], a["part"], a["before"], a["after"]) for a in result["actions"]] == done
    # The output holds every entry of the twin, its records agreeing.
    assert entries(out) == entries(cases[None][0])
    assert _belvo.validate_excel(str(out))["findings"] == []
    assert readings[out.stem] == readings["plain"]


@pytest.mark.parametrize("case", CASES, ids=lambda c: c or "plain")
def test_the_editor_saves_every_entry_or_refuses_what_validation_reports(packages, case, tmp_path):
    cases, _ = packages
    src, (found, _), _, _ = cases[case]
    if case in LOCAL_FIELDS:
        [(_, _, message)] = found
        with pytest.raises(_belvo.BelvoError, match=re.escape(f"cannot edit the package: {message}")):
            _belvo.edit_excel(str(src))
        return
    book = _belvo.edit_excel(str(src))
    assert book["S"]["B2"] == 1.5
    book["S"]["B2"] = 2.5
    out = tmp_path / "saved.xlsx"
    book.save(str(out))
    assert set(entries(out)) == set(entries(cases[None][0]))
    assert _belvo.validate_excel(str(out))["findings"] == []
    assert sheet_readings(out)[0] == {"when": [datetime.datetime(2024, 1, 31)], "n": [2.5]}
