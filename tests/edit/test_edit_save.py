"""The byte-preserving save: what a save rewrites, what it carries over as stored, and every
rule of the splice and the styles merge by its example."""

import datetime as dt
import re
import zipfile

import openpyxl
import pytest
import xlsxwriter

import _belvo
from edit_support import (carried_intact, fixture_workbook, names, part, raw_entries,
                          rewrite_zip, signed_copy)

SHEETS = ["xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"]
DASH = "\u2014"


@pytest.fixture
def fixture(tmp_path):
    return fixture_workbook(tmp_path / "fixture.xlsx")


@pytest.fixture
def signed(tmp_path, fixture):
    return signed_copy(fixture, tmp_path / "signed.xlsx")


def saved(path, out, edit=None):
    wb = _belvo.edit_excel(str(path))
    if edit:
        edit(wb)
    wb.save(str(out))
    return str(out)


def valid(path):
    report = _belvo.validate_excel(str(path))
    assert report["findings"] == [], report
    return report


# ---- what is carried and what is rewritten ---------------------------------------------


@pytest.mark.parametrize("source", ["fixture", "signed"])
def test_a_save_without_edits_carries_every_entry_as_stored(request, tmp_path, source):
    path = request.getfixturevalue(source)
    out = saved(path, tmp_path / "same.xlsx")
    assert raw_entries(out) == raw_entries(path)
    # A sheet looked at, and cells read, is no edit.
    wb = _belvo.edit_excel(path)
    assert wb["Sheet1"]["B2"] == "=A2*2"
    wb.save(str(tmp_path / "read.xlsx"))
    assert raw_entries(tmp_path / "read.xlsx") == raw_entries(path)


def test_one_text_cell_on_sheet3(tmp_path, signed):
    out = saved(signed, tmp_path / "x.xlsx", lambda wb: wb["Sheet3"].set_cell(2, 2, "x"))
    valid(out)
    sheet3 = part(out, "xl/worksheets/sheet3.xml")
    assert '<row r="2"><c r="B2" t="inlineStr"><is><t>x</t></is></c></row>' in sheet3
    # Its own formula's result goes; nothing else of the part changes.
    before = part(signed, "xl/worksheets/sheet3.xml")
    assert sheet3.replace('<row r="2"><c r="B2" t="inlineStr"><is><t>x</t></is></c></row>', "") == \
        before.replace("<v>20</v>", "").replace('ref="A1:B1"', 'ref="A1:B2"')
    assert re.search(r'<calcPr[^>]*fullCalcOnLoad="1"', part(out, "xl/workbook.xml"))
    listed = names(out)
    assert "xl/calcChain.xml" not in listed and "calcChain" not in part(out, "xl/_rels/workbook.xml.rels")
    assert "calcChain" not in part(out, "[Content_Types].xml")
    assert not [n for n in listed if n.startswith("_xmlsignatures/")]
    assert "digital-signature" not in part(out, "_rels/.rels")
    assert "sigs" not in part(out, "[Content_Types].xml")
    assert "sharedStrings" not in " ".join(listed)
    kept, in_order = carried_intact(raw_entries(signed), raw_entries(out))
    assert in_order
    kept_names = {e[0].decode() for e in kept}
    assert {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/styles.xml",
            "xl/theme/theme1.xml", "docProps/app.xml", "docProps/core.xml",
            "xl/tables/table1.xml"} <= kept_names
    # Two saves of one model are the same bytes.
    wb = _belvo.edit_excel(signed)
    wb["Sheet3"].set_cell(2, 2, "x")
    wb.save(str(tmp_path / "a.xlsx"))
    wb.save(str(tmp_path / "b.xlsx"))
    assert (tmp_path / "a.xlsx").read_bytes() == (tmp_path / "b.xlsx").read_bytes() == \
        open(out, "rb").read()


