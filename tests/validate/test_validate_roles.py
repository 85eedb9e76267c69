"""validate_excel and repair_excel on parts that play another part's role: a calculation-chain
relationship aimed at another kind of part, entries whose names differ only in case, style
indices a styles part does not hold, and a local header that names another entry."""

import zipfile

import pytest

import _belvo
from test_validate import BASE, CT_MAIN, NS, build, content_types, findings, rels, sheet

S = "xl/worksheets/sheet1.xml"
WB_RELS = "xl/_rels/workbook.xml.rels"
SST = f'<sst {NS}><si><t>a</t></si></sst>'
CHAIN = f'<calcChain {NS}><c r="A1" i="1"/></calcChain>'


# ---- the calculation chain ----------------------------------------------------------------


def chain_book(path, target, chain_type=CT_MAIN + "calcChain+xml", rels_part=WB_RELS,
               chain="xl/calcChain.xml", more=()):
    """rId9 of `rels_part`, typed as the calculation chain, names `target`; `chain` holds a
    chain, declared `chain_type` (no override of its own when none); `more` holds further
    relationships of the workbook."""
    overrides = [("/xl/workbook.xml", CT_MAIN + "sheet.main+xml"),
                 ("/xl/worksheets/sheet1.xml", CT_MAIN + "worksheet+xml"),
                 ("/xl/sharedStrings.xml", CT_MAIN + "sharedStrings+xml")]
    if chain_type:
        overrides.append(("/" + chain, chain_type))
    workbook = [("rId1", "worksheet", "worksheets/sheet1.xml"),
                ("rId2", "sharedStrings", "sharedStrings.xml"), *more]
    chained = ("rId9", "calcChain", target)
    return build(path, {
        "[Content_Types].xml": content_types(*overrides),
        WB_RELS: rels(*workbook, *([chained] if rels_part == WB_RELS else [])),
        **({} if rels_part == WB_RELS else {rels_part: rels(chained)}),
        "xl/sharedStrings.xml": SST,
        chain: CHAIN,
    })


@pytest.mark.parametrize("target, part, rels_part", [
    ("sharedStrings.xml", "xl/sharedStrings.xml", WB_RELS),
    ("../[Content_Types].xml", "[Content_Types].xml", WB_RELS),
    ("../_rels/.rels", "_rels/.rels", WB_RELS),
    ("workbook.xml", "xl/workbook.xml", WB_RELS),
    ("worksheets/sheet1.xml", "xl/worksheets/sheet1.xml", WB_RELS),
    ("/xl/Worksheets/Sheet1.XML", "xl/Worksheets/Sheet1.XML", WB_RELS),
    # A sheet's relationships are checked alike.
    ("../sharedStrings.xml", "xl/sharedStrings.xml", "xl/worksheets/_rels/sheet1.xml.rels"),
])
def test_a_calculation_chain_relationship_aimed_at_another_kind_of_part(tmp_path, target, part,
                                                                        rels_part):
    assert findings(chain_book(tmp_path / "c.xlsx", target, rels_part=rels_part)) == [
        ("wrong_rel_kind", "error", rels_part, "rId9",
         f"relationship rId9 is typed as the calculation chain but targets {part}, a part of another kind")]


@pytest.mark.parametrize("target, chain_type, chain, more", [
    ("calcChain.xml", CT_MAIN + "calcChain+xml", "xl/calcChain.xml", ()),
    ("calcChain.xml", "application/vnd.ms-excel.calcChain", "xl/calcChain.xml", ()),
    ("calcChain.xml", None, "xl/calcChain.xml", ()),
    # Two relationships to one chain name nothing else.
    ("calcChain.xml", None, "xl/calcChain.xml", [("rId8", "calcChain", "calcChain.xml")]),
    # A ".rels" name outside a relationships folder is no relationships part.
    ("chain.rels", None, "xl/chain.rels", ()),
], ids=["declared", "binary-workbook's", "no-other-role", "twice", "rels-named"])
def test_a_calculation_chain_relationship_aimed_at_a_chain(tmp_path, target, chain_type, chain, more):
    assert findings(chain_book(tmp_path / "c.xlsx", target, chain_type, chain=chain, more=more)) == []


# ---- entries whose names differ only in case ----------------------------------------------


def with_entries(path, first, later):
    """A package of BASE's other parts, then `first` and `later` in that order."""
    given = {n.lower() for n in [*first, *later]}
    parts = {n: v for n, v in BASE.items() if n.lower() not in given}
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, value in [*parts.items(), *first.items(), *later.items()]:
            z.writestr(name, value)
    return str(path)


def test_case_twins_the_first_is_the_part_and_both_are_named(tmp_path):
    # The relationship's spelling matches neither entry byte for byte: the first is the part.
    path = with_entries(
        tmp_path / "t.xlsx",
        {"xl/_rels/workbook.xml.rels": rels(("rId1", "worksheet", "worksheets/Sheet1.XML")),
         "xl/worksheets/SHEET1.xml": sheet('<row r="1"><c r="A1"><v>222</v></c></row>')},
        {S: sheet('<row r="1"><c r="A1"><v>1</v></c></row>')})
    # No false finding for the part: it is referenced and its override is there.
    assert findings(path) == [
        ("duplicate_entry", "warning", S, "xl/worksheets/SHEET1.xml",
         f"entry {S} names the same part as entry xl/worksheets/SHEET1.xml (names differ only in case)")]


