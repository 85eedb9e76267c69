"""References that functions give: INDEX, OFFSET, INDIRECT, CHOOSE, IF, IFS, SWITCH, XLOOKUP and
LET hand on a reference when what they choose or compute is one, so ':' joins them, the functions
taking references see them (text in a referenced cell skipped, ROW and ISREF answered) and
recalculation orders and computes their formulas; '@' intersects a reference with the
formula's row or column. Each case is evaluated alone and recalculated in a workbook."""

import io

import openpyxl
import pytest

import _belvo

VAL, REF = "#VALUE!", "#REF!"

ONE_TO_FIVE = {"A1": 1, "A2": 2, "A3": 3, "A4": 4, "A5": 5}
# A text in A2 and B2, which the functions skip in a reference and refuse as a value.
TEXT_INSIDE = {"A1": 1, "A2": "x", "A3": 3, "B1": 10, "B2": "y", "B3": 30,
               "C1": 1, "C2": 2, "C3": 3}

# (formula, cells, expected)
CASES = [
    # ':' between computed references.
    ("=SUM(INDEX(A1:A5,2):INDEX(A1:A5,4))", ONE_TO_FIVE, 9),
    ("=SUM(A1:INDEX(A1:A5,3))", ONE_TO_FIVE, 6),
    ("=ROWS(INDIRECT(\"A2\"):A5)", {}, 4),
    ("=SUM(OFFSET(A1,1,0):OFFSET(A1,2,0))", ONE_TO_FIVE, 5),
    ("=SUM(CHOOSE(1,A1:A2,B1):A4)", ONE_TO_FIVE, 10),
    ("=SUM((1+1):A3)", ONE_TO_FIVE, VAL),
    # A computed one-cell reference follows the reference rule, as a range does.
    ("=SUM(INDEX(A1:A2,2))", TEXT_INSIDE, 0),
    ("=MAX(INDEX(A1:A2,2),-5)", {}, -5),
    ("=SUM(INDEX(A1:B3,0,1))", TEXT_INSIDE, 4),
    ("=SUM(INDEX(A1:B3,2,0))", TEXT_INSIDE, 0),
    ("=SUM(OFFSET(A1,0,0,3,1))", TEXT_INSIDE, 4),
    ("=SUM(IF(TRUE,A1:A3,B1:B3))", TEXT_INSIDE, 4),
    ("=SUM(IF(FALSE,A1:A3,B1:B3))", TEXT_INSIDE, 40),
    ("=SUM(CHOOSE(2,B1:B3,A1:A3))", TEXT_INSIDE, 4),
    ("=SUM(IFS(FALSE,B1:B3,TRUE,A1:A3))", TEXT_INSIDE, 4),
    ("=SUM(SWITCH(2,1,B1:B3,2,A1:A3))", TEXT_INSIDE, 4),
    ("=SUM(SWITCH(9,1,B1:B3,A1:A3))", TEXT_INSIDE, 4),
    ("=SUM(XLOOKUP(2,C1:C3,A1:A3))", TEXT_INSIDE, 0),
    # Functions that ask about the reference itself.
    ("=ROW(INDEX(A1:A9,3))", {}, 3),
    ("=COLUMN(INDEX(A1:D1,1,3))", {}, 3),
    ("=ROW(OFFSET(A1,4,0))", {}, 5),
    ("=ROW(INDIRECT(\"B7\"))", {}, 7),
    ("=ROW(XLOOKUP(3,C1:C3,A1:A3))", TEXT_INSIDE, 3),
    ("=ROW(LET(n,2,INDEX(A1:A9,n+1)))", {}, 3),
    ("=CELL(\"address\",INDEX(A1:B3,2,2))", {}, "$B$2"),
    ("=AREAS(INDEX(A1:B3,2,0))", {}, 1),
    ("=COUNTIF(A1:INDEX(A1:A9,3),\">1\")", ONE_TO_FIVE, 2),
    ("=ISREF(CHOOSE(1,A1,B1))", {}, True),
    ("=ISREF(INDEX(A1:A3,2))", {}, True),
    ("=ISREF(IF(TRUE,A1))", {}, True),
    ("=ISREF(IF(TRUE,1))", {}, False),
    # A name LET binds to a reference is that reference wherever it is used.
    ("=LET(r,INDEX(A1:A3,2),ISREF(r))", {}, True),
    ("=LET(r,INDEX(A1:A2,2),SUM(r))", TEXT_INSIDE, 0),
    ("=LET(r,INDEX(A1:A5,2),SUM(r:A4))", ONE_TO_FIVE, 9),
    ("=LET(r,A1:A3,SUM(r))", TEXT_INSIDE, 4),
    ("=LET(r,INDEX(A1:A9,4),s,r,ROW(s))", {}, 4),
    ("=LET(r,INDEX(A1:A5,3),f,LAMBDA(y,SUM(r:A5)+y),f(1)+f(2))", ONE_TO_FIVE, 27),
    # Read as values they are the cells' values.
    ("=INDEX(A1:A5,2)*10", ONE_TO_FIVE, 20),
    ("=LET(x,INDEX(A1:A5,4),x+1)", ONE_TO_FIVE, 5),
    ("=INDEX(A1:A5,6)", ONE_TO_FIVE, REF),
]


