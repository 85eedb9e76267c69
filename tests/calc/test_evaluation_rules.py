"""The evaluation rules that hold across the families: a reference to one cell is a reference
(its text, booleans and blanks follow the reference rule, as a range's do, while values
written in the formula keep their own rule); functions lift over arrays where a parameter
takes one value, broadcasting as the operators do, while parameters that take ranges or
arrays whole keep them and '@' still intersects; unary plus converts nothing; no element of
an array result is a number that is not finite. Every case also goes through recalculation,
which must give the value `evaluate` gives. Expected values were checked against LibreOffice
where it computes the formula (array results as array formulas); where it differs, the
comment says why."""

import io
import math

import openpyxl
import pytest

import _belvo
from function_cases import case_id, check, same, DIV, NA, NUM, VAL

ONE_TO_THREE = {"A1": 1, "B1": 2, "C1": 3}

# A reference to one cell against the same value written in the formula.
REFERENCES = [
    # math
    ("=SUM(A1,B1)", {"A1": 1, "B1": "5"}, 1.0, "the text in B1 is skipped, as in A1:B1"),
    ("=SUM(A1:B1)", {"A1": 1, "B1": "5"}, 1.0, "the range reads the same"),
    ('=SUM(1,"5")', None, 6.0, "direct text converts (LibreOffice: #VALUE!)"),
    ("=SUM(A1)", {"A1": True}, 0.0,
     "a boolean in a cell is skipped (LibreOffice, which keeps booleans as numbers: 1)"),
    ("=SUM(TRUE)", None, 1.0, "a direct boolean counts"),
    ("=SUM(A1,B1)", {"A1": 1, "B1": "#N/A"}, NA, "an error in a cell is still the result"),
    ("=COUNT(A1,B1)", {"A1": 1, "B1": "5"}, 1.0, "numeric text in a cell is no number"),
    ('=COUNT(1,"5")', None, 2.0, "direct numeric text is"),
    ("=COUNT(A1,B1)", {"A1": 1, "B1": "#N/A"}, 1.0, "an error in a cell is not counted"),
    ("=COUNTA(A1,B1)", {"A1": 1}, 1.0, "a blank cell is not counted"),
    ("=AVERAGE(A1,B1)", {"A1": 1, "B1": True}, 1.0, "the boolean is skipped"),
    ("=AVERAGE(A1,4)", {}, 4.0, "a blank cell is skipped"),
    ("=MAX(A1,B1)", {"A1": -1}, -1.0, "the blank is not a 0"),
    ("=MIN(A1,B1)", {"A1": 1}, 1.0, "the blank is not a 0"),
    ("=PRODUCT(A1,B1)", {"A1": 3, "B1": "x"}, 3.0, "the text is skipped"),
    ("=SUMSQ(A1,B1)", {"A1": 3, "B1": "4"}, 9.0, "the text is skipped"),
    # statistics
    ("=STDEV(A1,B1,C1,D1)", ONE_TO_THREE, 1.0, "D1 blank: like STDEV(A1:D1)"),
    ("=STDEV(A1:D1)", ONE_TO_THREE, 1.0, "the range"),
    ("=VAR(A1,B1,C1)", {"A1": 1, "B1": 2, "C1": "x"}, 0.5, "the text is skipped"),
    ("=MEDIAN(A1,B1,C1)", {"A1": 1, "B1": 5, "C1": True}, 3.0,
     "the boolean is skipped (LibreOffice counts it as 1)"),
    ("=AVERAGEA(A1,B1)", {"A1": 2, "B1": "x"}, 1.0, "A-mode: text in a cell is 0"),
    ("=AVERAGEA(A1,B1)", {"A1": 2}, 2.0, "A-mode skips blanks too"),
    ("=MAXA(A1,B1)", {"A1": -2, "B1": True}, 1.0, "A-mode: TRUE in a cell is 1"),
    ("=GEOMEAN(A1,B1)", {"A1": 4, "B1": "x"}, 4.0, "the text is skipped"),
    ("=DEVSQ(A1,B1,C1)", {"A1": 1, "B1": 3, "C1": True}, 2.0,
     "the boolean is skipped (LibreOffice counts it as 1)"),
    ("=MODE(A1,B1,C1,D1)", {"A1": 1, "B1": 1, "C1": "1", "D1": 2}, 1.0, "the text is skipped"),
    # logical
    ("=AND(A1,B1)", {"A1": True, "B1": "x"}, True, "text in a cell is skipped"),
    ('=AND(TRUE,"x")', None, VAL, "direct text that is no logical"),
    ("=AND(A1)", {"A1": "x"}, VAL, "no logical values at all"),
    ("=OR(A1,B1)", {"A1": False, "B1": "x"}, False, "text in a cell is skipped"),
    ("=XOR(A1,B1)", {"A1": True, "B1": 1}, False, "two trues"),
    # financial
    ("=NPV(0.1,A1,B1)", {"A1": 110, "B1": "x"}, 100.0, "the text is skipped"),
    ('=NPV(0.1,110,"121")', None, 200.0, "direct numeric text converts (LibreOffice: #VALUE!)"),
]

