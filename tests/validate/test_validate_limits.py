"""Work and memory that follow the package: repairs whose plans name one part many times run
in time linear in the part, entries whose records share one payload are inflated once while
each counts toward what the package may inflate, and a part that yields a million findings
costs no more than a small multiple of itself beside the report.

Each case runs in an interpreter of its own, bounded only by a generous timeout (and, where
memory is the point, an address-space limit), so that a quadratic repair or an exhausted
memory fails the case and not the session.
"""

import os
import struct
import subprocess
import sys
import zlib

import pytest

import _belvo
from test_validate import BASE, CT_MAIN, NS, build, content_types, rels, ws

pytestmark = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/status")

S = "xl/worksheets/sheet1.xml"


def run_child(code, *args, timeout=120):
    run = subprocess.run([sys.executable, "-c", code, *map(str, args)], capture_output=True, text=True,
                         timeout=timeout)
    assert run.returncode == 0, run.stderr
    return run.stdout.split()


def missing_overrides(count):
    return content_types(("/xl/workbook.xml", CT_MAIN + "sheet.main+xml"), (f"/{S}", CT_MAIN + "worksheet+xml"),
                         *((f"/xl/m/p{i}.xml", "application/xml") for i in range(count)))


REPAIR_CHILD = r"""
import sys
import _belvo
for path in sys.argv[1:]:
    result = _belvo.repair_excel(path, path + ".out")
    print(len(result["actions"]), _belvo.validate_excel(path + ".out")["valid"])
"""


def test_repairs_of_one_part_many_times_are_linear(tmp_path):
    # 32,000 copies of one cell and 512,000 overrides of missing parts: one plan item each,
    # all on one part (a quadratic repair takes minutes over each).
    cells = build(tmp_path / "cells.xlsx", {S: ws('<row r="1">' + '<c r="A1"/>' * 32_000 + "</row>")})
    overrides = build(tmp_path / "overrides.xlsx", {"[Content_Types].xml": missing_overrides(512_000)})
    assert run_child(REPAIR_CHILD, cells, overrides, timeout=120) == ["31999", "True", "512000", "True"]


SHARED_CHILD = r"""
import resource, sys
import _belvo
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
report = _belvo.validate_excel(sys.argv[1])
result = _belvo.repair_excel(sys.argv[1], sys.argv[1] + ".out")
refused = [f for f in report["findings"] if f["code"] == "part_unreadable"]
print(len(refused), result["wrote_output"], refused[0]["part"], refused[0]["repairable"], len(result["actions"]))
"""


def deflated(data, repeat=1):
    """(deflated bytes, CRC-32, size) of `data` repeated `repeat` times, never held whole."""
    deflate, crc, packed = zlib.compressobj(9, zlib.DEFLATED, -15), 0, []
    for _ in range(repeat):
        crc = zlib.crc32(data, crc)
        packed.append(deflate.compress(data))
    packed.append(deflate.flush())
    return b"".join(packed), crc, len(data) * repeat


def raw_zip(entries, declared=None):
    """A ZIP archive of deflated payloads, each named by one central record or more:
    `entries` holds (payload bytes or what `deflated` gives, [names of its records]).
    `declared` gives some records another uncompressed size, through the Zip64 extra where it
    takes more than 32 bits."""
    out, central, count = bytearray(), bytearray(), 0
    for data, names in entries:
        packed, crc, size = data if isinstance(data, tuple) else deflated(data)
        offset, local = len(out), names[0].encode()
        out.extend(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(packed), size,
                               len(local), 0))
        out.extend(local + packed)
        for name in names:
            stored = name.encode()
            stated = (declared or {}).get(name, size)
            extra = b"" if stated < 0xFFFFFFFF else struct.pack("<HHQ", 1, 8, stated)
            central.extend(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(packed),
                                       min(stated, 0xFFFFFFFF), len(stored), len(extra), 0, 0, 0, 0, offset))
            central.extend(stored + extra)
            count += 1
    start = len(out)
    out.extend(central)
    out.extend(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), start, 0))
    return bytes(out)