def test_stale_results_go_and_independent_ones_stay(tmp_path, fixture):
    out = saved(fixture, tmp_path / "a5.xlsx", lambda wb: wb["Sheet1"].set_cell(5, 1, 50))
    valid(out)
    sheet2 = part(out, "xl/worksheets/sheet2.xml")
    assert "<f>Sheet1!A5</f>" in sheet2 and "<v>5</v>" not in sheet2
    assert "<v>7</v>" in sheet2  # a value is no result
    sheet1 = part(out, "xl/worksheets/sheet1.xml")
    assert not re.search(r"</f><v>|<f [^>]*/><v>", sheet1)  # every formula lost its result
    assert '<c r="A4" t="n"><v>4</v></c>' in sheet1
    assert "xl/worksheets/sheet3.xml" in {e[0].decode() for e in
                                          carried_intact(raw_entries(fixture), raw_entries(out))[0]}
    assert openpyxl.load_workbook(out, data_only=True)["Sheet3"]["B1"].value == 20
    # A style changes no value: nothing is recalculated, no result goes.
    styled = saved(fixture, tmp_path / "styled.xlsx",
                   lambda wb: wb["Sheet1"].set_cell_style(1, 1, font={"bold": True}))
    assert part(styled, "xl/workbook.xml") == part(fixture, "xl/workbook.xml")
    assert "xl/calcChain.xml" in names(styled)
    assert "<v>15</v>" in part(styled, "xl/worksheets/sheet1.xml")
    assert set(names(styled)) == set(names(fixture))


@pytest.mark.parametrize("written", ["<v><![CDATA[5]]></v>", "<v>5<!--x--></v>",
                                     "<v><?x11-pi?>5</v>", "<v>&#53;</v>"])
def test_a_stale_result_goes_however_its_text_is_written(tmp_path, fixture, written):
    def respell(name, data):
        if name == "xl/worksheets/sheet2.xml":
            assert data.count(b"<f>Sheet1!A5</f><v>5</v>") == 1
            return data.replace(b"<f>Sheet1!A5</f><v>5</v>", f"<f>Sheet1!A5</f>{written}".encode())
        return data

    rewrite_zip(fixture, respell)
    out = saved(fixture, tmp_path / "a5.xlsx", lambda wb: wb["Sheet1"].set_cell(5, 1, 50))
    sheet2 = part(out, "xl/worksheets/sheet2.xml")
    assert "<f>Sheet1!A5</f></c>" in sheet2 and written not in sheet2
    assert openpyxl.load_workbook(out, data_only=True)["Sheet2"]["A1"].value is None


def test_results_read_through_names_tables_and_indirect_go(tmp_path, fixture):
    def add_readers(name, data):
        text = data.decode()
        if name == "xl/workbook.xml":
            text = text.replace("<definedNames />", "<definedNames><definedName name=\"Src\">"
                                "Sheet1!$A$1:$A$5</definedName></definedNames>")
            assert "Src" in text
        if name == "xl/worksheets/sheet3.xml":
            text = text.replace("<f>A1*2</f><v>20</v>", "<f>A1*2</f><v>20</v>")
        return text.encode()

    rewrite_zip(fixture, add_readers)
    for formula, stale in [("SUM(Src)", True), ("SUM(T[Qty])", True), ('INDIRECT("A1")', True),
                           ("'Sheet3'!A1*2", False), ("A1*2", False)]:
        def change(name, data, formula=formula):
            if name == "xl/worksheets/sheet3.xml":
                return data.decode().replace("<f>A1*2</f>", f"<f>{formula}</f>").encode()
            return data
        path = tmp_path / "readers.xlsx"
        path.write_bytes(open(fixture, "rb").read())
        rewrite_zip(path, change)
        out = saved(path, tmp_path / "out.xlsx", lambda wb: wb["Sheet1"].set_cell(1, 1, 9))
        assert ("<v>20</v>" not in part(out, "xl/worksheets/sheet3.xml")) == stale, formula


# ---- refusals and failures -------------------------------------------------------------


def test_a_worksheet_without_readable_sheet_data_is_refused(tmp_path, fixture):
    for n, broken in enumerate(["<worksheet/>", "<worksheet><sheetData><row r=\"1\"></row></worksheet>"]):
        path = tmp_path / "broken.xlsx"
        path.write_bytes(open(fixture, "rb").read())
        rewrite_zip(path, lambda name, data, broken=broken:
                    broken.encode() if name == "xl/worksheets/sheet3.xml" else data)
        wb = _belvo.edit_excel(str(path))
        wb["Sheet3"].set_cell(1, 1, 1)
        target = tmp_path / f"target{n}.xlsx"
        with pytest.raises(_belvo.InvalidParametersError) as raised:
            wb.save(str(target))
        assert str(raised.value) == (
            "invalid parameters: cannot save cell edits in sheet 'Sheet3': refused because it "
            f"would corrupt the worksheet {DASH} its part has no readable <sheetData>")
        assert not target.exists()
        # Nothing of the other sheets was lost: an edit elsewhere still saves.
        ok = _belvo.edit_excel(str(path))
        ok["Sheet1"].set_cell(1, 1, 1)
        ok.save(str(target))