# One value taken where an array (or several cells) is given: the call lifts.
LIFTING = [
    # the examples that no spreadsheet gave before
    ('=LEN({"a","bb"})', None, [[1.0, 2.0]], "a length per element"),
    ("=SUM(ABS({-1,2}))", None, 3.0, "ABS lifts, SUM takes the array whole"),
    ("=SUMPRODUCT(LEN(A1:A3))", {"A1": "a", "A2": "bb", "A3": "ccc"}, 6.0, "three lengths"),
    ("=FILTER(A1:A4,MOD(A1:A4,2)=0)", {"A1": 1, "A2": 2, "A3": 3, "A4": 4}, [[2.0], [4.0]],
     "MOD lifts over the range; FILTER keeps the even values"),
    ("=ROWS(UNIQUE(MOD(SEQUENCE(100),7)))", None, 7.0, "seven remainders"),
    # math and trigonometry
    ("=ROUND(A1:A2,1)", {"A1": 1.24, "A2": 2.25}, [[1.2], [2.3]], "a range of cells"),
    ("=MOD({5;7},{2,3})", None, [[1.0, 2.0], [1.0, 1.0]], "a column against a row"),
    ("=POWER(2,{1,2,3})", None, [[2.0, 4.0, 8.0]], "a scalar stretches"),
    ("=MOD({1,2,3},{2,2})", None, [[1.0, 0.0, NA]],
     "positions both hold combine, the rest #N/A, as the operators give "
     "(LibreOffice: 1, 0, #VALUE!)"),
    ("=ROUND(A1:A3,{0,1})", {"A1": 1.25, "A2": 2.5, "A3": 3.75},
     [[1.0, 1.3], [3.0, 2.5], [4.0, 3.8]], "a column and a row stretch to 3 x 2"),
    ("=SQRT({4,-1,\"x\"})", None, [[2.0, NUM, VAL]],
     "errors stay in their elements (LibreOffice: #VALUE! for the square root of -1)"),
    ("=ABS({-1,#N/A})", None, [[1.0, NA]],
     "an error stays in its element (LibreOffice spreads it over the whole array)"),
    ("=ABS({-7})", None, 7.0, "a 1 x 1 array is its element"),
    ("=ABS(A1)", {"A1": -7}, 7.0, "a one-cell reference is one value"),
    ("=ABS(@A1:A3)", {"A1": -5, "A2": -6}, 5.0, "'@' still intersects (the formula's row)"),
    ("=MOD(SEQUENCE(2001),SEQUENCE(1,2000))", None, VAL, "more than 4,000,000 elements"),
    ("=COUNTIF(A1:A4,{\">1\",\">2\"})", {"A1": 1, "A2": 2, "A3": 3, "A4": 4}, [[3.0, 2.0]],
     "a criterion per element; the range is taken whole"),
    ("=SUMIF(A1:A3,A1:A3)", {"A1": 1, "A2": 2, "A3": 2}, [[1.0], [4.0], [4.0]],
     "criteria from several cells"),
    # text
    ('=LEFT({"abc","de"},{1;2})', None, [["a", "d"], ["ab", "de"]], "two lifted arguments"),
    ("=UPPER(A1:B1)", {"A1": "a", "B1": "b"}, [["A", "B"]], "a row of cells"),
    ('=CONCATENATE({"x","y"},"!")', None, [["x!", "y!"]], "an array among scalars"),
    # date and time
    ("=YEAR(A1:A2)", {"A1": 36526, "A2": 45000}, [[2000.0], [2023.0]], "a year per cell"),
    ("=DATE(2020,{1,2},1)", None, [[43831.0, 43862.0]], "a month per element"),
    # distributions and statistics
    ("=NORM.S.DIST({0,1},TRUE)", None, [[0.5, 0.841344746068543]], "a probability per point"),
    ("=LARGE({5,1,3},{1,2})", None, [[5.0, 3.0]], "k per element, the data whole"),
    ("=RANK(A1:A3,A1:A3)", {"A1": 10, "A2": 30, "A3": 20}, [[3.0], [1.0], [2.0]],
     "a rank per number"),
    ("=STANDARDIZE({1,2},1,1)", None, [[0.0, 1.0]], "a value per element"),
    # financial
    ("=PMT({0,0.1},2,-100)", None, [[50.0, 57.61904761904762]], "a payment per rate"),
    # engineering
    ("=DEC2BIN({1,2,3})", None, [["1", "10", "11"]], "a text per number"),
    # information
    ("=ISBLANK(A1:A2)", {"A1": 1}, [[False], [True]], "a test per cell"),
    ('=ISNUMBER({1,"a"})', None, [[True, False]], "a test per element"),
    ("=ISREF(A1:A2)", None, True, "the reference itself: taken whole"),
    ("=ROWS(A1:A3)", None, 3.0, "taken whole"),
    # logical
    ("=NOT({TRUE,FALSE})", None, [[False, True]], "a negation per element"),
    # lookup
    ("=MATCH({2,3},{1,2,3},0)", None, [[2.0, 3.0]], "a position per lookup value"),
    ("=VLOOKUP({1;3},A1:B3,2,FALSE)", {"A1": 1, "B1": "a", "A2": 2, "B2": "b", "A3": 3, "B3": "c"},
     [["a"], ["c"]], "the table read once, a row per key"),
    ("=INDEX({10,20,30},{3,1})", None, [[30.0, 10.0]], "an element per index"),
    ('=CHOOSE({1,2},"a","b")', None, [["a", "b"]], "a choice per index"),
    ("=XLOOKUP({2;9},{1;2},{10;20},0)", None, [[20.0], [0.0]], "a result per key, absent 0"),
]

