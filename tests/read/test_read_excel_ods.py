"""read_excel on ODS workbooks.

`data/ods/book.ods` is LibreOffice's conversion of `data/ods/book.xlsx` (see
`data/make_fixtures.py`): it must read to the same sheets, visibility, defined names,
column types and values as the XLSX original, apart from what the conversion itself
changes. Workbooks written by odfpy in the tests cover what LibreOffice's conversion does
not write: boolean and percentage cells, several paragraphs, repeats, hidden tables by style.
"""

import datetime as dt
import shutil
import zipfile
from pathlib import Path

import pyarrow as pa
import pytest

from zip_support import replace_once, rewrite_zip

_belvo = pytest.importorskip("_belvo")

DATA = Path(__file__).resolve().parents[1] / "data" / "ods"
BOOK_ODS = DATA / "book.ods"
BOOK_XLSX = DATA / "book.xlsx"


def _columns(reader, sheet):
    loaded = reader.load_sheet(sheet)
    return [c.dtype for c in loaded.selected_columns], loaded.to_arrow().to_pydict()


def test_book_opens_like_the_xlsx_original():
    ods, xlsx = _belvo.read_excel(str(BOOK_ODS)), _belvo.read_excel(str(BOOK_XLSX))
    assert ods.sheet_names == xlsx.sheet_names == ["Data", "Formulas", "Hidden"]
    assert ods.defined_names() == xlsx.defined_names()
    assert [d.formula for d in ods.defined_names()] == [
        "Data!$A$1:$H$6",
        "Formulas!$C$2",
        "Formulas!$A$2*2",
    ]
    for name in ods.sheet_names:
        assert ods.load_sheet(name).visible == xlsx.load_sheet(name).visible
    assert ods.load_sheet("Hidden").visible == "hidden"


def test_book_values_match_the_xlsx_original():
    ods_types, ods = _columns(_belvo.read_excel(str(BOOK_ODS)), "Data")
    xlsx_types, xlsx = _columns(_belvo.read_excel(str(BOOK_XLSX)), "Data")
    assert list(ods) == list(xlsx)
    changed = {"bool", "time"}
    names = list(xlsx)
    for i, name in enumerate(names):
        if name not in changed:
            assert ods_types[i] == xlsx_types[i], name
            assert ods[name] == xlsx[name], name
    # The conversion writes booleans as the numbers 1 and 0 under a boolean format.
    assert ods_types[names.index("bool")] == "int"
    assert ods["bool"] == [None if v is None else int(v) for v in xlsx["bool"]]
    # ODF stores a time as a duration; XLSX a time of day as a date serial.
    assert ods_types[names.index("time")] == "duration"
    midnight = dt.datetime(1899, 12, 31)  # serial 0 under the 1900 system's leap-year rule
    assert ods["time"] == [None if v is None else v - midnight for v in xlsx["time"]]


def test_book_formulas_read_their_results():
    # openpyxl writes no cached results; LibreOffice computed them while converting.
    types, cols = _columns(_belvo.read_excel(str(BOOK_ODS)), "Formulas")
    assert types == ["int", "float", "int", "string", "int"]
    assert cols == {
        "a": [2, 10],
        "b": [3.0, 0.5],
        "sum": [5, 5],
        "label": ["big", "x10"],
        "flag": [0, 1],
    }


def test_book_from_bytes_eager_and_without_extension(tmp_path):
    by_path = _belvo.read_excel(str(BOOK_ODS)).load_sheet("Data", eager=True)
    reader = _belvo.read_excel(BOOK_ODS.read_bytes())
    assert repr(reader) == "ExcelReader<bytes>"
    eager = reader.load_sheet("Data", eager=True)
    assert isinstance(eager, pa.RecordBatch)
    assert eager.equals(by_path)
    renamed = tmp_path / "book.data"
    shutil.copy(BOOK_ODS, renamed)
    assert _belvo.read_excel(str(renamed)).load_sheet("Data", eager=True).equals(by_path)
    with pytest.raises(_belvo.BelvoError, match="Currently only XLSX files are supported for tables"):
        reader.table_names()


