"""A workbook part outside xl/, named in another case than its entry: every road that reads a
package (validation, repair, sparklines, threaded comments, the cell diff, the turbo reader's
feature steps) finds it through the package's relationships and reads it as it reads the same
workbook at the usual names."""

import zipfile

import pytest

import _belvo
from corpus_support import CORPUS
from turbo_support import rels, write_package

NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
RNS = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
X14 = 'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"'
XM = 'xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main"'
CT = "application/vnd.openxmlformats-officedocument.spreadsheetml."
MS_REL = "http://schemas.microsoft.com/office/2017/10/relationships/"
TC_NS = 'xmlns="http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments"'

SPARKLINES = (
    f'<extLst><ext uri="{{05C60535-1F16-4fd2-B633-F4F36F0B64E0}}" {X14}><x14:sparklineGroups {XM}>'
    '<x14:sparklineGroup type="column" markers="1"><x14:sparklines><x14:sparkline>'
    "<xm:f>Data!B1:B2</xm:f><xm:sqref>C1</xm:sqref></x14:sparkline></x14:sparklines>"
    "</x14:sparklineGroup></x14:sparklineGroups></ext>"
    f'<ext uri="{{3A4CF648-6AED-40f4-86FF-DC5316D8AED3}}" {X14}><x14:slicerList>'
    '<x14:slicer r:id="rId3"/></x14:slicerList></ext></extLst>'
)


def sheet(value):
    return (
        f'<worksheet {NS} {RNS}><dimension ref="A1:B2"/><sheetData>'
        '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="1"><v>45000</v></c></row>'
        f'<row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2"><f>B1+1</f><v>{value}</v></c></row>'
        '</sheetData><hyperlinks><hyperlink ref="A1" r:id="rId1"/></hyperlinks>'
        f"{SPARKLINES}</worksheet>"
    )


def parts(folder, value=45001, names=None):
    """The parts of one workbook with its workbook part in `folder`; `names` spells the root
    relationship's target, the sheet's entry and the overrides in other cases than the entries
    (workbook, sheet part, sheet relationship target)."""
    book, sheet_entry, sheet_target = names or ("workbook.xml", "worksheets/sheet1.xml", "worksheets/sheet1.xml")
    overrides = [(f"/{folder}/{book}", CT + "sheet.main+xml"),
                 (f"/{folder}/{sheet_target}", CT + "worksheet+xml"),
                 (f"/{folder}/styles.xml", CT + "styles+xml"),
                 (f"/{folder}/sharedStrings.xml", CT + "sharedStrings+xml")]
    types = (
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        + "".join(f'<Override PartName="{n}" ContentType="{t}"/>' for n, t in overrides)
        + "</Types>"
    )
    return {
        "[Content_Types].xml": types,
        "_rels/.rels": rels(("rId1", "officeDocument", f"{folder}/{book}")),
        f"{folder}/workbook.xml": (
            f'<workbook {NS} {RNS}><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>'
            "<definedNames><definedName name=\"Both\">Data!$A$1:$B$2</definedName></definedNames></workbook>"
        ),
        f"{folder}/_rels/workbook.xml.rels": rels(
            ("rId1", "worksheet", sheet_target), ("rId2", "styles", "styles.xml"),
            ("rId3", "sharedStrings", "sharedStrings.xml"), ("rId4", MS_REL + "person", "persons/person1.xml")),
        f"{folder}/{sheet_entry}": sheet(value),
        f"{folder}/worksheets/_rels/sheet1.xml.rels": (
            rels(("rId2", MS_REL + "threadedComment", "../threadedComments/threadedComment1.xml"),
                 ("rId3", "http://schemas.microsoft.com/office/2007/relationships/slicer", "/xl/slicers/slicer1.xml"))
            .replace("<Relationship ", '<Relationship Id="rId1" TargetMode="External" Target="https://x.test/" '
                     'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink"/>'
                     "<Relationship ", 1)
        ),
        f"{folder}/styles.xml": (
            f'<styleSheet {NS}><numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts>'
            '<fonts count="1"><font/></fonts><fills count="1"><fill/></fills>'
            '<borders count="1"><border/></borders>'
            '<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164" applyNumberFormat="1"/></cellXfs></styleSheet>'
        ),
        f"{folder}/sharedStrings.xml": (
            f'<sst {NS} count="2" uniqueCount="2"><si><t>when</t></si><si><t>next</t></si></sst>'
        ),
        f"{folder}/threadedComments/threadedComment1.xml": (
            f'<ThreadedComments {TC_NS}><threadedComment ref="A1" personId="{{P}}" id="{{A}}">'
            "<text>look</text></threadedComment></ThreadedComments>"
        ),
        # Where every layout keeps them, so that only the sheet's road to them differs.
        "xl/slicers/slicer1.xml": '<slicers><slicer name="S" cache="Slicer_C"/></slicers>',
        f"{folder}/persons/person1.xml": f'<personList {TC_NS}><person displayName="Ann" id="{{P}}"/></personList>',
    }


# The workbook under wb/ with its root relationship, its sheet's entry and its override each
# spelled in another case than the part they name.
MOVED = ("wb", ("Workbook.xml", "worksheets/Sheet1.xml", "worksheets/sheet1.xml"))


@pytest.fixture
def pair(tmp_path):
    """The workbook at the usual names and moved, each with a copy whose one formula cell
    holds another value."""
    def made(folder, names, value):
        return write_package(tmp_path / f"{folder}_{value}.xlsx", parts(folder, value, names))
    return {layout: (made(folder, names, 45001), made(folder, names, 7))
            for layout, (folder, names) in {"usual": ("xl", None), "moved": MOVED}.items()}


