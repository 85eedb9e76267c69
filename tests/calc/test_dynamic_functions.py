"""The dynamic-array family's cases: formula, context, expected, where the expected value
comes from. Arrays come back as lists of rows."""

import subprocess
import sys

import pytest

import _belvo
from function_cases import case_id, check, VAL, NA, REF, NUM, CALC, DIV


XMATCH = [
    ("=XMATCH(A1:A3,B1:B2,{0,1})", {"A1": 1, "A2": 2, "A3": 3, "B1": 2, "B2": 3},
     [[NA, 1.0], [1.0, 1.0], [2.0, 2.0]], "lookup down, match mode across: 3 x 2"),
    ("=XMATCH({1;3},{1,3,3},0,{1,-1})", None, [[1.0, 1.0], [2.0, 3.0]],
     "search mode across: first and last"),
    ("=XMATCH(5,{1,2},{0,-1,7})", None, [[NA, 2.0, VAL]], "each mode checked in its element"),
    ("=XMATCH(3,{1,3,3,5})", None, 2.0, "first of equal entries"),
    ("=XMATCH(3,{1,3,3,5},0,-1)", None, 3.0, "searching from the end"),
    ("=XMATCH(3,{1,3,3,5},0,2)", None, 3.0, "the first probe is index 2"),
    ("=XMATCH(4,{1,3,5},-1)", None, 2.0, "next smaller"),
    ("=XMATCH(4,{1,3,5},1)", None, 3.0, "next larger"),
    ("=XMATCH(0,{1,3,5},-1)", None, NA, "nothing smaller"),
    ("=XMATCH(4,{1,3,3,5},-1,2)", None, 3.0, "bisection: the last 3"),
    ("=XMATCH(4,{5,3,3,1},-1,-2)", None, 2.0, "descending bisection: the first 3"),
    ("=XMATCH(4,{1,3,3,5},1,2)", None, 4.0, "bisection: next larger"),
    ("=XMATCH(2,{5,3,3,1},1,-2)", None, 3.0, "descending bisection: the last 3"),
    ("=XMATCH(9,{1,3,5},0,2)", None, NA, "bisection miss"),
    ("=XMATCH(5,{5,1,2,9},0,2)", None, NA, "probes 2 then 9, never the unsorted 5"),
    ("=XMATCH(2,{5,1,2,9},-1,2)", None, 3.0, "probes 2 (kept) then 9"),
    ("=XMATCH(5,{9,7,5,3},0,-2)", None, 3.0, "descending exact"),
    ('=XMATCH("b*",{"abc","Bcd","bxx"},2)', None, 2.0, "wildcards without regard to case"),
    ('=XMATCH("b*",{"abc","Bcd","bxx"},2,-1)', None, 3.0, "last match"),
    ('=XMATCH("b*",{"abc","Bcd","bxx"},2,-2)', None, 2.0, "wildcards never bisect"),
    ('=XMATCH("1*",{10,"1x"},2)', None, 2.0, "ruling: the number 10 is no text for 1*"),
    ('=XMATCH("b*",{"abc","b*"},0)', None, 2.0, "mode 0 has no wildcards"),
    ("=XMATCH({1,5},{1,2,3})", None, [[1.0, NA]], "an array lookup: #N/A in place"),
    ("=XMATCH(2,{1,2;3,4})", None, VAL, "not a vector"),
    ("=XMATCH(2,{1,2,3},3)", None, VAL, "match mode 3"),
    ("=XMATCH(2,{1,2,3},0,0)", None, VAL, "search mode 0"),
    ("=XMATCH(3,{1,3,5},1.9)", None, 2.0, "1.9 counts as 1"),
    ("=XMATCH(2,{1,2,3},-0.5)", None, 2.0, "-0.5 counts as 0"),
    ("=XMATCH(2,{1,2,3},,)", None, 2.0, "empty modes are the defaults"),
    ("=XMATCH(2,{1,#DIV/0!,2})", None, DIV, "the error entry is compared first"),
    ("=XMATCH(1,{1,#DIV/0!,2})", None, 1.0, "the match comes first"),
    ("=XMATCH(1,{1,#DIV/0!,2},0,-1)", None, DIV, "backwards compares every entry"),
    ("=XMATCH(9,{1,#DIV/0!,2},-1)", None, DIV, "approximate compares every entry"),
    ('=XMATCH("1",{1,2})', None, NA, "ruling: text never equals a number"),
]

