"""Defined names as a save and a recalculation read them: a chain of names, each naming the next,
costs a save its length (value sets, row inserts, range moves and the pivot marking alike);
a name is one name under Unicode case folding, and of a name defined twice in one scope the
first definition counts, for recalculation and the pivot source alike; validation reports
the repeat in the input and in what the save wrote."""

import io
import re
import shutil
import time
from pathlib import Path
from xml.sax.saxutils import escape

import openpyxl
import pytest

import _belvo
from edit_support import part, rewrite_zip
from office_support import soffice_csv_sheets

no_office = pytest.mark.skipif(shutil.which("soffice") is None, reason="no LibreOffice")

CACHE = "xl/pivotCache/pivotCacheDefinition1.xml"
DATA = [["Region", "Item", "Amount"]] + [["ab"[i % 2], f"i{i}", (i + 1) * 10] for i in range(8)]


def named_book(path, names, source, report, cached):
    """Data!A1:C9 (Region, Item, Amount) with our writer's pivot of it at Data!F2, its cache
    not marked to refresh and sourced by the defined name `source`; Report!B1 the formula
    `report` with the cached result `cached`; the workbook the defined names `names`
    ((name, formula, localSheetId or None) triples, written as given, repeats and all)."""
    data = _belvo.write_excel_turbo_bytes(
        [{"name": "Data", "rows": DATA,
          "pivots": [{"source_range": "A1:C9", "rows": ["Region"], "data": [{"field": "Amount"}],
                      "target_cell": "F2"}]},
         {"name": "Report", "rows": [["total"]], "formulas": {(0, 1): "=" + report}}],
        features="all")
    path.write_bytes(data)
    scoped = lambda s: "" if s is None else f' localSheetId="{s}"'
    defined = "".join(f'<definedName name="{escape(n)}"{scoped(s)}>{escape(f)}</definedName>'
                      for n, f, s in names)

    def change(name, data):
        text = data.decode()
        if name == CACHE:
            text = text.replace(' refreshOnLoad="1"', "")
            text, n = re.subn(r"<worksheetSource [^>]*/>",
                              f'<worksheetSource name="{escape(source)}"/>', text)
            assert n == 1
        elif name == "xl/workbook.xml":
            text = text.replace("</sheets>", f"</sheets><definedNames>{defined}</definedNames>")
        elif name == "xl/worksheets/sheet2.xml":
            formula = f"<f>{escape(report)}</f>"
            assert formula in text
            text = text.replace(formula, f"{formula}<v>{cached}</v>")
        return text.encode()

    rewrite_zip(path, change)
    return path


def without_results(path, out):
    """A copy of the workbook at `path` whose formulas hold no cached result, so that
    LibreOffice computes them when it reads the copy; `out` gets the input's stem."""
    out.mkdir(exist_ok=True)
    copy = out / Path(path).name
    copy.write_bytes(Path(path).read_bytes())
    rewrite_zip(copy, lambda name, data: re.sub(rb"(</f>)<v>[^<]*</v>", rb"\1", data)
                if name.startswith("xl/worksheets/") else data)
    return copy


def marked(path):
    return re.search(r'<pivotCacheDefinition\b[^>]*\brefreshOnLoad="1"', part(path, CACHE)) is not None


def save(source, out, edit):
    wb = _belvo.edit_excel(str(source))
    edit(wb)
    start = time.perf_counter()
    wb.save(str(out))
    return time.perf_counter() - start


def findings(path):
    return [(f["code"], f["severity"], f["location"], f["message"])
            for f in _belvo.validate_excel(str(path))["findings"]]


def openpyxl_reads(path):
    """The defined names (name: text, by scope) and the Data cells as openpyxl reads them, and
    Report!B1's cached result."""
    wb = openpyxl.load_workbook(path)
    names = {(None, n): d.attr_text for n, d in wb.defined_names.items()}
    for ws in wb.worksheets:
        names.update({(ws.title, n): d.attr_text for n, d in ws.defined_names.items()})
    shown = lambda v: "" if v is None else f"{v:g}" if isinstance(v, float) else str(v)
    data = [[shown(v) for v in row] for row in wb["Data"].iter_rows(max_col=3, values_only=True)]
    cached = openpyxl.load_workbook(path, data_only=True)["Report"]["B1"].value
    return names, data, cached


