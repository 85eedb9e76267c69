"""Workbooks whose relationships are written as some producers write them, for the tests that
every road (read_excel, the turbo reader, the editor and its save, validation) reads each
relationship one way.

`build(path, case)` writes XlsxWriter's workbook of sheet S (A1 "name", B1 "when", A2 "alpha",
B2 the date 2024-01-31) with its workbook relationships part rewritten as `CASES[case]` says,
and beside it a part xl/evil.xml of shared strings that no real relationship names. XlsxWriter
relates the sheet as rId1, the theme as rId2, the styles as rId3 and the shared strings as
rId4. The case "second_styles" relates a second styles part, xl/styles2.xml, whose date format
is a percentage. `commented_styles(path)` writes a workbook whose only styles relationship is inside a
comment.
"""

import datetime
import re
import zipfile

import openpyxl
import xlsxwriter

from zip_support import rewrite_zip

RELS = "xl/_rels/workbook.xml.rels"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
ROWS = [["name", "when"], ["alpha", datetime.datetime(2024, 1, 31)]]
EVIL = ('<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="3" '
        'uniqueCount="3"><si><t>evil1</t></si><si><t>evil2</t></si><si><t>evil3</t></si></sst>')


def _before_first(markup):
    return lambda rels: rels.replace("<Relationship ", markup + "<Relationship ", 1)


def _hidden(wrap):
    """A shared-strings relationship to xl/evil.xml, wrapped in markup that holds no element,
    before the real ones."""
    return _before_first(wrap(f'<Relationship Id="rId4" Type="{REL}sharedStrings" Target="evil.xml"/>'))


def _before_styles(markup):
    return lambda rels: rels.replace('<Relationship Id="rId3"', markup + '<Relationship Id="rId3"')


CASES = {
    # Every target spelled from the package root, without its '/'.
    "root": lambda rels: rels.replace('Target="', 'Target="xl/'),
    "comment": _hidden(lambda rel: f"<!-- {rel} -->"),
    "cdata": _hidden(lambda rel: f"<![CDATA[{rel}]]>"),
    "instruction": _hidden(lambda rel: f"<?note {rel}?>"),
    "spaces": lambda rels: rels.replace('Id="rId1"', 'Id = "rId1"').replace(
        'Target="worksheets/sheet1.xml"', "Target =\n'worksheets/sheet1.xml'"),
    "external_first": _before_first(f'<Relationship Id="rId9" Type="{REL}styles" '
                                    'Target="http://example.com/styles.xml" TargetMode="External"/>'),
    "external_only": lambda rels: rels.replace(
        'Target="styles.xml"', 'Target="http://example.com/styles.xml" TargetMode="External"'),
    # The styles relationship only inside a comment: no relationship names the styles part.
    "styles_comment": lambda rels: re.sub(r'(<Relationship Id="rId3"[^>]*/>)', r"<!-- \1 -->", rels),
    # A relationship tag without its end before the styles relationship's, and one whose
    # value lacks its closing quote.
    "damaged_tag": _before_styles(f'<Relationship Id="rId9" Type="{REL}theme"'),
    "damaged_quote": _before_styles(f'<Relationship Id="rId9" Type="{REL}theme/>'),
    # A second styles relationship after the one every road takes, whose Id sorts before it:
    # LibreOffice takes that one.
    "second_styles": lambda rels: rels.replace(
        "</Relationships>", f'<Relationship Id="rId0" Type="{REL}styles" Target="styles2.xml"/>'
                            "</Relationships>"),
}

# The cases whose workbook relates no styles part: it has none, though the package holds
# xl/styles.xml, and B2 is the plain number LibreOffice shows.
WITHOUT_STYLES = {"external_only", "styles_comment"}


def build(path, case):
    wb = xlsxwriter.Workbook(str(path))
    ws = wb.add_worksheet("S")
    ws.write_row("A1", ROWS[0])
    ws.write("A2", ROWS[1][0])
    ws.write_datetime("B2", ROWS[1][1], wb.add_format({"num_format": "yyyy-mm-dd"}))
    wb.close()
    add = [("xl/evil.xml", EVIL)]
    if case == "second_styles":
        with zipfile.ZipFile(path) as z:
            styles = z.read("xl/styles.xml").decode()
        add.append(("xl/styles2.xml", styles.replace('formatCode="yyyy-mm-dd"', 'formatCode="0.00%"')))
    rewrite_zip(
        path,
        lambda name, data: CASES[case](data.decode()).encode() if name == RELS else data,
        add=add,
    )
    return str(path)


def commented_styles(path):
    """openpyxl's workbook of sheet S, A1 "when" and A2 "again" beside B1 and B2 45000 formatted
    yyyy-mm-dd (2023-03-15), whose only styles relationship stands inside a comment: the
    workbook has no styles part, though the package holds xl/styles.xml, and B1 and B2 are the
    number 45000."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "S"
    ws.append(["when", 45000])
    ws.append(["again", 45000])
    ws["B1"].number_format = ws["B2"].number_format = "yyyy-mm-dd"
    wb.save(path)
    hide = lambda rels: re.sub(r'(<Relationship [^>]*/styles"[^>]*/>)', r"<!-- \1 -->", rels)
    rewrite_zip(path, lambda name, data: hide(data.decode()).encode() if name == RELS else data)
    return str(path)
