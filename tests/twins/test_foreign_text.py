"""An element of an ignorable foreign namespace inside an element's text is skipped with all it
holds, and the text on either side of it is the value: a shared string, a rich run, an inline
string, a formula, a defined name, a chart title and series, a validation's and a rule's
formula, a header. Each case is a package beside its plain twin, which every road (twin_roads:
read_excel, the fast path with every feature, the editor's reads, three edits saved and read
back, validation, repair, the inventories, diff) must read alike; an edit of it must save what
the same edit of the twin saves, the foreign element kept where it stood."""

import re
import zipfile

import pytest
import xlsxwriter

import _belvo

from twin_roads import EDITS, ROADS, difference, plan, readings
from zip_support import rewrite_zip

SST = "xl/sharedStrings.xml"
SHEET = "xl/worksheets/sheet1.xml"
BOOK = "xl/workbook.xml"
CHART = "xl/charts/chart1.xml"
DECLARED = (' xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"'
            ' xmlns:x11="urn:x11" mc:Ignorable="x11"')
ROOTS = {SST: "<sst", SHEET: "<worksheet", BOOK: "<workbook", CHART: "<c:chartSpace"}
E = "<x11:e>zz</x11:e>"
ROW_3 = ('<v>6</v></c></row><row r="3" spans="1:3"><c r="A3" t="inlineStr"><is><t>inl</t></is></c>'
         '<c r="B3"><v>4</v></c>')
C3 = '<c r="C3"><f t="shared" si="0"/><v>8</v></c>'

# Each case: the part, the text as the base writes it, the plain twin's text, the crafted one's.
CASES = {
    "shared string": (SST, "<t>hello</t>", "<t>hello</t>", f"<t>hel{E}lo</t>"),
    "rich run": (SST, "<t>wor</t>", "<t>wor</t>", f"<t>w{E}or</t>"),
    "inline string": (SHEET, "<t>inl</t>", "<t>inl</t>", f"<t>in{E}l</t>"),
    "formula": (SHEET, "<f>B2*2</f>", "<f>B2*2</f>", f"<f>B2{E}*2</f>"),
    # C2 the master of a shared formula over C2:C3.
    "shared formula": (SHEET, f"<f>B2*2</f>{ROW_3}",
                       f'<f t="shared" ref="C2:C3" si="0">B2*2</f>{ROW_3}{C3}',
                       f'<f t="shared" ref="C2:C3" si="0">B2{E}*2</f>{ROW_3}{C3}'),
    "defined name": (BOOK, "S!$B$1:$B$3</definedName>", "S!$B$1:$B$3</definedName>",
                     f"S!$B$1{E}:$B$3</definedName>"),
    "chart title": (CHART, "<a:t>Title</a:t>", "<a:t>Title</a:t>", f"<a:t>Ti{E}tle</a:t>"),
    "chart series": (CHART, "<c:f>S!$B$1:$B$3</c:f>", "<c:f>S!$B$1:$B$3</c:f>",
                     "<c:f>S!$B<x11:e/>$1:$B$3<x11:e/></c:f>"),
    "validation formula": (SHEET, "<formula2>B3</formula2>", "<formula2>B3</formula2>",
                           "<formula2>B<x11:e/>3</formula2>"),
    "rule formula": (SHEET, "<formula>B1&gt;2</formula>", "<formula>B1&gt;2</formula>",
                     f"<formula>B1{E}&gt;2</formula>"),
    "header": (SHEET, "<oddHeader>&amp;CPage &amp;P</oddHeader>",
               "<oddHeader>&amp;CPage &amp;P</oddHeader>",
               f"<oddHeader>&amp;CPage{E} &amp;P</oddHeader>"),
    "header of foreign markup alone": (SHEET, "<oddHeader>&amp;CPage &amp;P</oddHeader>",
                                       "<oddHeader></oddHeader>", "<oddHeader><x11:e/></oddHeader>"),
}