def test_a_worksheet_part_missing_from_the_package_is_written_anew(tmp_path, fixture):
    rewrite_zip(fixture, lambda name, data: None if name == "xl/worksheets/sheet3.xml" else data)
    out = saved(fixture, tmp_path / "new.xlsx", lambda wb: (
        wb["Sheet3"].set_cell(2, 3, "n"), wb["Sheet3"].set_cell(3, 1, dt.date(2024, 1, 31)),
        wb["Sheet3"].set_cell_style(2, 3, font={"bold": True})))
    assert '<Override PartName="/xl/worksheets/sheet3.xml"' in part(out, "[Content_Types].xml")
    sheet = openpyxl.load_workbook(out)["Sheet3"]
    assert sheet["C2"].value == "n" and sheet["C2"].font.b is True
    assert sheet["A3"].value == dt.datetime(2024, 1, 31)
    valid(out)


def test_an_entry_that_cannot_be_carried_fails_the_open(tmp_path, fixture):
    # docProps/app.xml's central record claims more compressed bytes than the file holds.
    data = bytearray(open(fixture, "rb").read())
    at = data.find(b"PK\x01\x02")
    while data[at + 46:at + 46 + 16] != b"docProps/app.xml":
        at = data.find(b"PK\x01\x02", at + 4)
    data[at + 20:at + 24] = (len(data) * 2).to_bytes(4, "little")
    path = tmp_path / "cut.xlsx"
    path.write_bytes(bytes(data))
    with pytest.raises(_belvo.BelvoError, match="docProps/app.xml"):
        _belvo.edit_excel(str(path))


# ---- styles ----------------------------------------------------------------------------


STYLES_3_2_2_4 = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
    '<fonts count="3"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/>'
    '<name val="Calibri"/></font><font><i/><sz val="11"/><name val="Calibri"/></font></fonts>'
    '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill '
    'patternType="gray125"/></fill></fills><borders count="2"><border><left/><right/><top/>'
    '<bottom/><diagonal/></border><border><left style="thin"/><right/><top/><bottom/><diagonal/>'
    '</border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" '
    'borderId="0"/></cellStyleXfs><cellXfs count="4"><xf numFmtId="0" fontId="0" fillId="0" '
    'borderId="0" xfId="0"/><xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" '
    'applyFont="1"/><xf numFmtId="0" fontId="2" fillId="0" borderId="1" xfId="0" applyFont="1" '
    'applyBorder="1"/><xf numFmtId="2" fontId="0" fillId="0" borderId="0" xfId="0" '
    'applyNumberFormat="1"/></cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" '
    'builtinId="0"/></cellStyles></styleSheet>')


def test_styles_merge_into_the_files_own_lists(tmp_path, fixture):
    rewrite_zip(fixture, lambda name, data: STYLES_3_2_2_4.encode() if name == "xl/styles.xml" else data)
    out = saved(fixture, tmp_path / "bold.xlsx",
                lambda wb: wb["Sheet1"].set_cell_style(2, 1, font={"bold": True}))
    styles = part(out, "xl/styles.xml")
    assert '<fonts count="4">' in styles and styles.count("<font>") == 4
    assert re.search(r'<cellXfs count="5">.*<xf numFmtId="0" fontId="3" fillId="0" borderId="0"'
                     r'[^>]*/></cellXfs>', styles)
    assert '<c s="4" r="A2"' in part(out, "xl/worksheets/sheet1.xml")
    # Everything before the appended records is the file's, byte for byte.
    head = STYLES_3_2_2_4[:STYLES_3_2_2_4.index("</fonts>")].replace('count="3"', 'count="4"')
    assert styles.startswith(head)
    valid(out)
    book = openpyxl.load_workbook(out)
    assert book["Sheet1"]["A2"].font.b is True and book["Sheet1"]["A1"].font.b is not True
    assert book["Sheet1"]["A2"].value == 2