XLOOKUP = [
    ("=XLOOKUP(2,{1;2;3},{10,11;20,21;30,31})", None, [[20.0, 21.0]], "a row of the result"),
    ("=XLOOKUP(2,{1,2,3},{10,20,30;11,21,31})", None, [[20.0], [21.0]], "a column of it"),
    ("=XLOOKUP(2,{1;2;3},{10;20;30})", None, 20.0, "one element"),
    ("=XLOOKUP(9,{1;2},{10;20})", None, NA, "not found"),
    ("=XLOOKUP(9,{1;2},{10;20},-1)", None, -1.0, "if_not_found"),
    ("=XLOOKUP(9,{1;2},{10;20},)", None, NA, "ruling: an empty if_not_found is omitted"),
    ("=XLOOKUP(9,{1;2},{10;20},,0)", None, NA, "omitted with a mode after it"),
    ("=XLOOKUP(9,{1;2},{10;20},B1)", {}, None, "an empty cell is a value"),
    ("=XLOOKUP(9,{1;2},{10;20},{7,8})", None, [[7.0, 8.0]], "an array if_not_found"),
    ("=XLOOKUP(1,{1;2},{10;20;30})", None, VAL, "lengths differ"),
    ("=XLOOKUP(1,{1,2;3,4},{1,2})", None, VAL, "lookup array not a vector"),
    ("=XLOOKUP(1,1,{7,8,9})", None, [[7.0, 8.0, 9.0]], "a 1 x 1 lookup array is a column"),
    ("=XLOOKUP({1,2},{1;2},{10;20})", None, [[10.0, 20.0]], "an array lookup value lifts"),
    ("=XLOOKUP(2.5,{1;2;3},{10;20;30},,-1)", None, 20.0, "next smaller"),
    ("=XLOOKUP(2.5,{1;2;3},{10;20;30},,1)", None, 30.0, "next larger"),
    ('=XLOOKUP("a?c",{"abc";"x"},{1;2},,2)', None, 1.0, "wildcards"),
    ("=XLOOKUP(2,A1:A3,B1:B3)", {"A1": 1, "A2": 2, "B2": "two"}, "two", "ranges"),
]

FILTER = [
    ("=FILTER({1,2;3,4;5,6},{1;0;1})", None, [[1.0, 2.0], [5.0, 6.0]], "rows"),
    ("=FILTER({1,2,3},{0,1,1})", None, [[2.0, 3.0]], "columns"),
    ("=FILTER({1,2;3,4},{1,0,1})", None, VAL, "include fits neither way"),
    ("=FILTER({1;2},{0;0})", None, CALC, "nothing kept"),
    ("=FILTER({1;2},{0;0},-1)", None, -1.0, "if_empty"),
    ("=FILTER({1;2},{0;0},{7,8})", None, [[7.0, 8.0]], "an array if_empty"),
    ("=FILTER({1;2},{0;0},)", None, CALC, "ruling: an empty if_empty counts as omitted"),
    ('=FILTER({1;2},{"1";0})', None, [[1.0]], "numeric text mark"),
    ('=FILTER({1;2},{"x";0})', None, VAL, "other text"),
    ("=FILTER({1;2},{1;#N/A})", None, NA, "an error mark after a kept item"),
    ("=FILTER(A1:A2,B1:B2)", {"A1": 1, "A2": 2, "B2": True}, [[2.0]], "an empty mark drops"),
    ("=FILTER(5,TRUE)", None, [[5.0]], "a single value"),
]

