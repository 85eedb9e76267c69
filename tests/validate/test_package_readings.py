"""Validation and repair read a package as the readers and the editor do: a content-type
declaration means what its entities spell, part names compare without regard to case, and an
attribute value or element text written with a character reference, white space, a comment or
a CDATA section reads as its plain twin.
Every save is judged by openpyxl and LibreOffice against the input, and validated again."""

import re
import zipfile

import openpyxl
import pytest

import _belvo
from judge_support import independent_readings
from test_validate import CT_MAIN, STYLES, WB_RELS, X14_VALIDATIONS, build, content_types, rels, workbook, ws
from zip_support import rewrite_zip

WORKSHEET_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"
CT = "[Content_Types].xml"


def base_book(path):
    """openpyxl's package of one sheet S: A1 "x", A2 1."""
    wb = openpyxl.Workbook()
    wb.active.title = "S"
    wb.active["A1"], wb.active["A2"] = "x", 1
    wb.save(path)
    return path


def rewritten(path, renames=None, texts=()):
    """The package at `path` with entries renamed ({old: new}) and, in the named parts, text
    replaced ((part as renamed, old, new) triples)."""

    def change(name, data):
        name = (renames or {}).get(name, name)
        for part, old, new in texts:
            if part == name:
                assert old.encode() in data, (name, old)
                data = data.replace(old.encode(), new.encode())
        return name, data

    rewrite_zip(path, change)
    return str(path)


def part(path, name):
    with zipfile.ZipFile(path) as z:
        return z.read(name).decode()


def part_names_declared(path):
    return re.findall(r'PartName="([^"]*)"', part(path, CT))


def edited(source, out, edit):
    wb = _belvo.edit_excel(str(source))
    edit(wb)
    wb.save(str(out))
    return str(out)


# ---- content-type declarations --------------------------------------------------------------

SHEET = "xl/worksheets/sheet1.xml"

# The worksheet's only declaration, its PartName spelled with an entity.
ENTITY_NAMED = {
    "character reference": ({}, [(CT, 'PartName="/xl/worksheets/sheet1.xml"',
                                  'PartName="/xl/worksheets/sheet1&#46;xml"')]),
    # The part xl/worksheets/s&t.xml, named so by its relationship and its declaration.
    "ampersand": ({SHEET: "xl/worksheets/s&t.xml"},
                  [(CT, 'PartName="/xl/worksheets/sheet1.xml"', 'PartName="/xl/worksheets/s&amp;t.xml"'),
                   ("xl/_rels/workbook.xml.rels", 'Target="/xl/worksheets/sheet1.xml"',
                    'Target="/xl/worksheets/s&amp;t.xml"')]),
}


@pytest.mark.parametrize("renames, texts", ENTITY_NAMED.values(), ids=ENTITY_NAMED.keys())
def test_a_declaration_spelled_with_an_entity_declares_its_part(tmp_path, renames, texts):
    src = rewritten(base_book(tmp_path / "src.xlsx"), renames, texts)
    declared = part_names_declared(src)
    assert _belvo.validate_excel(src)["findings"] == []
    assert _belvo.edit_excel(src)["S"]["A2"] == 1

    repaired = tmp_path / "repaired.xlsx"
    result = _belvo.repair_excel(src, str(repaired), severity="info")
    assert result["report"]["findings"] == [] and result["actions"] == []
    assert part_names_declared(repaired) == declared
    saved = edited(src, tmp_path / "saved.xlsx", lambda wb: wb["S"].__setitem__("B1", 5))
    assert part_names_declared(saved) == declared
    for out in (repaired, saved):
        assert _belvo.validate_excel(str(out))["findings"] == []

    readings = independent_readings([src, repaired, saved], tmp_path)
    assert readings["src"][0] == readings["repaired"][0] == {"S": [["x"], [1]]}
    assert readings["saved"][0] == {"S": [["x", 5], [1, None]]}
    if readings["src"][1] is not None:
        assert readings["src"][1] == readings["repaired"][1] == {"S": [["x"], ["1"]]}
        assert readings["saved"][1] == {"S": [["x", "5"], ["1", ""]]}


def test_a_declaration_of_a_missing_part_is_named_and_dropped_as_it_reads(tmp_path):
    src = rewritten(base_book(tmp_path / "src.xlsx"), texts=[
        (CT, "</Types>", f'<Override PartName="/xl/worksheets/g&#111;ne.xml" ContentType="{WORKSHEET_TYPE}"/></Types>')])
    message = "content-type override names part xl/worksheets/gone.xml which is not in the archive"
    assert [(f["code"], f["location"], f["message"]) for f in _belvo.validate_excel(src)["findings"]] == [
        ("missing_part_for_content_type", "xl/worksheets/gone.xml", message)]

    repaired = tmp_path / "repaired.xlsx"
    actions = _belvo.repair_excel(src, str(repaired), severity="info")["actions"]
    assert [(a["code"], a["description"]) for a in actions] == [
        ("missing_part_for_content_type", "dropped content-type override for missing part xl/worksheets/gone.xml")]
    assert actions[0]["before"].startswith('<Override PartName="/xl/worksheets/g&#111;ne.xml"')
    assert part(repaired, CT) == part(rewritten(base_book(tmp_path / "plain.xlsx")), CT)
    assert _belvo.validate_excel(str(repaired))["findings"] == []
    readings = independent_readings([src, repaired], tmp_path)
    assert readings["src"] == readings["repaired"]


