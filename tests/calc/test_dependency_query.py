"""Dependency queries over a workbook file: direct and transitive precedents and dependents,
impact, roots, sheet numbering, and the argument and file errors; and the answers over a
workbook from another writer checked against its graph worked out by hand."""

import struct

import openpyxl
import pytest
from openpyxl.utils.cell import column_index_from_string, coordinate_from_string

import _belvo
import encoding_support
from zip_support import rewrite_zip


@pytest.fixture
def chain(tmp_path):
    # A1 = 1, B1 = A1*2, C1 = B1+1; a cycle D1/E1 and F1 reading the cycle.
    path = tmp_path / "chain.xlsx"
    formulas = {(0, 1): "=A1*2", (0, 2): "=B1+1", (0, 3): "=E1", (0, 4): "=D1", (0, 5): "=D1+C1"}
    _belvo.write_excel_turbo(str(path), [{"name": "Data", "rows": [[1]], "formulas": formulas}])
    return str(path)


@pytest.mark.parametrize(
    "seeds, mode, expected",
    [
        ([(0, 0, 1)], "precedents", []),
        ([(0, 0, 1)], "dependents", [(0, 0, 2)]),
        ([(0, 0, 2)], "precedents", [(0, 0, 1)]),
        ([(0, 0, 1)], "impact", [(0, 0, 2), (0, 0, 5)]),
        ([(0, 0, 1)], "dependents_deep", [(0, 0, 2), (0, 0, 5)]),
        ([(0, 0, 5)], "precedents_deep", [(0, 0, 1), (0, 0, 2), (0, 0, 3), (0, 0, 4)]),
        # The seed itself shows only when a cycle leads back to it.
        ([(0, 0, 3)], "precedents_deep", [(0, 0, 3), (0, 0, 4)]),
        # Overlapping answers give each cell once, sorted.
        ([(0, 0, 2), (0, 0, 1), (0, 0, 2)], "precedents", [(0, 0, 1)]),
        ([(0, 0, 3), (0, 0, 4)], "dependents", [(0, 0, 3), (0, 0, 4), (0, 0, 5)]),
        ([], "roots", [(0, 0, 1)]),
        ([(1, 0, 1)], "dependents", []),  # a sheet the file does not have
        ([(0, 0, 0), (9, 9, 9)], "dependents_deep", []),  # a constant, a missing sheet
    ],
)
def test_queries(chain, seeds, mode, expected):
    assert _belvo.dependency_query(chain, seeds, mode) == expected


def test_sheets_are_numbered_from_zero_in_part_number_order(tmp_path):
    path = tmp_path / "many.xlsx"
    sheets = [{"name": f"S{i}", "rows": [[i]]} for i in range(1, 11)]
    sheets[1]["formulas"] = {(1, 0): "=S10!A2"}
    sheets[9]["formulas"] = {(1, 0): "=S2!A1+1"}
    _belvo.write_excel_turbo(str(path), sheets)
    assert _belvo.dependency_query(str(path), [(1, 1, 0)], "precedents") == [(9, 1, 0)]
    assert _belvo.dependency_query(str(path), [(9, 1, 0)], "dependents") == [(1, 1, 0)]


def test_parts_in_utf16_are_read_as_their_text(tmp_path):
    # Every part in UTF-16: the one formula is T!B1 = A1*2, on the second sheet.
    path = encoding_support.build(tmp_path / "wide.xlsx", "every_part")
    assert _belvo.dependency_query(path, [], "roots") == [(1, 0, 1)]


def test_a_worksheet_entry_running_past_the_file_fails(chain, tmp_path):
    data = bytearray(open(chain, "rb").read())
    name = b"xl/worksheets/sheet1.xml"
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        name_len = struct.unpack_from("<H", data, at + 28)[0]
        if data[at + 46 : at + 46 + name_len] == name:
            struct.pack_into("<I", data, at + 20, 0x7FFFFFFF)
            break
        at = data.find(b"PK\x01\x02", at + 1)
    broken = tmp_path / "broken.xlsx"
    broken.write_bytes(bytes(data))
    with pytest.raises(_belvo.BelvoError, match="(?i)entry payload.*overruns ZIP file"):
        _belvo.dependency_query(str(broken), [], "roots")


