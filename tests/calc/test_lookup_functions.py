"""The lookup and reference family's cases: formula, context, expected, where the expected
value comes from. `evaluate` places the formula in A1 of the one sheet, Sheet1."""

import io
import re
import shutil
import zipfile

import openpyxl
import pytest

import _belvo
from function_cases import case_id, check, check_lifted_agrees, VAL, NA, REF, NUM, CALC, DIV
from office_support import soffice_csv_sheets

# A cell's text of 32,768 UTF-16 units beside the key "k": a cell read from a file may hold
# it, though a formula may make no text that long, and a lookup hands it on as it is.
LONG_TEXT = "x" * 32768
LONG_EMOJI = "\U0001F600" * 16384

MATCH = [
    ("=MATCH(4,{1,3,5,3})", None, 4.0, "both 3s are candidates, the later wins (LibreOffice bisects: 2)"),
    ("=MATCH(4,{5,3,7,3},-1)", None, 1.0, "smallest entry not less than 4"),
    ("=MATCH(3,{5,3,7,3},-1)", None, 2.0, "the first of equal entries for -1"),
    ("=MATCH(2,{1,#N/A,3})", None, NA, "an error entry fails the approximate scan"),
    ("=MATCH(2,{1,#DIV/0!,3})", None, DIV, "with that entry's kind"),
    ("=MATCH(1,{1,#N/A},0)", None, 1.0, "exact: the match comes before the error"),
    ('=MATCH("b*",{"x","ABC","bcd"},0)', None, 3.0, "wildcard over texts (LibreOffice without wildcards: #N/A)"),
    ('=MATCH("B?D",{"x","ABC","bcd"},0)', None, 3.0, "? and no regard to case"),
    ('=MATCH("~*",{"a","*"},0)', None, 2.0, "~ escapes the star"),
    ('=MATCH("1",{1,2},0)', None, NA, "ruling: text matches text entries only"),
    ('=MATCH(1,{"1",1},0)', None, 2.0, "a number never equals text"),
    ('=MATCH("abc",{"x","ABC"},0)', None, 2.0, "exact text without regard to case"),
    ("=MATCH(5,A1:B2)", {}, VAL, "a 2 x 2 area is no vector"),
    ("=MATCH(5,5)", None, 1.0, "a single value is a vector of one"),
    ("=MATCH(2,{1,2,3},0.5)", None, 2.0, "match type truncates to 0"),
    ("=MATCH(2,{1,2,3},2)", None, VAL, "match type 2"),
    ("=MATCH(2,{1,2,3},)", None, 2.0, "empty match type means 1"),
    ("=MATCH(5,B1:B2)", {"B2": 10}, 1.0, "a blank entry compares as 0 and is chosen"),
    ('=MATCH("c",{"a","b","d"})', None, 2.0, "approximate over texts"),
    ("=MATCH(0,{1,2})", None, NA, "nothing not greater"),
    ("=MATCH(#N/A,{1,2})", None, NA, "an error lookup value"),
    ("=MATCH({1,2},{1,2})", None, [[1.0, 2.0]], "an array lookup value lifts"),
]