SORT = [
    ("=SORT({3;1;2})", None, [[1.0], [2.0], [3.0]], ""),
    ("=SORT({3;1;2},1,-1)", None, [[3.0], [2.0], [1.0]], "descending"),
    ("=SORT({3;1;2},,-1)", None, [[3.0], [2.0], [1.0]], "ruling: empty sort_index is omitted"),
    ("=SORT({1;#N/A;0})", None, [[0.0], [1.0], [NA]], "errors last"),
    ("=SORT({1;#N/A;0},1,-1)", None, [[NA], [1.0], [0.0]], "errors first descending"),
    ("=SORT({2,9;1,8;2,7})", None, [[1.0, 8.0], [2.0, 9.0], [2.0, 7.0]], "stable"),
    ("=SORT({2,9;1,8;2,7},1,-1)", None, [[2.0, 9.0], [2.0, 7.0], [1.0, 8.0]], "stable descending"),
    ("=SORT({2,9;1,8;2,7},2)", None, [[2.0, 7.0], [1.0, 8.0], [2.0, 9.0]], "by column 2"),
    ("=SORT({3,1,2},1,1,TRUE)", None, [[1.0, 2.0, 3.0]], "by columns"),
    ("=SORT({3,1,2})", None, [[3.0, 1.0, 2.0]], "one row is one item"),
    ("=SORT({1;2},0)", None, VAL, "sort_index 0"),
    ("=SORT({1,2;3,4},3)", None, VAL, "beyond the columns"),
    ("=SORT({1;2},1,2)", None, VAL, "sort_order 2"),
    ("=SORT({1;2},1,0)", None, VAL, "sort_order 0"),
    ("=SORT({2,1;1,2},1.9)", None, [[1.0, 2.0], [2.0, 1.0]], "1.9 counts as 1"),
    ('=SORT({"b";"A";"a"})', None, [["A"], ["a"], ["b"]], "text without regard to case, stable"),
    ('=SORT({"x";2;TRUE;1})', None, [[1.0], [2.0], ["x"], [True]], "numbers, texts, booleans"),
    ("=SORT({2;1},1,1,\"x\")", None, VAL, "by_col not a flag"),
]

SORTBY = [
    ("=SORTBY({10;20;30},{3;1;2})", None, [[20.0], [30.0], [10.0]], ""),
    ("=SORTBY({10;20;30},{1;1;2},-1,{3;2;1},1)", None, [[30.0], [20.0], [10.0]], "two keys"),
    ("=SORTBY({10;20},{2;1},2)", None, VAL, "2 starts a by_array that does not fit"),
    ("=SORTBY({10;20},{2;1},)", None, [[20.0], [10.0]], "an empty order is ascending"),
    ("=SORTBY({3,1,2},{3,1,2})", None, [[1.0, 2.0, 3.0]], "one row: columns are sorted"),
    ("=SORTBY({10;20;30},{2;1})", None, VAL, "by_array of another length"),
    ("=SORTBY({10;20;30},{1;#N/A;0})", None, [[30.0], [10.0], [20.0]], "error keys last"),
]

UNIQUE = [
    ('=UNIQUE({1;2;1;"A";"a"})', None, [[1.0], [2.0], ["A"]], "text without regard to case"),
    ('=UNIQUE({1;2;1;"A";"a"},FALSE,TRUE)', None, [[2.0]], "exactly once"),
    ("=UNIQUE({1;1},FALSE,TRUE)", None, CALC, "ruling: nothing occurs once"),
    ("=UNIQUE({1,2;1,2;1,3})", None, [[1.0, 2.0], [1.0, 3.0]], "rows"),
    ("=UNIQUE({1,1,2},TRUE)", None, [[1.0, 2.0]], "columns"),
    ('=UNIQUE({1;"1";TRUE;"TRUE"})', None, [[1.0], ["1"], [True], ["TRUE"]], "kinds apart"),
    ("=UNIQUE(VSTACK(0.3,0.1+0.2))", None, [[0.3]], "15 significant digits"),
    ("=UNIQUE({1;1.0000000000000002})", None, [[1.0]], "ruling: 15 significant digits"),
    ('=UNIQUE(A1:A3)', {"A2": ""}, [[None], [""]], "Empty and the empty text stay apart"),
    ("=UNIQUE({#N/A;#N/A;1})", None, [[NA], [1.0]], "errors are values"),
    ("=UNIQUE(VSTACK(0,-0,1E+20,1E+20+16384))", None, [[0.0], [1e20]],
     "-0 is 0; 17 digits read at 15"),
    ("=UNIQUE(VSTACK(999999999999999,999999999999999.4,1E+15,999999999999999.6))", None,
     [[999999999999999.0], [999999999999999.4]], "the last two both read 1E+15"),
    ("=UNIQUE(VSTACK(0,1.7976931348623157E+308,1.797693134862315E+308,-1.7976931348623157E+308))",
     None, [[0.0], [1.7976931348623157e308], [-1.7976931348623157e308]],
     "15 digits past the largest double: the two positive ones merge, apart from 0"),
    ('=UNIQUE({1,"a";1,"A";1,"b";2,"a"})', None, [[1.0, "a"], [1.0, "b"], [2.0, "a"]],
     "rows equal in every column"),
    ("=UNIQUE({1,2,1;3,4,3},TRUE)", None, [[1.0, 2.0], [3.0, 4.0]], "columns of two rows"),
    ("=ROWS(UNIQUE(MOD(SEQUENCE(100000),977)))", None, 977.0, "many repeats"),
]

