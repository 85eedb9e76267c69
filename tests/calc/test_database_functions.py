"""The database family's cases over one small database, each with its own criteria range.
Each case: formula, context, expected, where the expected value comes from."""

import math

import pytest

from function_cases import case_id, check, VAL, NA, NUM, DIV


# A1:C7, a header row and six records; A5 is the number 5, A6 an empty name, A7 empty text.
DB = {
    "A1": "Name", "B1": "Age", "C1": "Score",
    "A2": "Apple", "B2": 5, "C2": 10,
    "A3": "apricot", "B3": 7, "C3": 20,
    "A4": "Banana", "B4": "x", "C4": 30,
    "A5": 5, "B5": True, "C5": 40,
    "B6": 2, "C6": 50,
    "A7": "", "B7": 9, "C7": "n/a",
}


def with_criteria(**cells):
    return {**DB, **cells}


def crit(*rows, header="Name"):
    """Criteria in E1:E(n): the header, then one condition row per value."""
    cells = {"E1": header}
    for i, v in enumerate(rows):
        if v is not None:
            cells[f"E{i + 2}"] = v
    return with_criteria(**cells)


E = "E1:E2"
CASES = [
    # Which records a criterion selects, seen through DCOUNT without a field.
    (f"=DCOUNT(A1:C7,{E})", crit("Ap"), 2.0, "text is 'begins with', case-insensitive"),
    (f"=DCOUNT(A1:C7,{E})", crit("=Ap"), 2.0, "=text is 'begins with' too"),
    (f"=DCOUNT(A1:C7,{E})", crit('="apple"'), 1.0, "quoted: the whole text"),
    (f"=DCOUNT(A1:C7,{E})", crit('="ap"'), 0.0, "quoted: no prefix"),
    (f"=DCOUNT(A1:C7,{E})", crit('<>"apple"'), 3.0, "other texts only: not the number 5 or empty"),
    (f"=DCOUNT(A1:C7,{E})", crit("<>ap"), 2.0, "texts not beginning with ap (Banana and '')"),
    (f"=DCOUNT(A1:C7,{E})", crit("A*e"), 1.0, "wildcards inside the prefix"),
    (f"=DCOUNT(A1:C7,{E})", crit("5"), 0.0, "typed 5 is text: the number 5 is no text"),
    (f"=DCOUNT(A1:C7,{E})", crit(5), 1.0, "a number cell tests numbers"),
    (f"=DCOUNT(A1:C7,{E})", crit("=5"), 1.0, "an operator before a number tests numbers"),
    (f"=DCOUNT(A1:C7,{E})", crit(">m"), 0.0, "ordered after m: none"),
    (f"=DCOUNT(A1:C7,{E})", crit(">b"), 1.0, "ordered after b: Banana"),
    (f"=DCOUNT(A1:C7,{E})", crit(">"), 0.0, "an ordering operator alone matches nothing"),
    (f"=DCOUNT(A1:C7,{E})", crit("<>"), 4.0, "<> alone: every non-empty cell"),
    (f"=DCOUNT(A1:C7,{E})", crit("="), 2.0, "= alone: empty cells and empty texts"),
    (f"=DCOUNT(A1:C7,{E})", crit("  "), 2.0, "blank text is = alone"),
    ("=DCOUNT(A1:C7,E1:E2)", crit(">5", header="Age"), 2.0, ">5: numbers above 5 only"),
    ("=DCOUNT(A1:C7,E1:E2)", crit("<>7", header="Age"), 3.0, "<>7: other numbers only"),
    ("=DCOUNT(A1:C7,E1:E2)", crit(True, header="Age"), 1.0, "a boolean cell"),
    ("=DCOUNT(A1:C7,E1:E2)", crit("TRUE", header="Age"), 0.0, "typed TRUE is text"),
    ("=DCOUNT(A1:C7,E1:E2)", crit(None, header="Age"), 6.0, "an empty condition row: all"),
    ("=DCOUNT(A1:C7,E1)", crit(header="Age"), 0.0, "no condition rows: none"),
    ("=DCOUNT(A1:C7,E1:E2)", crit(">1", header="age"), 4.0, "headers ignore ASCII case"),
    ("=DCOUNT(A1:C7,E1:F2)", with_criteria(E1="Age", E2=">1", F1="Nope"), 0.0,
     "an unknown header makes every row fail"),
    ("=DCOUNT(A1:C7,E1:F2)", with_criteria(E1="Age", E2=">1", F2="zzz"), 4.0,
     "a column without header is ignored"),
    ("=DCOUNT(A1:C7,E1:F3)", with_criteria(E1="Name", F1="Age", E2="Ap", F2=">5", F3=2), 2.0,
     "AND across a row, OR across rows"),
    ("=DCOUNT(A1:C7,E1:E2)", with_criteria(E1="Age", E2="#N/A"), NA, "an error criterion"),
    ("=DCOUNT(A1:C7,E1:E2)", with_criteria(E1="Name", E2=">a", A3="#DIV/0!"), 2.0,
     "an error cell never matches"),
    # The field and the aggregations.
    ("=DSUM(A1:C7,3,E1:E2)", crit("Ap"), 30.0, "field by number"),
    ('=DSUM(A1:C7,"score",E1:E2)', crit("Ap"), 30.0, "field by header, any case"),
    ("=DSUM(A1:C7,3.9,E1:E2)", crit("Ap"), 30.0, "truncated"),
    ("=DSUM(A1:C7,2.9,E1:E2)", crit("Ap"), 12.0, "2.9 selects column 2"),
    ("=DSUM(A1:C7,0.5,E1:E2)", crit("Ap"), VAL, "below 1"),
    ("=DSUM(A1:C7,4,E1:E2)", crit("Ap"), VAL, "beyond the columns"),
    ('=DSUM(A1:C7,"Height",E1:E2)', crit("Ap"), VAL, "no such header"),
    ('=DSUM(A1:C7," Score",E1:E2)', crit("Ap"), VAL, "headers are not trimmed"),
    ("=DSUM(A1:C7,TRUE,E1:E2)", crit("Ap"), VAL, "a boolean field"),
    ("=DSUM(A1:C7,#N/A,E1:E2)", crit("Ap"), NA, "an error field"),
    ("=DSUM(A1:C7,,E1:E2)", crit("Ap"), VAL, "DSUM needs its field"),
    ("=DSUM(A1:C7,3,E1)", crit(), 0.0, "nothing matched"),
    ("=DAVERAGE(A1:C7,3,E1:E2)", crit("Ap"), 15.0, ""),
    ("=DAVERAGE(A1:C7,3,E1)", crit(), DIV, "nothing matched"),
    ("=DCOUNT(A1:C7,2,E1:E2)", crit(None), 4.0, "with a field: numbers only"),
    ("=DCOUNTA(A1:C7,2,E1:E2)", crit(None), 6.0, "with a field: every non-empty cell"),
    ("=DCOUNTA(A1:C7,1,E1:E2)", crit(None), 5.0, "an empty text counts"),
    ("=DCOUNTA(A1:C7,,E1:E2)", crit(None), 6.0, "an empty field: matched records"),
    ("=DCOUNTA(A1:C7,1,E1:E2)", with_criteria(E1="Age", A2="#N/A"), 5.0, "errors count"),
    ("=DCOUNT(A1:C7,1,E1:E2)", with_criteria(E1="Age", A2="#N/A"), NA, "errors surface"),
    ("=DMAX(A1:C7,3,E1:E2)", crit("Ap"), 20.0, ""),
    ("=DMIN(A1:C7,3,E1:E2)", crit("Ap"), 10.0, ""),
    ("=DMAX(A1:C7,3,E1)", crit(), 0.0, "nothing matched"),
    ("=DMIN(A1:C7,3,E1:E2)", crit("Ba", header="Name"), 30.0, ""),
    ("=DPRODUCT(A1:C7,3,E1:E2)", crit("Ap"), 200.0, ""),
    ("=DPRODUCT(A1:C7,3,E1)", crit(), 0.0, "nothing matched"),
    ("=DSUM(A1:C7,2,E1:E2)", crit(None), 23.0, "text and booleans passed over"),
    ("=DSUM(A1:C7,3,E1:E2)", with_criteria(E1="Name", E2="Ap", C3="#DIV/0!"), DIV,
     "an error in the field of a matching record"),
    ("=DGET(A1:C7,1,E1:E2)", crit("Ba"), "Banana", "one match, text"),
    ("=DGET(A1:C7,1,E1:E2)", crit("Ap"), NUM, "several matches"),
    ("=DGET(A1:C7,1,E1:E2)", crit("Zz"), VAL, "no match"),
    ("=DGET(A1:C7,1,E1)", crit(), VAL, "no condition rows"),
    ("=DGET(A1:C7,1,E1:E2)", with_criteria(E1="Age", E2=2), None, "an empty field cell"),
    ("=DGET(A1:C7,1,E1:E2)", with_criteria(E1="Age", E2=2, A6="#N/A"), NA,
     "an error field cell is returned as it is"),
    ("=DSTDEV(A1:C7,3,E1:E2)", crit("Ba"), DIV, "one value"),
    ("=DSTDEV(A1:C7,2,E1:E2)", with_criteria(E1="Age", E2="<5"), DIV, "one value: 2"),
    ("=DSTDEV(A1:C7,2,E1:F3)", with_criteria(E1="Age", E2=2, E3=5), math.sqrt(4.5),
     "2 and 5"),
    ("=DSTDEVP(A1:C7,2,E1:F3)", with_criteria(E1="Age", E2=2, E3=5), 1.5, "2 and 5"),
    ("=DVAR(A1:C7,2,E1:F3)", with_criteria(E1="Age", E2=2, E3=5), 4.5, "2 and 5"),
    ("=DVARP(A1:C7,2,E1:F3)", with_criteria(E1="Age", E2=2, E3=5), 2.25, "2 and 5"),
    ("=DVARP(A1:C7,2,E1)", crit(), DIV, "nothing matched"),
    ("=DSTDEVP(A1:C7,2,E1:E2)", with_criteria(E1="Age", E2=7), 0.0, "one value"),
    ("=DSTDEV(A1:C3,2,E1:E2)", {"A1": "k", "B1": "v", "B2": 2, "B3": 4, "E1": "k"},
     math.sqrt(2), "2 and 4"),
    ("=DSUM(A1:C7,3,Other!E1:E2)", crit("Ap"), "#REF!", "an unresolved reference"),
    ("=DSUM(5,1,E1:E2)", crit("x"), 0.0, "a scalar database is 1 x 1: headers only"),
]


@pytest.mark.parametrize("case", CASES, ids=case_id)
def test_cases(case):
    check(case)