def test_a_workbook_of_another_format_named_ods_gets_the_ods_error(tmp_path):
    wrong = tmp_path / "book.ods"
    shutil.copy(BOOK_XLSX, wrong)
    with pytest.raises(_belvo.TessaronError, match=r"Ods error: not an ODS package"):
        _belvo.read_excel(str(wrong))


# --- Workbooks written by odfpy -----------------------------------------------------------

odf = pytest.importorskip("odf")
from odf.opendocument import OpenDocumentSpreadsheet  # noqa: E402
from odf.style import Style, TableProperties  # noqa: E402
from odf.table import (  # noqa: E402
    CoveredTableCell,
    NamedExpression,
    NamedExpressions,
    NamedRange,
    Table,
    TableCell,
    TableRow,
)
from odf.text import LineBreak, P, S, Span, Tab  # noqa: E402


def _cell(shown=None, **attrs):
    cell = TableCell(**attrs)
    if shown is not None:
        cell.addElement(P(text=str(shown)))
    return cell


def _write(tmp_path, tables, names=()):
    doc = OpenDocumentSpreadsheet()
    hidden = Style(name="hidden", family="table")
    hidden.addElement(TableProperties(display="false"))
    doc.automaticstyles.addElement(hidden)
    for table in tables:
        doc.spreadsheet.addElement(table)
    if names:
        block = NamedExpressions()
        for n in names:
            block.addElement(n)
        doc.spreadsheet.addElement(block)
    path = tmp_path / "odfpy.ods"
    doc.save(str(path))
    return path


def test_odfpy_value_types(tmp_path):
    t = Table(name="Types")
    header = TableRow()
    for name in ["float", "pct", "money", "bool", "date", "stamp", "time", "text"]:
        header.addElement(_cell(name, valuetype="string"))
    t.addElement(header)
    rows = [
        [("float", 1.5), ("percentage", 0.25), ("currency", 3), ("boolean", "true"),
         ("date", "2024-03-01"), ("date", "2024-03-01T10:30:00"), ("time", "PT36H00M00S"),
         ("string", "a")],
        [("float", -2), ("percentage", 1), ("currency", 0.5), ("boolean", "false"),
         ("date", "1999-12-31"), ("date", "2000-01-01T00:00:01"), ("time", "PT00H00M30S"),
         ("string", "b")],
    ]
    keys = {"float": "value", "percentage": "value", "currency": "value", "boolean":
            "booleanvalue", "date": "datevalue", "time": "timevalue", "string": "stringvalue"}
    for values in rows:
        row = TableRow()
        for kind, v in values:
            row.addElement(_cell(v, valuetype=kind, **{keys[kind]: v}))
        t.addElement(row)
    sheet = _belvo.read_excel(str(_write(tmp_path, [t]))).load_sheet("Types")
    assert [c.dtype for c in sheet.selected_columns] == [
        "float", "float", "float", "boolean", "datetime", "datetime", "duration", "string",
    ]
    assert sheet.to_arrow().to_pylist() == [
        {"float": 1.5, "pct": 0.25, "money": 3.0, "bool": True, "date": dt.datetime(2024, 3, 1),
         "stamp": dt.datetime(2024, 3, 1, 10, 30), "time": dt.timedelta(hours=36), "text": "a"},
        {"float": -2.0, "pct": 1.0, "money": 0.5, "bool": False, "date": dt.datetime(1999, 12, 31),
         "stamp": dt.datetime(2000, 1, 1, 0, 0, 1), "time": dt.timedelta(seconds=30), "text": "b"},
    ]