SHAPES = [
    ("=SEQUENCE(2,3)", None, [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]], ""),
    ("=SEQUENCE(3,1,10,-2)", None, [[10.0], [8.0], [6.0]], ""),
    ("=SEQUENCE(2.9)", None, [[1.0], [2.0]], "truncated"),
    ("=SEQUENCE(1)", None, [[1.0]], "a 1 x 1 array"),
    ("=SEQUENCE(0)", None, CALC, ""),
    ("=SEQUENCE(-1)", None, VAL, ""),
    ("=SEQUENCE(3,,5)", None, [[5.0], [6.0], [7.0]], "ruling: an empty columns is omitted"),
    ("=SEQUENCE(3,1,,)", None, [[1.0], [2.0], [3.0]], "ruling: empty start and step"),
    ("=ROWS(SEQUENCE(2000,2000))", None, 2000.0, "at the limit"),
    ("=SEQUENCE(2001,2000)", None, VAL, "beyond the limit"),
    ("=SEQUENCE(1,2,1E308,1E308)", None, NUM, "overflow"),
    ('=SEQUENCE("x")', None, VAL, ""),
    ("=RANDARRAY(2,2,5,1)", None, VAL, "min above max"),
    ("=RANDARRAY(0,3)", None, CALC, ""),
    ("=RANDARRAY(1,1,3,3)", None, [[3.0]], "min equals max"),
    ("=TOCOL({1,2;3,4})", None, [[1.0], [2.0], [3.0], [4.0]], ""),
    ("=TOCOL({1,2;3,4},0,TRUE)", None, [[1.0], [3.0], [2.0], [4.0]], "by column"),
    ("=TOROW({1;2})", None, [[1.0, 2.0]], ""),
    ("=TOCOL(A1:B2,1)", {"A1": 1, "B1": None, "A2": "#N/A", "B2": 4}, [[1.0], [NA], [4.0]],
     "skip blanks"),
    ("=TOCOL(A1:B2,2)", {"A1": 1, "A2": "#N/A", "B2": 4}, [[1.0], [None], [4.0]],
     "skip errors"),
    ("=TOCOL(A1:B2,3)", {"A1": 1, "A2": "#N/A", "B2": 4}, [[1.0], [4.0]], "skip both"),
    ("=TOCOL(A1:B2,3.7)", {"A1": 1, "A2": "#N/A", "B2": 4}, [[1.0], [4.0]], "3.7 is 3"),
    ("=TOCOL(A1:B2,1)", {}, CALC, "nothing kept"),
    ("=TOCOL({1,2},4)", None, VAL, "ignore 4"),
    ("=TOCOL({1,2},-1)", None, VAL, "ignore -1"),
    ("=TAKE({1,2,3;4,5,6},1)", None, [[1.0, 2.0, 3.0]], ""),
    ("=TAKE({1,2,3;4,5,6},-1)", None, [[4.0, 5.0, 6.0]], "from the end"),
    ("=TAKE({1,2,3;4,5,6},5)", None, [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]], "more than there are"),
    ("=TAKE({1,2,3;4,5,6},2,-2)", None, [[2.0, 3.0], [5.0, 6.0]], "last two columns"),
    ("=TAKE({1,2,3;4,5,6},,2)", None, [[1.0, 2.0], [4.0, 5.0]], "ruling: columns only"),
    ("=TAKE({1,2},0)", None, CALC, ""),
    ("=TAKE({1,2},1,0)", None, CALC, ""),
    ("=DROP({1,2,3;4,5,6},1)", None, [[4.0, 5.0, 6.0]], ""),
    ("=DROP({1,2,3;4,5,6},-1)", None, [[1.0, 2.0, 3.0]], "from the end"),
    ("=DROP({1,2,3;4,5,6},1,1)", None, [[5.0, 6.0]], ""),
    ("=DROP({1,2,3;4,5,6},,1)", None, [[2.0, 3.0], [5.0, 6.0]], "ruling: columns only"),
    ("=DROP({1,2;3,4},2)", None, CALC, "everything dropped"),
    ("=DROP({1,2},0)", None, VAL, "where TAKE gives #CALC!"),
    ("=CHOOSECOLS({1,2,3},3,1,3)", None, [[3.0, 1.0, 3.0]], "order and repeats kept"),
    ("=CHOOSECOLS({1,2,3},-1)", None, [[3.0]], "from the end"),
    ("=CHOOSECOLS({1,2,3},{1,2})", None, [[1.0, 2.0]], "an array of numbers"),
    ("=CHOOSECOLS({1,2,3},4)", None, VAL, ""),
    ("=CHOOSECOLS({1,2,3},0)", None, VAL, ""),
    ("=CHOOSEROWS({1;2;3},-1,1)", None, [[3.0], [1.0]], ""),
    ("=CHOOSEROWS({1,2;3,4},2)", None, [[3.0, 4.0]], "a whole row"),
    ("=EXPAND({1,2},2)", None, [[1.0, 2.0], [NA, NA]], ""),
    ("=EXPAND({1,2},2,3,0)", None, [[1.0, 2.0, 0.0], [0.0, 0.0, 0.0]], ""),
    ("=EXPAND({1,2},2,,0)", None, [[1.0, 2.0], [0.0, 0.0]], "ruling: empty columns omitted"),
    ("=EXPAND({1,2},2,2,)", None, [[1.0, 2.0], [NA, NA]], "ruling: an empty pad is omitted"),
    ("=EXPAND({1,2;3,4},1)", None, VAL, "fewer rows"),
    ("=EXPAND({1,2},2,1)", None, VAL, "fewer columns"),
    ("=EXPAND({1,2},3000,3000)", None, VAL, "beyond the limit"),
    ("=EXPAND({1,2},2,3,{1,2})", None, VAL, "a pad of several values (was arrays in elements)"),
    ("=EXPAND({1,2},2,3,{7})", None, [[1.0, 2.0, 7.0], [7.0, 7.0, 7.0]], "one element is one value"),
    ("=EXPAND({1,2},2,3,A1:B1)", {"A1": 1, "B1": 2}, VAL, "a pad range of two cells"),
    ("=HSTACK({1;2},3)", None, [[1.0, 3.0], [2.0, NA]], ""),
    ("=VSTACK({1,2},3)", None, [[1.0, 2.0], [3.0, NA]], ""),
    ("=HSTACK(1)", None, [[1.0]], ""),
    ("=VSTACK({1,2},{3,4},{5})", None, [[1.0, 2.0], [3.0, 4.0], [5.0, NA]], "three pieces"),
    ("=VSTACK(A:A,A:A,A:A,A:A)", None, VAL, "beyond the limit"),
    ("=HSTACK(1/0,2)", None, [[DIV, 2.0]], "an error value is an element"),
]

