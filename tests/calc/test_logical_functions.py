"""The logical family's cases: formula, context, expected, where the expected value comes
from."""

import pytest

from function_cases import case_id, check, VAL, NA, DIV

# A cell's text of 32,768 UTF-16 units: a cell read from a file may hold it, though a formula
# may make no text that long.
LONG_TEXT = {"Z2": "x" * 32768}
LONG_EMOJI = {"Z2": "\U0001F600" * 16384}

CHOICES = [
    ("=IF(TRUE,1,1/0)", None, 1.0, "the other branch never surfaces"),
    ("=IF(FALSE,1/0,2)", None, 2.0, "the other branch never surfaces"),
    ("=IF(FALSE,1)", None, False, "no third argument"),
    ("=IF(TRUE,A1)", {}, 0.0, "an empty chosen value is 0"),
    ("=IF(TRUE,,2)", None, 0.0, "an empty chosen value is 0"),
    ('=IF("yes",1,2)', None, VAL, "text is no condition"),
    ('=IF("1",1,2)', None, VAL, "not even numeric text"),
    ("=IF({TRUE,FALSE},1,2)", None, [[1.0, 2.0]], "element by element"),
    ("=IF({TRUE,FALSE;FALSE,TRUE},10,{1,2;3,4})", None, [[10.0, 2.0], [3.0, 10.0]],
     "branches matched by position"),
    ('=IF({1,0},"a")', None, [["a", False]], "FALSE without a third argument"),
    ("=IF({TRUE;TRUE;TRUE},{1;2})", None, [[1.0], [2.0], [NA]],
     "a branch of two rows against three: the third row #N/A, as the operators broadcast"),
    ("=IF({TRUE;FALSE},{1,2},{3,4})", None, [[1.0, 2.0], [3.0, 4.0]],
     "a column condition against row branches broadcasts"),
    ("=IF({TRUE,FALSE},A1)", {}, [[0.0, False]], "a chosen blank is 0"),
    ('=IF({1,"x",#N/A},1,2)', None, [[1.0, VAL, NA]], "bad conditions are error elements"),
    ("=IF({FALSE,FALSE},Other!A1,2)", {}, [[2.0, 2.0]],
     "a branch no element chooses is never read, so its failed reference does not surface"),
    ("=IF({TRUE,FALSE},Other!A1,2)", {}, "#REF!", "a chosen branch's failed reference is the result"),
    ("=IF(A1:A2>0,A1:A2,0)", {"A1": 5, "A2": -1}, [[5.0], [0.0]], "a range condition"),
    ("=IF(1/0,1,2)", None, DIV, "a failed condition"),
    ("=IFS(FALSE,1,TRUE,2)", None, 2.0, "first TRUE pair"),
    ("=IFS(FALSE,1)", None, NA, "nothing TRUE"),
    ("=IFS(TRUE,1,FALSE)", None, VAL, "odd count"),
    ("=IFS(TRUE,A1)", {}, 0.0, "an empty value is 0"),
    ('=IFS("x",1)', None, VAL, "text condition"),
    ("=IFS({TRUE,FALSE},1,TRUE,2)", None, [[1.0, 2.0]], "element by element"),
    ("=IFS({FALSE,FALSE},1)", None, [[NA, NA]], "undecided elements"),
    ('=SWITCH(2,1,"a",2,"b")', None, "b", "second case"),
    ('=SWITCH(3,1,"a","z")', None, "z", "default"),
    ('=SWITCH(3,1,"a")', None, NA, "no match, no default"),
    ('=SWITCH("A","a",1)', None, 1.0, "case-insensitive text"),
    ('=SWITCH(A1,0,"zero")', {}, "zero", "Empty equals 0"),
    ('=SWITCH(1,"1","text")', None, NA, "a number never equals text"),
    ("=SWITCH(1,1,A1)", {}, None, "an empty result stays empty"),
    ('=SWITCH({1;2;3},2,"two","other")', None, [["other"], ["two"], ["other"]],
     "element by element"),
    ("=IFERROR(1/0,\"x\")", None, "x", "fallback"),
    ("=IFERROR(5,\"x\")", None, 5.0, "no error"),
    ("=IFERROR({1,#DIV/0!},{7,8})", None, [[1.0, 8.0]], "element by element"),
    ("=IFERROR({1;#DIV/0!},{7,8})", None, [[1.0, 1.0], [7.0, 8.0]], "broadcast"),
    ("=IFS({TRUE;FALSE},{1,2},TRUE,0)", None, [[1.0, 2.0], [0.0, 0.0]], "broadcast"),
    ("=SWITCH({1;2},1,{10,20},{30,40})", None, [[10.0, 20.0], [30.0, 40.0]], "broadcast"),
    ('=SWITCH(2,{1,2},"a",2,"b","none")', None, [["b", "a"]],
     "an array of case values lifts the call (was #VALUE!)"),
    ('=SWITCH(3,{1,2},"a",2,"b","none")', None, [["none", "none"]], "no case matches anywhere"),
    ('=SWITCH(1,1,"x",{1;2},"a")', None, "x", "a case before the array matches first"),
    ('=SWITCH(2,A1:A2,"a","none")', {"A1": 2, "A2": 5}, [["a"], ["none"]], "a range of cases"),
    ('=SWITCH(2,{2},"a")', None, "a", "a 1 x 1 case is its element"),
    ("=IFERROR(A1,5)", {}, None, "Empty stays Empty"),
    ("=IFERROR(Other!A1,5)", {}, 5.0, "an unresolvable reference falls back"),
    ("=IFNA(#N/A,0)", None, 0.0, "fallback"),
    ("=IFNA(#DIV/0!,0)", None, DIV, "only #N/A is caught"),
    ("=IFNA({1,#N/A},0)", None, [[1.0, 0.0]], "element by element like IFERROR"),
    ("=IFNA(A1:A2,0)", {"A1": "#N/A", "A2": 1}, [[0.0], [1.0]], "a range element by element"),
    ("=IFNA({#N/A,#DIV/0!},0)", None, [[0.0, DIV]], "other errors stay"),
    ('=LEN(IFERROR(Z2,""))', LONG_TEXT, 32768.0, "a cell's text handed on is read, not made"),
    ('=LEN(IFERROR(Z2,""))', LONG_EMOJI, 32768.0, "16,384 characters above U+FFFF"),
    ('=LEN(IFNA(Z2,""))', LONG_TEXT, 32768.0, ""),
    ('=LEN(IFNA(Z2,""))', LONG_EMOJI, 32768.0, ""),
    ("=LEN(IF(TRUE,Z2))", LONG_TEXT, 32768.0, "handed on by its place"),
    ('=LEN(IFERROR(Z1:Z2,""))', LONG_EMOJI, [[0.0], [32768.0]], "element by element"),
    ('=IFERROR(Z2&"","made")', LONG_TEXT, "made", "a text made from it is #VALUE!, and caught"),
]