VLOOKUP = [
    ('=VLOOKUP(2,{1,"a";2,"b";3,"c"},2)', None, "b", "approximate, exact hit"),
    ('=VLOOKUP(2.5,{1,"a";2,"b";3,"c"},2)', None, "b", "approximate, largest not greater"),
    ('=VLOOKUP(2.5,{1,"a";2,"b";3,"c"},2,FALSE)', None, NA, "exact miss"),
    ('=VLOOKUP(1,{1,"a";#N/A,"b"},2)', None, NA, "an error key after the candidate"),
    ("=VLOOKUP(1,{1,2},0)", None, VAL, "index below 1"),
    ("=VLOOKUP(1,{1,2},3)", None, REF, "index beyond the width"),
    ("=VLOOKUP(1,{1,2,3},2.9)", None, 2.0, "index truncates"),
    ('=VLOOKUP("abc",{"ABC",1},2,FALSE)', None, 1.0, "exact text without regard to case"),
    ('=VLOOKUP("a*",{"apple",1},2,FALSE)', None, 1.0, "ruling: exact lookups honour wildcards (LibreOffice: #N/A)"),
    ('=VLOOKUP("a?",{"apple",1;"ax",2},2,FALSE)', None, 2.0, "? is one character"),
    ('=VLOOKUP("1*",{10,"a";"1x","b"},2,FALSE)', None, "b", "ruling: a pattern skips numbers"),
    ('=MATCH("TRUE",{TRUE,"true"},0)', None, 2.0, "ruling: text never matches a boolean"),
    ('=VLOOKUP(1,{1,5},2,"false")', None, 5.0, "text false is exact"),
    ('=VLOOKUP(1.5,{1,5},2," TRUE ")', None, 5.0, "trimmed text TRUE is approximate"),
    ('=VLOOKUP(1,{1,5},2,"yes")', None, VAL, "other text"),
    ('=VLOOKUP(1.5,{1,5},2,"0")', None, NA, "the text 0 is exact"),
    ("=VLOOKUP(1.5,{1,5},2,)", None, 5.0, "an empty range_lookup is approximate (LibreOffice: exact, #N/A)"),
    ("=VLOOKUP(1,A1:B1,2,FALSE)", {"A1": 1}, None, "an empty chosen cell stays Empty"),
    ("=HLOOKUP(2,{1,2,3;10,20,30},2)", None, 20.0, "keys along the first row"),
    ("=HLOOKUP(2,{1,2,3;10,20,30},3)", None, REF, "index beyond the height"),
    ('=HLOOKUP("b*",{"abc","bcd";1,2},2,FALSE)', None, 2.0, "wildcards in exact HLOOKUP"),
    ('=LEN(VLOOKUP("k",Y2:Z2,2,FALSE))', {"Y2": "k", "Z2": LONG_TEXT}, 32768.0,
     "a cell's text handed on is read, not made"),
    ('=LEN(VLOOKUP("k",Y2:Z2,2,FALSE))', {"Y2": "k", "Z2": LONG_EMOJI}, 32768.0,
     "16,384 characters above U+FFFF"),
    ('=LEN(HLOOKUP("k",Z1:Z2,2))', {"Z1": "k", "Z2": LONG_TEXT}, 32768.0, ""),
    ('=LEN(HLOOKUP("k",Z1:Z2,2))', {"Z1": "k", "Z2": LONG_EMOJI}, 32768.0, ""),
]

LOOKUP = [
    ("=LOOKUP(2,{1,2,3;10,20,30})", None, 20.0, "wider than tall: first row, last row"),
    ("=LOOKUP(2,{1,10;2,20;3,30})", None, 20.0, "taller: first column, last column"),
    ("=LOOKUP(2,{1,10;2,20})", None, 20.0, "square: the first column is searched"),
    ("=LOOKUP(2,{1,2,3},{10,20})", None, VAL, "vectors of different lengths (LibreOffice: 20)"),
    ("=LOOKUP(2,{1,2,3},{10;20;30})", None, 20.0, "a row against a column"),
    ("=LOOKUP(2,{1,2;3,4},{10,20})", None, VAL, "lookup not a vector"),
    ("=LOOKUP(0,{1,2,3},{10,20,30})", None, NA, "nothing not greater"),
    ("=LOOKUP(9,{1,2,2},{10,20,30})", None, 30.0, "the later of equal keys"),
    ("=LOOKUP(2,1/(A1:A3>1),B1:B3)", {"A1": 3, "A2": 5, "A3": 1, "B1": "x", "B2": "y",
                                     "B3": "z"}, "y",
     "ruling: error keys are passed over, giving the B of the last A above 1"),
    ("=LOOKUP(5,{1,#N/A,3;10,20,30})", None, 30.0, "the two-argument form passes them too"),
    ("=LOOKUP(2,1/{0,0})", None, NA, "only errors: nothing found"),
    ("=LOOKUP({2;0},1/(A1:A3>1),B1:B3)", {"A1": 3, "A2": 5, "A3": 1, "B1": "x", "B2": "y"},
     [["y"], [NA]], "an array of lookup values"),
    ("=MATCH(2,1/{1,0,1})", None, DIV, "MATCH still fails on an error key"),
    ('=LEN(LOOKUP("k",Y2,Z2))', {"Y2": "k", "Z2": LONG_TEXT}, 32768.0,
     "a cell's text handed on is read, not made"),
    ('=LEN(LOOKUP("k",Y2,Z2))', {"Y2": "k", "Z2": LONG_EMOJI}, 32768.0, ""),
    ('=LEN(LOOKUP("k",Y1:Y2,Z1:Z2))', {"Y1": "a", "Y2": "k", "Z2": LONG_TEXT}, 32768.0,
     "from a vector"),
]

