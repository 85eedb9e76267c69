"""A '>' inside a quoted attribute value is text: start tags end at the first '>' outside
quotes, on every road that reads worksheet markup."""

import pytest

import _belvo
from turbo_support import HEADER_CELLS, NS, RNS, rels, workbook_parts, write_package

openpyxl = pytest.importorskip("openpyxl")

CONTENT_TYPES = (
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>')
ROOT_RELS = rels(("rId1", "officeDocument", "xl/workbook.xml"))


def package(path, sheet):
    """A package openpyxl opens too: the sheet "S", content types and the root relationship."""
    parts = workbook_parts({"S": sheet})
    parts.update({"[Content_Types].xml": CONTENT_TYPES, "_rels/.rels": ROOT_RELS})
    return write_package(path, parts)


LINK = '<hyperlink ref="A1" tooltip="a > b" location="S!B2" display="go"/>'
SINGLE_QUOTED = "<hyperlink ref='A2' tooltip='x>y' location='S!C3' display='there'/>"


@pytest.fixture
def linked(tmp_path):
    sheet = f"<worksheet {NS} {RNS}>{HEADER_CELLS}<hyperlinks>{LINK}{SINGLE_QUOTED}</hyperlinks></worksheet>"
    return package(tmp_path / "links.xlsx", sheet)


def test_hyperlink_with_a_quoted_gt_reads_as_openpyxl_reads_it(linked):
    links = _belvo.read_excel_turbo(linked).load_sheet(0, features=["hyperlinks"]).hyperlinks()
    reference = openpyxl.load_workbook(linked)["S"]
    for link, cell in zip(links, ("A1", "A2")):
        theirs = reference[cell].hyperlink
        assert link["ref"] == cell
        assert (link["location"], link["display"], link["tooltip"]) == (
            theirs.location, theirs.display, theirs.tooltip)
    assert [link["location"] for link in links] == ["S!B2", "S!C3"]


@pytest.mark.parametrize("attrs", ['q="a>b" ', "q='c r=\"Z9\">' ", 'q="x>" t="n" ', 'q="x/>" ',
                                   "q='/>' "])
def test_cell_whose_attribute_holds_gt_reads_on_both_roads(tmp_path, attrs):
    sheet = (f"<worksheet {NS}><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>"
             f"<row r=\"2\"><c {attrs}r=\"A2\"><v>7</v></c><c r=\"B2\" {attrs}><v>8</v></c>"
             "</row></sheetData></worksheet>")
    path = package(tmp_path / "cells.xlsx", sheet)
    turbo = _belvo.read_excel_turbo(path).load_sheet(0).to_arrow()
    assert turbo.column(0).to_pylist()[-1] == 7
    assert turbo.column(1).to_pylist()[-1] == 8
    frame = _belvo.read_excel(path).load_sheet(0, header_row=None).to_arrow()
    assert [frame.column(i).to_pylist()[-1] for i in range(2)] == [7, 8]
    assert openpyxl.load_workbook(path)["S"]["B2"].value == 8


def test_sheet_rules_whose_attributes_hold_gt_read_as_openpyxl_reads_them(tmp_path):
    # The filter value, the validation's prompt and the conditional format's range each sit in
    # a start tag after a quoted '>'; the first '>' is not where those tags end.
    tail = (
        '<conditionalFormatting sqref="A1:A3" pivot="0" x11:note="a>b" xmlns:x11="urn:x11">'
        '<cfRule type="expression" priority="1" text="a>b"><formula>A1&gt;1</formula>'
        "</cfRule></conditionalFormatting>"
        '<dataValidations count="1"><dataValidation type="whole" promptTitle="x > y" '
        'prompt="after" showInputMessage="1" sqref="B2"><formula1>1</formula1></dataValidation>'
        "</dataValidations>"
        '<autoFilter ref="A1:B4"><filterColumn colId="0"><filters><filter val="a>b"/>'
        '<filter val="c"/></filters></filterColumn></autoFilter>'
    )
    sheet = f"<worksheet {NS} {RNS}>{HEADER_CELLS}{tail}</worksheet>"
    path = package(tmp_path / "rules.xlsx", sheet)
    got = _belvo.read_excel_turbo(path).load_sheet(
        0, features=["sheet_meta", "validations", "cond_format"])
    reference = openpyxl.load_workbook(path)["S"]
    assert got.auto_filter()["columns"][0]["values"] == ["a>b", "c"]
    assert reference.auto_filter.filterColumn[0].filters.filter == ["a>b", "c"]
    [validation] = got.data_validations()
    theirs = reference.data_validations.dataValidation[0]
    assert (validation["prompt_title"], validation["prompt"], validation["sqref"]) == (
        theirs.promptTitle, theirs.prompt, str(theirs.sqref))
    [rule] = got.conditional_formatting()
    assert (rule["sqref"], rule["text"], rule["formulas"]) == ("A1:A3", "a>b", ["A1>1"])