def office_data(office, stem):
    """LibreOffice's rows of Data A:C (a pivot table it refreshed on load sits beside them)."""
    return [row[:3] for row in office[(stem, "Data")]]


def office_sum(rows, top, bottom):
    """What SUM over Data!C{top}:C{bottom} gives, from rows of Data read as text: numbers
    only."""
    return str(sum(int(r[2]) for r in rows[top - 1:bottom] if len(r) > 2 and r[2].isdigit()))


# (edit, Data's rows after it, the rows the chain's last name covers after it, the cache
# marked): a value inside the source and a range moved out of it change the cache's records;
# an insert moves the name with the data, which its records still match.
CHAIN_EDITS = {
    "value": (lambda wb: wb["Data"].set_cell(3, 3, 1000),
              lambda rows: rows[:2] + [rows[2][:2] + ["1000"]] + rows[3:], (1, 9), True),
    "insert": (lambda wb: wb["Data"].insert_rows(2, 1),
               lambda rows: rows[:1] + [["", "", ""]] + rows[1:], (1, 10), False),
    "move": (lambda wb: wb["Data"].move_range("A2:C3", rows=20),
             lambda rows: rows[:1] + [["", "", ""]] * 2 + rows[3:] + [["", "", ""]] * 12 + rows[1:3],
             (1, 9), True),
}


# A chain within the reach bound resolves, and LibreOffice sums through it; one of 20,000
# names takes the save no longer (before, a save read the chain once per name it learnt:
# 13 s at this length, quadratic beyond), and LibreOffice reads it as it reads the input.
@no_office
@pytest.mark.parametrize("links", [30, 20_000])
def test_a_chain_of_names_costs_a_save_its_length(tmp_path, links):
    names = [(f"chain_{k}", f"chain_{k + 1}", None) for k in range(1, links)]
    names.append((f"chain_{links}", "Data!$A$1:$C$9", None))
    source = named_book(tmp_path / "chain.xlsx", names, "chain_1", "SUM(chain_1)", 360)
    outs = {}
    for label, (edit, _, _, want_marked) in CHAIN_EDITS.items():
        out = tmp_path / f"{label}.xlsx"
        assert save(source, out, edit) < 3, label
        outs[label] = out
        assert findings(out) == []
        assert marked(out) is want_marked, label
    office = soffice_csv_sheets([without_results(source, tmp_path / "input"), *outs.values()],
                                tmp_path)
    before_names, before_data, before_cached = openpyxl_reads(source)
    assert before_cached == 360
    before_office = office_data(office, "chain")
    assert before_office == before_data
    for label, (_, rows_after, (top, bottom), _) in CHAIN_EDITS.items():
        out_names, out_data, out_cached = openpyxl_reads(outs[label])
        assert out_names == {**before_names,
                             (None, f"chain_{links}"): f"Data!$A${top}:$C${bottom}"}, label
        # Report reads the chain: its cached result is stale.
        assert out_cached is None, label
        data = office_data(office, label)
        assert data == out_data == rows_after(before_office), label
        report = office[(label, "Report")][0][1]
        if links == 30:
            assert office[("chain", "Report")][0][1] == office_sum(before_office, 1, 9)
            assert report == office_sum(data, top, bottom), label
        else:
            assert report == office[("chain", "Report")][0][1], label


def recalculated(names, formulas):
    """Sheet S holding 1, 10, 100, 1000 in A1:A4 and `formulas` in column B, written with the
    defined names `names` and recalculated: the bytes and the results openpyxl reads."""
    data = _belvo.write_excel_turbo_bytes(
        [{"name": "S", "rows": [[1], [10], [100], [1000]],
          "formulas": {(i, 1): "=" + f for i, f in enumerate(formulas)}}],
        recalculate=True, defined_names=[{"name": n, "value": v} for n, v in names])
    ws = openpyxl.load_workbook(io.BytesIO(data), data_only=True)["S"]
    return data, [ws.cell(i + 1, 2).value for i in range(len(formulas))]


# A name's letters in another case, beyond ASCII too, name it: recalculation computes with it
# as LibreOffice does (given the written file without its results, so that it computes them).
@no_office
def test_recalculation_reads_a_name_in_other_letter_cases(tmp_path):
    formulas = ["SUM(ärger)", "SUM(Ärger)", "SUM(ÄRGER)", "SUM(ärger)*2"]
    data, got = recalculated([("ÄRGER", "S!$A$1:$A$2")], formulas)
    assert got == [11, 11, 11, 22]
    written = tmp_path / "written.xlsx"
    written.write_bytes(data)
    office = soffice_csv_sheets([without_results(written, tmp_path / "input")],
                                tmp_path)[("written", "S")]
    assert [row[1] for row in office] == [f"{v:g}" for v in got]