INDEX = [
    ("=INDEX({1,2;3,4},2)", None, [[3.0, 4.0]], "row 2"),
    ("=INDEX({1,2;3,4},0,2)", None, [[2.0], [4.0]], "column 2"),
    ("=INDEX({1,2;3,4},2,0)", None, [[3.0, 4.0]], "row 2 by column 0"),
    ("=INDEX({1,2;3,4},0)", None, [[1.0, 2.0], [3.0, 4.0]], "the whole array"),
    ("=INDEX({1,2;3,4},3,1)", None, REF, "row beyond"),
    ("=INDEX({1,2;3,4},1,3)", None, REF, "column beyond"),
    ("=INDEX({1,2;3,4},-1,1)", None, VAL, "negative row"),
    ("=INDEX({10;20;30},2)", None, 20.0, "a column"),
    ("=INDEX({10,20,30},2)", None, 20.0, "ruling: a one-row array takes one index along it"),
    ("=INDEX({10,20,30},4)", None, REF, "beyond the row's length"),
    ("=INDEX({10,20,30},1,2)", None, 20.0, "row and column"),
    ("=INDEX(5,1,1)", None, 5.0, "a single value"),
    ("=INDEX(A1:B2,2,2)", {"B2": "x"}, "x", "a range"),
    ("=INDEX({10,20,30},2,)", None, 20.0, "ruling: an empty column counts as omitted"),
    ("=INDEX(A1:B2,1,2)", {}, None, "an empty cell stays Empty"),
    ('=INDEX({1,2},"x")', None, VAL, "index not a number"),
]

COLUMNS_AB = {"A1": 1, "A2": 2, "A3": 3, "B1": 4, "B2": 5, "B3": 6}
# Labels in A, keys in B: a lookup by the key gives the label to its left.
LEFT_LOOKUP = {**{f"A{i}": f"k{i}" for i in range(1, 11)},
               **{f"B{i}": round(i * 1.1, 1) for i in range(1, 11)}}

CHOOSE = [
    ('=CHOOSE(2.9,"a","b","c")', None, "b", "index truncates"),
    ('=CHOOSE(0,"a","b")', None, VAL, "index below 1"),
    ('=CHOOSE(3,"a","b")', None, VAL, "index beyond the values"),
    ('=CHOOSE("2","a","b")', None, "b", "numeric text index"),
    ("=CHOOSE(1,A1:A2,Other!A1)", {"A1": 1, "A2": 2}, [[1.0], [2.0]],
     "only the chosen value is read"),
    ("=SUM(CHOOSE(2,A1:A2,B1:B2))", {"B1": 3, "B2": 4}, 7.0, "a chosen range"),
    # An array index: each element picks its value's element at its position, over the shape
    # the index and the values it picks broadcast to, as IF's condition does.
    ("=CHOOSE({1,2},A1:A3,B1:B3)", COLUMNS_AB, [[1.0, 4.0], [2.0, 5.0], [3.0, 6.0]],
     "a 1 x 2 index over two columns gives 3 x 2 (was {A1,B1})"),
    ("=INDEX(CHOOSE({1,2},{1;2;3},{4;5;6}),3,2)", None, 6.0, "(was #REF!)"),
    ("=CHOOSE({1,3;2,1},A1:A2,B1:B2)", COLUMNS_AB, [[1.0, VAL], [5.0, 2.0]],
     "an element's index beyond the values is #VALUE! there alone"),
    ("=CHOOSE({1,2},{1;2;3},{4;5})", None, [[1.0, 4.0], [2.0, 5.0], [3.0, NA]],
     "#N/A only where the value picked does not reach, as IF gives"),
    ("=CHOOSE({1,2},{1;2},1/0)", None, [[1.0, DIV], [2.0, DIV]], "an error stays in its elements"),
    ("=CHOOSE({1;1},A1:A2,Other!A1)", COLUMNS_AB, [[1.0], [2.0]], "only the values picked are read"),
    ("=VLOOKUP(9.9,CHOOSE({1,2},B1:B10,A1:A10),2,FALSE)", LEFT_LOOKUP, "k9",
     "the left lookup: the key column first (was #N/A)"),
]