def test_styles_given_and_not_given(tmp_path, fixture):
    def edit(wb):
        s = wb["Sheet1"]
        s.set_cell_style(1, 1, font={"bold": True})
        s.set_cell_style(1, 1, fill={"pattern_type": "solid", "fg_color": "FFFF0000"})
        s.set_cell_style(2, 1, num_fmt="0.000%")
        s.set_cell_style(3, 1, num_fmt="0.00")
        s.set_cell_style(4, 1)  # no part given: the file's default format
        s.set_cell_style(9, 9, border={"left": {"style": "thin"}})
    out = saved(fixture, tmp_path / "given.xlsx", edit)
    valid(out)
    book = openpyxl.load_workbook(out)
    s = book["Sheet1"]
    assert s["A1"].font.b is not True and s["A1"].fill.fgColor.rgb == "FFFF0000"
    assert s["A2"].number_format == "0.000%" and s["A3"].number_format == "0.00"
    assert s["I9"].border.left.style == "thin"
    sheet1 = part(out, "xl/worksheets/sheet1.xml")
    assert re.search(r'<c s="0" r="A4" t="n"><v>4</v></c>', sheet1)
    styles = part(out, "xl/styles.xml")
    ids = [int(i) for i in re.findall(r'numFmtId="(\d+)" formatCode', styles)]
    assert ids and min(ids) >= 164 and "0.000%" in styles and 'formatCode="0.00"' not in styles


def test_dates_in_a_1904_workbook(tmp_path):
    path = fixture_workbook(tmp_path / "mac.xlsx", date1904=True)
    assert "date1904" in part(path, "xl/workbook.xml")
    out = saved(path, tmp_path / "dates.xlsx", lambda wb: (
        wb["Sheet3"].set_cell(3, 1, dt.date(2024, 1, 31)),
        wb["Sheet3"].set_cell(3, 2, dt.datetime(2024, 1, 31, 12, 0)),
        wb["Sheet3"].set_cell(4, 1, dt.date(2024, 2, 1)),
    ))
    sheet3 = part(out, "xl/worksheets/sheet3.xml")
    assert re.search(r'<c r="A3" s="(\d+)"><v>43860\.0</v>', sheet3)
    date_xf = re.search(r'<c r="A3" s="(\d+)">', sheet3).group(1)
    assert re.search(rf'<c r="A4" s="{date_xf}">', sheet3)  # one copy per source format
    book = openpyxl.load_workbook(out)
    assert book["Sheet3"]["A3"].value == dt.datetime(2024, 1, 31)
    assert book["Sheet3"]["B3"].value == dt.datetime(2024, 1, 31, 12, 0)
    valid(out)
    wb = _belvo.edit_excel(path)
    with pytest.raises(ValueError):
        wb["Sheet3"].set_cell(1, 1, dt.date(1903, 12, 31))
    assert wb["Sheet3"]["A1"] == 10.0


@pytest.mark.parametrize("bold, date", [("1", "2"), ("&#49;", "&#50;"), ("&#x31;", "&#x32;")])
def test_a_replaced_cell_keeps_its_style_however_its_index_is_written(tmp_path, bold, date):
    """The style a new value keeps is the one its cell names, written as XML reads it, never
    its text as written escaped again."""
    path = tmp_path / "styled.xlsx"
    wb = xlsxwriter.Workbook(str(path))
    ws = wb.add_worksheet("S")
    ws.write("B3", 5, wb.add_format({"bold": True}))
    ws.write("B4", 45000, wb.add_format({"num_format": "yyyy-mm-dd"}))
    wb.close()
    spelled = {"1": bold, "2": date}
    rewrite_zip(path, lambda name, data: re.sub(
        rb'(<c r="B[34]" s=")(\d)(")', lambda m: m[1] + spelled[m[2].decode()].encode() + m[3], data)
        if name == "xl/worksheets/sheet1.xml" else data)
    out = saved(path, tmp_path / "set.xlsx", lambda wb: (
        wb["S"].set_cell(3, 2, 7), wb["S"].set_cell(4, 2, dt.date(2024, 1, 31))))
    sheet = part(out, "xl/worksheets/sheet1.xml")
    assert '<c r="B3" s="1">' in sheet and '<c r="B4" s="2">' in sheet
    valid(out)
    book = openpyxl.load_workbook(out)
    assert book["S"]["B3"].font.b is True and book["S"]["B3"].value == 7
    assert book["S"]["B4"].value == dt.datetime(2024, 1, 31)


