"""A package large enough to be inflated on all cores and checked in pieces validates and
repairs alike on one worker and on many: the same findings in the same order, the CRC-32 of
the large part as zlib computes it, and the same repaired bytes."""

import json
import os
import random
import subprocess
import sys
import zipfile
import zlib

import _belvo
from test_validate import STYLES, build, patch_central, ws

S = "xl/worksheets/sheet1.xml"

CHILD = r"""
import json, sys
import _belvo
report = _belvo.validate_excel(sys.argv[1])
actions = _belvo.repair_excel(sys.argv[1], sys.argv[2])["actions"] if len(sys.argv) > 2 else None
print(json.dumps([report, actions]))
"""


def run(threads, *paths):
    env = dict(os.environ, BELVO_NUM_THREADS=str(threads))
    done = subprocess.run([sys.executable, "-c", CHILD, *paths], capture_output=True, text=True, env=env,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def big_sheet(rows, faults):
    """Numbers that compress poorly, so that the part's payload is large; `faults` maps a row
    to extra markup placed in it."""
    rng = random.Random(47)
    out = []
    for r in range(1, rows + 1):
        cells = "".join(f'<c r="{c}{r}"><v>{rng.random()}</v></c>' for c in "ABCDEFGH")
        out.append(f'<row r="{r}">{cells}{faults.get(r, "")}</row>')
    return "".join(out)


def test_a_large_package_validates_and_repairs_alike_on_one_worker_and_many(tmp_path):
    # A style past the five there are deep in the part; the dimension misses most rows. The
    # cells rise throughout, so the part's pieces are joined.
    faults = {30_000: '<c r="I30000" s="7"/>'}
    sheet = ws(big_sheet(50_000, faults), "A1:H10")
    path = build(tmp_path / "big.xlsx", {S: sheet, "xl/styles.xml": STYLES})
    with zipfile.ZipFile(path) as z:
        assert z.getinfo(S).compress_size > 4 << 20
    # The CRC-32 of the large part is computed in pieces and joined.
    bad = tmp_path / "crc.xlsx"
    bad.write_bytes(patch_central(open(path, "rb").read(), S, 16, "<I", 1))
    one, _ = run(1, str(bad))
    assert run(6, str(bad)) == [one, None]
    assert [(f["code"], f["location"]) for f in one["findings"]] == [
        ("crc_mismatch", None), ("style_index_oor", "s=7"), ("dimension_mismatch", "A1:H10")]
    assert one["findings"][0]["message"] == (
        f"CRC mismatch: declared 00000001, computed {zlib.crc32(sheet.encode()):08X}")

    # A duplicate cell late in the part: its piece gives up, and the part is checked whole.
    faults[45_000] = '<c r="H45000"/>'
    path = build(tmp_path / "dup.xlsx", {S: ws(big_sheet(50_000, faults), "A1:H10"), "xl/styles.xml": STYLES})
    one = run(1, path, str(tmp_path / "one.xlsx"))
    assert run(6, path, str(tmp_path / "many.xlsx")) == one
    assert (tmp_path / "one.xlsx").read_bytes() == (tmp_path / "many.xlsx").read_bytes()
    assert [(f["code"], f["location"]) for f in one[0]["findings"]] == [
        ("style_index_oor", "s=7"), ("duplicate_cell", "H45000"), ("dimension_mismatch", "A1:H10")]
    with zipfile.ZipFile(tmp_path / "one.xlsx") as z:
        repaired = z.read(S).decode()
    assert repaired.count('r="H45000"') == 1 and '<dimension ref="A1:I50000"/>' in repaired
    assert [f["code"] for f in _belvo.validate_excel(str(tmp_path / "one.xlsx"))["findings"]] == [
        "style_index_oor"]