def base(path):
    """Sheet S: A1 "hello", A2 rich "wor" (bold) + "ld", A3 "inl" as an inline string, B1:B3 =
    2, 3, 4, C2 =B2*2; the name Nm = S!$B$1:$B$3; a validation of D1:D4 between 1 and B3; a
    format of B1:B3 by B1>2; the header "&CPage &P"; a chart titled "Title" of S!$B$1:$B$3."""
    wb = xlsxwriter.Workbook(str(path))
    ws = wb.add_worksheet("S")
    bold = wb.add_format({"bold": True})
    ws.write("A1", "hello")
    ws.write_rich_string("A2", bold, "wor", "ld")
    ws.write("A3", "inl")
    ws.write_column("B1", [2, 3, 4])
    ws.write_formula("C2", "=B2*2", None, 6)
    wb.define_name("Nm", "=S!$B$1:$B$3")
    ws.data_validation("D1:D4", {"validate": "integer", "criteria": "between", "minimum": 1,
                                 "maximum": "=B3"})
    ws.conditional_format("B1:B3", {"type": "formula", "criteria": "=B1>2", "format": bold})
    ws.set_header("&CPage &P")
    chart = wb.add_chart({"type": "column"})
    chart.set_title({"name": "Title"})
    chart.add_series({"values": "=S!$B$1:$B$3"})
    ws.insert_chart("F2", chart)
    wb.close()
    inline = {SHEET: ('<c r="A3" t="s"><v>2</v></c>',
                      '<c r="A3" t="inlineStr"><is><t>inl</t></is></c>')}
    rewrite_zip(path, lambda name, data: _replace(data, *inline[name]) if name in inline else data)


def _replace(data, old, new):
    text = data.decode()
    assert text.count(old) == 1, old
    return text.replace(old, new).encode()


def build(folder, case):
    """(plain twin, crafted package) of a case."""
    part, written, plain_text, crafted_text = CASES[case]
    plain, crafted = folder / f"{case}.plain.xlsx", folder / f"{case}.xlsx"
    base(plain)
    rewrite_zip(plain, lambda name, data: _replace(data, written, plain_text) if name == part else data)

    def craft(name, data):
        if name != part:
            return data
        data = _replace(data, plain_text, crafted_text)
        return _replace(data, ROOTS[part] + " xmlns", ROOTS[part] + DECLARED + " xmlns")

    rewrite_zip(plain, craft, to=crafted)
    return plain, crafted


def without_foreign(data):
    """A part's bytes less the foreign markup and declarations the cases insert."""
    data = data.replace(DECLARED.encode(), b"")
    return re.sub(rb"<x11:e>zz</x11:e>|<x11:e/>", b"", data)


@pytest.mark.parametrize("case", CASES)
def test_every_road_reads_the_package_as_its_plain_twin(case, tmp_path):
    plain, crafted = build(tmp_path, case)
    asked = plan(plain)
    expected = readings(plain, asked, plain, tmp_path)
    got = readings(crafted, asked, plain, tmp_path)
    assert set(got) == set(ROADS)
    problems = [line for road in ROADS for line in difference(expected[road], got[road], road)]
    assert not problems, "\n".join(problems)


@pytest.mark.parametrize("edit", EDITS)
@pytest.mark.parametrize("case", CASES)
def test_an_edit_saves_what_the_twin_saves_keeping_the_markup_where_it_stood(case, edit, tmp_path):
    plain, crafted = build(tmp_path, case)
    asked = plan(plain)
    saved = {}
    for which, path in (("plain", plain), ("crafted", crafted)):
        wb = _belvo.edit_excel(str(path))
        EDITS[edit](wb[asked["first"]])
        out = tmp_path / f"{which}.{edit}.xlsx"
        wb.save(str(out))
        with zipfile.ZipFile(out) as z:
            saved[which] = {name: z.read(name) for name in z.namelist()}
    assert set(saved["plain"]) == set(saved["crafted"])
    part = CASES[case][0]
    kept = saved["crafted"][part]
    # Deleting column A deletes the inline string's cell, and its markup with it.
    inserted = 0 if (case, edit) == ("inline string", "delete_cols") else CASES[case][3].count("x11:e")
    assert kept.count(b"x11:e") == inserted, kept.decode()
    for name, data in saved["plain"].items():
        assert without_foreign(saved["crafted"][name]) == data, name