# The pivot source reads what such a name names: a value inside marks its cache, one beside
# does not.
@no_office
def test_a_pivot_source_reads_a_name_in_other_letter_cases(tmp_path):
    names = [("ÄRGER", "Data!$A$1:$C$9", None)]
    book = named_book(tmp_path / "unicode.xlsx", names, "ärger", "SUM(ärger)", 360)
    outs, cells = {}, {"inside": (3, 3), "beside": (3, 4)}
    for label, cell in cells.items():
        outs[label] = tmp_path / f"{label}.xlsx"
        assert save(book, outs[label], lambda wb: wb["Data"].set_cell(*cell, 1)) < 3
        assert marked(outs[label]) is (label == "inside")
        assert findings(outs[label]) == []
    office = soffice_csv_sheets([without_results(book, tmp_path / "input"), *outs.values()],
                                tmp_path)
    before_names, before_data, _ = openpyxl_reads(book)
    assert office[("unicode", "Report")][0][1] == office_sum(before_data, 1, 9) == "360"
    for label, out in outs.items():
        out_names, out_data, out_cached = openpyxl_reads(out)
        assert out_names == before_names
        assert out_cached is None
        assert office_data(office, label) == out_data
        assert office[(label, "Data")][2][cells[label][1] - 1] == "1"
        assert office[(label, "Report")][0][1] == office_sum(out_data, 1, 9)


# Dup is defined twice for the workbook and twice for Data, in other letter cases: the first of
# each scope counts, as LibreOffice computes; validation reports each second one.
REPEATS = [("Dup", "Data!$C$2:$C$3", None), ("DUP", "Data!$C$6:$C$7", None),
           ("Dup", "Data!$C$4", 0), ("dup", "Data!$C$8", 0)]
REPEAT_FINDINGS = [
    ("duplicate_defined_name", "warning", "DUP",
     "defined name 'DUP' is defined twice in the workbook; formulas read the first definition"),
    ("duplicate_defined_name", "warning", "dup",
     "defined name 'dup' is defined twice in sheet 'Data'; formulas read the first definition"),
]


@no_office
@pytest.mark.parametrize("source, cell, want_marked", [
    ("Dup", (3, 3), True),    # the workbook's first: C2:C3
    ("Dup", (6, 3), False),   # its repeat: C6:C7
    ("DUP", (2, 3), True),
    ("Data!Dup", (4, 3), True),  # Data's own first: C4
    ("Data!Dup", (8, 3), False),
])
def test_a_name_defined_twice_in_one_scope_reads_its_first_definition(tmp_path, source, cell,
                                                                       want_marked):
    # The cache's `name` is the workbook's unless a `sheet` scopes it.
    if source.startswith("Data!"):
        book = named_book(tmp_path / "repeats.xlsx", REPEATS, source[5:], "SUM(Dup)", 30)
        rewrite_zip(book, lambda name, data: data.replace(
            b"<worksheetSource ", b'<worksheetSource sheet="Data" ') if name == CACHE else data)
    else:
        book = named_book(tmp_path / "repeats.xlsx", REPEATS, source, "SUM(Dup)", 30)
    assert findings(book) == REPEAT_FINDINGS
    out = tmp_path / "saved.xlsx"
    save(book, out, lambda wb: wb["Data"].set_cell(*cell, 1000))
    assert marked(out) is want_marked
    assert findings(out) == REPEAT_FINDINGS
    before_names, before_data, _ = openpyxl_reads(book)
    out_names, out_data, out_cached = openpyxl_reads(out)
    assert out_names == before_names
    assert out_cached is None
    office = soffice_csv_sheets([without_results(book, tmp_path / "input"), out], tmp_path)
    row, col = cell
    edited = office_data(office, "repeats")
    edited[row - 1][col - 1] = "1000"
    assert office_data(office, "saved") == out_data == edited
    # Report!B1 sums the workbook's first Dup, C2:C3, in the input and in the save.
    assert office[("repeats", "Report")][0][1] == office_sum(before_data, 2, 3) == "30"
    assert office[("saved", "Report")][0][1] == office_sum(out_data, 2, 3)
