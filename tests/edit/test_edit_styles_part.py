"""The styles part a save writes edited styles and dates to, and how the package names it: the
part the readers take when the package holds it as a styles part, else a new one under a free
name, always tied in by the workbook's styles relationship and a content-type override; and a
styles part made for cells that already name formats keeps their indices meaning what they
meant."""

import datetime
import pathlib
import re
import shutil
import zipfile

import openpyxl
import pytest

import _belvo
from edit_support import names, part, rewrite_zip

RELS = "xl/_rels/workbook.xml.rels"
TYPES = "[Content_Types].xml"
STYLES_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"
CUSTOM_TYPE = "application/vnd.openxmlformats-officedocument.customXmlProperties+xml"
SHEET = "xl/worksheets/sheet1.xml"
DATE = datetime.date(2024, 1, 31)


def no_styles_relationship(data):
    return re.sub(rb'<Relationship [^>]*/styles"[^>]*/>', b"", data)


def no_styles_override(data):
    return re.sub(rb'<Override [^>]*/xl/styles.xml"[^>]*/>', b"", data)


def untied(name, data):
    if name == RELS:
        return no_styles_relationship(data)
    return no_styles_override(data) if name == TYPES else data


def untied_beside_ids_set_aside(name, data):
    """Untied, the workbook's relationships spelling rId2 in a comment and rId4 in an
    instruction."""
    if name == RELS:
        return no_styles_relationship(data).replace(
            b"</Relationships>", b'<!-- <Relationship Id="rId2" Type="t" Target="x.xml"/> -->'
            b"<?keep Id='rId4'?></Relationships>")
    return untied(name, data)


def undeclared(name, data):
    return no_styles_override(data) if name == TYPES else data


def unrelated(name, data):
    return no_styles_relationship(data) if name == RELS else data


def declared_as_xml(name, data):
    """The styles part's override says only that it is XML."""
    if name == TYPES:
        return re.sub(rb'(<Override [^>]*/xl/styles.xml" ContentType=")[^"]*"', rb'\1application/xml"', data)
    return data


