"""Which pivot caches a value set marks to refresh on load, by what their source reads: a
defined name whose formula grows with the data (OFFSET, INDEX, INDIRECT, unions, names of
names) marks its cache for every cell it may read or cover and no other; a source in another
workbook is never marked by an edit of this one; many caches over many names are each marked
as their own name says."""

import re
import zipfile
from xml.sax.saxutils import escape

import pytest

import _belvo
from edit_support import part, rewrite_zip, saved
from office_support import has_uno, refreshed_pivot_sheets

CACHE = "xl/pivotCache/pivotCacheDefinition1.xml"
CACHE_RELS = "xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
DATA = [["Region", "Item", "Amount"]] + [["ab"[i % 2], f"i{i}", (i + 1) * 10] for i in range(8)]


def pivot_book(path, source, names=(), external=False):
    """Data!A1:C9 (Region, Item, Amount) with our writer's pivot of it at Data!F2, a sheet
    Other; the cache not marked to refresh, its `worksheetSource` given the attributes
    `source`, the workbook the defined names `names` ((name, formula) pairs), and, with
    `external`, the cache a relationship rId9 to another workbook."""
    data = _belvo.write_excel_turbo_bytes(
        [{"name": "Data", "rows": DATA,
          "pivots": [{"source_range": "A1:C9", "rows": ["Region"], "data": [{"field": "Amount"}],
                      "target_cell": "F2"}]},
         {"name": "Other", "rows": [["x", 1]]}],
        features="all")
    path.write_bytes(data)
    defined = "".join(f'<definedName name="{n}">{escape(f)}</definedName>' for n, f in names)

    def change(name, data):
        text = data.decode()
        if name == CACHE:
            text = text.replace(' refreshOnLoad="1"', "")
            text, n = re.subn(r"<worksheetSource [^>]*/>", f"<worksheetSource {source}/>", text)
            assert n == 1
        elif name == "xl/workbook.xml" and defined:
            text = text.replace("</sheets>", f"</sheets><definedNames>{defined}</definedNames>")
        elif name == CACHE_RELS and external:
            text = text.replace("</Relationships>",
                                f'<Relationship Id="rId9" Type="{REL_NS}/externalLinkPath" '
                                'Target="other.xlsx" TargetMode="External"/></Relationships>')
        return text.encode()

    rewrite_zip(path, change)
    return path


def marked(path):
    cache = part(path, CACHE)
    return re.search(r'<pivotCacheDefinition\b[^>]*\brefreshOnLoad="1"', cache) is not None


def set_value(sheet, cell):
    return lambda wb: wb[sheet].__setitem__(cell, 1)


OFFSET = "OFFSET(Data!$A$1,0,0,COUNTA(Data!$A:$A),3)"
INDEXED = "Data!$A$1:INDEX(Data!$C:$C,COUNTA(Data!$A:$A))"