UNARY_PLUS = [
    ("=+A1", {"A1": "t"}, "t", "text stays text"),
    ("=+A1", {}, None, "a blank stays blank"),
    ("=+A1:A2", {"A1": 1}, [[1.0], [None]], "an array stays an array"),
    ('=+"3"', None, "3", "no conversion"),
    ('=-"3"', None, -3.0, "minus converts"),
    ("=+TRUE", None, True, "a boolean stays"),
    ('=+A1&"x"', {"A1": "t"}, "tx", "operators still convert what they need"),
]

NON_FINITE = [
    ("=MMULT({1E+200},{1E+200})", None, [[NUM]], "an overflowing product"),
    ("=MMULT({1E+200,1},{1E+200;1})", None, [[NUM]], "a sum of products"),
    ("=MINVERSE({5E-324,0;0,1})", None, [[NUM, 0.0], [0.0, 1.0]],
     "an infinite element of the inverse (LibreOffice refuses the whole matrix)"),
]

TABLES = REFERENCES + LIFTING + UNARY_PLUS + NON_FINITE


@pytest.mark.parametrize("case", TABLES, ids=case_id)
def test_cases(case):
    check(case)


def test_no_element_of_an_array_result_is_non_finite():
    # The statistics block of a regression whose second predictor is almost the first.
    fit = _belvo.evaluate("=LOGEST({3;5;7;10},{1,2;2,4;3,6;4,8.0000001},TRUE,TRUE)")
    elements = [e for row in fit for e in row]
    assert NUM in elements
    assert all(not isinstance(e, float) or math.isfinite(e) for e in elements)


# The cell the recalculated formula stands in, away from every context cell: evaluate's
# A1 matters only to '@', which is left out.
ANCHOR_ROW, ANCHOR_COL = 99, 25


def recalculated(formula, context, shape):
    """The formula computed by `recalculate` over the context's cells, read back as
    `evaluate` gives it: a value, or the spilled block of `shape` as a list of rows."""
    rows = {}
    for key, value in (context or {}).items():
        cell = openpyxl.utils.cell.coordinate_from_string(key)
        col = openpyxl.utils.cell.column_index_from_string(cell[0])
        rows.setdefault(cell[1] - 1, {})[col - 1] = value
    grid = [[rows.get(r, {}).get(c) for c in range(max(rows.get(r, {0: 0})) + 1)]
            for r in range(max(rows, default=-1) + 1)]
    sheet = {"name": "S", "rows": grid, "formulas": {(ANCHOR_ROW, ANCHOR_COL): formula}}
    wb = openpyxl.load_workbook(io.BytesIO(_belvo.recalculate([sheet])), data_only=True)
    ws = wb["S"]
    if shape is None:
        return ws.cell(ANCHOR_ROW + 1, ANCHOR_COL + 1).value
    return [[ws.cell(ANCHOR_ROW + 1 + i, ANCHOR_COL + 1 + j).value for j in range(shape[1])]
            for i in range(shape[0])]


def as_cell(value):
    """What a cell shows of an `evaluate` result: whole floats and empty texts as written."""
    if value == "":
        return None
    return value


# Functions whose reach recalculation does not follow: their formulas stay uncomputed.
OPAQUE = ("RANK(", "TYPE(", "OFFSET(", "INDIRECT(")


@pytest.mark.parametrize("case", [c for c in TABLES if "@" not in c[0]], ids=case_id)
def test_recalculation_gives_what_evaluate_gives(case):
    formula, context, _, _ = case[:4]
    expected = _belvo.evaluate(formula, context)
    if any(name in formula for name in OPAQUE):
        expected = [[None] * len(expected[0])] * len(expected) if isinstance(expected, list) else None
    if isinstance(expected, list):
        got = recalculated(formula, context, (len(expected), len(expected[0])))
        if len(expected) * len(expected[0]) > 1:
            expected = [[as_cell(e) for e in row] for row in expected]
        else:
            got, expected = got[0][0], as_cell(expected[0][0])
    else:
        got = recalculated(formula, context, None)
        # An empty result shows as 0 in its cell (an uncomputed one shows nothing).
        if expected is None and not any(name in formula for name in OPAQUE):
            expected = 0
        expected = as_cell(expected)
    assert same(got, expected, 1e-12) or got == expected, (formula, got, expected)
