"""A package whose ZIP records disagree, each beside its plain twin: an end record that
miscounts the central directory's records (in all or on this disk) or misstates its size; a
local header one byte of whose method, CRC-32 or sizes differs from its central record; a
central record one of whose fields is wrong while its local header is right; and both headers
agreeing on a CRC-32 or size the data does not bear out. Every road reads the entries the
directory holds as the twin's; validation reports what is wrong (which header, the data
decides), and repair lists what it mends, writing what the data shows in both headers and a
package the judges read as the twin."""

import datetime
import io
import re
import struct
import zipfile

import pytest

import _belvo
from judge_support import independent_readings
from zip_support import central_record, end_record, rewrite_zip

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


def local_header(data, name):
    with zipfile.ZipFile(io.BytesIO(bytes(data))) as z:
        return z.getinfo(name).header_offset


# The end record's count of records (the count on this disk and the directory's size kept).
COUNTS = {"count one short": -1, "count one too many": +1}

# Changes to the end record's fields: (offset in the record, change), each field reported in
# this order: the count in all, the count on this disk, the directory's size. Python's zipfile
# refuses a package whose directory's size is short.
END_RECORD = {
    "disk count one short": [(8, -1)],
    "size one short": [(12, -1)],
    "size ten short": [(12, -10)],
    "counts one too many and size one short": [(10, +1), (8, +1), (12, -1)],
}
END_FIELDS = {
    10: ("<H", "counts {stated} entries; the central directory holds {held}"),
    8: ("<H", "counts {stated} entries on this disk; the central directory holds {held}"),
    12: ("<I", "states a central directory of {stated} bytes; its records take {held}"),
}
SIZE_SHORT = [case for case, changes in END_RECORD.items() if any(at == 12 for at, _ in changes)]
# What repair writes for the directory's size: the size of the directory it wrote.
WRITTEN_SIZE = "written size"

# (offset in the local header, format, field as the messages name it, value as they show it)
LOCAL_FIELDS = {
    "method": (8, "<H", "compression method", str),
    "crc": (14, "<I", "CRC-32", lambda v: f"{v:08x}"),
    "compressed size": (18, "<I", "compressed size", str),
    "uncompressed size": (22, "<I", "uncompressed size", str),
}


# Fields of STYLES's central record set otherwise while its local header keeps the right value
# (offset in the record, format, field as the messages name it, change, value as they show it):
# the data bears the local header out.
CENTRAL_FIELDS = {
    "central method": (10, "<H", "compression method", lambda v: v ^ 1, str),
    "central crc": (16, "<I", "CRC-32", lambda v: v ^ 1, lambda v: f"{v:08x}"),
    "central compressed size": (20, "<I", "compressed size", lambda v: v - 1, str),
    "central uncompressed size short": (24, "<I", "uncompressed size", lambda v: v - 1, str),
    "central uncompressed size long": (24, "<I", "uncompressed size", lambda v: v + 1, str),
}