CONNECTIVES = [
    ("=AND(TRUE,1)", None, True, ""),
    ("=AND(TRUE,0)", None, False, ""),
    ("=AND(A1:A3)", {"A1": "a", "A2": "b", "A3": "c"}, VAL, "nothing to judge"),
    ("=OR(A1:A2)", {"A1": "x", "A2": True}, True, "text in ranges skipped"),
    ('=AND("TRUE")', None, VAL, "direct text"),
    ("=XOR(TRUE,TRUE,TRUE)", None, True, "odd count of TRUE"),
    ("=XOR(TRUE,TRUE)", None, False, ""),
    ("=OR({0,0},A1)", {}, False, "Empty skipped"),
    ("=OR(A1)", {}, VAL, "only Empty"),
    ("=AND(1,#N/A)", None, NA, "an error"),
    ("=AND({1,#N/A})", None, NA, "an error element"),
    ("=NOT(0)", None, True, ""),
    ('=NOT("")', None, VAL, "text"),
    ("=NOT(A1:A2)", {"A1": 1, "A2": 0}, [[False], [True]], "a range lifts"),
    ("=TRUE()", None, True, ""),
    ("=FALSE()", None, False, ""),
    ("=TRUE(1)", None, VAL, "no arguments allowed"),
]


@pytest.mark.parametrize("case", CHOICES + CONNECTIVES, ids=case_id)
def test_cases(case):
    check(case)
