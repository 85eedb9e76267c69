"""An element is known by its namespace and local name, on every road: an element of a foreign
namespace is never taken for the format's, whatever it is called and wherever it stands, and
SpreadsheetML read under any prefix (or as the default) reads as its plain twin. Each package
below is a twin of a plain one with the same meaning; read_excel, the turbo reader with every
feature, the editor, validation and LibreOffice read it as they read the plain one."""

import pathlib
import re
import zipfile

import pytest

import _belvo
from judge_support import independent_readings
from turbo_support import workbook_parts, write_package, rels

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
FOREIGN = f'xmlns:mc="{MC}" xmlns:x11="urn:x11" mc:Ignorable="x11"'
ROOT_RELS = rels(("rId1", "officeDocument", "xl/workbook.xml"))

HEAD = ('<row r="1"><c r="A1" t="inlineStr"><is><t>a</t></is></c>'
        '<c r="B1" t="inlineStr"><is><t>b</t></is></c><c r="D1" t="inlineStr"><is><t>d</t></is></c></row>')
ROW2 = '<row r="2"><c r="A2" s="1"><f>1+1</f><v>2</v></c><c r="B2"><v>7</v></c><c r="D2" t="s"><v>0</v></c></row>'
STYLES = ('<numFmts count="1"><numFmt numFmtId="164" formatCode="0.000"/></numFmts>'
          '<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs>')


def worksheet(data, root=f'xmlns="{MAIN}"'):
    return f"<worksheet {root}><sheetData>{data}</sheetData><mergeCells><mergeCell ref=\"A3:B3\"/></mergeCells></worksheet>"


def parts(data=HEAD + ROW2, *, root=f'xmlns="{MAIN}"', sheets=None, styles=STYLES):
    out = workbook_parts({"S": worksheet(data, root)}, shared=["hello", "world"], styles=styles)
    if sheets is not None:
        out["xl/workbook.xml"] = out["xl/workbook.xml"].replace("<sheets>", sheets)
    return {"_rels/.rels": ROOT_RELS, **out}


# (name, the parts of a twin of the plain package)
TWINS = [
    ("foreign-row", parts(HEAD + ROW2 + '<x11:row r="5"><x11:c r="A5"><x11:v>99</x11:v></x11:c></x11:row>',
                          root=f'xmlns="{MAIN}" {FOREIGN}')),
    ("foreign-cell-first", parts(HEAD + ROW2.replace('<c r="D2" t="s">', '<x11:c r="D2" t="s"><x11:v>1</x11:v></x11:c><c r="D2" t="s">'),
                                 root=f'xmlns="{MAIN}" {FOREIGN}')),
    ("foreign-formula-and-value", parts(HEAD + ROW2.replace("<f>1+1</f><v>2</v>", "<x11:f>5+5</x11:f><f>1+1</f><x11:v>10</x11:v><v>2</v>"),
                                        root=f'xmlns="{MAIN}" {FOREIGN}')),
    ("foreign-content-skipped", parts(HEAD + ROW2 + '<x11:rows><row r="6"><c r="A6"><v>6</v></c></row></x11:rows>',
                                      root=f'xmlns="{MAIN}" {FOREIGN}')),
    ("foreign-default-inside", parts(HEAD + ROW2 + '<rows xmlns="urn:x12"><row r="6"><c r="A6"><v>6</v></c></row></rows>')),
    ("foreign-sheet", parts(sheets=f'<sheets {FOREIGN}><x11:sheet name="Z" sheetId="9" r:id="rId1"/>')),
    # Declarations inside the cells that bind otherwise: on a row, on a cell of the usual shape,
    # on a value inside a cell, on a cell under a prefix of its own, on a branch whose requirement
    # it names.
    ("declared-row", parts(HEAD + ROW2 + '<row r="5" xmlns="urn:x12"><c r="A5"><v>5</v></c></row>')),
    ("declared-cell", parts(HEAD + ROW2.replace('<c r="D2"', '<c r="C2" xmlns="urn:x12"><v>99</v></c><c r="D2"'))),
    ("declared-value", parts(HEAD + ROW2.replace("<v>7</v>", '<v>7</v><v xmlns="urn:x12">99</v>'))),
    ("declared-own-prefix", parts(HEAD + ROW2.replace('<c r="B2"><v>7</v></c>',
                                                      f'<q:c xmlns:q="{MAIN}" r="B2"><q:v>7</q:v></q:c>'))),
    ("declared-branch", parts(HEAD + ROW2.replace(
        '<c r="B2"><v>7</v></c>',
        f'<mc:AlternateContent xmlns:mc="{MC}"><mc:Choice xmlns:x14="urn:x11" Requires="x14">'
        '<c r="B2"><v>99</v></c></mc:Choice><mc:Fallback><c r="B2"><v>7</v></c></mc:Fallback>'
        "</mc:AlternateContent>"))),
    ("foreign-xf", parts(styles=STYLES.replace("<cellXfs count=\"2\">", f'<cellXfs count="2" {FOREIGN}><x11:xf numFmtId="14"/>'))),
]