# ---- cells inside structures -----------------------------------------------------------


def test_a_value_on_a_shared_master_unshares_its_group(tmp_path, fixture):
    out = saved(fixture, tmp_path / "master.xlsx", lambda wb: wb["Sheet1"].set_cell(2, 2, 0))
    valid(out)
    book = openpyxl.load_workbook(out)
    assert [book["Sheet1"][f"B{r}"].value for r in range(2, 6)] == [0, "=A3*2", "=A4*2", "=A5*2"]
    assert 't="shared"' not in part(out, "xl/worksheets/sheet1.xml")


def shared_group_workbook(path, member_attrs, prefix=""):
    """A1:A6 numbers and B2:B5 one shared group whose cells carry `member_attrs` besides the
    group's own; the members close themselves but B4, which has an empty content."""
    p = prefix
    ns = f'xmlns{":" + p[:-1] if p else ""}="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rows = []
    for r in range(1, 7):
        cells = f'<{p}c r="A{r}"><{p}v>{r}</{p}v></{p}c>'
        if r == 2:
            cells += (f'<{p}c r="B2"><{p}f t="shared" ref="B2:B5"{member_attrs} si="0">A2*2</{p}f>'
                      f'<{p}v>4</{p}v></{p}c>')
        elif r == 4:
            cells += f'<{p}c r="B4"><{p}f t="shared"{member_attrs} si="0"></{p}f><{p}v>8</{p}v></{p}c>'
        elif r in (3, 5):
            cells += f'<{p}c r="B{r}"><{p}f t="shared"{member_attrs} si="0"/><{p}v>{2 * r}</{p}v></{p}c>'
        rows.append(f'<{p}row r="{r}">{cells}</{p}row>')
    xml = f'<{p}worksheet {ns}><{p}sheetData>{"".join(rows)}</{p}sheetData></{p}worksheet>'
    book = openpyxl.Workbook()
    book.active.title = "S"
    book.save(path)
    rewrite_zip(path, lambda name, data: xml.encode() if name == "xl/worksheets/sheet1.xml" else data)
    return str(path)


@pytest.mark.parametrize("attrs, prefix", [(' ca="1"', ""), (" ca='1' aca=\"0\" bx=\"0\"", ""),
                                           (' ca="1"', "x:")])
@pytest.mark.parametrize("edit, formulas", [
    # A value on the master un-shares the other cells.
    (lambda s: s.set_cell(2, 2, 0), {"B3": "A3*2", "B4": "A4*2", "B5": "A5*2"}),
    # A row delete that splits the group un-shares every cell left, the master too.
    (lambda s: s.delete_rows(3), {"B2": "A2*2", "B3": "A3*2", "B4": "A4*2"}),
], ids=["value_on_master", "delete_splitting_group"])
def test_an_unshared_cell_keeps_every_attribute_but_the_groups(tmp_path, attrs, prefix, edit,
                                                               formulas):
    path = shared_group_workbook(tmp_path / "group.xlsx", attrs, prefix)
    out = saved(path, tmp_path / "out.xlsx", lambda wb: edit(wb["S"]))
    valid(out)
    sheet = part(out, "xl/worksheets/sheet1.xml")
    assert 't="shared"' not in sheet and "si=" not in sheet
    found = dict(re.findall(rf'<{prefix}c r="(B\d)"[^>]*>(<{prefix}f[^>]*>[^<]*</{prefix}f>)', sheet))
    assert found == {cell: f"<{prefix}f{attrs}>{text}</{prefix}f>" for cell, text in formulas.items()}
    book = openpyxl.load_workbook(out)
    assert {cell: book["S"][cell].value for cell in formulas} == {
        cell: "=" + text for cell, text in formulas.items()}