REFERENCES = [
    ("=AREAS(A1:B2)", None, 1.0, ""),
    ("=AREAS(Sheet2!A1)", None, 1.0, "the reference is not resolved"),
    ("=AREAS(5)", None, VAL, "no reference"),
    ("=FORMULATEXT(A1)", None, NA, "a reference"),
    ("=FORMULATEXT(5)", None, VAL, "no reference"),
    ('=IMAGE("http://x")', None, VAL, "always"),
    ('=HYPERLINK("http://x","go")', None, "go", "the friendly name"),
    ('=HYPERLINK("http://x")', None, "http://x", "the link location"),
    ("=HYPERLINK(A1)", {"A1": 7}, 7.0, "a reference's value"),
    ('=HYPERLINK("http://x",)', None, "http://x", "ruling: an empty name counts as omitted"),
    ('=HYPERLINK("http://x",B1)', {}, None, "an empty cell is a value, not an omission"),
    ("=OFFSET(A1,1,1)", {"B2": 5}, 5.0, "the value of B2"),
    ("=OFFSET(A1,-1,0)", None, REF, "above the grid"),
    ("=OFFSET(A1:B2,0,0)", {"A1": 1, "B2": 4}, [[1.0, None], [None, 4.0]], "a 2 x 2 array"),
    ("=OFFSET(A1,0,0,0)", None, REF, "height 0"),
    ("=OFFSET(A1,1,0,2,)", {"A3": 3}, [[None], [3.0]], "an empty width takes the base width"),
    ("=OFFSET(A:D,0,0)", None, VAL, "4,194,304 cells"),
    ("=ROWS(OFFSET(A:B,0,0))", None, 1048576.0, "two whole columns"),
    ("=OFFSET(XFD1,0,1)", None, REF, "beyond the last column"),
    ("=OFFSET(A1,1048576,0)", None, REF, "beyond the last row"),
    ("=OFFSET(A1,0,0,1048577)", None, REF, "taller than the grid"),
    ("=OFFSET(5,0,0)", None, VAL, "a literal"),
    ("=OFFSET(#DIV/0!,0,0)", None, DIV, "an error literal"),
    ("=OFFSET(Nope!A1,0,0)", None, REF, "a missing sheet"),
    ("=OFFSET(Sheet1!A1,0,1)", {"B1": 2}, 2.0, "a sheet-qualified area"),
    ("=OFFSET(A1,\"x\",0)", None, VAL, "rows not a number"),
    ('=INDIRECT("B2")', {"B2": 5}, 5.0, ""),
    ('=INDIRECT("Sheet1!B2")', {"B2": 5}, 5.0, "a sheet name"),
    ('=INDIRECT("\'Sheet1\'!B2")', {"B2": 5}, 5.0, "a quoted sheet name"),
    ('=INDIRECT("\'My Sheet\'!B2")', None, REF, "no such sheet"),
    ('=INDIRECT("a!b!C3")', None, REF, "the sheet name is a!b"),
    ('=INDIRECT("A1:B2")', {"B2": 4}, [[None, None], [None, 4.0]], "an area"),
    ('=INDIRECT("hello")', None, REF, "no reference"),
    ('=INDIRECT("R2C2",FALSE)', {"B2": 5}, 5.0, "R1C1 absolute"),
    ('=INDIRECT("r[1]c[1]",FALSE)', {"B2": 5}, 5.0, "R1C1 relative to A1"),
    ('=INDIRECT("R[-1]C",FALSE)', None, REF, "above row 1"),
    ('=INDIRECT("R[+1]C",FALSE)', None, REF, "no plus sign"),
    ('=INDIRECT("R1C1:R2C2",FALSE)', None, REF, "single cells only"),
    ('=INDIRECT("R2C2","false")', {"B2": 5}, 5.0, "a1 given as text"),
    ('=INDIRECT("R1048577C1",FALSE)', None, REF, "row out of range"),
    ("=ADDRESS(1,1)", None, "$A$1", ""),
    ("=ADDRESS(2,3,2)", None, "C$2", ""),
    ("=ADDRESS(2,3,3)", None, "$C2", ""),
    ("=ADDRESS(1,1,4)", None, "A1", ""),
    ("=ADDRESS(1,1,)", None, "$A$1", "ruling: an empty abs_num counts as omitted"),
    ("=ADDRESS(0,1)", None, VAL, "row 0"),
    ("=ADDRESS(1,16385)", None, VAL, "column beyond XFD"),
    ("=ADDRESS(1,1,5)", None, VAL, "abs_num beyond 4"),
    ("=ADDRESS(2,3,1,FALSE)", None, "R2C3", "R1C1"),
    ("=ADDRESS(2,3,2,FALSE)", None, "R2C[3]", ""),
    ("=ADDRESS(2,3,3,FALSE)", None, "R[2]C3", ""),
    ("=ADDRESS(2,3,4,FALSE)", None, "R[2]C[3]", ""),
    ('=ADDRESS(1,1,1,TRUE,"Sheet1")', None, "Sheet1!$A$1", ""),
    ('=ADDRESS(1,1,1,TRUE,"My Sheet")', None, "'My Sheet'!$A$1", "quoted"),
    ("=ADDRESS(1,1,1,TRUE,\"O'Neil\")", None, "'O''Neil'!$A$1", "quote doubled"),
    ('=ADDRESS(1,1,1,TRUE,"2024")', None, "2024!$A$1", "a leading digit needs no quotes (LibreOffice quotes it)"),
    ('=ADDRESS(1,1,1,TRUE,"")', None, "$A$1", "empty sheet text"),
]