def test_odfpy_text_repeats_spans_and_names(tmp_path):
    t = Table(name="Text")
    rich = TableCell(valuetype="string")
    first = P(text="one")
    first.addElement(S(c=2))
    first.addElement(Span(text="two"))
    first.addElement(Tab())
    first.addElement(Span(text="three"))
    rich.addElement(first)
    second = P(text="x")
    second.addElement(LineBreak())
    second.addElement(Span(text="y"))
    rich.addElement(second)
    row = TableRow()
    row.addElement(TableCell(numbercolumnsrepeated=2))
    row.addElement(rich)
    merged = _cell("merged", valuetype="string", numbercolumnsspanned=2)
    row.addElement(merged)
    row.addElement(CoveredTableCell())
    row.addElement(_cell(7, valuetype="float", value=7, numbercolumnsrepeated=2))
    t.addElement(TableRow(numberrowsrepeated=3))
    t.addElement(row)
    repeated = TableRow(numberrowsrepeated=2)
    repeated.addElement(TableCell(numbercolumnsrepeated=2))
    repeated.addElement(_cell(1, valuetype="float", value=1))
    t.addElement(repeated)
    hidden = Table(name="Secret", stylename="hidden")
    names = [
        NamedRange(name="Block", cellrangeaddress="$Text.$C$4:.$D$6", basecelladdress="$Text.$A$1"),
        NamedExpression(name="Twice", expression="of:=[$Text.C4]*2", basecelladdress="$Text.$A$1"),
    ]
    reader = _belvo.read_excel(str(_write(tmp_path, [t, hidden], names)))
    assert reader.sheet_names == ["Text", "Secret"]
    assert [(d.name, d.formula) for d in reader.defined_names()] == [
        ("Block", "Text!$C$4:$D$6"),
        ("Twice", "Text!C4*2"),
    ]
    assert reader.load_sheet("Secret").visible == "hidden"
    sheet = reader.load_sheet("Text", header_row=None)
    assert sheet.to_arrow().to_pylist() == [
        {"__UNNAMED__0": "one  two\tthree\nx\ny", "__UNNAMED__1": "merged",
         "__UNNAMED__2": None, "__UNNAMED__3": 7, "__UNNAMED__4": 7},
        {"__UNNAMED__0": "1", "__UNNAMED__1": None, "__UNNAMED__2": None,
         "__UNNAMED__3": None, "__UNNAMED__4": None},
        {"__UNNAMED__0": "1", "__UNNAMED__1": None, "__UNNAMED__2": None,
         "__UNNAMED__3": None, "__UNNAMED__4": None},
    ]


def test_odfpy_attribute_values_holding_gt_stay_inside_their_tags(tmp_path):
    # Long values put the quoted '>' on both sides of the scanner's 64-byte windows; the
    # serializer's escaped '&gt;' is turned back into the raw byte, which XML allows there.
    t = Table(name="Gt")
    for pad in (0, 30, 61, 70):
        text = "x" * pad + " > y"
        row = TableRow()
        row.addElement(_cell(text, valuetype="string", stringvalue=text))
        row.addElement(_cell("TRUE", valuetype="boolean", booleanvalue="true",
                             formula="of:=[.B1]>0"))
        row.addElement(_cell(3, valuetype="float", value=3))
        t.addElement(row)
    path = _write(tmp_path, [t])
    raw = tmp_path / "raw.ods"

    def unescaped(name, data):
        if name == "content.xml":
            data = data.replace(b"&gt;", b">")
            assert b'x > y"' in data and b"]>0" in data
        return data

    rewrite_zip(path, unescaped, to=raw, keep_info=True)
    table = _belvo.read_excel(str(raw)).load_sheet("Gt", header_row=None).to_arrow()
    assert table.column(0).to_pylist() == ["x" * pad + " > y" for pad in (0, 30, 61, 70)]
    assert table.column(1).to_pylist() == [True] * 4
    assert table.column(2).to_pylist() == [3.0] * 4


@pytest.mark.parametrize("big_endian", [False, True], ids=["le", "be"])
def test_odfpy_content_in_utf16_reads_as_its_text(tmp_path, big_endian):
    """A content part stored in UTF-16 reads as the same text, as LibreOffice reads it."""
    table = Table(name="S")
    for text in ["hello", "wörld"]:
        row = TableRow()
        row.addElement(_cell(text, valuetype="string"))
        table.addElement(row)
    path = _write(tmp_path, [table])

    def utf16(name, data):
        if name != "content.xml":
            return data
        text = "\ufeff" + data.decode().replace("encoding='UTF-8'", "encoding='UTF-16'", 1)
        return text.encode("utf-16-be" if big_endian else "utf-16-le")

    rewrite_zip(path, utf16, keep_info=True)
    with zipfile.ZipFile(path) as z:
        assert z.read("content.xml")[:2] in (b"\xff\xfe", b"\xfe\xff")
    reader = _belvo.read_excel(str(path))
    assert reader.load_sheet("S").to_arrow().to_pydict() == {"hello": ["wörld"]}
    if shutil.which("soffice"):
        from office_support import soffice_csv_sheets
        sheets = soffice_csv_sheets([path], tmp_path / "office")
        assert sheets[(path.stem, "S")] == [["hello"], ["wörld"]]