# ---- part names in another case ---------------------------------------------------------------

# Entries stored under a name that differs from the one the package's relationships and
# declarations use only in case.
CASED = {
    "workbook relationships": {"xl/_rels/workbook.xml.rels": "xl/_rels/workbook.xml.RELS"},
    "package relationships": {"_rels/.rels": "_RELS/.Rels"},
    "worksheet": {SHEET: "xl/worksheets/Sheet1.XML"},
    "workbook": {"xl/workbook.xml": "xl/Workbook.XML"},
}


@pytest.mark.parametrize("renames", CASED.values(), ids=CASED.keys())
def test_parts_are_found_in_any_case_as_the_readers_find_them(tmp_path, renames):
    src = rewritten(base_book(tmp_path / "src.xlsx"), renames)
    assert _belvo.read_excel(src).load_sheet(0).to_arrow().to_pydict() == {"x": [1]}
    assert _belvo.read_excel_turbo(src).load_sheet(0).to_arrow().to_pydict() == {"x": [1.0]}
    assert _belvo.edit_excel(src)["S"]["A2"] == 1
    assert _belvo.validate_excel(src)["findings"] == []

    repaired = tmp_path / "repaired.xlsx"
    result = _belvo.repair_excel(src, str(repaired), severity="info")
    assert result["report"]["findings"] == [] and result["actions"] == []
    saved = edited(src, tmp_path / "saved.xlsx", lambda wb: wb["S"].__setitem__("A2", 1))
    for out in (repaired, saved):
        assert sorted(zipfile.ZipFile(out).namelist()) == sorted(zipfile.ZipFile(src).namelist())
        assert _belvo.validate_excel(str(out))["findings"] == []
    # openpyxl and LibreOffice look parts up by their exact names: each reads the saves as it
    # reads the input, whether or not it finds the sheet there.
    readings = independent_readings([src, repaired, saved], tmp_path)
    assert readings["src"] == readings["repaired"] == readings["saved"]


# ---- values written otherwise than plainly -----------------------------------------------------