TEXTSPLIT = [
    ('=TEXTSPLIT("a,b;c",",",";")', None, [["a", "b"], ["c", NA]], "padded with #N/A"),
    ('=TEXTSPLIT("a,b;c",",",";",,,"-")', None, [["a", "b"], ["c", "-"]],
     "ruling: pad_with is the sixth argument"),
    ('=TEXTSPLIT("a,b;c",",",";",,,B1:B2)', {"B1": 1, "B2": 2}, [["a"], ["a"]],
     "a pad of several cells lifts the call like any one-value parameter (was the whole pad "
     "array inside the padding cell)"),
    ('=TEXTSPLIT("a,b;c",",",";",,,{7})', None, [["a", "b"], ["c", 7.0]], "one element is one value"),
    ('=TEXTSPLIT("a,,b",",")', None, [["a", "", "b"]], ""),
    ('=TEXTSPLIT("a,,b",",",,TRUE)', None, [["a", "b"]], "ignore empty"),
    ('=TEXTSPLIT("a,",",")', None, [["a", ""]], "a trailing delimiter"),
    ('=TEXTSPLIT("",",")', None, [[""]], "the empty text"),
    ('=TEXTSPLIT("",",",,TRUE)', None, CALC, "nothing left"),
    ('=TEXTSPLIT("a,b","","")', None, VAL, "both delimiters empty"),
    ('=TEXTSPLIT("a;b;c",,";")', None, [["a"], ["b"], ["c"]], "rows only"),
    ('=TEXTSPLIT("aXbxc","x")', None, [["aXb", "c"]], "case matters"),
    ('=TEXTSPLIT("aXbxc","x",,,1)', None, [["a", "b", "c"]], "ruling: match_mode 1 ignores case"),
    ('=TEXTSPLIT("aaa","aa")', None, [["", "a"]], "non-overlapping"),
    ('=TEXTSPLIT("a,b",{",",";"})', None, VAL, "an array delimiter"),
    ('=TEXTSPLIT("a,b",",",,,2)', None, VAL, "match_mode 2"),
    ('=TEXTSPLIT("a,b",",",,"x")', None, VAL, "ignore_empty not a flag"),
    ('=TEXTSPLIT(1/0,",")', None, DIV, "an error text"),
    ('=TEXTSPLIT("a",",",";",FALSE,0,1,2)', None, VAL, "a seventh argument"),
]


