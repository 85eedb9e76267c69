"""A shift or a move rewrites only the references it moves: every other byte of a stored
formula stays as stored, character references included (`&#13;` is a carriage return only
while it stays a reference: written raw, XML readers read a line feed; `&#x13;` and
`&#xFFFE;` are no XML characters, so decoding and escaping again drops them)."""

import openpyxl
import pytest

import _belvo
from edit_support import part, rewrite_zip
from office_support import soffice_csv_sheets

SHEET1 = "xl/worksheets/sheet1.xml"
SHEET2 = "xl/worksheets/sheet2.xml"
TEXT = '&amp;"a&#13;b&#x13;c&#xFFFE;d&lt;"'


def workbook(path):
    """Sheet1: A1:A9 numbers; B1 a plain formula, C1:C2 a shared group, D1 a formula moved
    by the range moves; Sheet2 A1 a formula on Sheet1. Each formula ends with TEXT."""
    wb = openpyxl.Workbook()
    s1 = wb.active
    s1.title = "Sheet1"
    for r in range(1, 10):
        s1.cell(r, 1, r)
    s1["B1"] = "=1"
    s1["C1"] = "=2"
    s1["C2"] = "=3"
    s1["D1"] = "=4"
    s2 = wb.create_sheet("Sheet2")
    s2["A1"] = "=5"
    wb.save(path)

    def change(name, data):
        text = data.decode()
        if name == SHEET1:
            text = (text.replace("<f>1</f>", f"<f>A3{TEXT}</f>")
                    .replace("<f>2</f>", f'<f t="shared" ref="C1:C2" si="0">A3{TEXT}</f>')
                    .replace("<f>3</f>", '<f t="shared" si="0"/>')
                    .replace("<f>4</f>", f"<f>A3{TEXT}</f>"))
        elif name == SHEET2:
            text = text.replace("<f>5</f>", f"<f>Sheet1!A3{TEXT}</f>")
        return text.encode()

    rewrite_zip(path, change)
    return path


@pytest.mark.parametrize("edit, sheet1, sheet2", [
    # The plain formula, the shared group kept shared, and the other sheet's formula.
    (lambda wb: wb["Sheet1"].insert_rows(1),
     [f"<f>A4{TEXT}</f>", f'<f t="shared" ref="C2:C3" si="0">A4{TEXT}</f>'],
     [f"<f>Sheet1!A4{TEXT}</f>"]),
    # An insert inside the group: each cell becomes its own formula.
    (lambda wb: wb["Sheet1"].insert_rows(2),
     [f"<f>A4{TEXT}</f>", f"<f>A5{TEXT}</f>"],
     [f"<f>Sheet1!A4{TEXT}</f>"]),
    (lambda wb: wb["Sheet1"].delete_cols(1),
     [f"<f>#REF!{TEXT}</f>"],
     [f"<f>#REF!{TEXT}</f>"]),
    # A moved formula translated to its new place.
    (lambda wb: wb["Sheet1"].move_range("D1", rows=20, cols=1, translate=True),
     [f"<f>B23{TEXT}</f>"],
     [f"<f>Sheet1!A3{TEXT}</f>"]),
])
def test_a_rewritten_formula_keeps_every_byte_outside_its_references(tmp_path, edit, sheet1,
                                                                     sheet2):
    source = workbook(tmp_path / "in.xlsx")
    wb = _belvo.edit_excel(str(source))
    edit(wb)
    out = tmp_path / "out.xlsx"
    wb.save(str(out))
    for name, wanted in ((SHEET1, sheet1), (SHEET2, sheet2)):
        xml = part(out, name)
        for f in wanted:
            assert f in xml, (name, f, xml)


def inserted_row_over(tmp_path, stored, title="Sheet1"):
    """A workbook whose sheet `title` holds in B1 the formula stored as `stored` (A3 holds 7),
    after a row inserted at row 1 and a save."""
    source = tmp_path / "in.xlsx"
    wb = openpyxl.Workbook()
    wb.active.title = title
    wb.active["B1"] = "=1"
    wb.active["A3"] = 7
    wb.save(source)
    rewrite_zip(source, lambda name, data: data.replace(b"<f>1</f>", stored) if name == SHEET1 else data)
    edited = _belvo.edit_excel(str(source))
    edited[title].insert_rows(1)
    out = tmp_path / "out.xlsx"
    edited.save(str(out))
    return out


def test_a_shifted_carriage_return_reads_back_as_one(tmp_path):
    out = inserted_row_over(tmp_path, b'<f>A3&amp;"a&#13;b"</f>')
    assert openpyxl.load_workbook(out)["Sheet1"]["B2"].value == '=A4&"a\rb"'
    assert _belvo.validate_excel(str(out))["findings"] == []
    # LibreOffice recalculates the moved formula with its carriage return.
    assert soffice_csv_sheets([out], tmp_path)[("out", "Sheet1")][1][1] == "7a\rb"


@pytest.mark.parametrize("stored, read", [
    (b'<f><![CDATA[IF(A2<3,"a&amp;b<",A1&"&")]]></f>', '=IF(A3<3,"a&amp;b<",A2&"&")'),
    # Beside a foreign element the rewrite keeps, the section is rewritten where it stands: its
    # 'a&amp;b' names no sheet "a&b".
    (b"<f><![CDATA[A2+'a&amp;b'!A1]]><x11:z xmlns:x11=\"urn:belvo-twins:foreign\"/></f>",
     "=A3+'a&amp;b'!A1"),
])
def test_a_formula_in_a_cdata_section_moves_as_the_text_it_holds(tmp_path, stored, read):
    # A CDATA section holds its text as it stands: its "&amp;" is five characters, its '<' and
    # '&' one each, and what the rewrite writes back is that text.
    out = inserted_row_over(tmp_path, stored, title="a&b")
    assert openpyxl.load_workbook(out)["a&b"]["B2"].value == read