def _twin_book(tmp_path):
    """A table of each value type, a hidden table and a named range, written by odfpy."""
    t = Table(name="Types")
    row = TableRow()
    for name in ["float", "bool", "date", "text", "spaced"]:
        row.addElement(_cell(name, valuetype="string"))
    t.addElement(row)
    row = TableRow(numberrowsrepeated=2)
    row.addElement(_cell(1.5, valuetype="float", value=1.5))
    row.addElement(_cell("true", valuetype="boolean", booleanvalue="true"))
    row.addElement(_cell("2024-03-01", valuetype="date", datevalue="2024-03-01"))
    row.addElement(_cell("a b", valuetype="string", stringvalue="a b"))
    spaced = TableCell(valuetype="float")
    spaced.addElement(P(text="x"))
    spaced.childNodes[0].addElement(S(c=2))
    spaced.childNodes[0].addElement(Span(text="y"))
    row.addElement(spaced)
    t.addElement(row)
    names = [NamedRange(name="Block", cellrangeaddress="$Types.$A$1:.$B$2",
                        basecelladdress="$Types.$A$1")]
    return _write(tmp_path, [t, Table(name="Secret", stylename="hidden")], names)


# Attribute values of the odfpy book as XML may write them: each set reads as the plain book.
ODS_TWINS = {
    "references": {
        'table:name="Types"': 'table:name="Typ&#101;s"',
        'office:value-type="float" office:value="1.5"':
            'office:value-type="&#102;loat" office:value=" &#49;.5\t"',
        'office:boolean-value="true"': 'office:boolean-value="&#116;rue"',
        'office:date-value="2024-03-01"': 'office:date-value="2024-03-0&#49;"',
        'table:number-rows-repeated="2"': 'table:number-rows-repeated=" &#50;"',
        'text:c="2"': 'text:c="&#50;"',
        'table:name="Block"': 'table:name="Bl&#111;ck"',
        'table:cell-range-address="$Types.$A$1:.$B$2"':
            'table:cell-range-address="$Types.$A$1:.$B&#36;2"',
        'style:family="table"': 'style:family="t&#97;ble"',
        'table:display="false"': 'table:display="f&#97;lse"',
    },
    # A literal line break in a value is a space, as XML normalises it.
    "white space": {'office:string-value="a b"': 'office:string-value="a\nb"'},
}


@pytest.mark.parametrize("name", ODS_TWINS)
def test_odfpy_attribute_values_read_as_their_plain_twin(tmp_path, name):
    plain = _twin_book(tmp_path)
    twin = tmp_path / "twin.ods"
    rewrite_zip(plain, replace_once({"content.xml": ODS_TWINS[name]}), to=twin, keep_info=True)

    def reading(path):
        reader = _belvo.read_excel(str(path))
        return (reader.sheet_names, [(d.name, d.formula) for d in reader.defined_names()],
                [reader.load_sheet(s).visible for s in reader.sheet_names],
                reader.load_sheet("Types").to_arrow().to_pylist())

    got = reading(twin)
    assert got == reading(plain)
    assert got[:3] == (["Types", "Secret"], [("Block", "Types!$A$1:$B$2")], ["visible", "hidden"])
    assert got[3] == [{"float": 1.5, "bool": True, "date": dt.datetime(2024, 3, 1), "text": "a b",
                       "spaced": "x  y"}] * 2
    if shutil.which("soffice"):
        from office_support import soffice_csv_sheets
        sheets = soffice_csv_sheets([plain, twin], tmp_path / "office")
        assert sheets[("twin", "Types")] == sheets[(plain.stem, "Types")]
        assert sheets[("twin", "Types")][1][3] == "a b"
