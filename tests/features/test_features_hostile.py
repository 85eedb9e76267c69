"""Input that fights back on the feature functions that read Python containers: dict keys
whose comparison replaces or empties the list or dict being read, under the debug allocator
that turns a read of freed memory into a crash, and comparisons or conversions that raise,
whose exception reaches the caller instead of passing for a missing key."""

import os
import pathlib
import subprocess
import sys

import pytest

_belvo = pytest.importorskip("_belvo")

import features_hostile_support as hostile  # noqa: E402

HERE = pathlib.Path(__file__).parent

SCRIPT = """
import _belvo, features_hostile_support as h
fns = {name: getattr(_belvo, name)
       for name in ("splice_sparklines", "write_threaded_comments", "dependency_query")}
for line in h.failures(fns):
    print(line)
print("done")
"""


def test_hostile_keys_and_conversions_under_the_debug_allocator():
    env = dict(os.environ, PYTHONMALLOC="debug", PYTHONPATH=os.pathsep.join([str(HERE), *sys.path]))
    run = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True, env=env)
    assert run.returncode == 0, run.stderr[-2000:]
    assert run.stdout.splitlines() == ["done"]


def test_a_key_replacing_the_sparklines_list_while_source_is_looked_up():
    # The shape first found: a key hashed as "source" whose comparison replaces the list.
    class Key:
        armed = False

        def __hash__(self):
            return hash("source")

        def __eq__(self, other):
            if self.armed:
                group["sparklines"] = []
            return False

    key = Key()
    group = {"kind": "line", "sparklines": [{key: 0, "source": "S!A1:B1", "location": "C1"}]}
    key.armed = True
    out = _belvo.splice_sparklines(b"<worksheet></worksheet>", [group])
    assert b"<xm:f>S!A1:B1</xm:f><xm:sqref>C1</xm:sqref>" in out


def test_a_raising_key_comparison_reaches_the_caller():
    class Raising:
        def __init__(self, name):
            self.name = name

        def __hash__(self):
            return hash(self.name)

        def __eq__(self, other):
            raise hostile.Boom(self.name)

    # Each dict holds the raising key alone under the looked-up name's hash, so the lookup
    # compares with it: formerly read as a missing key (a ValueError, or a silent default).
    calls = [
        lambda: _belvo.splice_sparklines(b"<worksheet/>", [{Raising("kind"): 1}]),
        lambda: _belvo.splice_sparklines(b"<worksheet/>", [{"kind": "line", Raising("markers"): 1}]),
        lambda: _belvo.write_threaded_comments([{Raising("cell"): 1}], []),
        lambda: _belvo.write_threaded_comments(
            [{"cell": "A1", "text": "t", "author_id": "p", "id": "i", Raising("created"): 1}], []),
        lambda: _belvo.write_threaded_comments([], [{"id": "p", Raising("display_name"): 1}]),
    ]
    for call in calls:
        with pytest.raises(hostile.Boom):
            call()


def test_query_seeds_beyond_the_grid_are_refused(tmp_path):
    missing = str(tmp_path / "missing.xlsx")
    with pytest.raises(ValueError, match="row index 1048576 exceeds the Excel limit of 1048575"):
        _belvo.dependency_query(missing, [(0, 1048575, 0), (0, 1048576, 0)], "precedents")
    with pytest.raises(hostile.Boom):
        bad = hostile.OnIndex()
        bad.error = hostile.Boom()
        _belvo.dependency_query(missing, [(0, bad, 0)], "precedents")


def test_turbo_features_raise_what_their_sequence_raises(tmp_path):
    from turbo_support import write_package

    path = write_package(tmp_path / "t.xlsx", {
        "[Content_Types].xml": "<Types/>",
        "xl/workbook.xml": '<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/>'
                           "</sheets></workbook>",
        "xl/_rels/workbook.xml.rels": '<Relationships><Relationship Id="rId1" Type="x/worksheet" '
                                      'Target="worksheets/sheet1.xml"/></Relationships>',
        "xl/worksheets/sheet1.xml": "<worksheet><sheetData/></worksheet>",
    })

    class Features:
        def __len__(self):
            return 1

        def __getitem__(self, i):
            raise hostile.Boom("item")

    reader = _belvo.read_excel_turbo(path)
    with pytest.raises(hostile.Boom):
        reader.load_sheet(0, features=Features())
    with pytest.raises(UnicodeEncodeError):
        reader.load_sheet(0, features=["\ud800"])