def prefixed(parts_, prefix):
    """The package with SpreadsheetML written under `prefix` in the worksheet, the workbook,
    the shared strings and the styles."""
    out = dict(parts_)
    for name in ("xl/worksheets/sheet1.xml", "xl/workbook.xml", "xl/sharedStrings.xml", "xl/styles.xml"):
        text = out[name].replace(f'xmlns="{MAIN}"', f'xmlns:{prefix}="{MAIN}"')
        out[name] = _prefix_elements(text, prefix)
    return out


def _prefix_elements(text, prefix):
    return re.sub(r"<(/?)([A-Za-z]\w*)(?=[\s/>])", lambda m: f"<{m.group(1)}{prefix}:{m.group(2)}", text)


def declared_after_cells():
    """A list of merged ranges in a foreign namespace declared after the cells, ahead of the
    sheet's own."""
    out = parts()
    sheet = "xl/worksheets/sheet1.xml"
    out[sheet] = out[sheet].replace(
        "<mergeCells>", '<mergeCells xmlns="urn:x12"><mergeCell ref="C7:D9"/></mergeCells><mergeCells>')
    return out


def declared_shared_item():
    """The string a cell reads written under a prefix declared on its item, after a plain item:
    a reader that searches only around the plain items still meets the declaration."""
    out = parts(HEAD + ROW2.replace('<c r="D2" t="s"><v>0</v>', '<c r="D2" t="s"><v>1</v>'))
    out["xl/sharedStrings.xml"] = out["xl/sharedStrings.xml"].replace(
        "<si><t>hello</t></si><si><t>world</t></si>",
        f'<si><t>world</t></si><si xmlns:x14="{MAIN}"><x14:t>hello</x14:t></si>')
    return out


TWINS += [
    ("declared-after-cells", declared_after_cells()),
    ("declared-shared-item", declared_shared_item()),
    ("prefix-x", prefixed(parts(), "x")),
    ("prefix-ns0", prefixed(parts(), "ns0")),
    # A prefix that names another namespace elsewhere: declared for SpreadsheetML, it is
    # SpreadsheetML here.
    ("prefix-a", prefixed(parts(), "a")),
]


def readings(path):
    """What every road reads of the package."""
    plain = _belvo.read_excel(path)
    turbo = _belvo.read_excel_turbo(path)
    sheet = turbo.load_sheet(0, features="all")
    formulas = sheet.formulas()
    editor = _belvo.edit_excel(path)
    report = _belvo.validate_excel(path)
    return {
        "read_excel": (plain.sheet_names, plain.load_sheet(0).to_arrow().to_pydict()),
        "turbo": (turbo.sheet_names, sheet.to_arrow().to_pydict(),
                  None if formulas is None else formulas.to_pydict(), sheet.merges(),
                  sheet.style_table(), sheet.style_indices()),
        "editor": editor["S"]["A1:D6"],
        "validation": sorted((f["code"], f["part"]) for f in report["findings"]),
    }


@pytest.fixture(scope="module")
def written(tmp_path_factory):
    folder = tmp_path_factory.mktemp("names")
    paths = {"plain": write_package(folder / "plain.xlsx", parts())}
    for name, twin in TWINS:
        paths[name] = write_package(folder / f"{name.replace('-', '_')}.xlsx", twin)
    return paths


