"""The editor finds parts as the package says, not as a writer usually names them: part names
compare without regard to ASCII case, the workbook part is the one the package's
relationships name, and a calculation chain dropped by a save takes its relationship with it
wherever the workbook's relationships part lies."""

import re
import zipfile

import openpyxl
import pytest
from openpyxl.chart import BarChart, Reference

import _belvo
from edit_support import part, rewrite_zip, saved


def chart_workbook(path):
    """Sheet1: A1:A5 = 1..5 and a bar chart of them anchored at C2."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet1"
    for r in range(1, 6):
        ws.cell(r, 1, r)
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=5))
    ws.add_chart(chart, "C2")
    wb.save(path)
    return path


def renamed(path, renames, text_changes=()):
    """The package at `path` with entries renamed ({old: new}) and, in every XML part, each
    (old, new) text of `text_changes` replaced."""
    with zipfile.ZipFile(path) as z:
        entries = [(renames.get(n, n), z.read(n)) for n in z.namelist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            for old, new in text_changes:
                data = data.replace(old.encode(), new.encode())
            z.writestr(name, data)
    return str(path)


@pytest.fixture
def mixed_case(tmp_path):
    """The worksheet part is xl/worksheets/Sheet1.xml, its relationships are stored as
    xl/worksheets/_rels/sheet1.xml.rels and its content-type override names
    /xl/worksheets/sheet1.xml."""
    path = chart_workbook(tmp_path / "mixed.xlsx")
    return renamed(path, {"xl/worksheets/sheet1.xml": "xl/worksheets/Sheet1.xml"},
                   [('Target="/xl/worksheets/sheet1.xml"', 'Target="/xl/worksheets/Sheet1.xml"'),
                    ('Target="worksheets/sheet1.xml"', 'Target="worksheets/Sheet1.xml"')])


def anchor_rows(path):
    return [int(r) for r in re.findall(r"<(?:\w+:)?from><(?:\w+:)?col>\d+</(?:\w+:)?col>"
                                       r"<(?:\w+:)?colOff>-?\d+</(?:\w+:)?colOff><(?:\w+:)?row>(\d+)<",
                                       part(path, "xl/drawings/drawing1.xml"))]


def series(path):
    return re.findall(r"<(?:\w+:)?f>([^<]*)<", part(path, "xl/charts/chart1.xml"))


def test_relationships_of_a_part_named_in_another_case_follow_an_insert(mixed_case, tmp_path):
    assert "xl/worksheets/Sheet1.xml" in zipfile.ZipFile(mixed_case).namelist()
    assert anchor_rows(mixed_case) == [1] and series(mixed_case) == ["'Sheet1'!$A$1:$A$5"]
    out = saved(mixed_case, tmp_path / "out.xlsx", lambda wb: wb["Sheet1"].insert_rows(1, 3))
    assert anchor_rows(out) == [4]
    assert series(out) == ["'Sheet1'!$A$4:$A$8"]
    # The rewritten parts keep their stored names: nothing is added beside them.
    assert sorted(zipfile.ZipFile(out).namelist()) == sorted(zipfile.ZipFile(mixed_case).namelist())
    assert [c.value for c in openpyxl.load_workbook(out)["Sheet1"]["A"]][:8] == [None] * 3 + [1, 2, 3, 4, 5]


def test_validation_and_repair_find_parts_by_any_case(mixed_case, tmp_path):
    assert _belvo.validate_excel(mixed_case)["findings"] == []
    result = _belvo.repair_excel(mixed_case, str(tmp_path / "repaired.xlsx"), severity="info")
    assert result["report"]["findings"] == []


# ---- what a read costs -----------------------------------------------------------------------

SHARED_STRING_CHILD = r"""
import resource, sys
import _belvo
resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
sheet = _belvo.edit_excel(sys.argv[1])["S"]
print(len(sheet["A1"]), len(sheet["A4000"]), sheet["A4001"], [len(r[0] or "") for r in sheet["A3999:A4001"]])
"""


def test_a_shared_string_is_held_once_however_many_cells_use_it(tmp_path):
    # 4,000 cells of one 1 MiB string: a scan that copied it per cell would need 4 GB. A child
    # with bounded memory keeps such a failure from taking the session with it.
    import subprocess
    import sys

    from turbo_support import NS, rels, workbook_parts, write_package

    cells = "".join(f'<row r="{r}"><c r="A{r}" t="s"><v>0</v></c></row>' for r in range(1, 4001))
    parts = workbook_parts({"S": f"<worksheet {NS}><sheetData>{cells}</sheetData></worksheet>"},
                           shared=["x" * (1 << 20)])
    parts["_rels/.rels"] = rels(("rId1", "officeDocument", "xl/workbook.xml"))
    path = write_package(tmp_path / "shared.xlsx", parts)
    run = subprocess.run([sys.executable, "-c", SHARED_STRING_CHILD, path], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["1048576", "1048576", "None", "[1048576,", "1048576,", "0]"]


@pytest.mark.parametrize("key, cells", [("A1:XFD1048576", 17179869184), ("A1:XFD10000", 163840000)])
def test_a_read_too_large_to_answer_is_refused_before_it_allocates(tmp_path, key, cells):
    path = chart_workbook(tmp_path / "one.xlsx")
    sheet = _belvo.edit_excel(str(path))["Sheet1"]
    with pytest.raises(ValueError, match=f"^cannot read {key}: its {cells} cells would take more "
                                         r"than 1\.0 GiB; read it in smaller ranges$"):
        sheet[key]
    assert sheet["A1:B2"] == [[1, None], [2, None]]