WRAP = [
    ("=WRAPROWS({1,2,3,4,5},2)", None, [[1.0, 2.0], [3.0, 4.0], [5.0, NA]], ""),
    ("=WRAPCOLS({1,2,3,4,5},2)", None, [[1.0, 3.0, 5.0], [2.0, 4.0, NA]], ""),
    ("=WRAPROWS({1,2,3},5,0)", None, [[1.0, 2.0, 3.0, 0.0, 0.0]], "padded"),
    ("=WRAPROWS({1;2;3},2)", None, [[1.0, 2.0], [3.0, NA]], "a column"),
    ("=WRAPROWS({1,2;3,4},2)", None, VAL, "not a vector"),
    ("=WRAPROWS({1,2},0)", None, VAL, "wrap count below 1"),
    ("=WRAPROWS({1,2},1E9)", None, VAL, "above the cell limit"),
    ("=WRAPROWS({1,2,3},2,)", None, [[1.0, 2.0], [3.0, NA]],
     "ruling: an empty pad counts as omitted"),
    ("=WRAPCOLS(7,3)", None, [[7.0], [NA], [NA]], "a single value"),
    ("=WRAPCOLS(SEQUENCE(5),2,B1:B2)", {"B1": 7, "B2": 8}, [[1.0], [1.0]],
     "a pad of several cells lifts the call like any one-value parameter, each element the "
     "top-left of its wrap (was the whole pad array inside each padding cell)"),
    ("=WRAPROWS({1,2,3},2,{7,8})", None, [[1.0, 1.0]], "a pad array lifts too"),
    ("=WRAPROWS({1,2,3},2,{7})", None, [[1.0, 2.0], [3.0, 7.0]], "one element is one value"),
    ("=WRAPROWS({1,2,3},2,B1)", {"B1": "x"}, [[1.0, 2.0], [3.0, "x"]], "a one-cell pad"),
]


@pytest.mark.parametrize("case", MATCH + VLOOKUP + LOOKUP, ids=case_id)
def test_vector_lookups(case):
    check(case)