def test_cells_that_would_corrupt_a_structure_are_refused(tmp_path, fixture):
    def array(name, data):
        if name != "xl/worksheets/sheet3.xml":
            return data
        return data.decode().replace("<f>A1*2</f>", '<f t="array" ref="B1:C1">A1:B1*2</f>').encode()

    rewrite_zip(fixture, array)
    cases = [
        ("Sheet3", 1, 3, 1, f"cannot set cell C1 in sheet 'Sheet3': refused because it would corrupt "
                            f"the worksheet {DASH} it lies inside the array formula B1:C1"),
        ("Sheet1", 1, 8, "Amount", "cannot set cell H1 in sheet 'Sheet1': refused because it would "
                                   "corrupt table part 'xl/tables/table1.xml' "
                                   f"{DASH} a table's header cells hold its column names"),
    ]
    for sheet, row, col, value, message in cases:
        wb = _belvo.edit_excel(fixture)
        wb[sheet].set_cell(row, col, value)
        with pytest.raises(_belvo.InvalidParametersError) as raised:
            wb.save(str(tmp_path / "refused.xlsx"))
        assert str(raised.value) == "invalid parameters: " + message
        assert not (tmp_path / "refused.xlsx").exists()
        # The refused edit stays queued: the next save is refused the same way.
        with pytest.raises(_belvo.InvalidParametersError):
            wb.save(str(tmp_path / "refused.xlsx"))
    # A header keeping its text, the array's anchor and the table's body are fine.
    out = saved(fixture, tmp_path / "fine.xlsx", lambda wb: (
        wb["Sheet1"].set_cell(1, 8, "Qty"), wb["Sheet1"].set_cell(2, 8, 5),
        wb["Sheet3"].set_cell(1, 2, 1)))
    valid(out)


# ---- bytes that must not change --------------------------------------------------------


def test_only_the_changed_bytes_change(tmp_path, fixture):
    def prepare(name, data):
        if name != "xl/worksheets/sheet3.xml":
            return data
        text = data.decode()
        text = text.replace('<row r="1">', '<row r="1" spans="1:2">')
        text = text.replace('<c r="A1" t="n"><v>10</v></c>',
                            '<c r="A1" s="0"><v>10</v></c><c r="D1" s="0" t="inlineStr"><is><t>s="0</t>'
                            '</is></c>')
        return text.encode()

    rewrite_zip(fixture, prepare)
    before = part(fixture, "xl/worksheets/sheet3.xml")
    out = saved(fixture, tmp_path / "style.xlsx",
                lambda wb: wb["Sheet3"].set_cell_style(1, 4, font={"italic": True}))
    after = part(out, "xl/worksheets/sheet3.xml")
    xf = re.search(r'<c r="D1" s="(\d+)"', after).group(1)
    assert xf != "0"
    assert after == before.replace('<c r="D1" s="0"', f'<c r="D1" s="{xf}"').replace(
        '<row r="1" spans="1:2">', '<row r="1">').replace('ref="A1:B1"', 'ref="A1:D1"')
    assert '<t>s="0</t>' in after and '<c r="A1" s="0">' in after
    valid(out)


def test_signature_relationships_go_by_type_or_by_target(tmp_path, signed):
    def more(name, data):
        if name != "_rels/.rels":
            return data
        return data.decode().replace(
            "</Relationships>",
            '<Relationship Id="rIdOdd" Type="http://example.com/other" '
            'Target="_xmlsignatures/extra.xml"></Relationship></Relationships>').encode()

    rewrite_zip(signed, more)
    out = saved(signed, tmp_path / "edited.xlsx", lambda wb: wb["Sheet3"].set_cell(1, 1, 1))
    rels = part(out, "_rels/.rels")
    assert "_xmlsignatures" not in rels and "officeDocument" in rels
    # A signed package without its package relationships cannot drop its signatures.
    rewrite_zip(signed, lambda name, data: None if name == "_rels/.rels" else data)
    wb = _belvo.edit_excel(signed)
    wb["Sheet3"].set_cell(1, 1, 1)
    with pytest.raises(_belvo.BelvoError, match="signed workbook is missing _rels/.rels"):
        wb.save(str(tmp_path / "refused.xlsx"))
    assert not (tmp_path / "refused.xlsx").exists()
