"""The editor writes where readers read when a part offers Markup Compatibility branches: a new
cell format takes the index readers count (the formats of the branch they take), the defined
names of every branch move with a row insert, and the recalculation flag lands on the calcPr
readers read, or outside the alternative. Each package has a plain twin (the branch readers take
written in place of the alternative); an edit of the one saves what the same edit of the other
saves, as our readers, openpyxl (of the twin, which it can read) and LibreOffice see it."""

import re
import shutil
import zipfile

import openpyxl
import pytest

import _belvo
from office_support import soffice_csv_sheets
from turbo_support import rels, workbook_parts, write_package

MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"

SHEET = ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
         '<row r="1"><c r="A1" t="inlineStr"><is><t>h</t></is></c><c r="B1"><v>1</v></c></row>'
         '<row r="2"><c r="B2"><v>3</v></c></row><row r="3"><c r="B3" s="1"><v>45000</v></c></row>'
         "</sheetData></worksheet>")

STYLES = ('<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy\\-mm\\-dd"/></numFmts>'
          '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
          '<fills count="2"><fill><patternFill patternType="none"/></fill>'
          '<fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border/></borders>'
          '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
          '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>{last}</cellXfs>'
          '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>')
DATE_XF = '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
GHOST_XF = '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'


def alternative(choice, fallback):
    return (f'<mc:AlternateContent xmlns:mc="{MC}" xmlns:zz="urn:zz"><mc:Choice Requires="zz">{choice}'
            f"</mc:Choice><mc:Fallback>{fallback}</mc:Fallback></mc:AlternateContent>")


def package(path, *, styles=STYLES.format(last=DATE_XF), names="", calc=""):
    parts = workbook_parts({"S": SHEET}, styles=styles)
    workbook = parts["xl/workbook.xml"]
    parts["xl/workbook.xml"] = workbook.replace("</sheets>", "</sheets>" + names + calc)
    parts["[Content_Types].xml"] = (
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '<Override PartName="/xl/styles.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>')
    parts["_rels/.rels"] = rels(("rId1", "officeDocument", "xl/workbook.xml"))
    return write_package(path, parts)


def part(path, name):
    with zipfile.ZipFile(path) as z:
        return z.read(name).decode()


def edited(source, out, edit):
    wb = _belvo.edit_excel(source)
    edit(wb["S"])
    wb.save(str(out))
    return out


def cell_style(path, ref):
    tag = re.search(rf'<c [^>]*r="{ref}"[^>]*>', part(path, "xl/worksheets/sheet1.xml")).group(0)
    style = re.search(r' s="(\d+)"', tag)
    return style.group(1) if style else None


# The last cell format of the list stands inside the alternative: the new one goes after it,
# outside every branch, at the index readers count.
def test_a_new_cell_format_takes_the_index_readers_count(tmp_path):
    crafted = package(tmp_path / "crafted.xlsx", styles=STYLES.format(last=alternative(GHOST_XF, DATE_XF)))
    plain = package(tmp_path / "plain.xlsx")
    outs = [edited(p, tmp_path / f"{name}.out.xlsx", lambda s: s.set_cell_style(2, 2, num_fmt="0.000"))
            for name, p in (("crafted", crafted), ("plain", plain))]
    assert [cell_style(out, "B2") for out in outs] == ["2", "2"]
    assert [cell_style(out, "B3") for out in outs] == ["1", "1"]
    styles = part(outs[0], "xl/styles.xml")
    assert f'<mc:Choice Requires="zz">{GHOST_XF}</mc:Choice>' in styles
    assert re.search(r'</mc:AlternateContent><xf numFmtId="165"[^>]*/></cellXfs>', styles)
    for out in outs:
        table = _belvo.read_excel_turbo(str(out)).load_sheet(0, features="all").style_table()
        assert [table[i]["number_format"] for i in (1, 2)] == ["yyyy\\-mm\\-dd", "0.000"]
    twin = openpyxl.load_workbook(outs[1])["S"]
    assert (twin["B2"].number_format, twin["B3"].number_format) == ("0.000", "yyyy\\-mm\\-dd")
    if shutil.which("soffice"):
        shown = soffice_csv_sheets(outs, tmp_path)
        assert shown[("crafted.out", "S")] == shown[("plain.out", "S")]
        assert shown[("crafted.out", "S")][1:3] == [["", "3.000"], ["", "2023-03-15"]]


NAMES = '<definedNames><definedName name="Nm">S!$B${first}:$B${last}</definedName></definedNames>'


@pytest.mark.parametrize("calc", ['<calcPr calcId="191029"/>', ""])
def test_a_row_insert_moves_the_names_of_every_branch_and_marks_the_calc_pr_readers_read(tmp_path, calc):
    ghost_calc = '<calcPr calcId="1"/>' if calc else ""
    crafted = package(tmp_path / "crafted.xlsx",
                      names=alternative(NAMES.format(first=1, last=9) + ghost_calc,
                                        NAMES.format(first=1, last=3) + calc))
    plain = package(tmp_path / "plain.xlsx", names=NAMES.format(first=1, last=3), calc=calc)
    outs = [edited(p, tmp_path / f"{name}.out.xlsx", lambda s: s.insert_rows(1, 1))
            for name, p in (("crafted", crafted), ("plain", plain))]
    for out in outs:
        names = _belvo.read_excel(str(out)).defined_names()
        assert [(n.name, n.formula) for n in names] == [("Nm", "S!$B$2:$B$4")]
    assert openpyxl.load_workbook(outs[1]).defined_names["Nm"].value == "S!$B$2:$B$4"
    workbook = part(outs[0], "xl/workbook.xml")
    choice, fallback = re.search(r"<mc:Choice [^>]*>(.*)</mc:Choice><mc:Fallback>(.*)</mc:Fallback>",
                                 workbook).groups()
    # The branch no reader takes still names what it named, moved with the cells.
    assert "S!$B$2:$B$10" in choice and "fullCalcOnLoad" not in choice
    assert "S!$B$2:$B$4" in fallback
    if calc:
        assert '<calcPr calcId="191029" fullCalcOnLoad="1"/>' in fallback
    else:
        assert workbook.count("fullCalcOnLoad") == 1
        assert '</mc:AlternateContent><calcPr fullCalcOnLoad="1"/></workbook>' in workbook