def test_entries_that_share_one_payload_each_count_once_inflated(tmp_path):
    # 2,000 central records name one 64 MiB XML payload of 64 KB: the package may inflate 1032
    # times its size in all, every record counted, which admits two of them; those share one
    # inflated copy. A repair would write every record's copy whole (130 MB out of 0.24 MB):
    # the entries are not repairable and nothing is written.
    big = b"<a>" + b" " * ((64 << 20) - 7) + b"</a>"
    parts = [(text.encode(), [name]) for name, text in BASE.items()]
    path = tmp_path / "shared.xlsx"
    path.write_bytes(raw_zip(parts + [(big, [f"xl/media/p{i}.xml" for i in range(2000)])]))
    assert path.stat().st_size < 300_000
    assert run_child(SHARED_CHILD, path) == ["1998", "False", "xl/media/p2.xml", "False", "0"]
    assert not (tmp_path / "shared.xlsx.out").exists()


def test_a_part_that_shares_its_payload_with_another_entry_is_checked(tmp_path):
    # The payload is read once, and kept for the XML part whichever record comes first.
    parts = [(text.encode(), ["docProps/blob.bin", name] if name == "[Content_Types].xml" else [name])
             for name, text in BASE.items()]
    path = tmp_path / "twice.xlsx"
    path.write_bytes(raw_zip(parts))
    assert _belvo.validate_excel(str(path))["findings"] == []


def test_a_shared_payload_is_read_only_as_each_record_states_it(tmp_path):
    # Every record of a payload others name too is read by what it states and the budget
    # charged: one stating too small a size is unreadable, however its local header (shared,
    # and right) states the payload, and 200 such records inflate nothing past their charge.
    blob = b"<a>" + b" " * (4 << 20) + b"</a>"
    names = [f"xl/media/p{i}.bin" for i in range(200)]
    parts = [(text.encode(), [name]) for name, text in BASE.items()]
    path = tmp_path / "shared.xlsx"
    path.write_bytes(raw_zip(parts + [(blob, names)], declared={n: 5 + i for i, n in enumerate(names)}))
    found = {(f["code"], f["part"]) for f in _belvo.validate_excel(str(path))["findings"]}
    assert found == {("part_unreadable", name) for name in names}


def test_entries_that_share_one_utf16_payload_each_read_its_text_once(tmp_path):
    # Two records name one payload in UTF-16 that a second byte-order mark makes not
    # well-formed: each entry is that text, not the text of the other read once more.
    payload = "\ufeff\ufeff<a/>".encode("utf-16-le")
    parts = [(text.encode(), [name]) for name, text in BASE.items()]
    path = tmp_path / "twice16.xlsx"
    path.write_bytes(raw_zip(parts + [(payload, ["xl/p1.xml", "xl/p2.xml"])]))
    found = [(f["code"], f["part"]) for f in _belvo.validate_excel(str(path))["findings"]]
    assert found == [("xml_not_wellformed", "xl/p1.xml"), ("xml_not_wellformed", "xl/p2.xml")]


FINDINGS_CHILD = r"""
import sys
import _belvo
print(*(f"{f['code']}:{f['part']}" for f in _belvo.validate_excel(sys.argv[1])["findings"]))
"""


def test_a_part_declaring_the_largest_zip64_size_stalls_nothing(tmp_path):
    # The parts are checked in windows sized beside the largest declared part: a worksheet
    # whose central record declares 2**64 - 1 bytes must not leave a window that never takes
    # it. Its local header states the size its data inflates to, which the data bears out.
    path = tmp_path / "huge.xlsx"
    path.write_bytes(raw_zip([(text.encode(), [name]) for name, text in BASE.items()],
                             declared={S: (1 << 64) - 1}))
    assert run_child(FINDINGS_CHILD, path, timeout=60) == ["corrupt_zip:package"]


MEMORY_CHILD = r"""
import sys
import _belvo

def status_mib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024

base = status_mib("VmRSS")
report = _belvo.validate_excel(sys.argv[1])
peak = status_mib("VmHWM") - base
# What the result itself holds: the dictionaries and the texts they own.
held = sys.getsizeof(report["findings"]) + sum(
    sys.getsizeof(f) + sum(sys.getsizeof(v) for v in f.values()) for f in report["findings"])
print(len(report["findings"]), round(peak), round(held / 2**20))
"""