def repaired(path):
    """What repair does to a sound package, and the sheet its output holds."""
    actions = _belvo.repair_excel(path, path + ".out.xlsx")["actions"]
    return actions, _belvo.read_excel(path + ".out.xlsx").load_sheet(0).to_arrow().to_pydict()


ROADS = {
    "validate": lambda a, b: _belvo.validate_excel(a)["findings"],
    "repair": lambda a, b: repaired(a),
    "sparklines": lambda a, b: _belvo.read_sparklines(a, 0),
    "threaded_comments": lambda a, b: _belvo.read_threaded_comments(a),
    "slicers": lambda a, b: _belvo.slicer_inventory(a)["sheet_slicer_refs"],
    "diff": lambda a, b: _belvo.diff_workbooks(a, b)["cells"],
    "turbo": lambda a, b: _belvo.read_excel_turbo(a).load_sheet(0, features="all").to_arrow().to_pydict(),
}


@pytest.mark.parametrize("road", ROADS)
def test_a_moved_workbook_reads_as_the_usual_one(pair, road):
    usual = ROADS[road](*pair["usual"])
    assert ROADS[road](*pair["moved"]) == usual
    # The usual workbook gives each road something to find.
    if road == "validate":
        assert usual == []
    else:
        assert usual


SHEET = "wb/worksheets/Sheet1.xml"
SHEET_RELS = "wb/worksheets/_rels/sheet1.xml.rels"
BOOK_RELS = "wb/_rels/workbook.xml.rels"
DRAWING_REL = ('<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
               'relationships/drawing" Target="../drawings/drawing1.xml"/>')
GONE_REL = ('<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            'relationships/worksheet" Target="worksheets/sheet2.xml"/>')


def with_drawing(files):
    files[SHEET] = files[SHEET].replace("</hyperlinks>", '</hyperlinks><drawing r:id="rId9"/>')
    files[SHEET_RELS] = files[SHEET_RELS].replace("</Relationships>", DRAWING_REL + "</Relationships>")


def with_sheet(files):
    files["wb/workbook.xml"] = files["wb/workbook.xml"].replace(
        "</sheets>", '<sheet name="Gone" sheetId="2" r:id="rId9"/></sheets>')
    files[BOOK_RELS] = files[BOOK_RELS].replace("</Relationships>", GONE_REL + "</Relationships>")


# (damage, the findings it gives, what the repaired package must no longer hold)
DAMAGES = [
    (with_drawing, [("dangling_rel", SHEET_RELS)], {SHEET: b"<drawing", SHEET_RELS: b"rId9"}),
    (with_sheet, [("dangling_rel", BOOK_RELS), ("missing_sheet_part", "wb/worksheets/sheet2.xml")],
     {"wb/workbook.xml": b"Gone", BOOK_RELS: b"rId9"}),
]


@pytest.mark.parametrize("damage, found, gone", DAMAGES, ids=["drawing", "sheet"])
def test_repair_of_a_moved_workbook_removes_what_names_a_missing_part(tmp_path, damage, found, gone):
    files = parts(MOVED[0], names=MOVED[1])
    damage(files)
    src = write_package(tmp_path / "d.xlsx", files)
    assert [(f["code"], f["part"]) for f in _belvo.validate_excel(src)["findings"]] == found
    out = str(tmp_path / "o.xlsx")
    assert [a["code"] for a in _belvo.repair_excel(src, out)["actions"]] == ["dangling_rel"]
    assert _belvo.validate_excel(out)["findings"] == []
    with zipfile.ZipFile(out) as z:
        for name, text in gone.items():
            assert text not in z.read(name), name
    reader = _belvo.read_excel(out)
    assert reader.sheet_names == ["Data"] and reader.load_sheet(0).to_arrow().num_rows == 1


def test_a_missing_moved_workbook_keeps_the_relationship_naming_it(tmp_path):
    files = parts(MOVED[0], names=MOVED[1])
    del files["wb/workbook.xml"]
    src = write_package(tmp_path / "m.xlsx", files)
    report = _belvo.validate_excel(src)
    assert ("missing_workbook", "wb/Workbook.xml") in [(f["code"], f["part"]) for f in report["findings"]]
    out = str(tmp_path / "o.xlsx")
    _belvo.repair_excel(src, out)
    with zipfile.ZipFile(out) as z:
        assert b'Target="wb/Workbook.xml"' in z.read("_rels/.rels")


@pytest.mark.parametrize("old, new, found", [
    # A wrong type is found on the override that names the workbook, in its own spelling.
    (CT + "sheet.main+xml", "application/xml", [("content_type_mismatch", "wb/Workbook.xml")]),
    # An override of the usual name does not declare the workbook, and names no part.
    ("/wb/Workbook.xml", "/xl/workbook.xml",
     [("missing_content_type", "/wb/workbook.xml"), ("missing_part_for_content_type", "xl/workbook.xml")]),
])
def test_the_workbook_override_is_checked_under_its_own_name(tmp_path, old, new, found):
    files = parts(MOVED[0], names=MOVED[1])
    files["[Content_Types].xml"] = files["[Content_Types].xml"].replace(old, new)
    report = _belvo.validate_excel(write_package(tmp_path / "t.xlsx", files))
    assert [(f["code"], f["location"]) for f in report["findings"]] == found


def test_the_corpus_workbook_outside_xl_validates_clean():
    path = CORPUS / "sheetjs/wtf_path.xlsx"
    if not path.is_file():
        pytest.skip("no corpus")
    assert _belvo.validate_excel(str(path))["findings"] == []