@pytest.mark.parametrize("case", XMATCH + XLOOKUP, ids=case_id)
def test_xlookup_xmatch(case):
    check(case)


@pytest.mark.parametrize("case", FILTER + SORT + SORTBY + UNIQUE, ids=case_id)
def test_select_and_sort(case):
    check(case)


@pytest.mark.parametrize("case", SHAPES, ids=case_id)
def test_shapes(case):
    check(case)


@pytest.mark.parametrize("case", TEXTSPLIT, ids=case_id)
def test_textsplit(case):
    check(case)


def test_randarray_sequence_of_a_fresh_process():
    # The state is never seeded: a fresh process always draws the same numbers, apart from
    # RAND's sequence.
    script = ("import _belvo; _belvo.evaluate('=RAND()');"
              "print(repr(_belvo.evaluate('=RANDARRAY()')), repr(_belvo.evaluate('=RANDARRAY()')),"
              "repr(_belvo.evaluate('=RANDARRAY(1,1,1,6,TRUE)')), repr(_belvo.evaluate('=RANDARRAY(2,3)')))")
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    first, second, die, block = out.stdout.strip().split(" ", 3)
    assert first == "[[0.7625335662539624]]"
    assert second == "[[0.8782396639408705]]"
    assert 1 <= eval(die)[0][0] <= 6
    rows = eval(block)
    assert len(rows) == 2 and all(len(r) == 3 and all(0 <= x < 1 for x in r) for r in rows)
    script = "import _belvo; print(repr(_belvo.evaluate('=RANDARRAY(1,1,1,6,TRUE)')))"
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "[[5.0]]"


def test_randarray_whole_numbers_stay_in_range():
    values = {_belvo.evaluate("=RANDARRAY(1,1,0.5,2.5,TRUE)")[0][0] for _ in range(200)}
    assert values <= {0.5, 1.5, 2.5} and len(values) > 1
