"""A row's and a cell's attribute values are read as XML reads them on every road: references
decoded, and a number read as XML Schema reads one (white space around it ignored, "-0" is
zero). Each input reads on read_excel, the fast path, the editor and validation exactly as its
plain twin does, and as openpyxl and LibreOffice read it."""

import re

import pytest

import _belvo
from judge_support import independent_readings
from zip_support import rewrite_zip

SHEET = "xl/worksheets/sheet1.xml"


def book(path, rows):
    """Our writer's workbook of sheet S, shared strings "h" and "a", with the rows of its
    <sheetData> replaced by `rows`."""
    _belvo.write_excel_turbo(str(path), [{"name": "S", "rows": [["h"], ["a", 1]]}],
                             string_mode="sst")

    def change(name, data):
        if name != SHEET:
            return data
        text = re.sub(r"<sheetData>.*</sheetData>", lambda m: f"<sheetData>{rows}</sheetData>",
                      data.decode(), flags=re.S)
        return text.encode()

    rewrite_zip(path, change)
    return str(path)


HEAD = '<row r="1"><c r="A1" t="s"><v>0</v></c></row>'
# (the second row as written, its plain twin)
CASES = {
    "row number padded": ('<row r=" 2 "><c r="A2"><v>5</v></c></row>',
                          '<row r="2"><c r="A2"><v>5</v></c></row>'),
    "row number as a reference": ('<row r="&#50;"><c r="A2"><v>5</v></c></row>',
                                  '<row r="2"><c r="A2"><v>5</v></c></row>'),
    "row number with a sign": ('<row r="+2"><c r="A2"><v>5</v></c></row>',
                               '<row r="2"><c r="A2"><v>5</v></c></row>'),
    "cell type as a reference": ('<row r="2"><c r="A2" t="&#115;"><v>1</v></c></row>',
                                 '<row r="2"><c r="A2" t="s"><v>1</v></c></row>'),
    "cell reference as a reference": ('<row r="2"><c r="B&#50;"><v>5</v></c></row>',
                                      '<row r="2"><c r="B2"><v>5</v></c></row>'),
    "shared-string index -0": ('<row r="2"><c r="A2" t="s"><v>-0</v></c></row>',
                               '<row r="2"><c r="A2" t="s"><v>0</v></c></row>'),
    "date padded": ('<row r="2"><c r="A2" t="d"><v> 2024-01-31T00:00:00 </v></c></row>',
                    '<row r="2"><c r="A2" t="d"><v>2024-01-31T00:00:00</v></c></row>'),
}


def readings(path):
    """What read_excel, the fast path, the editor and validation read of sheet S."""
    return {
        "read_excel": _belvo.read_excel(path).load_sheet("S", header_row=None).to_arrow().to_pydict(),
        "turbo": _belvo.read_excel_turbo(path).load_sheet(0).to_arrow().to_pydict(),
        "editor": _belvo.edit_excel(path)["S"]["A1:B2"],
        "validation": _belvo.validate_excel(path)["findings"],
    }


@pytest.fixture(scope="module")
def books(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("attribute_values")
    return {name: (book(tmp / f"in{i}.xlsx", HEAD + written), book(tmp / f"plain{i}.xlsx", HEAD + plain))
            for i, (name, (written, plain)) in enumerate(CASES.items())}


@pytest.mark.parametrize("name", CASES)
def test_every_road_reads_the_value_as_its_plain_twin(books, name):
    path, plain = books[name]
    assert readings(path) == readings(plain)
    assert readings(path)["validation"] == []


# An insert above the rows moves them; one below leaves them where they are, read all the same.
@pytest.mark.parametrize("at", [1, 5])
@pytest.mark.parametrize("name", CASES)
def test_an_edit_keeps_the_value_as_its_plain_twin(books, name, at, tmp_path):
    saved = []
    for i, path in enumerate(books[name]):
        wb = _belvo.edit_excel(path)
        wb["S"].insert_rows(at, 1)
        out = str(tmp_path / f"{i}.xlsx")
        wb.save(out)
        saved.append(_belvo.read_excel(out).load_sheet("S", header_row=None).to_arrow().to_pydict())
    assert saved[0] == saved[1]


def test_openpyxl_and_libreoffice_read_them_so(books, tmp_path):
    paths = [p for pair in books.values() for p in pair]
    read = independent_readings(paths, tmp_path)
    for i, name in enumerate(CASES):
        opened, office = read[f"in{i}"]
        opened_plain, office_plain = read[f"plain{i}"]
        # openpyxl's date reading takes no white space: it raises on the padded date.
        if name != "date padded":
            assert opened == opened_plain, name
        assert office == office_plain, name


# A style that names no index is past the table, as an index past it is, on every road.
@pytest.mark.parametrize("style", ["x", "1.0", "-1", "99"])
def test_a_style_that_is_no_index_reads_as_one_past_the_table(tmp_path, style):
    path = book(tmp_path / "style.xlsx", HEAD + f'<row r="2"><c r="A2" s="{style}"><v>45000</v></c></row>')
    findings = [(f["code"], f["location"]) for f in _belvo.validate_excel(path)["findings"]]
    assert [code for code, _ in findings] == ["style_index_oor"]
    assert style in findings[0][1]
    past = book(tmp_path / "past.xlsx", HEAD + '<row r="2"><c r="A2" s="99"><v>45000</v></c></row>')
    assert {k: v for k, v in readings(path).items() if k != "validation"} == {
        k: v for k, v in readings(past).items() if k != "validation"}