def case_id(case):
    return case[0]


def evaluated(formula, cells):
    return _belvo.evaluate(formula, cells)


def workbook(cells, formulas):
    """A sheet "S" with the cells (A1 texts) and formulas ((row, col) keys) recalculated, read
    back by openpyxl as the values the application would show."""
    rows = {}
    for a1, value in cells.items():
        letters, row = openpyxl.utils.cell.coordinate_from_string(a1)
        col = openpyxl.utils.cell.column_index_from_string(letters) - 1
        rows.setdefault(row - 1, {})[col] = value
    grid = [[rows.get(r, {}).get(c) for c in range(max(rows.get(r, {0: 0})) + 1)]
            for r in range(max(rows, default=-1) + 1)]
    sheet = {"name": "S", "rows": grid, "formulas": formulas}
    return openpyxl.load_workbook(io.BytesIO(_belvo.recalculate([sheet])), data_only=True)["S"]


@pytest.mark.parametrize("case", CASES, ids=case_id)
def test_functions_give_references(case):
    formula, cells, expected = case
    assert evaluated(formula, cells) == expected
    # Recalculated far from the cells it reads. Recalculation leaves OFFSET and INDIRECT,
    # whose reach is known only when they run, uncomputed.
    if "OFFSET(" in formula or "INDIRECT(" in formula:
        expected = None
    got = workbook(cells, {(49, 9): formula})["J50"].value
    assert got == expected, (formula, got)


# '@' on a reference takes the cell in the formula's row (a column of cells) or column (a row
# of cells); an array gives its top-left element.
AT_CASES = [
    # (formula, cell (row, col), cells, expected)
    ("=@A5:A10", (6, 1), {f"A{r}": r * 10 for r in range(1, 11)}, 70),
    ("=@C1:J1", (4, 7), {"C1": 3, "H1": 8, "J1": 10}, 8),
    ("=@A5:A10", (2, 1), {"A5": 1}, VAL),
    ("=@C1:J1", (4, 11), {"C1": 3}, VAL),
    ("=@A:A*2", (3, 2), {"A4": 21}, 42),
    ("=@A1:B9", (1, 4), {"B2": 5}, VAL),
    ("=@INDEX(A1:A9,0,1)+1", (4, 1), {"A5": 4}, 5),
    ("=ROW(@A1:A9)", (5, 3), {}, 6),
    ("=@ROW(A1:A3)", (1, 1), {}, 1),
    ("=@{7,8;9,10}", (1, 1), {}, 7),
]


@pytest.mark.parametrize("formula, at, cells, expected", AT_CASES,
                         ids=[c[0] + str(c[1]) for c in AT_CASES])
def test_at_intersects_with_the_formula_cell(formula, at, cells, expected):
    ws = workbook(cells, {at: formula})
    assert ws.cell(at[0] + 1, at[1] + 1).value == expected


@pytest.mark.parametrize(
    "formula, cells, expected",
    [
        # `evaluate` sees its formula in A1.
        ("=@A2:A3", {"A2": 5, "A3": 6}, VAL),
        ("=@A1:A3", {"A1": 7, "A3": 6}, 7),
        ("=@B1:D1", {"B1": 7}, VAL),
        ("=@A1:D1", {"A1": 4}, 4),
        ("=@{1,2;3,4}", {}, 1),
        ("=@ROW(A1:A3)", {}, 1),
    ],
)
def test_evaluate_intersects_as_if_in_a1(formula, cells, expected):
    assert evaluated(formula, cells) == expected


def test_recalculation_orders_by_the_area_between_computed_references():
    # B3 lies between the two INDEX areas only: A1 must wait for it, though it comes first.
    ws = workbook({"B1": 1, "B5": 100},
                  {(0, 0): "=SUM(INDEX(B1:B2,1):INDEX(B4:B5,2))", (2, 1): "=3+4"})
    assert ws["A1"].value == 108
    # Through the branches IF may choose, and the same filled down a column.
    formulas = {(r, 0): f"=SUM(IF(TRUE,B{r + 1}:INDEX(D{r + 1}:D{r + 2},2)))" for r in range(3)}
    formulas.update({(r, 2): f"=B{r + 1}*2" for r in range(4)})
    ws = workbook({"B1": 1, "B2": 2, "B3": 3, "B4": 4}, formulas)
    # A1 reads B1:D2 = 1 + 2 + C1 + C2 = 3 + 2 + 4, and so on down.
    assert [ws[f"A{r}"].value for r in (1, 2, 3)] == [9, 15, 21]


def test_opaque_references_keep_their_cached_values():
    # OFFSET and INDIRECT are followed only when they run; their formulas keep what they held.
    ws = workbook({"B1": 1}, {(0, 0): {"text": "=SUM(OFFSET(B1,0,0):B2)", "cached": 77},
                              (1, 1): "=5"})
    assert ws["A1"].value == 77