def twin_packages():
    """{case: (changes of the plain package, [(part, plain text, text written otherwise)])}:
    each twin reads as XML reads its plain text, through a character reference, white space XML
    Schema ignores around a number, a comment or a CDATA section."""
    sheet_rels = "xl/worksheets/_rels/sheet1.xml.rels"
    cells = '<row r="1"><c r="A1"><v>1</v></c></row><row r="5"><c r="C5"><v>2</v></c></row>'
    person = "http://schemas.microsoft.com/office/2017/10/relationships/person"
    drawing = '<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"/>'
    wb = lambda names="": workbook('<sheet name="Sheet1" sheetId="1" r:id="rId1"/>', names)
    return {
        "dimension": ({SHEET: ws(cells, "A1:B2")},
                      [(SHEET, 'ref="A1:B2"', 'ref="A&#49;:B2"')]),
        "inverted_col": ({SHEET: ws(cells, "A1:C5").replace("<sheetData>", '<cols><col min="5" max="3"/></cols><sheetData>')},
                         [(SHEET, 'min="5"', 'min=" 5 "'), (SHEET, 'min="5"', 'min="&#53;"')]),
        "merges": ({SHEET: ws(cells, "A1:C5", '<mergeCells count="2"><mergeCell ref="A1:B2"/><mergeCell ref="B2:C3"/></mergeCells>')},
                   [(SHEET, 'ref="B2:C3"', 'ref="B&#50;:C3"')]),
        "blank_sqref": ({SHEET: ws(cells, "A1:C5", '<dataValidations count="1"><dataValidation type="list" sqref=""/></dataValidations>')},
                        [(SHEET, 'sqref=""', 'sqref="&#32;"')]),
        "blank_x14_sqref": ({SHEET: ws(cells, "A1:C5", X14_VALIDATIONS.format(sqref="<xm:sqref/>"))},
                            [(SHEET, "<xm:sqref/>", "<xm:sqref><!--A1--></xm:sqref>"),
                             (SHEET, "<xm:sqref/>", "<xm:sqref><![CDATA[ ]]></xm:sqref>")]),
        "x14_sqref": ({SHEET: ws(cells, "A1:C5", X14_VALIDATIONS.format(sqref="<xm:sqref>A1</xm:sqref>"))},
                      [(SHEET, "<xm:sqref>A1</xm:sqref>", "<xm:sqref><![CDATA[A1]]></xm:sqref>"),
                       (SHEET, "<xm:sqref>A1</xm:sqref>", "<xm:sqref><!--x-->A1</xm:sqref>")]),
        "dxfs": ({SHEET: ws(cells, "A1:C5", '<conditionalFormatting sqref="A1"><cfRule type="expression" dxfId="2"/>'
                                            "</conditionalFormatting>"),
                  "xl/styles.xml": STYLES,
                  WB_RELS: rels(("rId1", "worksheet", "worksheets/sheet1.xml"), ("rId2", "styles", "styles.xml"))},
                 [(SHEET, 'dxfId="2"', 'dxfId=" 2"'), (SHEET, 'dxfId="2"', 'dxfId="&#50;"')]),
        "use_site": ({SHEET: ws(cells, "A1:C5", '<drawing r:id="rId1"/>'), "xl/drawings/drawing1.xml": drawing,
                      sheet_rels: rels(("rId1", "drawing", "../drawings/drawing1.xml"))},
                     [(SHEET, 'r:id="rId1"', 'r:id="rId&#49;"')]),
        "missing_drawing": ({SHEET: ws(cells, "A1:C5", '<drawing r:id="rId1"/>'),
                             sheet_rels: rels(("rId1", "drawing", "../drawings/drawing1.xml"))},
                            [(SHEET, 'r:id="rId1"', 'r:id="rId&#49;"')]),
        "persons": ({SHEET: ws(cells, "A1:C5"),
                     "xl/threadedComments/t1.xml": '<ThreadedComments><threadedComment ref="A1" personId="{P1}"/>'
                                                   "</ThreadedComments>",
                     "xl/persons/person.xml": '<personList><person displayName="a" id="{P1}"/></personList>',
                     WB_RELS: rels(("rId1", "worksheet", "worksheets/sheet1.xml"), ("rId2", person, "persons/person.xml"))},
                    [("xl/threadedComments/t1.xml", 'personId="{P1}"', 'personId="{P&#49;}"'),
                     ("xl/persons/person.xml", 'id="{P1}"', 'id="&#123;P1}"')]),
        "ref_name": ({SHEET: ws(cells, "A1:C5"),
                      "xl/workbook.xml": wb('<definedNames><definedName name="Bad">Sheet1!#REF!</definedName>'
                                            '<definedName name="Good">Sheet1!$A$1</definedName></definedNames>')},
                     [("xl/workbook.xml", 'name="Bad"', 'name="B&#97;d"')]),
    }


TWINS = twin_packages()


@pytest.fixture(scope="module")
def twin_repairs(tmp_path_factory):
    """{(case, k): (package, its repair, the repair's result)}, k 0 the plain package and 1.. its
    twins, and the independent readings of every repair."""
    folder = tmp_path_factory.mktemp("twin_repairs")
    ct = content_types(("/xl/workbook.xml", CT_MAIN + "sheet.main+xml"), ("/xl/worksheets/sheet1.xml", CT_MAIN + "worksheet+xml"))
    out = {}
    for n, (case, (changes, twins)) in enumerate(TWINS.items()):
        for k, twin in enumerate([None, *twins]):
            parts = {"[Content_Types].xml": ct, **changes}
            if twin:
                part, plain, written = twin
                assert parts[part].count(plain) == 1, twin
                parts[part] = parts[part].replace(plain, written)
            src = build(folder / f"in{n}x{k}.xlsx", parts)
            repaired = folder / f"out{n}x{k}.xlsx"
            out[(case, k)] = (src, repaired, _belvo.repair_excel(src, str(repaired), severity="info"))
    readings = independent_readings([r for _, r, _ in out.values()], folder)
    return out, readings


@pytest.mark.parametrize("case", TWINS)
def test_values_written_otherwise_validate_and_repair_as_their_plain_twins(twin_repairs, case):
    repairs, readings = twin_repairs
    shown = lambda path: [(f["code"], f["severity"], f["part"], f["location"], f["message"])
                          for f in _belvo.validate_excel(str(path))["findings"]]
    src, repaired, result = repairs[(case, 0)]
    found = shown(src)
    # The plain package of each case with a fault has one finding, and repair puts it right.
    assert len(found) == (0 if case in ("x14_sqref", "use_site", "persons") else 1)
    actions = [(a["code"], a["description"]) for a in result["actions"]]
    assert not any(d.endswith(("(target element not found)", "left unchanged)")) for _, d in actions)
    after = [f for f in found if f[0] not in {a[0] for a in actions}]
    assert shown(repaired) == after
    for k in range(1, len(TWINS[case][1]) + 1):
        twin, twin_repaired, twin_result = repairs[(case, k)]
        assert shown(twin) == found, TWINS[case][1][k - 1]
        assert [(a["code"], a["description"]) for a in twin_result["actions"]] == actions
        assert shown(twin_repaired) == after
        assert readings[twin_repaired.stem] == readings[repaired.stem]
