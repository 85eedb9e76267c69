"""Validation and repair read a package as the readers and the editor do: a content-type
declaration means what its entities spell, and part names compare without regard to case.
Every save is judged by openpyxl and LibreOffice against the input, and validated again."""

import re
import zipfile

import openpyxl
import pytest

import _belvo
from judge_support import independent_readings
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