@pytest.mark.parametrize("first, later, expected", [
    # No spelling is exact: the first entry's relationships are the workbook's.
    ("xl/_rels/WORKBOOK.xml.rels", "xl/_rels/Workbook.xml.rels", []),
    # The exact spelling is the part wherever it stands.
    ("xl/_rels/Workbook.xml.rels", WB_RELS,
     [("missing_rel", "warning", "xl/workbook.xml", "Sheet1",
       "sheet Sheet1 r:id rId1 is not in the workbook relationships"),
      ("sheet_not_referenced", "error", S, None,
       f"worksheet part {S} is not referenced by any workbook sheet")]),
])
def test_case_twins_of_the_workbook_relationships(tmp_path, first, later, expected):
    path = with_entries(tmp_path / "r.xlsx",
                        {first: rels(("rId1", "worksheet", "worksheets/sheet1.xml")), S: BASE[S]},
                        {later: rels(("rId7", "worksheet", "worksheets/sheet1.xml"))})
    twin = ("duplicate_entry", "warning", later, first,
            f"entry {later} names the same part as entry {first} (names differ only in case)")
    assert findings(path) == [twin, *expected]


def test_relationships_folders_in_another_case_resolve_as_their_own(tmp_path):
    # "_Rels" is "_rels": targets resolve from the folder the part describes, so nothing is
    # dangling and repair keeps the workbook's relationship.
    path = with_entries(tmp_path / "f.xlsx",
                        {"_Rels/.rels": BASE["_rels/.rels"],
                         "xl/_RELS/workbook.xml.rels": BASE[WB_RELS]}, {})
    assert findings(path) == []
    result = _belvo.repair_excel(path, str(tmp_path / "out.xlsx"), severity="info")
    assert result["actions"] == []


# ---- style indices a styles part does not hold -------------------------------------------

X_STYLES = '<x:styleSheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">{}</x:styleSheet>'


def with_styles(styles, related=True):
    """The changes that give the package `styles` as xl/styles.xml, which the workbook's
    styles relationship names when `related`."""
    wb_rels = rels(("rId1", "worksheet", "worksheets/sheet1.xml"),
                   *([("rId2", "styles", "styles.xml")] if related else []))
    return {"xl/styles.xml": styles, WB_RELS: wb_rels}


TWO_XFS = X_STYLES.format('<x:cellXfs count="2"><x:xf/><x:xf/></x:cellXfs>')


@pytest.mark.parametrize("styles, held", [
    (None, "no styles part"),
    ("<styleSheet><fonts count=\"1\"><font/></fonts></styleSheet>", "0 cellXfs"),
    ('<styleSheet><cellXfs count="0"/></styleSheet>', "0 cellXfs"),
    ('<styleSheet><cellXfs count="2"></cellXfs></styleSheet>', "0 cellXfs"),
    # The readers find a prefixed list by its local name.
    (TWO_XFS, "2 cellXfs"),
    # A part under the usual name that no relationship names is no styles part.
    (with_styles(TWO_XFS, related=False), "no styles part"),
], ids=["no-part", "no-list", "closed-up-list", "empty-list", "prefixed", "unrelated-part"])
def test_style_indices_the_styles_part_does_not_hold(tmp_path, styles, held):
    body = '<row r="1"><c r="A1" s="0"><v>1</v></c><c r="B1" s="1"><v>2</v></c><c r="C1" s="3"><v>3</v></c></row>'
    changes = styles if isinstance(styles, dict) else with_styles(styles, related=styles is not None)
    path = build(tmp_path / "s.xlsx", {S: sheet(body, "A1:C1"), **changes})
    out_of_range = [1, 3] if held != "2 cellXfs" else [3]
    assert findings(path) == [("style_index_oor", "warning", S, f"s={i}", f"style index {i} is out of range ({held})")
                              for i in out_of_range]


def test_a_cell_formats_list_cut_off_leaves_the_indices_unchecked(tmp_path):
    body = '<row r="1"><c r="B1" s="3"><v>2</v></c></row>'
    path = build(tmp_path / "s.xlsx", {S: sheet(body, "B1"), **with_styles("<styleSheet><cellXfs count=")})
    assert [f[0] for f in findings(path)] == []


# ---- a local header that names another entry ----------------------------------------------


def misnamed(path):
    build(path)
    data = bytearray(path.read_bytes())
    at = data.find(S.encode())  # the local header's name comes before the central record's
    data[at:at + len(S)] = b"xl/worksheets/sheetX.xml"
    path.write_bytes(bytes(data))
    return str(path)


def test_a_local_header_naming_another_entry(tmp_path):
    src = misnamed(tmp_path / "m.xlsx")
    message = f"the local header of {S} names xl/worksheets/sheetX.xml"
    assert findings(src) == [("corrupt_zip", "error", "package", S, message)]
    with pytest.raises(zipfile.BadZipFile):
        zipfile.ZipFile(src).read(S)

    out = tmp_path / "fixed.xlsx"
    result = _belvo.repair_excel(src, str(out))
    assert result["wrote_output"] is True
    assert [(a["code"], a["part"], a["before"], a["after"]) for a in result["actions"]] == [
        ("corrupt_zip", S, "xl/worksheets/sheetX.xml", S)]
    assert findings(out) == []
    assert zipfile.ZipFile(out).read(S) == BASE[S].encode()
    openpyxl = pytest.importorskip("openpyxl")
    assert openpyxl.load_workbook(out)["Sheet1"]["A1"].value == 1