# The idioms of older workbooks, each written with the '@' the application shows in a formula
# stored without dynamic-array metadata, with the values the application gives.
IDIOM_CELLS = {
    **{f"A{r}": r for r in range(1, 11)},
    **{f"B{r}": v for r, v in zip(range(1, 11), ["p", "q", "r", 4, 5, 6, 7, 8, 9, 10])},
}
IDIOMS = [
    # (formula, cell (row, col), expected)
    ('=@A:A&"/"&@B:B', (0, 3), "1/p"),
    ('=@A:A&"/"&@B:B', (1, 3), "2/q"),
    ('=@A:A&"/"&@B:B', (4, 3), "5/5"),
    ("=SUMPRODUCT((A1:A10>2)*(A1:A10))", (0, 4), 52),
    ("=SUMPRODUCT((A4:A10>2)*(B4:B10))", (0, 4), 49),
    ("=SUMPRODUCT((A1:A10>2)*(B1:B10))", (0, 4), VAL),  # "p" times FALSE
    ("=LOOKUP(2,1/(A1:A3>1),B1:B3)", (0, 4), "r"),
    ("=LOOKUP(2,1/(B1:B10>5),A1:A10)", (0, 4), 10),
    ("=SUM(INDEX(A1:A10,3):INDEX(A1:A10,5))", (0, 4), 12),
    ("=SUM(INDEX(A1:B10,0,2))", (0, 4), 49),
    ("=SUM(INDEX(B1:B10,2))", (0, 4), 0),
    ("=@ROW(A1:A3)", (5, 4), 1),
]


@pytest.mark.parametrize("formula, at, expected", IDIOMS, ids=[f"{c[0]}{c[1]}" for c in IDIOMS])
def test_idioms_of_older_workbooks(formula, at, expected):
    ws = workbook(IDIOM_CELLS, {at: formula})
    assert ws.cell(at[0] + 1, at[1] + 1).value == expected
    if "@A:A" not in formula:  # evaluate stands in A1, which the intersection would read
        assert evaluated(formula, IDIOM_CELLS) == expected


def test_idiom_filled_down_a_column():
    formulas = {(r, 3): '=@A:A&"/"&@B:B' for r in range(10)}
    ws = workbook(IDIOM_CELLS, formulas)
    assert [ws[f"D{r}"].value for r in range(1, 11)] == [
        f"{r}/{v}" for r, v in zip(range(1, 11), ["p", "q", "r", 4, 5, 6, 7, 8, 9, 10])]


def test_defined_names_are_references_too():
    # A name of a plain area joins with ':', intersects with '@' and gives INDEX its area.
    sheets = [
        {"name": "S", "rows": [[1, 10], [2, 20], [3, 30], [4, 40]],
         "formulas": {(2, 3): "=@Col*2", (0, 4): "=SUM(Start:Finish)",
                      (1, 4): "=ROWS(Start:INDEX(Col,3))", (2, 4): "=ROW(INDEX(Col,3))",
                      (3, 4): "=@Other!A1:A4"}},
        {"name": "Other", "rows": [[5], [6], [7], [8]]},
    ]
    names = [{"name": "Col", "value": "=S!$B$1:$B$4"}, {"name": "Start", "value": "=S!$A$1"},
             {"name": "Finish", "value": "=S!$B$2"}]
    data = _belvo.write_excel_turbo_bytes(sheets, recalculate=True, defined_names=names)
    ws = openpyxl.load_workbook(io.BytesIO(data), data_only=True)["S"]
    assert [ws[c].value for c in ("D3", "E1", "E2", "E3", "E4")] == [60, 33, 3, 3, 8]


# A whole column read in recalculation costs its used part, but the rest of the column is
# empty cells all the same: counted by COUNTIF and COUNTBLANK, and part of a lifted call's
# shape, as when the formula is evaluated alone.
WHOLE_COLUMN_CASES = [
    ('=COUNTIF(A:A,"")', 1_048_576 - 199),
    ('=COUNTBLANK(A:A)', 1_048_576 - 199),
    ('=COUNTIFS(A:A,"<>5",B:B,"")', 1_048_576 - 1),
    ('=COUNTIF(A:A,">100")', 100),
    ('=COUNTIF(1:1,"")', 16_384 - 1),
    ('=ROWS(COUNTIF(A:A,A:A))', 1_048_576),
    ('=SUM(COUNTIF(A:A,A1:A3))', 3),
    ('=ROWS(LEN(A:A))', 1_048_576),
    ('=COLUMNS(LEN(1:1))', 16_384),
]


@pytest.mark.parametrize("formula, expected", WHOLE_COLUMN_CASES,
                         ids=[c[0] for c in WHOLE_COLUMN_CASES])
def test_whole_columns_count_their_empty_cells(formula, expected):
    cells = {f"A{r}": r for r in range(1, 201) if r != 6}
    assert evaluated(formula, cells) == expected
    assert workbook(cells, {(1, 3): formula})["D2"].value == expected
