"""The information family's cases: formula, context, expected, where the expected value
comes from. `evaluate` places the formula in A1 of the one sheet, Sheet1."""

import pytest

from function_cases import case_id, check, VAL, NA, REF, NUM


TYPE_TESTS = [
    ("=ISBLANK(B1)", {}, True, "an empty cell"),
    ('=ISBLANK(B1)', {"B1": ""}, False, "the empty text is not blank"),
    ("=ISBLANK(B1:C2)", {"C2": 1}, [[True, True], [True, False]], "a range lifts: a test per cell"),
    ('=ISNUMBER({1,"a"})', None, [[True, False]], "an array lifts"),
    ("=ISTEXT(5)", None, False, ""),
    ("=ISNONTEXT(B1)", {}, True, "an empty cell"),
    ("=ISLOGICAL(FALSE)", None, True, ""),
    ("=ISERROR(1/0)", None, True, "an argument's error is looked at"),
    ("=ISERR(1/0)", None, True, ""),
    ("=ISERROR(Nope!A1)", None, True, "a missing sheet"),
    ("=ISERR(NA())", None, False, "#N/A is no ERR"),
    ("=ISNA(NA())", None, True, ""),
    ("=ISNA(B1:B2)", {"B1": "#N/A"}, [[True], [False]], "a range lifts"),
    ("=ISREF(A1)", None, True, ""),
    ("=ISREF(A1:B2)", None, True, ""),
    ("=ISREF(5)", None, False, ""),
    ("=ISREF(Sheet2!A1)", None, True, "not resolved"),
    ("=ISFORMULA(B1)", {"B1": 1}, False, "ruling: evaluate's cells are values"),
    ("=ISFORMULA(5)", None, VAL, "no reference"),
    ("=ISEVEN(2.9)", None, True, "truncation toward zero"),
    ("=ISODD(-3.5)", None, True, ""),
    ('=ISEVEN("4")', None, True, "numeric text"),
    ('=ISEVEN("x")', None, VAL, ""),
    ("=ISEVEN(B1:B2)", {}, [[True], [True]], "a range lifts: blanks are even"),
    ("=ISEVEN(2^53)", None, NUM, "beyond 2^53 (LibreOffice: TRUE)"),
    ("=ISEVEN(2^53-1)", None, False, "just inside"),
    ("=ISEVEN(B1)", {}, True, "an empty cell is 0"),
    ("=ISODD(1/0)", None, "#DIV/0!", "errors fail"),
    ("=NA()", None, NA, ""),
    ("=N(TRUE)", None, 1.0, ""),
    ('=N("7")', None, 0.0, "text is 0"),
    ("=N(1/0)", None, "#DIV/0!", "an error passes"),
    ("=N(B1:B2)", {"B1": 3}, [[3.0], [0.0]], "a range lifts"),
    ("=TYPE(1)", None, 1.0, ""),
    ("=TYPE(B1)", {}, 1.0, "an empty cell"),
    ('=TYPE("a")', None, 2.0, ""),
    ("=TYPE(TRUE)", None, 4.0, "LibreOffice: 1"),
    ("=TYPE(1/0)", None, 16.0, ""),
    ("=TYPE({1,2})", None, 64.0, ""),
    ("=TYPE(B1:C2)", None, 64.0, ""),
    ("=ERROR.TYPE(NA())", None, 7.0, ""),
    ("=ERROR.TYPE(#NULL!)", None, 1.0, ""),
    ("=ERROR.TYPE(#NUM!)", None, 6.0, ""),
    ("=ERROR.TYPE(B1)", {"B1": "#SPILL!"}, NA, "newer kinds have no number"),
    ("=ERROR.TYPE(5)", None, NA, ""),
]

POSITIONS = [
    ("=ROW()", None, 1.0, "the formula sits in A1"),
    ("=COLUMN()", None, 1.0, ""),
    ("=ROW(B7)", None, 7.0, ""),
    ("=ROW(B7:D9)", None, [[7.0], [8.0], [9.0]], "ruling: every row of a range"),
    ("=COLUMN(B7:D9)", None, [[2.0, 3.0, 4.0]], "ruling: every column of a range"),
    ("=ROW(B7:D7)", None, 7.0, "one row"),
    ("=SUMPRODUCT(ROW(A1:A3))", None, 6.0, "ruling"),
    ("=ROW(A:A)", None, 1.0, "whole columns: row 1"),
    ("=COLUMN(3:3)", None, 1.0, "whole rows: column 1"),
    ("=COLUMN(D:F)", None, [[4.0, 5.0, 6.0]], "whole columns D to F"),
    ("=ROW(3:4)", None, [[3.0], [4.0]], "whole rows 3 and 4"),
    ("=ROW(5)", None, REF, "no reference"),
    ("=ROWS(A1:B5)", None, 5.0, ""),
    ("=COLUMNS(A1:B5)", None, 2.0, ""),
    ("=ROWS(A:A)", None, 1048576.0, ""),
    ("=COLUMNS(1:1)", None, 16384.0, ""),
    ("=ROWS({1,2;3,4;5,6})", None, 3.0, ""),
    ("=COLUMNS({1,2;3,4;5,6})", None, 2.0, ""),
    ("=ROWS(5)", None, 1.0, ""),
    ("=ROWS(1/0)", None, "#DIV/0!", "an error value"),
    ("=SHEET()", None, 1.0, ""),
    ("=SHEET(B2)", None, 1.0, ""),
    ('=SHEET("Sheet1")', None, 1.0, "a sheet's name"),
    ('=SHEET("Nope")', None, NA, ""),
    ("=SHEET(Nope!A1)", None, NA, "a missing sheet"),
    ("=SHEETS()", None, 1.0, "ruling: evaluate's grid is one sheet"),
    ("=SHEETS(A1)", None, 1.0, ""),
    ("=SHEETS(5)", None, VAL, ""),
    ('=CELL("row",B3)', None, 3.0, ""),
    ('=CELL(" COL ",B3)', None, 2.0, "trimmed, any case"),
    ('=CELL("Address",B3)', None, "$B$3", ""),
    ('=CELL("address")', None, "$A$1", "the formula's cell"),
    ('=CELL("address",)', None, "$A$1", "ruling: an empty reference counts as omitted"),
    ('=CELL("type",B3)', {}, "b", "empty"),
    ('=CELL("type",B3)', {"B3": "x"}, "l", "text"),
    ('=CELL("type",B3)', {"B3": 1}, "v", "a value"),
    ('=CELL("contents",B3)', {}, 0.0, "empty gives 0"),
    ('=CELL("contents",B3)', {"B3": "x"}, "x", ""),
    ('=CELL("filename",B3)', None, VAL, "not known"),
    ('=CELL("row",5)', None, VAL, "no reference"),
    ('=CELL("row",Nope!A1)', None, REF, "a missing sheet"),
    ('=INFO("SYSTEM")', None, "pcdos", "ruling"),
    ('=INFO("osversion")', None, NA, ""),
    ('=INFO("")', None, NA, ""),
]


@pytest.mark.parametrize("case", TYPE_TESTS, ids=case_id)
def test_type_tests(case):
    check(case)


@pytest.mark.parametrize("case", POSITIONS, ids=case_id)
def test_positions(case):
    check(case)
