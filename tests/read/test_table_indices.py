"""A shared-string or style index past 32 bits names no item on any road: read_excel, the turbo
reader, the editor and validation read it exactly as they read an index just past the table,
where 32-bit arithmetic would wrap it onto an item. A save keeps it, as openpyxl and
LibreOffice read it."""

import datetime

import pytest

import _belvo
from judge_support import independent_readings
from zip_support import rewrite_zip

# Sheet S: h, d / "alpha text", 2023-03-15 / "beta text", 45000. Four shared strings (h, d,
# alpha text, beta text) and two cell formats (general, a date).
ROWS = [["h", "d"], ["alpha text", datetime.datetime(2023, 3, 15)], ["beta text", 45000]]
A3 = '<c r="A3" t="s"><v>3</v>'
B2 = '<c r="B2" s="1">'


def book(path, old, new):
    """Our writer's package of ROWS with `old` in the worksheet replaced by `new`."""
    _belvo.write_excel_turbo(str(path), [{"name": "S", "rows": ROWS}], string_mode="sst")

    def change(name, data):
        if name != "xl/worksheets/sheet1.xml":
            return data
        assert old.encode() in data
        return data.replace(old.encode(), new.encode())

    rewrite_zip(path, change)
    return str(path)


def read_excel(path):
    try:
        return _belvo.read_excel(path).load_sheet(0).to_arrow().to_pydict()
    except _belvo.BelvoError as error:
        return str(error).splitlines()[0]


def turbo(path):
    sheet = _belvo.read_excel_turbo(path).load_sheet(0, features=["styles"])
    return sheet.to_arrow().to_pydict(), sheet.style_indices()


def edited(path):
    sheet = _belvo.edit_excel(path)["S"]
    return sheet["A1:B3"]


def findings(path):
    return [(f["code"], f["location"], f["message"]) for f in _belvo.validate_excel(path)["findings"]]


SHARED = '<c r="A3" t="s"><v>{}</v>'
STYLE = '<c r="B2" s="{}">'
REFUSAL = ('tessaron error: Xlsx error: worksheet "S": shared string index {} in cell A3 is out of '
           "range (4 shared strings)")

# (the cell as written with an index, the index past 32 bits, that index as messages show it);
# each is compared with the same cell holding the index just past its table: 4 of four shared
# strings, 2 of two cell formats. 4294967298 and 4294967297 wrap onto items 2 and 1: "alpha
# text" and the date format.
CASES = {
    "shared string": (SHARED, "4294967298", "4294967298"),
    "shared string, sign and zeros first": (SHARED, "+004294967298", "4294967298"),
    "shared string past 64 bits": (SHARED, "9" * 30, "9" * 30),
    "style": (STYLE, "4294967297", "4294967297"),
}


@pytest.mark.parametrize("cell, index, shown", CASES.values(), ids=CASES.keys())
def test_an_index_past_32_bits_reads_as_one_past_the_table(tmp_path, cell, index, shown):
    old = A3 if cell == SHARED else B2
    past = book(tmp_path / "past.xlsx", old, cell.format(index))
    just_past = "4" if cell == SHARED else "2"
    control = book(tmp_path / "control.xlsx", old, cell.format(just_past))

    (values, styles), (control_values, control_styles) = turbo(past), turbo(control)
    assert values == control_values
    assert edited(past) == edited(control)
    if cell == SHARED:
        assert values["h"][1] is None and edited(past)[2][0] is None
        assert styles == control_styles
        assert (read_excel(past), read_excel(control)) == (REFUSAL.format(shown), REFUSAL.format(just_past))
        expected = [("shared_string_index_oor", f"si={i}", f"shared-string index {i} is out of range (4 strings)")
                    for i in (shown, just_past)]
    else:
        assert read_excel(past) == read_excel(control) == {"h": ["alpha text", "beta text"], "d": [45000, 45000]}
        # The turbo reader shows the index itself: a position no table reaches where 32 bits hold it.
        assert (styles[1][0], control_styles[1][0]) == (4294967295, 2)
        expected = [("style_index_oor", f"s={i}", f"style index {i} is out of range (2 cellXfs)")
                    for i in (shown, just_past)]
    assert [findings(past), findings(control)] == [[e] for e in expected]


@pytest.mark.parametrize("old, past", [(A3, '<c r="A3" t="s"><v>4294967298</v>'),
                                      (B2, '<c r="B2" s="4294967297">')], ids=["shared string", "style"])
def test_a_save_keeps_an_index_past_32_bits_as_it_reads(tmp_path, old, past):
    src = book(tmp_path / "src.xlsx", old, past)
    wb = _belvo.edit_excel(src)
    wb["S"]["B3"] = 45000
    saved = tmp_path / "saved.xlsx"
    wb.save(str(saved))
    assert findings(str(saved)) == findings(src) != []
    assert edited(str(saved)) == edited(src)
    readings = independent_readings([src, saved], tmp_path)
    assert readings["saved"] == readings["src"]


def diff_cells(path, other):
    return _belvo.diff_workbooks(path, other)["cells"]


# An index is read as XML Schema reads an unsigned integer: white space around it and a '+'
# before it are no part of it. Each reads as the plain index 3 (a shared string) or 1 (a style).
INDEX_TEXTS = [" 3 ", "\t+3\n", "+0003"]


@pytest.mark.parametrize("text", INDEX_TEXTS, ids=repr)
def test_an_index_with_white_space_or_a_sign_reads_as_the_plain_index(tmp_path, text):
    control = book(tmp_path / "control.xlsx", A3, A3)
    shared = book(tmp_path / "shared.xlsx", A3, SHARED.format(text))
    style = book(tmp_path / "style.xlsx", B2, STYLE.format(text.replace("3", "1")))
    for path in (shared, style):
        assert read_excel(path) == read_excel(control)
        assert turbo(path) == turbo(control)
        assert edited(path) == edited(control)
        assert findings(path) == []
        assert diff_cells(path, control) == []


# Any other text is no index: it names no item, as an index past the table does on each road.
NOT_INDICES = ["3.0", "3e0", "-3", "0x3", "3 3"]


@pytest.mark.parametrize("text", NOT_INDICES)
def test_text_that_is_no_index_names_no_shared_string_on_any_road(tmp_path, text):
    path = book(tmp_path / "shared.xlsx", A3, SHARED.format(text))
    assert read_excel(path) == ('tessaron error: Xlsx error: worksheet "S": invalid shared string '
                                f'index "{text}" in cell A3')
    assert turbo(path)[0]["h"][1] is None
    assert edited(path)[2][0] is None
    assert findings(path) == [("shared_string_index_oor", f"si={text}",
                               f'shared-string index "{text}" is not an index (4 strings)')]