def declared_and_otherwise_related(name, data):
    """Declared a styles part, named by no styles relationship but by one of another type."""
    if name == RELS:
        other = (b'<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                 b'relationships/customXml" Target="styles.xml"/></Relationships>')
        return no_styles_relationship(data).replace(b"</Relationships>", other)
    return data


# The sheet's relationships name the styles part as a custom XML part.
SHEET_NAMES_STYLES = [("xl/worksheets/_rels/sheet1.xml.rels",
                       b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                       b'<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                       b'relationships/customXml" Target="../styles.xml"/></Relationships>')]


def sheet_at_the_usual_name(name, data):
    """The worksheet is stored as xl/styles.xml; the package has no styles part."""
    if name == "xl/styles.xml":
        return None
    if name == SHEET:
        return ("xl/styles.xml", data)
    if name == RELS:
        return no_styles_relationship(data).replace(b"worksheets/sheet1.xml", b"styles.xml")
    if name == TYPES:
        return no_styles_override(data).replace(b"/" + SHEET.encode(), b"/xl/styles.xml")
    return data


def relationship_names_the_sheet(name, data):
    if name == "xl/styles.xml":
        return None
    if name == RELS:
        return re.sub(rb'(<Relationship [^>]*/styles"[^>]*Target=")[^"]*"', rb'\1/xl/worksheets/sheet1.xml"',
                      data)
    return no_styles_override(data) if name == TYPES else data


def custom_parts_at_the_usual_names(name, data):
    """xl/styles.xml and xl/styles1.xml are custom XML parts, declared so and named by no
    relationship; the package has no styles part."""
    if name == "xl/styles.xml":
        return None
    if name == RELS:
        return no_styles_relationship(data)
    if name == TYPES:
        overrides = "".join(f'<Override PartName="/xl/styles{n}.xml" ContentType="{CUSTOM_TYPE}"/>'
                            for n in ("", "1"))
        return no_styles_override(data).replace(b"</Types>", overrides.encode() + b"</Types>")
    return data


CUSTOM_PARTS = [(f"xl/styles{n}.xml", b'<ds:datastoreItem xmlns:ds="http://schemas.openxmlformats.org/'
                 b'officeDocument/2006/customXml" ds:itemID="{0}"/>') for n in ("", "1")]


def relationship_names_a_missing_part(name, data):
    if name == "xl/styles.xml":
        return None
    if name == RELS:
        return re.sub(rb'(<Relationship [^>]*/styles"[^>]*Target=")[^"]*"', rb'\1other/look.xml"', data)
    return no_styles_override(data) if name == TYPES else data


def build(path, change, add=()):
    """openpyxl's package of sheet S (A1 = 1) rewritten by `change` (edit_support.rewrite_zip),
    with the entries `add`."""
    wb = openpyxl.Workbook()
    wb.active.title = "S"
    wb.active["A1"] = 1
    wb.save(path)
    rewrite_zip(path, change, add)
    return path


def styles_targets(path):
    """The parts the workbook's styles relationships name, resolved from xl/."""
    rels = part(path, RELS)
    targets = re.findall(r'<Relationship [^>]*/styles"[^>]*Target="([^"]*)"', rels)
    targets += re.findall(r'<Relationship [^>]*Target="([^"]*)"[^>]*/styles"', rels)
    return [t[1:] if t.startswith("/") else "xl/" + t for t in targets]


def declared(path, name):
    return re.findall(rf'<Override PartName="/{re.escape(name)}" ContentType="([^"]*)"',
                      part(path, TYPES))


def findings(path):
    return sorted((f["code"], f["part"], f.get("location"), f["message"])
                  for f in _belvo.validate_excel(str(path))["findings"])


# (case, how the package is changed, entries added, the styles part the save writes, the sheet
# part, whether openpyxl reads the styles: it takes them from xl/styles.xml whatever the
# relationships say). Without the workbook's styles relationship, xl/styles.xml is no styles
# part: the save carries it as it is and writes a new one beside it.
CASES = [
    ("untied", untied, (), "xl/styles1.xml", SHEET, False),
    ("ids_set_aside", untied_beside_ids_set_aside, (), "xl/styles1.xml", SHEET, False),
    ("undeclared", undeclared, (), "xl/styles.xml", SHEET, True),
    ("unrelated", unrelated, (), "xl/styles1.xml", SHEET, False),
    ("declared_as_xml", declared_as_xml, (), "xl/styles.xml", SHEET, True),
    ("otherwise_related", declared_and_otherwise_related, (), "xl/styles1.xml", SHEET, False),
    # The styles relationship names it: a sheet's custom XML relationship naming it too makes
    # it no other kind to any reader.
    ("xml_sheet_related", declared_as_xml, SHEET_NAMES_STYLES, "xl/styles.xml", SHEET, True),
    ("sheet_at_styles", sheet_at_the_usual_name, (), "xl/styles1.xml", "xl/styles.xml", False),
    ("rel_to_sheet", relationship_names_the_sheet, (), "xl/styles.xml", SHEET, True),
    ("custom_at_styles", custom_parts_at_the_usual_names, CUSTOM_PARTS, "xl/styles2.xml", SHEET, False),
    ("rel_to_missing", relationship_names_a_missing_part, (), "xl/styles.xml", SHEET, True),
]


def edit(path, out, styled=True):
    wb = _belvo.edit_excel(str(path))
    wb["S"].set_cell(3, 3, DATE)
    wb["S"].set_cell(3, 4, 5)
    if styled:
        wb["S"].set_cell_style(3, 4, font={"bold": True})
    wb.save(str(out))
    return out


@pytest.fixture(scope="module")
def saves(tmp_path_factory):
    """A case's package and its save, made once when first asked for."""
    folder = tmp_path_factory.mktemp("styles_part")
    made = {}

    def saved(case):
        if case not in made:
            change, add = next((c[1], c[2]) for c in CASES if c[0] == case)
            source = build(folder / f"{case}.xlsx", change, add)
            made[case] = (source, edit(source, folder / f"{case}-saved.xlsx"))
        return made[case]

    return saved


@pytest.mark.parametrize("case, change, add, styles, sheet, openpyxl_reads", CASES,
                         ids=[c[0] for c in CASES])
def test_the_styles_a_save_writes_are_tied_into_the_package(saves, case, change, add, styles, sheet,
                                                            openpyxl_reads):
    source, out = saves(case)
    # One styles relationship, naming the part written, which an override declares.
    assert styles_targets(out) == [styles]
    assert declared(out, styles) == [STYLES_TYPE]
    assert re.search(r'<c r="C3" s="\d+"', part(out, sheet))
    # The parts another kind of part held keep their bytes and their declarations.
    with zipfile.ZipFile(source) as before, zipfile.ZipFile(out) as after:
        rewritten = {sheet, styles, RELS, TYPES, "xl/workbook.xml"}
        for name in before.namelist():
            if name not in rewritten:
                assert after.read(name) == before.read(name), name
        for name in before.namelist():
            if name != styles:
                assert declared(out, name) == declared(source, name), name
    assert set(findings(out)) <= set(findings(source))

    table = _belvo.read_excel(str(out)).load_sheet("S", header_row=None).to_arrow().to_pydict()
    assert [table[c][2] for c in list(table)[2:4]] == [datetime.datetime(2024, 1, 31), 5]
    reopened = _belvo.edit_excel(str(out))["S"]
    assert reopened["A1:D3"] == [[1, None, None, None], [None] * 4, [None, None, 45322, 5]]
    if openpyxl_reads:
        ws = openpyxl.load_workbook(out)["S"]
        assert ws["C3"].is_date and ws["C3"].value == datetime.datetime(2024, 1, 31)
        assert ws["D3"].font.b and ws["D3"].value == 5

    # A date alone gets its format the same way.
    dated = edit(source, out.with_name(f"{case}-dated.xlsx"), styled=False)
    assert styles_targets(dated) == [styles]
    table = _belvo.read_excel(str(dated)).load_sheet("S", header_row=None).to_arrow().to_pydict()
    assert table[list(table)[2]][2] == datetime.datetime(2024, 1, 31)


def test_a_new_styles_relationship_takes_an_id_the_part_spells_nowhere(saves):
    _, out = saves("ids_set_aside")
    rels = part(out, RELS)
    added = re.findall(r'<Relationship Id="([^"]*)"[^>]*/styles"', rels)
    assert added == ["rId5"], rels


@pytest.mark.skipif(shutil.which("soffice") is None, reason="no LibreOffice")
def test_libreoffice_shows_the_dates_of_every_tied_styles_part(saves, tmp_path):
    from office_support import soffice_csv_sheets

    outs = [pathlib.Path(saves(case[0])[1]) for case in CASES]
    sheets = soffice_csv_sheets(outs, tmp_path)
    for path in outs:
        rows = sheets[(path.stem, "S")]
        # A date in the locale's short form, not the serial 45322.
        assert rows[0][0] == "1" and rows[2][3] == "5", path.stem
        assert "31" in rows[2][2] and rows[2][2] != "45322", (path.stem, rows[2])


# ---- a styles part made for cells that already name formats -----------------------------------


def named_formats(name, data):
    """No styles part; A1 names format 1 and holds 45000, B1 format 2 and 0.5, row 2 format 4,
    and column E format 3."""
    if name == SHEET:
        data = re.sub(rb'<dimension ref="[^"]*"', b'<dimension ref="A1:B1"', data)
        data = data.replace(b"<sheetData>", b'<cols><col min="5" max="5" width="9" style="3" customWidth="1"/>'
                            b"</cols><sheetData>")
        return re.sub(rb'<row r="1".*</row>', b'<row r="1"><c r="A1" s="1"><v>45000</v></c>'
                      b'<c r="B1" s="2"><v>0.5</v></c></row><row r="2" s="4" customFormat="1"/>', data)
    return untied(name, data) if name != "xl/styles.xml" else None


def test_a_new_styles_part_numbers_its_formats_past_the_indices_the_cells_name(tmp_path):
    source = build(tmp_path / "named.xlsx", named_formats)
    assert "xl/styles.xml" not in names(source)
    assert [f[0] for f in findings(source)] == ["style_index_oor"] * 2
    wb = _belvo.edit_excel(str(source))
    wb["S"].set_cell(3, 3, DATE)
    wb["S"].set_cell(3, 4, 5)
    wb["S"].set_cell_style(3, 4, font={"bold": True})
    out = tmp_path / "saved.xlsx"
    wb.save(str(out))
    assert findings(out) == []
    styles = part(out, "xl/styles.xml")
    xfs = re.search(r"<cellXfs count=\"(\d+)\">(.*)</cellXfs>", styles)
    # Formats 0 to 4 are the default; the bold cell's and the date's follow.
    assert xfs.group(1) == "7"
    first = re.findall(r"<xf [^>]*/>", xfs.group(2))
    assert first[:5] == [first[0]] * 5 and 'numFmtId="0"' in first[0]
    assert re.search(r'<c r="D3" s="5"', part(out, SHEET))
    assert re.search(r'<c r="C3" s="6"', part(out, SHEET))

    ws = openpyxl.load_workbook(out)["S"]
    assert [ws["A1"].value, ws["B1"].value] == [45000, 0.5]
    assert not ws["A1"].is_date and not ws["B1"].is_date
    assert ws["C3"].value == datetime.datetime(2024, 1, 31) and ws["D3"].font.b
    table = _belvo.read_excel(str(out)).load_sheet("S", header_row=None).to_arrow().to_pydict()
    assert [table[c][0] for c in list(table)[:2]] == [45000, 0.5]
    assert table[list(table)[2]][2] == datetime.datetime(2024, 1, 31)
    if shutil.which("soffice"):
        from office_support import soffice_csv_sheets

        rows = soffice_csv_sheets([out], tmp_path)[("saved", "S")]
        assert rows[0][:2] == ["45000", "0.5"]
        assert "31" in rows[2][2] and rows[2][2] != "45322"


def test_a_styles_part_with_nowhere_to_be_named_is_refused_naming_why(tmp_path):
    # The workbook's relationships part, cut off before its close tag, still names the sheet.
    source = build(tmp_path / "cut.xlsx", lambda name, data: (
        no_styles_relationship(data).replace(b"</Relationships>", b"") if name == RELS
        else untied(name, data)))
    wb = _belvo.edit_excel(str(source))
    wb["S"].set_cell(3, 3, DATE)
    with pytest.raises(_belvo.BelvoError, match=re.escape(
            "cannot add xl/styles1.xml for the edited styles: xl/_rels/workbook.xml.rels is missing "
            "or holds no <Relationships> element")):
        wb.save(str(tmp_path / "out.xlsx"))


# ---- how the independent readers read a package before and after the save -------------------


def styled_source(path, change, add=()):
    """openpyxl's package of sheet S: A2 = 45000 shown as a date (s="1"), B2 = 0.5 shown as 0.5000
    (s="2"), F1 = 1; rewritten by `change`, with the entries `add`."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "S"
    ws["F1"] = 1
    ws["A2"], ws["B2"] = 45000, 0.5
    ws["A2"].number_format, ws["B2"].number_format = "yyyy-mm-dd", "0.0000"
    wb.save(path)
    rewrite_zip(path, change, add)
    return path


def openpyxl_view(path):
    """How openpyxl reads the untouched cells: A2's value and B2's format, or the exception it
    raises (it reads the styles from xl/styles.xml alone, and fails on an index they lack)."""
    try:
        ws = openpyxl.load_workbook(path)["S"]
    except Exception as e:  # noqa: BLE001
        return type(e).__name__
    return ws["A2"].value, ws["B2"].number_format


def lo_rows(paths, tmp_path):
    if shutil.which("soffice") is None:
        return None
    from office_support import soffice_csv_sheets

    sheets = soffice_csv_sheets(paths, tmp_path)
    return {p.stem: sheets[(p.stem, "S")] for p in paths}


def date_edit(source, out):
    wb = _belvo.edit_excel(str(source))
    wb["S"].set_cell(3, 3, DATE)
    wb.save(str(out))
    return out


def entry_spelled(path, name):
    """The entry that stores part `name`, spelled as stored."""
    return [n for n in names(path) if n.lower() == name.lower()]


SHEET_RELS = "xl/worksheets/_rels/sheet1.xml.rels"


def sheet_names_styles(*types):
    rels = "".join(f'<Relationship Id="rId{i}" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                   f'relationships/{t}" Target="../styles.xml"/>' for i, t in enumerate(types, 1))
    return [(SHEET_RELS, ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                          f"{rels}</Relationships>").encode())]


def declared_as(content_type):
    def change(name, data):
        if name == TYPES:
            return re.sub(rb'(<Override [^>]*/xl/styles.xml" ContentType=")[^"]*"',
                          rb"\1" + content_type.encode() + b'"', data)
        return data
    return change


# (case, how the package is changed, entries added): the workbook's styles relationship names
# xl/styles.xml, which every reader takes as the styles.
READERS_STYLES = [
    ("as_shared_strings", declared_as(STYLES_TYPE.replace("styles+xml", "sharedStrings+xml")), ()),
    ("as_xml_custom_named", declared_as("application/xml"), sheet_names_styles("customXml")),
    ("undeclared_chain_named", undeclared, sheet_names_styles("calcChain")),
]


def test_the_part_every_reader_takes_as_the_styles_is_extended(tmp_path):
    made = []
    for case, change, add in READERS_STYLES:
        source = styled_source(tmp_path / f"{case}_in.xlsx", change, add)
        out = tmp_path / f"{case}_out.xlsx"
        wb = _belvo.edit_excel(str(source))
        wb["S"].set_cell(3, 3, DATE)
        wb["S"].set_cell(3, 4, 5)
        wb["S"].set_cell_style(3, 4, font={"bold": True})
        wb.save(str(out))
        made.append((case, source, out))

        assert "xl/styles1.xml" not in names(out), case
        assert styles_targets(out) == ["xl/styles.xml"], case
        assert declared(out, "xl/styles.xml") == [STYLES_TYPE], case
        with zipfile.ZipFile(source) as before, zipfile.ZipFile(out) as after:
            for name in set(before.namelist()) - {SHEET, "xl/styles.xml", RELS, TYPES, "xl/workbook.xml"}:
                assert after.read(name) == before.read(name), (case, name)
        table = _belvo.read_excel(str(out)).load_sheet("S", header_row=None).to_arrow().to_pydict()
        assert [table[c][1] for c in list(table)[:2]] == [datetime.datetime(2023, 3, 15), 0.5], case
        assert table[list(table)[2]][2] == datetime.datetime(2024, 1, 31), case
        assert openpyxl_view(out) == openpyxl_view(source) == (datetime.datetime(2023, 3, 15), "0.0000"), case
        ws = openpyxl.load_workbook(out)["S"]
        assert ws["C3"].is_date and ws["D3"].font.b, case
        # The save mends the declaration and keeps what the chain relationship is reported for.
        assert set(findings(out)) <= set(findings(source)), case
        assert not [f for f in findings(out) if f[0] == "content_type_mismatch"], case

    rows = lo_rows([p for _, source, out in made for p in (source, out)], tmp_path)
    if rows:
        for case, source, out in made:
            assert rows[source.stem][1][:2] == rows[out.stem][1][:2] == ["2023-03-15", "0.5000"], case
            assert "31" in rows[out.stem][2][2] and rows[out.stem][2][2] != "45322", case


def styles_as(name, rel_target=None, override=None):
    """The styles part stored as `name`; the workbook's styles relationship aimed at `rel_target`
    and its override naming `override`, each dropped when None."""
    def change(entry, data):
        if entry == "xl/styles.xml":
            return name, data
        if entry == RELS:
            if rel_target is None:
                return no_styles_relationship(data)
            return data.replace(b'Target="styles.xml"', f'Target="{rel_target}"'.encode())
        if entry == TYPES:
            if override is None:
                return no_styles_override(data)
            return data.replace(b'"/xl/styles.xml"', f'"/{override}"'.encode())
        return data
    return change


def custom_twin(entry, data):
    """xl/Styles.xml is a custom XML part, declared so and named by nothing; no styles part."""
    if entry == "xl/styles.xml":
        return "xl/Styles.xml", CUSTOM_PARTS[0][1]
    if entry == TYPES:
        return no_styles_override(data).replace(
            b"</Types>", f'<Override PartName="/xl/Styles.xml" ContentType="{CUSTOM_TYPE}"/></Types>'.encode())
    return untied(entry, data)


# (case, how the package is changed, the styles part written as stored, the styles
# relationship's target and the part the styles override names after the save, the untouched
# cells as LibreOffice reads them after)
CASE_TWINS = [
    # Named by no relationship, it is no styles part: the new one takes no name it holds in any
    # case.
    ("unnamed", styles_as("xl/Styles.xml"), "xl/styles1.xml", "styles1.xml", "xl/styles1.xml",
     ["45000", "0.5"]),
    # The relationship is re-aimed; the override, which no reader looks a part up by, stays.
    ("named_in_another_case", styles_as("xl/Styles.xml", "styles.xml", "xl/styles.xml"), "xl/Styles.xml",
     "Styles.xml", "xl/styles.xml", ["2023-03-15", "0.5000"]),
    # The new part takes no name the other part holds in any case.
    ("twin_of_another_kind", custom_twin, "xl/styles1.xml", "styles1.xml", "xl/styles1.xml",
     ["45000", "0.5"]),
]


def test_the_styles_part_is_named_exactly_as_its_entry_is(tmp_path):
    made = []
    for case, change, stored, target, override, _ in CASE_TWINS:
        source = styled_source(tmp_path / f"{case}_in.xlsx", change)
        out = date_edit(source, tmp_path / f"{case}_out.xlsx")
        made.append((case, source, out))
        lowered = [n.lower() for n in names(out)]
        assert len(lowered) == len(set(lowered)), case
        assert entry_spelled(out, stored) == [stored], case
        rels = part(out, RELS)
        assert re.findall(r'<Relationship [^>]*/styles"[^>]*Target="([^"]*)"', rels) + re.findall(
            r'<Relationship [^>]*Target="([^"]*)"[^>]*/styles"', rels) == [target], case
        assert re.findall(rf'<Override PartName="/([^"]*)" ContentType="{re.escape(STYLES_TYPE)}"', part(out, TYPES)) == [
            override], case
        table = _belvo.read_excel(str(out)).load_sheet("S", header_row=None).to_arrow().to_pydict()
        assert table[list(table)[2]][2] == datetime.datetime(2024, 1, 31), case
        # openpyxl takes the styles from xl/styles.xml alone: it reads none of these.
        assert openpyxl_view(out) == openpyxl_view(source), case
        assert set(findings(out)) <= set(findings(source)), case

    rows = lo_rows([p for _, source, out in made for p in (source, out)], tmp_path)
    if rows:
        for (case, source, out), (*_, untouched) in zip(made, CASE_TWINS):
            # LibreOffice finds a part only by its exact name: named so now, the styles our
            # readers took from the input, where they took any, are its too.
            assert rows[source.stem][1][:2] == ["45000", "0.5"], case
            assert rows[out.stem][1][:2] == untouched, case
            assert "31" in rows[out.stem][2][2] and rows[out.stem][2][2] != "45322", case


def without_cell_formats(cell_xfs):
    """The styles part's cell formats are `cell_xfs` (openpyxl's one format where None); B1 =
    45000 names format 1, row 2 format 3 and column E format 2."""
    def change(name, data):
        if name == "xl/styles.xml" and cell_xfs is not None:
            return re.sub(rb"<cellXfs.*?</cellXfs>", cell_xfs, data)
        if name == SHEET:
            data = re.sub(rb'<dimension ref="[^"]*"', b'<dimension ref="A1:B1"', data)
            data = data.replace(b"<sheetData>", b'<cols><col min="5" max="5" width="9" style="2" '
                                b'customWidth="1"/></cols><sheetData>')
            return re.sub(rb"<row r=\"1\".*</row>", b'<row r="1"><c r="A1"><v>1</v></c><c r="B1" s="1">'
                          b'<v>45000</v></c></row><row r="2" s="3" customFormat="1"/>', data)
        return data
    return change


@pytest.mark.filterwarnings("ignore:Workbook contains no stylesheet")
@pytest.mark.parametrize("cell_xfs, held", [(b"", 0), (b'<cellXfs count="0"/>', 0), (None, 1)],
                         ids=["absent", "closed_up", "shorter"])
def test_formats_added_to_a_part_with_fewer_cell_formats_follow_every_index_in_use(tmp_path, cell_xfs,
                                                                                    held):
    source = build(tmp_path / "none_in.xlsx", without_cell_formats(cell_xfs))
    assert findings(source) == [("style_index_oor", SHEET, "s=1",
                                 f"style index 1 is out of range ({held} cellXfs)")]
    out = date_edit(source, tmp_path / "none_out.xlsx")
    assert findings(out) == []
    xfs = re.search(r'<cellXfs count="(\d+)">(.*)</cellXfs>', part(out, "xl/styles.xml"))
    # Formats 0 to 3 read as the default, as the indices read before; the date's follows.
    assert xfs.group(1) == "5"
    formats = re.findall(r"<xf [^>]*/>", xfs.group(2))
    assert formats[:4] == [formats[0]] * 4 and 'numFmtId="0"' in formats[0]
    assert re.search(r'<c r="C3" s="4"', part(out, SHEET))

    table = _belvo.read_excel(str(out)).load_sheet("S", header_row=None).to_arrow().to_pydict()
    assert [table[c][0] for c in list(table)[:2]] == [1, 45000]
    assert table[list(table)[2]][2] == datetime.datetime(2024, 1, 31)
    # openpyxl cannot read the input (format 1 is missing); the save's it reads as ours.
    with pytest.raises(IndexError):
        openpyxl.load_workbook(source)
    ws = openpyxl.load_workbook(out)["S"]
    assert ws["B1"].value == 45000 and not ws["B1"].is_date and ws["C3"].is_date
    rows = lo_rows([source, out], tmp_path)
    if rows:
        assert rows["none_in"][0][:2] == rows["none_out"][0][:2] == ["1", "45000"]
        assert "31" in rows["none_out"][2][2] and rows["none_out"][2][2] != "45322"