@pytest.mark.parametrize("case", INDEX + CHOOSE, ids=case_id)
def test_selection(case):
    check(case)


def test_left_lookup_written_recalculated_means_what_libreoffice_computes(tmp_path):
    # The same sheet written with the value we computed and without one, for LibreOffice to
    # compute on load: both hold the formula as a dynamic-array formula, which the application
    # does not intersect, and both engines find the row.
    rows = [[f"k{i}", round(i * 1.1, 1)] for i in range(1, 11)]
    sheets = [{"name": "S", "rows": rows,
               "formulas": {(0, 3): "=VLOOKUP(9.9,CHOOSE({1,2},B1:B10,A1:A10),2,FALSE)"}}]
    files = {}
    for name, recalculate in (("computed", True), ("plain", False)):
        files[name] = tmp_path / f"{name}.xlsx"
        files[name].write_bytes(_belvo.write_excel_turbo_bytes(sheets, recalculate=recalculate))

    def formula_xml(path):
        xml = zipfile.ZipFile(path).read("xl/worksheets/sheet1.xml").decode()
        return re.search(r'<c r="D1"[^>]*><f[^>]*>[^<]*</f>', xml).group(0).replace(' t="str"', "")

    assert formula_xml(files["computed"]) == formula_xml(files["plain"])
    assert ' cm="1"' in formula_xml(files["plain"]) and '<f t="array" ref="D1">' in formula_xml(files["plain"])
    assert openpyxl.load_workbook(files["computed"], data_only=True)["S"]["D1"].value == "k9"
    if shutil.which("soffice") is None:
        pytest.skip("LibreOffice is not installed")
    assert soffice_csv_sheets([files["plain"]], tmp_path)[("plain", "S")][0][3] == "k9"


def test_whole_columns_an_index_array_picks_keep_their_shape_when_recalculated():
    # Recalculation reads a whole column only as far as its cells go; the array CHOOSE spreads
    # over it is still the whole column.
    sheet = {"name": "S", "rows": [[1, 4], [2, 5], [None, 6]],
             "formulas": {(0, 3): "=ROWS(CHOOSE({1,2},A:A,B:B))"}}
    ws = openpyxl.load_workbook(io.BytesIO(_belvo.recalculate([sheet])), data_only=True)["S"]
    assert ws["D1"].value == 1048576


@pytest.mark.parametrize("case", REFERENCES, ids=case_id)
def test_references(case):
    check(case)


@pytest.mark.parametrize("case", WRAP, ids=case_id)
def test_wrapping(case):
    check(case)


def sorted_search_cases(seed, trials):
    """Lines of mixed keys (numbers, texts, booleans, blanks, errors) searched for nine
    values at once, which sorts or indexes the keys once, and for each value alone, which
    scans them."""
    import random
    rnd = random.Random(seed)
    keys = [-2, -1, 0, 0.5, 1, 2, 3, "", "a", "B", "b", "c", "a*", True, False]
    forms = [("MATCH", ",1"), ("MATCH", ",-1"), ("MATCH", ",0"), ("LOOKUP", ""),
             ("VLOOKUP", ",1"), ("VLOOKUP", ",1,FALSE"), ("XMATCH", ",-1"), ("XMATCH", ",1"),
             ("XMATCH", ",-1,-1"), ("XMATCH", ",1,-1"), ("XMATCH", ""), ("XMATCH", ",0,-1")]
    for _ in range(trials):
        n = rnd.randint(1, 12)
        context = {}
        for i in range(1, n + 1):
            pick = rnd.random()
            if pick < 0.15:
                continue  # a blank
            context[f"A{i}"] = "#N/A" if pick < 0.2 else rnd.choice(keys)
        for i in range(1, 10):
            context[f"C{i}"] = rnd.choice(keys)
        name, tail = rnd.choice(forms)
        yield f"={name}(C1:C9,A1:A{n}{tail})", context


def test_one_sorting_or_index_of_the_keys_answers_as_each_scan_does():
    check_lifted_agrees(sorted_search_cases(seed=11, trials=600))