def test_a_million_findings_cost_the_report_and_a_small_multiple_of_the_part(tmp_path):
    xml = missing_overrides(1_000_000)
    path = build(tmp_path / "million.xlsx", {"[Content_Types].xml": xml})
    findings, peak, held = map(int, run_child(MEMORY_CHILD, path))
    assert findings == 1_000_000
    # Beside the dictionaries, the report's own findings live while they are converted (about
    # four times the part here); the checks add little to that.
    # The bound leaves room for allocator noise; holding the overrides as copies went past 8.5.
    assert peak - held < 7.5 * len(xml) / 2**20



def test_an_entry_past_a_gibibyte_is_read_as_the_readers_read_its_package(tmp_path):
    # 1 GiB and 64 MiB of zeros deflate to about 1 MB: within what the package may inflate,
    # so the readers open it, and validation reads it too.
    parts = [(text.encode(), [name]) for name, text in BASE.items()]
    path = tmp_path / "big.xlsx"
    path.write_bytes(raw_zip(parts + [(deflated(bytes(64 << 20), 17), ["xl/media/blob.bin"])]))
    assert path.stat().st_size < 2 << 20
    assert _belvo.validate_excel(str(path))["findings"] == []
    assert _belvo.read_excel(str(path)).sheet_names == _belvo.read_excel_turbo(str(path)).sheet_names == ["Sheet1"]
    assert _belvo.edit_excel(str(path))["Sheet1"]["A1"] == 1.0


PARTS_CHILD = r"""
import resource, sys
import _belvo
resource.setrlimit(resource.RLIMIT_AS, (3 << 29, 3 << 29))
path, road = sys.argv[1:]
if road == "validate":
    print(len(_belvo.validate_excel(path)["findings"]))
elif road == "repair":
    result = _belvo.repair_excel(path, path + ".out")
    print(len(result["report"]["findings"]), result["wrote_output"])
else:
    book = _belvo.edit_excel(path)
    book["Sheet1"].insert_rows(1)
    book.save(path + ".out")
    print(True)
"""


@pytest.mark.parametrize("road", ["validate", "repair", "edit"])
def test_parts_are_inflated_checked_and_let_go_one_at_a_time(tmp_path, road):
    # 32 worksheets of 64 MiB each in a 2 MB file: 2 GiB inflated at once would pass the
    # 1.5 GiB address-space limit; one part at a time stays far below it.
    sheets = 32
    head = f'<worksheet {NS}><sheetData><row r="1"><c r="A1"><v>1</v></c></row>'.encode()
    tail = b'<row r="2"><c r="A2"><f>A1+1</f><v>2</v></c></row></sheetData></worksheet>'
    pad = (64 << 20) - len(head) - len(tail)
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed, crc = [deflate.compress(head)], zlib.crc32(head)
    for piece in [b" " * (1 << 20)] * (pad >> 20) + [b" " * (pad & ((1 << 20) - 1)), tail]:
        packed.append(deflate.compress(piece))
        crc = zlib.crc32(piece, crc)
    packed.append(deflate.flush())
    sheet = (b"".join(packed), crc, 64 << 20)
    names = [f"xl/worksheets/sheet{i}.xml" for i in range(1, sheets + 1)]
    book = {
        "[Content_Types].xml": content_types(("/xl/workbook.xml", CT_MAIN + "sheet.main+xml"),
                                             *((f"/{n}", CT_MAIN + "worksheet+xml") for n in names)),
        "_rels/.rels": BASE["_rels/.rels"],
        "xl/workbook.xml": f'<workbook {NS}><sheets>'
                           + "".join(f'<sheet name="Sheet{i}" sheetId="{i}" r:id="rId{i}"/>'
                                     for i in range(1, sheets + 1)) + "</sheets></workbook>",
        "xl/_rels/workbook.xml.rels": rels(*((f"rId{i}", "worksheet", n[3:]) for i, n in enumerate(names, 1))),
    }
    path = tmp_path / "wide.xlsx"
    path.write_bytes(raw_zip([(text.encode(), [name]) for name, text in book.items()]
                             + [(sheet, [name]) for name in names]))
    assert path.stat().st_size < 2_200_000
    env = {**os.environ, "BELVO_NUM_THREADS": "4"}
    run = subprocess.run([sys.executable, "-c", PARTS_CHILD, str(path), road], capture_output=True, text=True,
                         timeout=300, env=env)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == {"validate": ["0"], "repair": ["0", "True"], "edit": ["True"]}[road]
