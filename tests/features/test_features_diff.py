"""Part and cell diffs of two packages: small packages written here with zipfile (so each
case shows its markup), whole workbooks with openpyxl."""

import json
import os
import re
import subprocess
import sys
import warnings
import zipfile

import openpyxl
import pytest

import _belvo
import encoding_support

WORKBOOK = (
    '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>'
    '<sheet name="{name}" sheetId="1" r:id="rId1"/></sheets></workbook>'
)
WORKBOOK_RELS = (
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
    'relationships/worksheet" Target="worksheets/sheet1.xml"/>'
    '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
    'relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>'
)


def write_zip(path, entries):
    """`entries` is a list of (name, text) pairs, written in that order (duplicates kept)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for name, text in entries:
                z.writestr(name, text)
    return str(path)


def sheet(rows):
    return f'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>{rows}</sheetData></worksheet>'


def sst(*texts):
    items = "".join(f"<si><t>{t}</t></si>" for t in texts)
    return f'<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">{items}</sst>'


def workbook_pkg(path, rows, strings=(), name="Data", extra=()):
    entries = [
        ("xl/workbook.xml", WORKBOOK.format(name=name)),
        ("xl/_rels/workbook.xml.rels", WORKBOOK_RELS),
        ("xl/worksheets/sheet1.xml", sheet(rows)),
    ]
    if strings:
        entries.append(("xl/sharedStrings.xml", sst(*strings)))
    return write_zip(path, entries + list(extra))


def cell_records(result):
    return [(c["sheet"], c["cell"], c["kind"], c["before"], c["after"]) for c in result["cells"]]


# --- diff_parts ----------------------------------------------------------------------------


def test_diff_parts_reports_by_name_and_crc_in_byte_order(tmp_path):
    a = write_zip(
        tmp_path / "a.zip",
        [("_rels/.rels", "r"), ("xl/Same.xml", "s"), ("xl/a.xml", "1"), ("xl/gone/", ""),
         ("dup.xml", "old"), ("dup.xml", "new")],
    )
    b = write_zip(
        tmp_path / "b.zip",
        [("xl/Same.xml", "s"), ("xl/A.xml", "1"), ("[Content_Types].xml", "c"),
         ("_rels/.rels", "R"), ("dup.xml", "new")],
    )
    assert _belvo.diff_parts(a, b) == [
        {"name": "[Content_Types].xml", "kind": "added"},
        {"name": "_rels/.rels", "kind": "value_changed"},
        {"name": "xl/A.xml", "kind": "added"},
        {"name": "xl/a.xml", "kind": "removed"},
        {"name": "xl/gone/", "kind": "removed"},
    ]
    assert _belvo.diff_parts(a, a) == []
    assert _belvo.diff_parts(b_path=b, a_path=b) == []


def test_diff_parts_ignores_what_the_crc_does_not_see(tmp_path):
    # Stored against deflated, another order: same names and CRC-32 values.
    a = tmp_path / "a.zip"
    with zipfile.ZipFile(a, "w", zipfile.ZIP_STORED) as z:
        z.writestr("x.xml", "<x/>")
        z.writestr("y.xml", "<y/>")
    b = write_zip(tmp_path / "b.zip", [("y.xml", "<y/>"), ("x.xml", "<x/>")])
    assert _belvo.diff_parts(str(a), b) == []


def corrupt_second_record(path):
    write_zip(path, [("a.xml", "1"), ("b.xml", "2")])
    data = bytearray(path.read_bytes())
    first = data.index(b"PK\x01\x02")
    second = data.index(b"PK\x01\x02", first + 4)
    data[second : second + 4] = b"XX\x01\x02"
    path.write_bytes(bytes(data))
    return str(path)


@pytest.mark.parametrize("fn", [_belvo.diff_parts, _belvo.diff_workbooks])
def test_diffs_refuse_unreadable_inputs(tmp_path, fn):
    good = write_zip(tmp_path / "good.zip", [("a.xml", "1")])
    bad_a = corrupt_second_record(tmp_path / "ba.zip")
    bad_b = corrupt_second_record(tmp_path / "bb.zip")
    text = tmp_path / "t.txt"
    text.write_text("not a zip archive at all, just some text")
    with pytest.raises(_belvo.BelvoError, match="io error"):
        fn(str(tmp_path / "missing.xlsx"), good)
    with pytest.raises(_belvo.BelvoError, match="EOCD signature not found"):
        fn(good, str(text))
    with pytest.raises(_belvo.BelvoError, match="corrupt central directory in a: "):
        fn(bad_a, bad_b)
    with pytest.raises(_belvo.BelvoError, match="corrupt central directory in b: "):
        fn(good, bad_b)
    with pytest.raises(TypeError, match="b_path"):
        fn(good, b"bytes")


# --- diff_workbooks -----------------------------------------------------------------------


def written_book(path, text="first text", formula="=A1*2", number=3.5):
    _belvo.write_excel_turbo(
        str(path),
        [
            {"name": "Main", "rows": [[1, "kept"], [None], [text]], "formulas": {(1, 0): formula}},
            {"name": "Other", "rows": [[None], [None], [None, None, number]]},
        ],
        string_mode="sst",
    )
    return str(path)


def openpyxl_book(path):
    wb = openpyxl.Workbook()
    wb.active["A1"] = 1
    wb.active["A2"] = "=A1*2"
    wb.create_sheet("Other")["C3"] = "text"
    wb.save(path)
    return str(path)


@pytest.mark.parametrize("make", [written_book, openpyxl_book])
def test_diff_workbooks_of_a_workbook_with_itself_is_identical(tmp_path, make):
    a = make(tmp_path / "a.xlsx")
    assert _belvo.diff_workbooks(a, a) == {"identical": True, "parts": [], "cells": []}


def test_diff_workbooks_reports_one_value_one_formula_one_shared_text(tmp_path):
    a = written_book(tmp_path / "a.xlsx")
    # The edited text keeps its shared-string index; only the table's text changes.
    b = written_book(tmp_path / "b.xlsx", text="second text", formula="=A1*3", number=4.5)
    result = _belvo.diff_workbooks(a, b)
    assert list(result) == ["identical", "parts", "cells"]
    assert result["identical"] is False
    assert cell_records(result) == [
        ("Main", "A2", "formula_changed", "A1*2", "A1*3"),
        ("Main", "A3", "value_changed", "first text", "second text"),
        ("Other", "C3", "value_changed", "3.5", "4.5"),
    ]
    assert list(result["cells"][0]) == ["sheet", "cell", "kind", "before", "after"]
    changed = {p["name"] for p in result["parts"]}
    assert {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/sharedStrings.xml"} <= changed


def test_diff_workbooks_reads_parts_in_utf16_as_their_text(tmp_path):
    # The same workbook with every part in UTF-16, and with S!A2 a number there as well.
    es = encoding_support
    plain = es.build(tmp_path / "plain.xlsx", None)
    wide = es.build(tmp_path / "wide.xlsx", "every_part")
    changed = es.build(tmp_path / "changed.xlsx", "every_part",
                       edit_sheet=lambda xml: re.sub(r'<c r="A2" t="s"><v>1</v></c>', '<c r="A2"><v>7</v></c>', xml))
    same = _belvo.diff_workbooks(plain, wide)
    assert same["identical"] is False and same["cells"] == []
    assert cell_records(_belvo.diff_workbooks(plain, changed)) == [
        ("S", "A2", "value_changed", "world", "7")]


CELL_CASES = [
    # (id, rows of a, rows of b, strings of a, strings of b, expected (cell, kind, before, after))
    ("value", '<row r="1"><c r="A1"><v>1</v></c></row>', '<row r="1"><c r="A1"><v>2</v></c></row>',
     (), (), [("A1", "value_changed", "1", "2")]),
    ("formula hides value", '<row r="2"><c r="B2"><f>A1+1</f><v>2</v></c></row>',
     '<row r="2"><c r="B2"><f>A1+2</f><v>3</v></c></row>', (), (),
     [("B2", "formula_changed", "A1+1", "A1+2")]),
    ("formula removed", '<row r="1"><c r="A1"><f>1+1</f><v>2</v></c></row>',
     '<row r="1"><c r="A1"><v>2</v></c></row>', (), (), [("A1", "formula_changed", "1+1", None)]),
    ("gains a type", '<row r="1"><c r="A1"><v>5</v></c></row>',
     '<row r="1"><c r="A1" t="n"><v>5</v></c></row>', (), (), [("A1", "type_changed", None, "n")]),
    ("entity against reference", '<row r="1"><c r="A1" t="str"><v>a&amp;b</v></c></row>',
     '<row r="1"><c r="A1" t="str"><v>a&#38;b</v></c></row>', (), (), []),
    ("styled empty cell added", '<row r="1"><c r="A1"><v>1</v></c></row>',
     '<row r="1"><c r="A1"><v>1</v></c><c r="C1" s="2"/></row>', (), (),
     [("C1", "added", None, None)]),
    ("rows and cells appear and go", '<row r="1"><c r="A1"><v>1</v></c></row><row r="3"><c r="B3"><v>x</v></c></row>',
     '<row r="2"><c r="A2"><v>2</v></c></row>', (), (),
     [("A1", "removed", "1", None), ("A2", "added", None, "2"), ("B3", "removed", "x", None)]),
    ("rows without r follow the previous row",
     '<row><c r="A1"><v>1</v></c></row><row><c><v>2</v></c></row>',
     '<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>3</v></c></row>', (), (),
     [("A2", "value_changed", "2", "3")]),
    ("cells without r follow the previous cell",
     '<row r="4"><c r="B4"><v>1</v></c><c><v>2</v></c></row>',
     '<row r="4"><c r="B4"><v>1</v></c><c r="C4"><v>9</v></c></row>', (), (),
     [("C4", "value_changed", "2", "9")]),
    ("shared text changes under the same index", '<row r="1"><c r="A1" t="s"><v>0</v></c></row>',
     '<row r="1"><c r="A1" t="s"><v>0</v></c></row>', ("old",), ("new",),
     [("A1", "value_changed", "old", "new")]),
    ("shared table renumbered, text kept", '<row r="1"><c r="A1" t="s"><v>0</v></c></row>',
     '<row r="1"><c r="A1" t="s"><v>1</v></c></row>', ("same",), ("other", "same"), []),
    ("inline string", '<row r="1"><c r="A1" t="inlineStr"><is><t>p</t></is></c></row>',
     '<row r="1"><c r="A1" t="inlineStr"><is><t xml:space="preserve">q</t></is></c></row>', (), (),
     [("A1", "value_changed", "p", "q")]),
    # Every run of a rich inline string is its text, the phonetic guide is not.
    ("second run of an inline string",
     '<row r="1"><c r="A1" t="inlineStr"><is><r><t>a</t></r><r><t>b</t></r></is></c></row>',
     '<row r="1"><c r="A1" t="inlineStr"><is><r><t>a</t></r><r><t>c</t></r>'
     '<rPh sb="0" eb="1"><t>x</t></rPh></is></c></row>', (), (),
     [("A1", "value_changed", "ab", "ac")]),
    ("a '>' inside a quoted value", '<row r="1"><c note="a>b" r="B1"><v>1</v></c></row>',
     '<row r="1"><c note="a>b" r="B1"><v>2</v></c></row>', (), (),
     [("B1", "value_changed", "1", "2")]),
    # An empty result is one however its empty element is written.
    ("empty result written otherwise", '<row r="1"><c r="A1"><f>B1</f><v/></c></row>',
     '<row r="1"><c r="A1"><f>B1</f><v></v></c><c r="B1"><v><!--c--></v></c></row>', (), (),
     [("B1", "added", None, None)]),
    ("removed cell reports its shared text", '<row r="1"><c r="A1" t="s"><v>0</v></c></row>',
     "", ("gone",), ("gone",), [("A1", "removed", "gone", None)]),
]


@pytest.mark.parametrize(
    "rows_a, rows_b, strings_a, strings_b, expected",
    [case[1:] for case in CELL_CASES],
    ids=[case[0] for case in CELL_CASES],
)
def test_cell_diff_cases(tmp_path, rows_a, rows_b, strings_a, strings_b, expected):
    a = workbook_pkg(tmp_path / "a.xlsx", rows_a, strings_a)
    b = workbook_pkg(tmp_path / "b.xlsx", rows_b, strings_b)
    result = _belvo.diff_workbooks(a, b)
    assert [r[1:] for r in cell_records(result)] == expected
    assert all(r[0] == "Data" for r in cell_records(result))


def test_only_a_non_sheet_part_differs(tmp_path):
    rows = '<row r="1"><c r="A1"><v>1</v></c></row>'
    a = workbook_pkg(tmp_path / "a.xlsx", rows, extra=[("docProps/core.xml", "<a/>")])
    b = workbook_pkg(tmp_path / "b.xlsx", rows, extra=[("docProps/core.xml", "<b/>")])
    assert _belvo.diff_workbooks(a, b) == {
        "identical": False,
        "parts": [{"name": "docProps/core.xml", "kind": "value_changed"}],
        "cells": [],
    }


def test_rewritten_sheet_with_the_same_cells_reports_only_the_part(tmp_path):
    a = workbook_pkg(tmp_path / "a.xlsx", '<row r="1"><c r="A1"><v>1</v></c></row>')
    b = workbook_pkg(tmp_path / "b.xlsx", '<row r="1" spans="1:1">\n<c r="A1"><v>1</v></c></row>')
    result = _belvo.diff_workbooks(a, b)
    assert result["identical"] is False
    assert result["parts"] == [{"name": "xl/worksheets/sheet1.xml", "kind": "value_changed"}]
    assert result["cells"] == []


def test_sheet_names_come_from_a_decoded_or_from_the_part_name(tmp_path):
    rows = '<row r="1"><c r="A1"><v>1</v></c></row>'
    a = workbook_pkg(tmp_path / "a.xlsx", rows, name="R&amp;D")
    b = workbook_pkg(
        tmp_path / "b.xlsx", '<row r="1"><c r="A1"><v>2</v></c></row>', name="Renamed",
        extra=[("xl/worksheets/sheet4.xml", sheet('<row r="2"><c r="B2"><v>7</v></c></row>'))],
    )
    assert cell_records(_belvo.diff_workbooks(a, b)) == [
        ("R&D", "A1", "value_changed", "1", "2"),
        ("Sheet4", "B2", "added", None, "7"),
    ]


@pytest.mark.parametrize(
    "broken, message",
    [
        ('<row r="1"', "worksheet is not well-formed: '<' inside tag <row>"),
        ('<row r="1"><c r="A1"><v>1</v></c>', "unclosed </row> in sheet XML"),
        ('<row r="1"><c r="A1"><v>1</v></row>', "unclosed </c> in sheet XML"),
    ],
)
def test_damaged_changed_sheet_fails_the_diff(tmp_path, broken, message):
    good = workbook_pkg(tmp_path / "a.xlsx", '<row r="1"><c r="A1"><v>1</v></c></row>')
    bad = workbook_pkg(tmp_path / "b.xlsx", broken)
    for a, b in [(good, bad), (bad, good)]:
        with pytest.raises(_belvo.BelvoError, match=re.escape(message)):
            _belvo.diff_workbooks(a, b)


def test_changed_sheet_without_sheet_data_fails(tmp_path):
    a = workbook_pkg(tmp_path / "a.xlsx", "")
    b = write_zip(tmp_path / "b.xlsx", [("xl/worksheets/sheet1.xml", "<worksheet/>")])
    with pytest.raises(_belvo.BelvoError, match="missing <sheetData> in worksheet"):
        _belvo.diff_workbooks(a, b)


def test_worksheets_are_the_parts_the_workbook_names(tmp_path):
    # A worksheet part of any name is compared under the workbook's sheet name; a chartsheet
    # part is not a worksheet, whatever changed in it.
    rels = WORKBOOK_RELS.replace("worksheets/sheet1.xml", "worksheets/data.xml").replace(
        "</Relationships>",
        '<Relationship Id="rId3" Type="http://x/chartsheet" Target="chartsheets/sheet1.xml"/>'
        "</Relationships>")
    names = WORKBOOK.format(name="Data").replace(
        "</sheets>", '<sheet name="Chart" sheetId="2" r:id="rId3"/></sheets>')

    def book(path, value):
        return write_zip(path, [
            ("xl/workbook.xml", names), ("xl/_rels/workbook.xml.rels", rels),
            ("xl/worksheets/data.xml", sheet(f'<row r="1"><c r="A1"><v>{value}</v></c></row>')),
            ("xl/chartsheets/sheet1.xml", sheet(f'<row r="1"><c r="A1"><v>{value}</v></c></row>')),
        ])

    result = _belvo.diff_workbooks(book(tmp_path / "a.xlsx", 1), book(tmp_path / "b.xlsx", 2))
    assert [p["name"] for p in result["parts"]] == ["xl/chartsheets/sheet1.xml",
                                                    "xl/worksheets/data.xml"]
    assert cell_records(result) == [("Data", "A1", "value_changed", "1", "2")]


def test_sheets_present_on_one_side_report_every_cell(tmp_path):
    # Workbook `a` already names the part sheet2.xml, which only `b` holds.
    rels = WORKBOOK_RELS.replace(
        "</Relationships>",
        '<Relationship Id="rId3" Type="http://x/worksheet" Target="worksheets/sheet2.xml"/>'
        "</Relationships>",
    )
    names = WORKBOOK.format(name="Data").replace(
        "</sheets>", '<sheet name="Later" sheetId="2" r:id="rId3"/></sheets>')
    rows = '<row r="1"><c r="A1"><v>1</v></c></row>'
    a = write_zip(tmp_path / "a.xlsx", [
        ("xl/workbook.xml", names), ("xl/_rels/workbook.xml.rels", rels),
        ("xl/worksheets/sheet1.xml", sheet(rows)),
        ("xl/worksheets/sheet3.xml", sheet('<row r="9"><c r="A9" t="s"><v>0</v></c><c r="B9"/></row>')),
        ("xl/sharedStrings.xml", sst("nine")),
    ])
    b = write_zip(tmp_path / "b.xlsx", [
        ("xl/workbook.xml", names), ("xl/_rels/workbook.xml.rels", rels),
        ("xl/worksheets/sheet1.xml", sheet(rows)),
        ("xl/worksheets/sheet2.xml", sheet('<row r="2"><c r="B2"><f>1+1</f><v>2</v></c></row>')),
        ("xl/sharedStrings.xml", sst("nine")),
    ])
    assert cell_records(_belvo.diff_workbooks(a, b)) == [
        ("Later", "B2", "added", None, "2"),
        ("Sheet3", "A9", "removed", "nine", None),
        ("Sheet3", "B9", "removed", None, None),
    ]


# --- large sheets: one worker and many ------------------------------------------------------

_DIFF = """
import json, sys, _belvo
print(json.dumps(_belvo.diff_workbooks(sys.argv[1], sys.argv[2])))
"""


def _diff_in_process(a, b, threads):
    env = dict(os.environ)
    env["BELVO_NUM_THREADS"] = str(threads)
    out = subprocess.run([sys.executable, "-c", _DIFF, a, b], env=env, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def test_large_sheets_give_the_same_records_with_one_worker_and_many(tmp_path):
    # Sheets of a few MB, so that many workers walk them in row chunks; the edits are spread
    # over every chunk, and the second label column's table differs between the sides.
    rows = 60_000
    ids = list(range(rows))
    labels = [f"label {i % 700}" for i in ids]

    def book(name, numbers, texts):
        path = str(tmp_path / name)
        columns = [ids, numbers, [n * 3 for n in numbers], texts, labels]
        _belvo.write_excel_turbo(path, [{"name": "Data", "columns": columns}], string_mode="sst")
        return path

    a = book("a.xlsx", [i / 4 for i in ids], [f"t {i % 50}" for i in ids])
    b = book("b.xlsx", [-1.0 if i % 4999 == 0 else i / 4 for i in ids],
             [f"new {i}" if i % 7001 == 3 else f"t {i % 50}" for i in ids])
    one = _diff_in_process(a, b, 1)
    assert _diff_in_process(a, b, 4) == one
    assert _diff_in_process(a, b, 7) == one
    expected = []
    for i in ids:
        if i % 4999 == 0:
            expected += [("Data", f"B{i + 1}", "value_changed", repr(i / 4), "-1.0"),
                         ("Data", f"C{i + 1}", "value_changed", repr(i * 3 / 4), "-3.0")]
        if i % 7001 == 3:
            expected.append(("Data", f"D{i + 1}", "value_changed", f"t {i % 50}", f"new {i}"))
    assert cell_records(one) == expected
    assert one["parts"] == [{"name": "xl/sharedStrings.xml", "kind": "value_changed"},
                            {"name": "xl/worksheets/sheet1.xml", "kind": "value_changed"}]
