"""Workbooks whose workbook part holds settings and names inside markup that holds no element
(comments, CDATA sections, processing instructions), for the tests that every road (read_excel,
the turbo reader, the editor and its save, validation) reads the part as XML does.

`build(path, case)` writes XlsxWriter's workbook of sheet S (A1 "when", A2 the date 2024-01-31
shown as yyyy-mm-dd) with the defined name Total (S!$A$2), its workbook part rewritten as
`CASES[case]` says. XlsxWriter writes `<workbookPr defaultThemeVersion="124226"/>` and
`<calcPr calcId="124519" fullCalcOnLoad="1"/>`; every case writes the real calcPr without the
flag, so that a save has it to set.
"""

import datetime

import xlsxwriter

from zip_support import rewrite_zip

WORKBOOK = "xl/workbook.xml"
DAY = datetime.datetime(2024, 1, 31)
PR = '<workbookPr defaultThemeVersion="124226"/>'
CALC = '<calcPr calcId="124519" fullCalcOnLoad="1"/>'
REAL_CALC = '<calcPr calcId="191029"/>'
NAMES = '<definedName name="Total">S!$A$2</definedName>'
GHOST_NAME = '<definedName name="Gone">#REF!</definedName>'


def _around(old, new):
    return lambda xml: xml.replace(old, new)


CASES = {
    # A workbookPr of the 1904 date system that no reader of XML sees, before the real one.
    "pr_comment": _around(PR, f'<!-- <workbookPr date1904="1" codeName="Ghost"/> -->{PR}'),
    "pr_cdata": _around(PR, f'<![CDATA[<workbookPr date1904="1" codeName="Ghost"/>]]>{PR}'),
    "pr_instruction": _around(PR, f'<?note <workbookPr date1904="1" codeName="Ghost"/>?>{PR}'),
    # The real workbookPr says 1904, behind a commented one that does not.
    "pr_1904_behind_comment": _around(PR, f'<!-- {PR} --><workbookPr date1904="1" codeName="Real"/>'),
    # A calcPr in a comment before the real one, and one that stands only in a comment.
    "calc_comment": _around(CALC, f'<!-- <calcPr calcId="1" fullCalcOnLoad="1"/> -->{REAL_CALC}'),
    "calc_only_in_comment": _around(CALC, '<!-- <calcPr calcId="1" fullCalcOnLoad="1"/> -->'),
    # A defined name at #REF! that no reader of XML sees.
    "name_comment": _around(NAMES, f"<!-- {GHOST_NAME} -->{NAMES}"),
    "name_cdata": _around(NAMES, f"<![CDATA[{GHOST_NAME}]]>{NAMES}"),
}


def date1904(case):
    return case == "pr_1904_behind_comment"


def code_name(case):
    return "Real" if case == "pr_1904_behind_comment" else None


def real_calc(case):
    """The calcPr a reader of XML finds: (calcId, fullCalcOnLoad), or None."""
    return None if case == "calc_only_in_comment" else (191029, None)


def build(path, case):
    wb = xlsxwriter.Workbook(str(path))
    ws = wb.add_worksheet("S")
    ws.write("A1", "when")
    ws.write_datetime("A2", DAY, wb.add_format({"num_format": "yyyy-mm-dd"}))
    wb.define_name("Total", "=S!$A$2")
    wb.close()
    rewrite_zip(
        path,
        lambda name, data: (
            CASES[case](data.decode()).replace(CALC, REAL_CALC).encode() if name == WORKBOOK else data
        ),
    )
    return str(path)