@pytest.mark.parametrize("name", [name for name, _ in TWINS])
def test_every_road_reads_the_twin_as_the_plain_package(written, name):
    plain = readings(written["plain"])
    assert plain["read_excel"][1]["d"] == ["hello"]
    assert plain["editor"][1][:2] == ["=1+1", 7]
    assert readings(written[name]) == plain


def test_libreoffice_reads_every_twin_as_the_plain_package(written, tmp_path):
    paths = {name: written[name] for name in written}
    found = independent_readings(paths.values(), tmp_path)
    office = {name: found[pathlib.Path(path).stem][1] for name, path in paths.items()}
    if office["plain"] is None:
        pytest.skip("LibreOffice is not installed")
    for name, sheets in office.items():
        assert sheets == office["plain"], name



# ---- Markup Compatibility's alternatives -----------------------------------------------------

XDR = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
A14 = "http://schemas.microsoft.com/office/drawing/2010/main"


def picture(rid, col, row):
    return (f"<xdr:oneCellAnchor><xdr:from><xdr:col>{col}</xdr:col><xdr:colOff>0</xdr:colOff>"
            f"<xdr:row>{row}</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>"
            '<xdr:ext cx="10" cy="10"/>'
            f'<xdr:pic><xdr:blipFill><a:blip r:embed="{rid}"/></xdr:blipFill></xdr:pic>'
            "<xdr:clientData/></xdr:oneCellAnchor>")


def drawn_book(path, drawing):
    book = parts(HEAD + ROW2)
    book["xl/worksheets/sheet1.xml"] = book["xl/worksheets/sheet1.xml"].replace(
        "</worksheet>", f'<drawing xmlns:r="{R}" r:id="d"/></worksheet>')
    book["xl/worksheets/_rels/sheet1.xml.rels"] = rels(("d", "drawing", "../drawings/drawing1.xml"))
    book["xl/drawings/drawing1.xml"] = (f'<xdr:wsDr xmlns:xdr="{XDR}" xmlns:a="{A}" xmlns:r="{R}" '
                                        f'xmlns:mc="{MC}">{drawing}</xdr:wsDr>')
    book["xl/drawings/_rels/drawing1.xml.rels"] = rels(("i1", "image", "../media/one.png"),
                                                      ("i2", "image", "../media/two.png"))
    book["xl/media/one.png"] = b"one"
    book["xl/media/two.png"] = b"two"
    return write_package(path, book)


@pytest.mark.parametrize("requires, chosen", [("a14", (3, 4)), ("x11", (5, 6))])
def test_a_reader_takes_one_branch_of_an_alternative(tmp_path, requires, chosen):
    """The first choice whose requirements the readers know, else the fallback; never both."""
    alternative = (f'<mc:AlternateContent><mc:Choice xmlns:a14="{A14}" xmlns:x11="urn:x11" '
                   f'Requires="{requires}">{picture("i1", 3, 4)}</mc:Choice>'
                   f'<mc:Fallback>{picture("i2", 5, 6)}</mc:Fallback></mc:AlternateContent>')
    path = drawn_book(tmp_path / "alternative.xlsx", alternative)
    images = _belvo.read_excel_turbo(path).load_sheet(0, features="all").images()
    assert [(i["anchor"]["from"]["col"], i["anchor"]["from"]["row"]) for i in images] == [chosen]
    # An edit moves what every branch places, so that a reader of either finds it moved.
    editor = _belvo.edit_excel(path)
    editor["S"].insert_rows(1, 2)
    editor.save(str(tmp_path / "moved.xlsx"))
    moved = _belvo.read_excel_turbo(str(tmp_path / "moved.xlsx")).load_sheet(0, features="all").images()
    assert [(i["anchor"]["from"]["col"], i["anchor"]["from"]["row"]) for i in moved] == [(chosen[0], chosen[1] + 2)]
    with zipfile.ZipFile(tmp_path / "moved.xlsx") as z:
        drawing = z.read("xl/drawings/drawing1.xml").decode()
    assert "<xdr:row>6</xdr:row>" in drawing and "<xdr:row>8</xdr:row>" in drawing