@pytest.mark.parametrize(
    "args, error, message",
    [
        (([[1, 0, 0]], "roots"), TypeError, "cells"),
        (("abc", "roots"), TypeError, "cells"),
        (([(1, 0)], "roots"), TypeError, "cells"),
        (([(1, -1, 0)], "roots"), OverflowError, None),
        (([(1, 0, 0)], "Roots"), ValueError, r"; got \"Roots\"$"),
        (([(1, 0, 16384)], "Roots"), ValueError, "mode must be"),  # the mode is checked first
        (([(1, 0, 16384)], "roots"), ValueError, "column index 16384 exceeds the Excel limit of 16383"),
        (([(1, 0, 0)], 5), TypeError, "mode"),
        ((7, "roots"), TypeError, "cells"),
        (([(1, 0, 0.5)], "roots"), TypeError, "cells"),
    ],
)
def test_argument_errors(chain, args, error, message):
    with pytest.raises(error, match=message):
        _belvo.dependency_query(chain, *args)
    assert _belvo.dependency_query(chain, [(1, 0, 16383)], "roots") == [(0, 0, 1)]


def test_a_missing_file_fails(tmp_path):
    with pytest.raises(_belvo.BelvoError, match="^belvo error: io error: "):
        _belvo.dependency_query(str(tmp_path / "none.xlsx"), [], "roots")
    with pytest.raises(TypeError, match="path"):
        _belvo.dependency_query(str(tmp_path / "none.xlsx").encode(), [], "roots")


# A workbook from another writer: chains, ranges, a whole column and a whole row, cross-sheet
# and three-sheet references, a cycle, a self-reference and two opaque formulas. Beside each
# formula, the formula cells it reads, worked out by hand.
DATA, CALC, OUT = 0, 1, 2
BOOK = {
    "Data": {
        "A1": (1, []), "A2": (2, []), "A3": (3, []), "A4": (4, []),
        "B1": ("=SUM(A1:A4)", []),
        "B2": ("=B1*2", [(DATA, "B1")]),
        "B3": ("=SUM(B1:B2)", [(DATA, "B1"), (DATA, "B2")]),
        "C1": ("=SUM(B:B)", [(DATA, "B1"), (DATA, "B2"), (DATA, "B3")]),
        "C2": ("=C1+$A$1", [(DATA, "C1")]),
    },
    "Calc": {
        "A1": ("=Data!B3+1", [(DATA, "B3")]),
        "A2": ("=A1+Data!C1", [(CALC, "A1"), (DATA, "C1")]),
        "B1": ("=SUM(Data!B1:B2)", [(DATA, "B1"), (DATA, "B2")]),
        "C1": ("=D1+1", [(CALC, "D1")]),
        "D1": ("=C1+1", [(CALC, "C1")]),
        "E1": ("=C1+A2", [(CALC, "C1"), (CALC, "A2")]),
        "F1": ("=SUM(2:2)", [(CALC, "A2")]),
    },
    "Out": {
        "A1": ("=SUM(Data:Calc!A1)", [(CALC, "A1")]),
        "A2": ('=INDIRECT("Data!B1")', []),
        "A3": ("=Calc!E1*2", [(CALC, "E1")]),
        "A4": ("=Nowhere!A1", []),
        "A5": ("=SUM(A1:A3)", [(OUT, "A1"), (OUT, "A2"), (OUT, "A3")]),
        "B1": ("=B1+1", [(OUT, "B1")]),
    },
}


def key(sheet, a1):
    letters, row = coordinate_from_string(a1)
    return (sheet, row - 1, column_index_from_string(letters) - 1)


@pytest.fixture(scope="module")
def book(tmp_path_factory):
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    precedents = {}
    for index, (name, cells) in enumerate(BOOK.items()):
        ws = wb.create_sheet(name)
        for a1, (value, reads) in cells.items():
            ws[a1] = value
            if isinstance(value, str):
                precedents[key(index, a1)] = sorted(key(*r) for r in reads)
    path = tmp_path_factory.mktemp("book") / "book.xlsx"
    wb.save(path)
    return str(path), precedents


