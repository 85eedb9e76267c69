"""What a read of shared formulas costs: a group's text is held once, a member's own text is
made when that cell is read, for the editor's reads and the dependency query alike. Each case
runs in a child whose address space is bounded, so a read that copied the text per cell fails
there instead of taking the session with it."""

import subprocess
import sys

import pytest

from turbo_support import NS, rels, workbook_parts, write_package


def shared_formula_workbook(path, cells, formula):
    # A value column A, and B2 the master of a group filling B2:B(cells + 1).
    rows = [f'<row r="2"><c r="A2"><v>1</v></c><c r="B2"><f t="shared" ref="B2:B{cells + 1}" '
            f'si="0">{formula}</f><v>0</v></c></row>']
    rows += [f'<row r="{r}"><c r="B{r}"><f t="shared" si="0"/><v>0</v></c></row>'
             for r in range(3, cells + 2)]
    parts = workbook_parts({"S": f"<worksheet {NS}><sheetData>{''.join(rows)}</sheetData></worksheet>"})
    parts["_rels/.rels"] = rels(("rId1", "officeDocument", "xl/workbook.xml"))
    return write_package(path, parts)


def repeated(term, size):
    return (term + "+") * (size // (len(term) + 1)) + term


CHILD = r"""
import resource, sys, time
resource.setrlimit(resource.RLIMIT_AS, (3 << 29, 3 << 29))
import _belvo
path, road, row = sys.argv[1], sys.argv[2], int(sys.argv[3])
start = time.perf_counter()
if road == "edit":
    sheet = _belvo.edit_excel(path)["S"]
    answer = [sheet[f"B{row}"], sheet["B3"][:8]]
else:
    answer = _belvo.dependency_query(path, [(0, row - 1, 1)], "precedents") + \
             _belvo.dependency_query(path, [(0, 1, 1)], "dependents")[:2]
print(repr(answer))
print(time.perf_counter() - start)
"""


# (cells, formula): the group's text alone would take 0.8 GB and 3.6 GB made for every cell.
CASES = [(100_000, repeated("A1", 8_000)), (12_000, repeated("A1", 300_000))]


@pytest.mark.parametrize("road", ["edit", "dependency_query"])
@pytest.mark.parametrize("cells, formula", CASES, ids=["8k-text", "300k-text"])
def test_a_shared_formula_is_held_once_however_many_cells_share_it(tmp_path, road, cells, formula):
    path = shared_formula_workbook(tmp_path / "shared.xlsx", cells, formula)
    row = cells + 1
    run = subprocess.run([sys.executable, "-c", CHILD, path, road, str(row)], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr[-2000:]
    answer, seconds = run.stdout.splitlines()
    assert float(seconds) < 20
    if road == "edit":
        # The last member reads its own row; the first member B3 reads row 2.
        assert answer == repr(["=" + formula.replace("A1", f"A{row - 1}"), "=" + formula[:7].replace("A1", "A2")])
    else:
        # Only formula cells are nodes: the members read column A, which holds none.
        assert answer == "[]"


def test_a_member_read_moves_its_masters_references_as_the_translation_does(tmp_path):
    # Members above and left of their master, whole rows and columns, anchors, a reference
    # moved off the grid, and a chain through formula cells.
    rows = {
        1: '<c r="C1"><f t="shared" si="0"/></c><c r="D1"><f t="shared" si="1"/></c>',
        2: '<c r="A2"><v>1</v></c><c r="B2"><f>A2*2</f></c>'
           '<c r="C2"><f t="shared" ref="C1:C4" si="0">B2+C1</f></c>'
           '<c r="D2"><f t="shared" ref="D1:E3" si="1">SUM(B:B)+$C$2+2:2+E$1</f></c>'
           '<c r="E2"><f t="shared" si="1"/></c>',
        3: '<c r="B3"><f>A3*2</f></c><c r="C3"><f t="shared" si="0"/></c><c r="E3"><f t="shared" si="1"/></c>',
        4: '<c r="C4"><f t="shared" si="0"/></c>',
    }
    xml = "".join(f'<row r="{r}">{cells}</row>' for r, cells in rows.items())
    parts = workbook_parts({"S": f"<worksheet {NS}><sheetData>{xml}</sheetData></worksheet>"})
    parts["_rels/.rels"] = rels(("rId1", "officeDocument", "xl/workbook.xml"))
    path = write_package(tmp_path / "members.xlsx", parts)
    import _belvo

    sheet = _belvo.edit_excel(path)["S"]
    assert [sheet[k] for k in ["C1", "C3", "C4", "D1", "E2", "E3"]] == [
        "=B1+#REF!", "=B3+C2", "=B4+C3", "=SUM(B:B)+$C$2+1:1+E$1", "=SUM(C:C)+$C$2+2:2+F$1",
        "=SUM(C:C)+$C$2+3:3+F$1"]
    query = lambda cell, mode: _belvo.dependency_query(path, [(0, *cell)], mode)
    # C3 = B3+C2 reads the formulas B3 and C2; C1 reads B1 (no formula) and a cut reference.
    assert query((2, 2), "precedents") == [(0, 1, 2), (0, 2, 1)]
    assert query((0, 2), "precedents") == []
    assert query((1, 2), "dependents") == [(0, 0, 3), (0, 1, 3), (0, 1, 4), (0, 2, 2), (0, 2, 4)]
    # E2 reads all of column C (C1:C4), $C$2, all of row 2 (itself too) and F1 (empty).
    assert query((1, 4), "precedents") == [(0, 0, 2), (0, 1, 1), (0, 1, 2), (0, 1, 3), (0, 1, 4),
                                          (0, 2, 2), (0, 3, 2)]


RANGE_READ_CHILD = r"""
import resource, sys
resource.setrlimit(resource.RLIMIT_AS, (3 << 29, 3 << 29))
import _belvo
sheet = _belvo.edit_excel(sys.argv[1])["S"]
for key in sys.argv[2:]:
    try:
        values = sheet[key]
        print(key, "read", len(values), values[-1][0][:12])
    except ValueError as e:
        print(key, "refused", e)
"""


# (cells, formula, a read its members' texts would take past 1 GiB, a read within it): a
# member's text grows with each reference it moves (A1 -> A100001), so counting members at
# their master's length let the first reads through (1.84 G characters; 1.8 GB).
RANGE_READS = [
    (100_000, "A1*2+SUM($C$1:$C$9)", None, "B2:B100001"),
    (100_000, repeated("A1", 8_000), "B2:B100001", "B2:B2001"),
    (12_000, repeated("A1", 300_000), "B2:B3001", "B2:B101"),
]


@pytest.mark.parametrize("cells, formula, refused, read", RANGE_READS, ids=["ordinary", "8k-text", "300k-text"])
def test_a_range_read_counts_each_member_at_the_most_its_text_takes(tmp_path, cells, formula, refused, read):
    path = shared_formula_workbook(tmp_path / "shared.xlsx", cells, formula)
    keys = [k for k in (refused, read) if k]
    run = subprocess.run([sys.executable, "-c", RANGE_READ_CHILD, path, *keys], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr[-2000:]
    lines = run.stdout.splitlines()
    if refused:
        n = int(refused.split(":B")[1]) - 1
        assert lines.pop(0) == (f"{refused} refused cannot read {refused}: its {n} cells would take more "
                                "than 1.0 GiB; read it in smaller ranges")
    last = int(read.split(":B")[1])
    assert lines == [f"{read} read {last - 1} " + ("=" + formula.replace("A1", f"A{last - 1}"))[:12]]