# A field both headers of STYLES state alike and wrongly (offset in the local header and in
# the central record, format, change): validation reports what the data shows, and repair
# writes it in both.
BOTH = {
    "both crc": (14, 16, "<I", lambda v: v ^ 1),
    "both uncompressed size long": (22, 24, "<I", lambda v: v + 7),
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
    elif case in END_RECORD:
        end = end_record(data)
        changes = dict(END_RECORD[case])
        found, done = [], []
        for at, (fmt, message) in END_FIELDS.items():
            if at not in changes:
                continue
            held = struct.unpack_from(fmt, data, end + at)[0]
            stated = held + changes[at]
            struct.pack_into(fmt, data, end + at, stated)
            text = "the end of central directory record " + message.format(stated=stated, held=held)
            found.append(("corrupt_zip", None, text))
            done.append(("corrupt_zip", "package", str(stated),
                         WRITTEN_SIZE if at == 12 else str(held)))
    elif case in CENTRAL_FIELDS:
        offset, fmt, field, change, shown = CENTRAL_FIELDS[case]
        at = central_record(data, STYLES) + offset
        local = struct.unpack_from(fmt, data, at)[0]
        central = change(local)
        struct.pack_into(fmt, data, at, central)
        found = [("corrupt_zip", STYLES, f"the {field} of {STYLES} is {shown(central)} in the central "
                                         f"directory and {shown(local)} in its local header")]
        done = [("corrupt_zip", STYLES, shown(central), shown(local))]
    elif case in BOTH:
        local_at, central_at, fmt, change = BOTH[case]
        right = struct.unpack_from(fmt, data, central_record(data, STYLES) + central_at)[0]
        wrong = change(right)
        struct.pack_into(fmt, data, central_record(data, STYLES) + central_at, wrong)
        struct.pack_into(fmt, data, local_header(data, STYLES) + local_at, wrong)
        if fmt == "<I" and central_at == 16:
            found = [("crc_mismatch", None, f"CRC mismatch: declared {wrong:08X}, computed {right:08X}")]
            done = [("crc_mismatch", STYLES, f"{wrong:08X}", f"{right:08X}")]
        else:
            found = [("corrupt_zip", STYLES, f"{STYLES} inflates to {right} bytes; its central "
                                             f"directory record states {wrong}")]
            done = [("corrupt_zip", STYLES, str(wrong), str(right))]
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


CASES = [None, *COUNTS, *END_RECORD, *LOCAL_FIELDS, *CENTRAL_FIELDS, *BOTH]
# The cases Python's zipfile reads as the twin: it follows the central record alone.
ZIPFILE_ALIKE = [None, *COUNTS, *END_RECORD, *LOCAL_FIELDS]


def sheet_readings(path):
    return (_belvo.read_excel(str(path)).load_sheet("S").to_arrow().to_pydict(),
            _belvo.read_excel_turbo(str(path)).load_sheet(0).to_arrow().to_pydict())


def entries(path):
    with zipfile.ZipFile(path) as z:
        return {name: z.read(name) for name in z.namelist()}


def directory_size(path):
    data = path.read_bytes()
    return struct.unpack_from("<I", data, end_record(data) + 12)[0]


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
    """Each entry as its data bears out: where a central record is wrong, as its local header
    states it."""
    cases, _ = packages
    plain = cases[None][0]
    src = cases[case][0]
    # Python's zipfile reads what the directory's size holds, and refuses a size too short.
    if case in SIZE_SHORT:
        with pytest.raises(zipfile.BadZipFile):
            entries(src)
    elif case in ZIPFILE_ALIKE:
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
    done = [(code, part, before, str(directory_size(out)) if after == WRITTEN_SIZE else after)
            for code, part, before, after in done]
    assert [(a["code"], a["part"], a["before"], a["after"]) for a in result["actions"]] == done
    # The output holds every entry of the twin, its records agreeing.
    assert entries(out) == entries(cases[None][0])
    assert _belvo.validate_excel(str(out))["findings"] == []
    assert readings[out.stem] == readings["plain"]


@pytest.mark.parametrize("case", CASES, ids=lambda c: c or "plain")
def test_the_editor_saves_every_entry_or_refuses_what_validation_reports(packages, case, tmp_path):
    cases, _ = packages
    src, (found, _), _, _ = cases[case]
    if case in LOCAL_FIELDS or case in CENTRAL_FIELDS:
        [(_, _, message)] = found
        with pytest.raises(_belvo.BelvoError, match=re.escape(f"cannot edit the package: {message}")):
            _belvo.edit_excel(str(src))
        return
    book = _belvo.edit_excel(str(src))
    assert book["S"]["B2"] == 1.5
    book["S"]["B2"] = 2.5
    out = tmp_path / "saved.xlsx"
    book.save(str(out))
    names = set(zipfile.ZipFile(out).namelist())
    assert names == set(entries(cases[None][0]))
    saved_findings = [(f["code"], f["location"], f["message"])
                      for f in _belvo.validate_excel(str(out))["findings"]]
    if case in BOTH:
        # An entry whose headers agree is carried as it stands: what its data shows otherwise
        # stays for validation to report and repair to mend.
        assert saved_findings == found
        return
    assert saved_findings == []
    assert sheet_readings(out)[0] == {"when": [datetime.datetime(2024, 1, 31)], "n": [2.5]}