# Each name's formula is bounded by what it reads and where its result may land; an edit
# there marks the cache, one elsewhere does not. A cell just below the data counts: it grows
# the count, and with it the range.
@pytest.mark.parametrize("names, sheet, cell, want", [
    ([("Src", OFFSET)], "Data", "C3", True),
    ([("Src", OFFSET)], "Data", "A10", True),
    ([("Src", OFFSET)], "Data", "D3", False),
    ([("Src", OFFSET)], "Other", "C3", False),
    ([("Src", INDEXED)], "Data", "C3", True),
    ([("Src", INDEXED)], "Data", "A10", True),
    ([("Src", INDEXED)], "Data", "D3", False),
    ([("Src", INDEXED)], "Other", "C3", False),
    ([("Src", "OFFSET(Data!$A$1,1,0,8,3)")], "Data", "C9", True),
    ([("Src", "OFFSET(Data!$A$1,1,0,8,3)")], "Data", "C1", False),
    ([("Src", "OFFSET(Data!$A$1,1,0,8,3)")], "Data", "C10", False),
    ([("Src", 'INDIRECT("Data!A1:C9")')], "Data", "C3", True),
    ([("Src", 'INDIRECT("Data!A1:C9")')], "Data", "C10", False),
    ([("Src", 'INDIRECT("Data!A1:C9")')], "Other", "C3", False),
    # Computed text may name any cell of the workbook.
    ([("Src", "INDIRECT(Other!$Z$1)")], "Other", "Q40", True),
    ([("Src", "INDIRECT(Other!$Z$1)")], "Data", "Z99", True),
    ([("Src", "(Data!$A$1:$A$9,Data!$C$1:$C$9)")], "Data", "C3", True),
    ([("Src", "(Data!$A$1:$A$9,Data!$C$1:$C$9)")], "Data", "B3", False),
    ([("Src", "Inner"), ("Inner", "Data!$A$1:$C$9")], "Data", "C3", True),
    ([("Src", "Inner"), ("Inner", "Data!$A$1:$C$9")], "Data", "C10", False),
    ([("Src", "Inner"), ("Inner", OFFSET)], "Data", "A10", True),
    ([("Src", "Inner"), ("Inner", OFFSET)], "Other", "A10", False),
    # A name that reads itself names nothing sure: any cell may count.
    ([("Src", "Src")], "Other", "A1", True),
    # A chain of names within the bound resolves; one far beyond it may reach anything.
    ([("Src", "Step_0")] + [(f"Step_{k}", f"Step_{k + 1}") for k in range(20)] +
     [("Step_20", "Data!$A$1:$C$9")], "Data", "C3", True),
    ([("Src", "Step_0")] + [(f"Step_{k}", f"Step_{k + 1}") for k in range(20)] +
     [("Step_20", "Data!$A$1:$C$9")], "Other", "A1", False),
    ([("Src", "Step_0")] + [(f"Step_{k}", f"Step_{k + 1}") for k in range(100)] +
     [("Step_100", "Data!$A$1:$C$9")], "Other", "A1", True),
])
def test_a_value_marks_a_cache_whose_dynamic_name_may_read_it(tmp_path, names, sheet, cell, want):
    book = pivot_book(tmp_path / "book.xlsx", 'name="Src"', names)
    assert not marked(book)
    out = saved(book, tmp_path / "out.xlsx", set_value(sheet, cell))
    assert marked(out) is want


# A source in another workbook names a sheet and maybe a name of that workbook, not this one's.
@pytest.mark.parametrize("source, edit", [
    ('sheet="Data" ref="A1:C9" r:id="rId9"', set_value("Data", "C3")),
    ('name="Src" r:id="rId9"', set_value("Data", "C3")),
    ('sheet="Data" ref="A1:C9" r:id="rId9"', lambda wb: wb["Data"].move_range("A2:C3", rows=20)),
    ('sheet="Data" ref="A1:C9" r:id="rId9"', lambda wb: wb["Data"].insert_rows(2, 1)),
])
def test_an_edit_never_marks_a_cache_fed_from_another_workbook(tmp_path, source, edit):
    book = pivot_book(tmp_path / "book.xlsx", source, [("Src", "Data!$A$1:$C$9")], external=True)
    out = saved(book, tmp_path / "out.xlsx", edit)
    assert part(out, CACHE) == part(book, CACHE)


# A value set in C7, or C7 moved away: each cache reads it as its name says.
@pytest.mark.parametrize("edit", [set_value("Data", "C7"),
                                  lambda wb: wb["Data"].move_range("C7", rows=20, cols=2)])
