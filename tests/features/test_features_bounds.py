"""Bounded work on the feature roads. A package whose central records all point at one
deflated entry asks a road that reads them to inflate far more than the package can hold;
every read counts, so the road refuses it instead of inflating each copy. A package with one
large part costs a road that part and what it keeps of it: the dependency query keeps the
formulas of a sheet, never its values. Memory is measured in a subprocess as its peak
resident size (Linux's high-water mark), never by time."""

import os
import struct
import subprocess
import sys
import textwrap
import zipfile
import zlib

import pytest

_belvo = pytest.importorskip("_belvo")

MIB = 1 << 20


def shared_entry_zip(path, names, data, others=()):
    """A package whose central records for `names` all point at one deflated copy of `data`,
    followed by the stored entries `others` ((name, bytes) pairs)."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = packer.compress(data) + packer.flush()
    crc = zlib.crc32(data)
    out = bytearray()
    records = []

    def local(name, method, body, size, crc32):
        offset = len(out)
        raw = name.encode()
        out.extend(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0, crc32, len(body), size,
                               len(raw), 0))
        out.extend(raw + body)
        return offset

    shared = local(names[0], 8, packed, len(data), crc)
    records += [(name, 8, len(packed), len(data), crc, shared) for name in names]
    for name, body in others:
        records.append((name, 0, len(body), len(body), zlib.crc32(body), local(name, 0, body, len(body),
                                                                              zlib.crc32(body))))
    start = len(out)
    for name, method, csize, usize, crc32, offset in records:
        raw = name.encode()
        out.extend(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0, crc32, csize, usize,
                               len(raw), 0, 0, 0, 0, 0, offset))
        out.extend(raw)
    out.extend(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(records), len(records), len(out) - start, start, 0))
    with open(path, "wb") as f:
        f.write(out)
    return str(path)


def xml(root, size):
    return f"<{root}>".encode() + b" " * size + f"</{root}>".encode()


SHEET = b"<worksheet><sheetData>" + b" " * (8 * MIB) + b"</sheetData></worksheet>"
SMALL_BOOK = [("[Content_Types].xml", b"<Types/>"), ("xl/workbook.xml", b"<workbook/>")]

# (road, part names, shared content, call): 200 records over one 8 MiB part.
ROADS = [
    ("dependency_query", "xl/worksheets/sheet{}.xml", SHEET,
     lambda p, other: _belvo.dependency_query(p, [], "roots")),
    ("diff_workbooks", "xl/worksheets/sheet{}.xml", SHEET,
     lambda p, other: _belvo.diff_workbooks(p, other)),
    ("read_threaded_comments", "xl/threadedComments/threadedComment{}.xml",
     xml("ThreadedComments", 8 * MIB), lambda p, other: _belvo.read_threaded_comments(p)),
    ("external_links", "xl/externalLinks/externalLink{}.xml", xml("externalLink", 8 * MIB),
     lambda p, other: _belvo.external_links(p)),
    ("slicer_inventory", "xl/slicers/slicer{}.xml", xml("slicers", 8 * MIB),
     lambda p, other: _belvo.slicer_inventory(p)),
    ("signature_info", "_xmlsignatures/sig{}.xml", xml("Signature", 8 * MIB),
     lambda p, other: _belvo.signature_info(p)),
    ("power_query_inventory", "customXml/item{}.xml", xml("root", 8 * MIB),
     lambda p, other: _belvo.power_query_inventory(p)),
]


@pytest.mark.parametrize("road, pattern, content, call", ROADS, ids=[r[0] for r in ROADS])
def test_entries_sharing_their_bytes_count_every_read(tmp_path, road, pattern, content, call):
    names = [pattern.format(k) for k in range(1, 201)]
    path = shared_entry_zip(tmp_path / "shared.xlsx", names, content, SMALL_BOOK)
    other = tmp_path / "other.xlsx"
    with zipfile.ZipFile(other, "w") as z:
        for name, body in SMALL_BOOK:
            z.writestr(name, body)
        z.writestr(names[0], "<worksheet><sheetData/></worksheet>")
    with pytest.raises(_belvo.BelvoError, match="inflates the package past .* its entries overlap"):
        call(path, str(other))


def test_records_of_one_entry_within_the_package_size_still_read(tmp_path):
    # Two records over one small part: both read, the package is far from its limit.
    part = b'<ThreadedComments><threadedComment ref="A1" personId="p" id="i"><text>x</text>' \
           b"</threadedComment></ThreadedComments>"
    names = ["xl/threadedComments/threadedComment1.xml", "xl/threadedComments/threadedComment2.xml"]
    path = shared_entry_zip(tmp_path / "two.xlsx", names, part, SMALL_BOOK)
    assert [c["cell"] for c in _belvo.read_threaded_comments(path)["comments"]] == ["A1", "A1"]


# The high-water mark of this process image (ru_maxrss would start from the parent's).
PEAK = textwrap.dedent("""
    import sys, _belvo

    def high_water():
        with open("/proc/self/status") as f:
            return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmHWM:"))

    before = high_water()
    _belvo.dependency_query(sys.argv[1], [(0, 0, 1)], "dependents")
    print(high_water() - before)
""")


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="reads Linux's VmHWM")
def test_dependency_query_keeps_the_formulas_not_the_values(tmp_path):
    # About 96 MiB of number cells and one formula: the query holds the part while it reads it
    # and then the formula; the values (several times the part as cells) are never all held.
    row = b"<row>" + b"<c><v>1</v></c>" * 15 + b"</row>"
    rows = 96 * MIB // len(row)
    sheet = (b'<worksheet><sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1"><f>A1+1</f></c></row>'
             + row * rows + b"</sheetData></worksheet>")
    path = tmp_path / "dense.xlsx"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for name, body in SMALL_BOOK:
            z.writestr(name, body)
        z.writestr("xl/worksheets/sheet1.xml", sheet)
    del sheet
    run = subprocess.run([sys.executable, "-c", PEAK, str(path)], capture_output=True, text=True,
                         timeout=600)
    assert run.returncode == 0, run.stderr[-2000:]
    peak = int(run.stdout)
    assert peak < 2 * 96 * MIB, f"peak {peak / MIB:.0f} MiB for a part of 96 MiB"


def test_formulas_keep_their_places_among_cells_the_query_drops(tmp_path):
    # Rows and cells without references follow the ones before them, formulas or not.
    sheet = ('<worksheet><sheetData><row><c><v>1</v></c></row><row/><row><c><v>2</v></c><c>'
             '<f>A1+A3</f></c></row><row><c r="C4"><v>3</v></c><c><f>B2*2</f></c></row>'
             "</sheetData></worksheet>")
    path = tmp_path / "places.xlsx"
    with zipfile.ZipFile(path, "w") as z:
        for name, body in SMALL_BOOK:
            z.writestr(name, body)
        z.writestr("xl/worksheets/sheet1.xml", sheet)
    assert _belvo.dependency_query(str(path), [], "roots") == [(0, 1, 1)]
    assert _belvo.dependency_query(str(path), [(0, 1, 1)], "dependents") == [(0, 2, 1)]