def test_a_row_insert_moves_the_formula_around_the_foreign_element(tmp_path):
    plain, crafted = build(tmp_path, "formula")
    wb = _belvo.edit_excel(str(crafted))
    wb["S"].insert_rows(2, 1)
    out = tmp_path / "inserted.xlsx"
    wb.save(str(out))
    with zipfile.ZipFile(out) as z:
        sheet = z.read(SHEET).decode()
    assert f'<c r="C3"><f>B3{E}*2</f>' in sheet
    formulas = _belvo.read_excel_turbo(str(out)).load_sheet(0, features="all").formulas().to_pylist()
    assert [f["text"] for f in formulas if f["col"] == 2] == ["B3*2"]
    assert not _belvo.validate_excel(str(out))["findings"]


def test_a_reference_split_by_foreign_markup_keeps_it_after_the_part_it_rewrites(tmp_path):
    """The element stays where it stands unless it stood inside a number or letters rewritten:
    it then follows them, and the text reads as the twin's."""
    plain, crafted = build(tmp_path, "formula")
    rewrite_zip(crafted, lambda name, data: _replace(data, f"B2{E}*2", "B<x11:e/>2*2")
                if name == SHEET else data)
    wb = _belvo.edit_excel(str(crafted))
    sheet = wb["S"]
    sheet.delete_cols(1, 1)  # B2 becomes A2: letters and digits apart, both rewritten in place
    out = tmp_path / "deleted.xlsx"
    wb.save(str(out))
    with zipfile.ZipFile(out) as z:
        assert "<f>A<x11:e/>2*2</f>" in z.read(SHEET).decode()
    rewrite_zip(crafted, lambda name, data: _replace(data, "B<x11:e/>2*2", "B2<x11:e/>5*2")
                if name == SHEET else data)
    wb = _belvo.edit_excel(str(crafted))
    wb["S"].insert_rows(2, 1)
    out = tmp_path / "inserted.xlsx"
    wb.save(str(out))  # B25 becomes B26; the element was inside its number
    with zipfile.ZipFile(out) as z:
        assert "<f>B26<x11:e/>*2</f>" in z.read(SHEET).decode()
    formulas = _belvo.read_excel_turbo(str(out)).load_sheet(0, features="all").formulas().to_pylist()
    assert [f["text"] for f in formulas if f["col"] == 2] == ["B26*2"]


@pytest.mark.parametrize("case", ["defined name", "chart series", "validation formula", "formula"])
def test_a_reference_the_edit_cuts_keeps_the_markup_inside_it_after_its_ref_error(case, tmp_path):
    """Deleting column B cuts every reference of the cases: each becomes #REF!, and the markup
    that stood inside it follows, kept."""
    plain, crafted = build(tmp_path, case)
    saved = {}
    for which, path in (("plain", plain), ("crafted", crafted)):
        wb = _belvo.edit_excel(str(path))
        wb["S"].delete_cols(2, 1)
        out = tmp_path / f"{which}.xlsx"
        wb.save(str(out))
        with zipfile.ZipFile(out) as z:
            saved[which] = {name: z.read(name) for name in z.namelist()}
    part = CASES[case][0]
    assert b"#REF!" in saved["plain"][part]
    assert saved["crafted"][part].count(b"x11:e") == CASES[case][3].count("x11:e")
    for name, data in saved["plain"].items():
        assert without_foreign(saved["crafted"][name]) == data, name