def test_many_caches_over_many_names_are_each_marked_as_their_name_says(tmp_path, edit):
    caches, names = 200, 1000
    book = pivot_book(tmp_path / "book.xlsx", 'name="N0"',
                      [(f"N{k}", f"Data!$A$1:$C${5 + k % 3}") for k in range(names)])
    with zipfile.ZipFile(book) as z:
        cache = z.read(CACHE).decode()
        rels = z.read("xl/_rels/workbook.xml.rels").decode()
        types = z.read("[Content_Types].xml").decode()
    content_type = re.search(r'PartName="/xl/pivotCache/pivotCacheDefinition1.xml" '
                             r'ContentType="([^"]+)"', types).group(1)
    source = {k: f"N{(k * 7) % names}" for k in range(caches)}

    def change(name, data):
        text = data.decode()
        if name == "xl/workbook.xml":
            text = text.replace("</pivotCaches>", "".join(
                f'<pivotCache cacheId="{100 + k}" r:id="rIdC{k}"/>' for k in source)
                + "</pivotCaches>")
        elif name == "xl/_rels/workbook.xml.rels":
            text = text.replace("</Relationships>", "".join(
                f'<Relationship Id="rIdC{k}" Type="{REL_NS}/pivotCacheDefinition" '
                f'Target="pivotCache/c{k}.xml"/>' for k in source) + "</Relationships>")
        elif name == "[Content_Types].xml":
            text = text.replace("</Types>", "".join(
                f'<Override PartName="/xl/pivotCache/c{k}.xml" ContentType="{content_type}"/>'
                for k in source) + "</Types>")
        return text.encode()

    added = [(f"xl/pivotCache/c{k}.xml", cache.replace('name="N0"', f'name="{n}"').encode())
             for k, n in source.items()]
    rewrite_zip(book, change, added)
    out = saved(book, tmp_path / "out.xlsx", edit)
    with zipfile.ZipFile(out) as z:
        got = {k: 'refreshOnLoad="1"' in z.read(f"xl/pivotCache/c{k}.xml").decode() for k in source}
    # Only the names reaching row 7 read C7.
    assert got == {k: int(n[1:]) % 3 == 2 for k, n in source.items()}


# A source on no sheet: a `ref` naming a sheet of its own, with or without a `sheet`, and a name
# of an area on no sheet, whichever sheet it belongs to. LibreOffice builds no pivot table on
# them (and openpyxl places no cells for such a name), so the editor reads no cells from them:
# neither a value set nor a column deleted there touches the cache. Their twins on a sheet do.
EDGES = {
    "ref naming its sheet": ('ref="Data!A1:C9"', [], False),
    "ref naming its sheet and on it": ('sheet="Data" ref="Data!A1:C9"', [], False),
    "ref naming another sheet": ('sheet="Data" ref="Other!A1:C9"', [], False),
    "name of an area on no sheet": ('name="Src"', [("Src", "$A$1:$C$9")], False),
    "sheet's name of an area on no sheet": ('name="Src" sheet="Data"', [("Src", "$A$1:$C$9")],
                                            False),
    "ref on its sheet": ('sheet="Data" ref="A1:C9"', [], True),
    "name of an area on a sheet": ('name="Src"', [("Src", "Data!$A$1:$C$9")], True),
}


@pytest.mark.parametrize("edge", EDGES)
@pytest.mark.parametrize("edit", [set_value("Data", "C3"),
                                  lambda wb: wb["Data"].delete_cols(2, 1)],
                         ids=["value set", "column deleted"])
def test_a_source_on_no_sheet_reads_no_cells(tmp_path, edge, edit):
    source, names, on_sheet = EDGES[edge]
    book = pivot_book(tmp_path / "book.xlsx", source, names)
    out = saved(book, tmp_path / "out.xlsx", edit)
    assert (part(out, CACHE) != part(book, CACHE)) is on_sheet


def test_libreoffice_builds_a_pivot_table_on_a_source_on_a_sheet_alone(tmp_path):
    if not has_uno():
        pytest.skip("no LibreOffice with its uno module")
    books = [pivot_book(tmp_path / f"book{i}.xlsx", source, names)
             for i, (source, names, _) in enumerate(EDGES.values())]
    sheets = refreshed_pivot_sheets([{"path": str(b), "edit": None} for b in books], tmp_path)
    assert {edge: "Data" in held for edge, held in zip(EDGES, sheets)} == {
        edge: on_sheet for edge, (_, _, on_sheet) in EDGES.items()}