def expected_answer(precedents, seeds, mode):
    dependents = {}
    for cell, reads in precedents.items():
        for r in reads:
            dependents.setdefault(r, []).append(cell)
    if mode == "roots":
        return sorted(c for c, reads in precedents.items() if not reads)
    links = precedents if mode.startswith("precedents") else dependents
    if mode in ("precedents", "dependents"):
        return sorted({c for s in seeds for c in links.get(s, [])})

    def reach(stack):
        seen = set()
        while stack:
            c = stack.pop()
            if c not in seen:
                seen.add(c)
                stack.extend(links.get(c, []))
        return seen

    if mode == "impact":
        return sorted(reach([c for s in seeds for c in links.get(s, [])]))
    return sorted(set().union(*(reach(list(links.get(s, []))) for s in seeds)))


MODES = ["precedents", "dependents", "precedents_deep", "dependents_deep", "impact", "roots"]


@pytest.mark.parametrize(
    "seeds, mode, expected",
    [
        ([(CALC, "A2")], "precedents", [(DATA, "C1"), (CALC, "A1")]),
        ([(DATA, "B1")], "dependents", [(DATA, "C1"), (DATA, "B2"), (DATA, "B3"), (CALC, "B1")]),
        ([(CALC, "A2")], "dependents", [(CALC, "E1"), (CALC, "F1")]),
        ([(DATA, "A1")], "dependents", []),  # constants are not in the graph
        ([(OUT, "A1")], "precedents", [(CALC, "A1")]),  # across a run of sheets
        ([(OUT, "A5")], "precedents_deep",
         [(DATA, "C1"), (DATA, "B1"), (DATA, "B2"), (DATA, "B3"), (CALC, "A1"), (CALC, "C1"),
          (CALC, "D1"), (CALC, "E1"), (CALC, "A2"), (OUT, "A1"), (OUT, "A2"), (OUT, "A3")]),
        ([(CALC, "C1")], "precedents_deep", [(CALC, "C1"), (CALC, "D1")]),
        ([(OUT, "B1")], "precedents_deep", [(OUT, "B1")]),
        ([(DATA, "B2")], "dependents_deep",
         [(DATA, "C1"), (DATA, "C2"), (DATA, "B3"), (CALC, "A1"), (CALC, "B1"), (CALC, "E1"),
          (CALC, "F1"), (CALC, "A2"), (OUT, "A1"), (OUT, "A3"), (OUT, "A5")]),
        ([(CALC, "C1"), (DATA, "C2")], "impact",
         [(CALC, "C1"), (CALC, "D1"), (CALC, "E1"), (OUT, "A3"), (OUT, "A5")]),
        ([], "roots", [(DATA, "B1"), (OUT, "A2"), (OUT, "A4")]),
        ([(CALC, "C1")], "roots", [(DATA, "B1"), (OUT, "A2"), (OUT, "A4")]),
    ],
)
def test_a_workbook_from_another_writer(book, seeds, mode, expected):
    path, _ = book
    seeds = [key(*s) for s in seeds]
    assert _belvo.dependency_query(path, seeds, mode) == sorted(key(*c) for c in expected)


@pytest.mark.parametrize("mode", MODES)
def test_every_cell_agrees_with_the_graph_worked_out_by_hand(book, mode):
    path, precedents = book
    cells = sorted(precedents) + [(DATA, 0, 0), (DATA, 9, 9), (5, 0, 0)]
    for seed in cells:
        assert _belvo.dependency_query(path, [seed], mode) == expected_answer(
            precedents, [seed], mode
        ), seed
    assert _belvo.dependency_query(path, cells, mode) == expected_answer(precedents, cells, mode)


def test_worksheets_are_the_parts_the_workbook_names(tmp_path):
    # A worksheet part of any name is loaded; numbered parts first, in number order.
    import zipfile

    path = tmp_path / "named.xlsx"
    _belvo.write_excel_turbo(str(path), [{"name": "S1", "formulas": {(0, 0): "=1+1"}},
                                         {"name": "S2", "formulas": {(0, 0): "=S1!A1"}}])
    renamed = tmp_path / "renamed.xlsx"

    def rename(name, data):
        if name == "xl/worksheets/sheet1.xml":
            return "xl/worksheets/data.xml", data
        if name in ("xl/_rels/workbook.xml.rels", "[Content_Types].xml"):
            return data.replace(b"worksheets/sheet1.xml", b"worksheets/data.xml")
        return data

    rewrite_zip(path, rename, to=renamed, compression=zipfile.ZIP_STORED)
    assert _belvo.dependency_query(str(renamed), [(0, 0, 0)], "precedents") == [(1, 0, 0)]
