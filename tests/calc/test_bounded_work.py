"""Work that follows the input: loops whose count comes from an argument end, reads of a
range per element are not repeated, recalculation of many spilling formulas is linear,
lambda-family work that takes seconds computes while runaway work (what it makes, what it
reads) ends with #NUM!, and no text a formula makes passes what a cell holds. Each runs in a
child process with a generous time limit; the sizes are such that quadratic work (or a loop
that never ends) would not finish within it while linear work takes a fraction of a second."""

import math
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from function_cases import check_bounded, NUM, VAL

# Loops whose count comes from an argument.
LOOPS = [
    ("=LCM(1E+308,3,2)", None, NUM, "the running multiple overflows; its GCD never ended"),
    ("=LCM(SEQUENCE(1,1000))", None, NUM, "overflows on the way"),
    ("=LCM(SEQUENCE(1,30))", None, 2329089562800.0, "the multiple of 1..30, exact"),
    ("=LCM(1E+308,3,0)", None, 0.0, "a zero decides even past the overflow"),
    ("=GCD(1E+308,3)", None, 1.0, "Euclid on huge whole numbers ends"),
    ("=HYPGEOM.DIST(1E+19,1E+19,1E+19,1E+19,TRUE)", None, NUM,
     "counts past 2^53 saturated and the loop counter overflowed"),
    ("=HYPGEOM.DIST(1,4,8,1E+300,TRUE)", None, NUM, "a population no double holds exactly"),
    ("=HYPGEOM.DIST(1,4,8,20,TRUE)", None, 2255 / 4845, "(C(8,0)C(12,4)+C(8,1)C(12,3))/C(20,4)"),
    ("=BINOM.DIST.RANGE(1E+16,0.5,1E+16)", None, 0.0, "a double counter stopped at 2^53"),
]

# Element-wise work over a range read once, not once per element. A:A is 1,048,576 rows in
# `evaluate`; -1:1 is 16,384 blanks read as zeros, which every element of A:A equals.
ONE_READ = [
    ("=ROWS(SWITCH(A:A,A:A,A:A))", None, 1048576.0, "each case read once"),
    ("=SUM(SWITCH(A1:A200000,A1:A200000,A1:A200000))", {f"A{i}": 1 for i in range(1, 200001)},
     200000.0, "cases matched element by element"),
    ("=ROWS(RANK(A:A,-1:1))", None, 1048576.0, "equal values counted without walking them"),
    ("=SUM(RANK(A1:A200000,A1:A200000*1))", None, 200000.0, "blanks as zeros, all ranked first"),
    ("=SUM(INDEX(A1:A200000,A1:A200000))", {f"A{i}": i for i in range(1, 200001)},
     20000100000.0, "a lifted call reads the range it takes whole once, not per element"),
]


# An array of criteria or lookup values over the range it searches: one index (equality or
# sorted) made once answers every element, so n values over n cells cost n log n. Whole columns
# are 1,048,576 cells in `evaluate`, almost all blank: equal criteria are answered once.
S = "SEQUENCE(200000)"
M = "MOD(SEQUENCE(200000),977)"
TOTAL = 20000100000.0  # 1 + 2 + ... + 200,000
LIFTED_SEARCHES = [
    ("=SUM(COUNTIF(A:A,A:A))", None, 1048576.0 ** 2, "a million blank criteria"),
    (f"=SUM(COUNTIF({M},{M}))", None,
     float(sum(len(range(r or 977, 200001, 977)) ** 2 for r in range(977))),
     "each value's count, once per element holding it"),
    (f"=SUM(SUMIF({S},{S},{S}))", None, TOTAL, "distinct keys"),
    (f"=SUM(AVERAGEIF({S},{S}))", None, TOTAL, ""),
    (f"=SUM(COUNTIFS({S},{S},{M},{M}))", None, 200000.0, ""),
    (f"=SUM(AVERAGEIFS({S},{S},{S}))", None, TOTAL, ""),
    (f"=SUM(MAXIFS({S},{S},{S}))", None, TOTAL, ""),
    (f"=SUM(MINIFS({S},{M},{M}))", None, float(sum(i % 977 or 977 for i in range(1, 200001))),
     "the first of each residue"),
    (f"=SUM(MATCH({S},{S}))", None, TOTAL, "approximate"),
    (f"=SUM(MATCH({S},{S},0))", None, TOTAL, "exact"),
    ("=SUM(MATCH(A:A,A:A))", None, 1048576.0 ** 2, "blank lookups, each the last blank"),
    (f"=SUM(XMATCH({S},{S},-1))", None, TOTAL, ""),
    (f"=SUM(LOOKUP({S},{S}))", None, TOTAL, ""),
    (f"=SUM(VLOOKUP({S},{S},1))", None, TOTAL, ""),
    (f"=SUM(RANK.AVG({S},{S},1))", None, TOTAL, ""),
    (f"=SUM(PERCENTRANK.INC({S},{S},1))", None,
     sum(math.trunc(i / 199999 * 10) / 10 for i in range(200000)), "", 1e-9),
    (f"=SUM(PROB({S},{S}^0/200000,{S}))", None, 1.0, "each limit one point of 200,000", 1e-9),
    # -0 and 0 are one value to every index: zeros of either sign are one run of equal keys.
    ("=ROWS(PERCENTRANK(-SEQUENCE(1000000,1,0,0),SEQUENCE(1000000,1,0,0)))", None, 1000000.0,
     "0 among -0s: each element walked the run, 1.88 s at 40,000"),
    ("=SUM(RANK(SEQUENCE(200000,1,0,0),-SEQUENCE(200000,1,0,0)))", None, 200000.0,
     "0 ranked among -0s (was #N/A)"),
    ("=SUM(COUNTIF(-SEQUENCE(200000,1,0,0),SEQUENCE(200000,1,0,0)))", None, 200000.0 ** 2, ""),
    ("=SUM(MATCH(SEQUENCE(200000,1,0,0),-SEQUENCE(200000,1,0,0),0))", None, 200000.0, ""),
    ("=SUM(XMATCH(-SEQUENCE(200000,1,0,0),SEQUENCE(200000,1,0,0)))", None, 200000.0, ""),
    ("=SUM(PROB(-SEQUENCE(200000,1,0,0),SEQUENCE(200000,1,1/200000,0),SEQUENCE(200000,1,0,0)))",
     None, 200000.0, "every limit meets every -0 (was 0)", 1e-9),
]


# The work of a lambda-family call is bounded twice: by its counted evaluations, and by the
# elements and characters it makes, each counted once where it is made however often it is
# handed on. Formulas that take seconds compute; runaway ones end with #NUM!.
DOUBLING_RECURSION = "=LET(f,LAMBDA(n,IF(n=0,SEQUENCE(1000),VSTACK(f(n-1),f(n-1)))),ROWS(f({})))"
MANY_CHARACTERS = '=LET(t,REPT("x",4096),SUM(MAP(SEQUENCE({}),LAMBDA(x,LEN(REPT(t,7))))))'
KEYED_ROWS = {f"A{i}": i % 1000 for i in range(1, 100001)} | {f"B{i}": i for i in range(1, 100001)}
LAMBDA_WORK = [
    ("=LET(x,SEQUENCE(1000000),SUM(x)+SUM(x)+SUM(x)+SUM(x)+SUM(x)+SUM(x)+SUM(x)+SUM(x)+SUM(x)"
     "+SUM(x))", None, 5000005000000.0, "no lambda at all: one array handed ten times"),
    ("=LET(a,SEQUENCE(1000000),SUM(MAP(SEQUENCE(100),LAMBDA(x,SUM(a)))))", None,
     50000050000000.0, "a bound array handed to every application"),
    ("=SUM(MAP(SEQUENCE(100),LAMBDA(x,ROWS(SEQUENCE(1000000)))))", None, 100000000.0,
     "a million elements made by each application"),
    ("=SUM(MAP(SEQUENCE(200),LAMBDA(k,SUM(SEQUENCE(100000)*k))))", None, 100501005000000.0,
     "an operator's array"),
    ("=SUM(MAP(SEQUENCE(300),LAMBDA(k,SUMPRODUCT((A1:A100000=k-1)*B1:B100000))))", KEYED_ROWS,
     1489585000.0, "a conditional sum per key over a sheet's columns"),
    ("=ROWS(REDUCE(0,SEQUENCE(10000),LAMBDA(a,x,VSTACK(a,x))))", None, 10001.0,
     "an accumulator stacked row by row: 5 * 10^7 elements, each made once"),
    # A function that picks, reads a shape or searches reads what it visits, not the billions
    # of elements it is handed here.
    ("=LET(x,SEQUENCE(1000000),SUM(MAP(SEQUENCE(10000),LAMBDA(k,INDEX(x,k)))))", None,
     50005000.0, "one element picked"),
    ("=LET(x,SEQUENCE(1000000),SUM(MAP(SEQUENCE(10000),LAMBDA(k,ROWS(x)))))", None,
     10000000000.0, "a shape read"),
    ("=LET(x,SEQUENCE(1000000),SUM(MAP(SEQUENCE(10000),LAMBDA(k,XLOOKUP(k,x,x)))))", None,
     50005000.0, "a lookup per row: each search stops at k, 5 * 10^7 elements visited"),
    ("=LET(x,SEQUENCE(1000000),SUM(MAP(SEQUENCE(3000),LAMBDA(k,XMATCH(k,x)))))", None,
     4501500.0, ""),
    ("=LET(x,SEQUENCE(1000000),f,FILTER(x,ISEVEN(x)),SUM(MAP(SEQUENCE(10000),"
     "LAMBDA(k,INDEX(f,k)))))", None, 100010000.0, "INDEX into a FILTER result per row"),
    (MANY_CHARACTERS.format(10000), None, 286720000.0, "2.9 * 10^8 characters"),
    (DOUBLING_RECURSION.format(5), None, 32000.0, ""),
]
RUNAWAY_LAMBDA_WORK = [
    ("=SUM(MAP(SEQUENCE(100000),LAMBDA(x,ROWS(SEQUENCE(1000000)))))", None, NUM,
     "10^11 elements: hours"),
    (DOUBLING_RECURSION.format(40), None, NUM, "2^40 applications: never ended"),
    (MANY_CHARACTERS.format(1000000), None, NUM, "2.9 * 10^10 characters"),
    # Work that makes nothing: a million-element array read by each of a million applications.
    ("=LET(x,SEQUENCE(1000000),SUM(MAP(SEQUENCE(1000000),LAMBDA(k,SUM(x)))))", None, NUM,
     "10^12 elements read: 3-4 hours"),
    ("=LET(x,SEQUENCE(1000000),SUM(MAP(SEQUENCE(1000000),LAMBDA(k,COUNTIF(x,k)))))", None, NUM,
     ""),
    ("=LET(x,SEQUENCE(1000000),SUM(MAP(SEQUENCE(1000000),LAMBDA(k,XMATCH(k,x)))))", None, NUM,
     ""),
    ("=LET(x,SEQUENCE(1000000),SUM(MAP(SEQUENCE(1000000),LAMBDA(k,MAX(x)))))", None, NUM, ""),
    ("=SUM(MAP(SEQUENCE(1000000),LAMBDA(k,SUM(A1:A1000000))))", None, NUM, "a sheet's cells"),
]

# The elements a call's functions read are bounded apart, at 2^31, each function's once per
# call: every element of the arrays and references an aggregation reads whole, and where a
# function picks, reads a shape or searches, only the elements it visits. Each side of the
# bound sums 2^31 elements, some seconds: side by side, a process each.
ELEMENTS_READ_EDGE = [
    ("=LET(x,SEQUENCE(100000),SUM(MAP(SEQUENCE(21474),LAMBDA(k,SUM(x)))))", None,
     107371073700000.0, "2,147,400,000 elements read, the bound 2,147,483,648"),
    ("=LET(x,SEQUENCE(100000),SUM(MAP(SEQUENCE(21475),LAMBDA(k,SUM(x)))))", None, NUM,
     "one application more"),
]
ELEMENTS_READ = [
    ("=SUM(MAP(SEQUENCE(10000),LAMBDA(k,ROWS(A1:A1000000))))", None, 10000000000.0,
     "a reference whose cells are not read"),
    ("=SUM(MAP(SEQUENCE(10000),LAMBDA(k,INDEX(A:A,k))))", None, 0.0, "nor where INDEX points"),
    ("=SUM(MAP(SEQUENCE(100),LAMBDA(k,SUM(INDEX(A1:A100000,SEQUENCE(1000))))))", None, 0.0,
     "a call lifted over 1,000 elements reads its range once: 10^7 elements, not 10^10"),
]


# Beyond what it is handed, a call reads what its sorts and text searches visit: n log2 n
# elements for a sort (SORT, SORTBY, UNIQUE, the order statistics), and the units a search
# passes over. Each of these ran for minutes in a million applications; now each ends in
# seconds: with #NUM! from the bound, or with its value where the work is fast.
LONG_TEXT = 'REPT("x",32001)'
RUNAWAY_SORTS_AND_SEARCHES = [
    ("=LET(x,SEQUENCE(1000000),SUM(MAP(SEQUENCE(1000000),LAMBDA(k,ROWS(UNIQUE(x))))))", None, NUM,
     "nothing in 420 s, about 25 minutes to the bound"),
    ("=LET(x,SEQUENCE(1000000),SUM(MAP(SEQUENCE(1000000),LAMBDA(k,INDEX(SORT(x,,-1),1)))))", None,
     NUM, "about 7 minutes"),
    ("=LET(x,SEQUENCE(1000000),SUM(MAP(SEQUENCE(1000000),LAMBDA(k,MEDIAN(x)))))", None, NUM, ""),
    (f'=LET(t,{LONG_TEXT},SUM(MAP(SEQUENCE(1000000),LAMBDA(k,SEARCH("a?b",t)))))', None, NUM,
     "198 s"),
    (f'=LET(t,REPT("\u4e2d",32001),SUM(MAP(SEQUENCE(1000000),LAMBDA(k,SEARCH("a?b",t)))))', None,
     NUM, "a text read as its units"),
    (f'=LET(t,{LONG_TEXT},SUM(MAP(SEQUENCE(1000000),LAMBDA(k,COUNTIF(t,"*a?b")))))', None, NUM,
     "a pattern with a star walks the text"),
    (f'=LET(t,{LONG_TEXT},SUM(MAP(SEQUENCE(1000000),LAMBDA(k,MATCH("*a?b",t,0)))))', None, NUM,
     ""),
]
FAST_SEARCHES = [
    (f'=LET(t,{LONG_TEXT},SUM(MAP(SEQUENCE(1000000),LAMBDA(k,COUNTIF(t,"a?b")))))', None, 0.0,
     "a pattern without a star takes at most three bytes a character: 116 s"),
    (f'=LET(t,{LONG_TEXT},SUM(MAP(SEQUENCE(1000000),LAMBDA(k,IFNA(MATCH("a?b",t,0),0)))))', None,
     0.0, "146 s"),
    (f'=LET(t,{LONG_TEXT}&"b",SUM(MAP(SEQUENCE(1000000),LAMBDA(k,FIND("b",t)))))', None, 32002e6,
     "an exact search runs over the bytes"),
]
# Sorts and searches of ordinary size still compute.
ORDINARY_SORTS_AND_SEARCHES = [
    ("=LET(x,SEQUENCE(100000),SUM(MAP(SEQUENCE(100),LAMBDA(k,ROWS(UNIQUE(MOD(x,k)))))))", None,
     5050.0, "1.7 * 10^8 elements visited"),
    ("=LET(x,SEQUENCE(100000),SUM(MAP(SEQUENCE(100),LAMBDA(k,INDEX(SORT(x,,-1),k)))))", None,
     9995050.0, ""),
    ('=LET(t,REPT("x",1000)&"ab",SUM(MAP(SEQUENCE(10000),LAMBDA(k,SEARCH("?B",t)))))', None,
     10010000.0, "10^7 units passed over"),
]


# SEARCH over a full cell with a pattern of a star and a tilde: only the first place whose walk
# passes the part before the first star can start a match, so one walk decides. Walking from
# every place took 0.54 s for a pattern of 1,000 units in a text of 2,000, and would take
# about 40 minutes at this size.
FULL_CELL_WILDCARD_SEARCHES = [
    ('=SEARCH("*"&REPT("a",16383)&"~b",REPT("a",32767))', None, VAL, "no b anywhere"),
    ('=SEARCH("*"&REPT("a",16383)&"~b",REPT("a",32766)&"b")', None, 1.0, "the b at the end"),
    ('=SEARCH("*"&REPT("~~",8000)&"b",REPT("~",32767))', None, VAL, "tildes in both"),
    ('=SEARCH(REPT("~a",16383)&"*b",REPT("a",32767))', None, VAL, "tildes before the star"),
]


# A join stops at the first piece past what a cell holds, whatever it was handed, and an exact
# search compares each byte of its text a few times whatever the needle, counting what it
# compares and the needle's reading. Each ran for minutes; each ends within a minute on one
# core, with its value or #NUM! from the bound of what a call reads.
RUNAWAY_JOINS_AND_FINDS = [
    ('=LET(x,SEQUENCE(1000000),SUM(MAP(SEQUENCE(1000000),LAMBDA(k,LEN(TEXTJOIN(",",TRUE,x))))))',
     None, NUM, "each application formatted a million numbers: #NUM! after 2-4 minutes"),
    ("=LET(x,SEQUENCE(1000000),SUM(MAP(SEQUENCE(700),LAMBDA(k,LEN(CONCAT(x))))))", None, VAL,
     "each join #VALUE! once past the limit: 98 s"),
    ('=LET(t,REPT("a",32000),n,REPT("a",10)&"b",SUM(MAP(SEQUENCE(1000000),'
     "LAMBDA(k,IFERROR(FIND(n,t),0)))))", None, 0.0,
     "a near-matching needle compared at every place: 142 s"),
    ('=LET(t,REPT("a",32000),n,REPT("a",16000)&"b",SUM(MAP(SEQUENCE(1000000),'
     "LAMBDA(k,IFERROR(FIND(n,t),0)))))", None, NUM, "a long needle's reading counts"),
    ('=LET(t,REPT("a",32000),n,REPT("a",10)&"b",SUM(MAP(SEQUENCE(300000),'
     "LAMBDA(k,IFNA(TEXTBEFORE(t,n),0)))))", None, 0.0, "the same search: 104 s"),
]


def test_runaway_joins_and_exact_searches_end_within_a_minute():
    with ThreadPoolExecutor(len(RUNAWAY_JOINS_AND_FINDS)) as pool:
        runs = [pool.submit(check_bounded, [case], 60) for case in RUNAWAY_JOINS_AND_FINDS]
        for done in runs:
            done.result()


# A comparison of two texts weighs the bytes it reads up to their first difference, however
# few positions the lift it runs in has: 30,000 positions comparing 30,000 characters each
# read 9 * 10^8 bytes in every application. Each ran for minutes or hours in a million
# applications; each now ends within a minute with #NUM!, while the same work in few
# applications, and comparisons of short texts in many, keep their values.
COMPARED = '=LET(t,REPT("abc",10000),SUM(MAP(SEQUENCE({}),LAMBDA(k,SUM(--{})))))'
EACH_POSITION = "IF(SEQUENCE(30000),t)"
RUNAWAY_COMPARISONS = [
    (COMPARED.format(1000000, f"EXACT(t,{EACH_POSITION})"), None, NUM, "182 s of CPU"),
    (COMPARED.format(1000000, f"(t={EACH_POSITION})"), None, NUM, "1 s an application: hours"),
    (COMPARED.format(1000000, f"(t<{EACH_POSITION})"), None, NUM, "every operator's comparison"),
]
COMPARISONS = [
    (COMPARED.format(20, f"EXACT(t,{EACH_POSITION})"), None, 600000.0, "1.8 * 10^10 bytes"),
    (COMPARED.format(1, f"(t={EACH_POSITION})"), None, 30000.0, "9 * 10^8 bytes"),
    ('=LET(x,"v"&MOD(SEQUENCE(100000),10),SUM(MAP(SEQUENCE(60),'
     'LAMBDA(k,SUM(--(x="v5")+EXACT(x,"v5"))))))', None, 1200000.0,
     "6 * 10^6 short texts compared each way"),
]


def test_runaway_text_comparisons_end_within_a_minute():
    with ThreadPoolExecutor(len(RUNAWAY_COMPARISONS)) as pool:
        runs = [pool.submit(check_bounded, [case], 60) for case in RUNAWAY_COMPARISONS]
        check_bounded(COMPARISONS)
        for done in runs:
            done.result()


# A text made weighs its block beside its units: a million short texts cost what tens of
# millions of numbers do, where their few units each let a runaway pass the minute. Work of
# that kind that ends in seconds still computes.
SPLIT = ('=LET(t,REPT("a,",16000),SUM(MAP(SEQUENCE({}),'
         'LAMBDA(k,IFERROR(ROWS(TEXTSPLIT(t,,",")),0)))))')
RUNAWAY_MADE_TEXTS = [
    ('=LET(x,SEQUENCE(1000000),SUM(MAP(SEQUENCE(1000000),'
     'LAMBDA(k,LEN(TEXTJOIN("",FALSE,x&""))))))', None, NUM,
     "a million numbers made texts by each application: 99.7 s"),
    (SPLIT.format(1000000), None, NUM, "16,001 fields split by each application: 110 s"),
]
MADE_TEXTS = [
    (SPLIT.format(1000), None, 16001000.0, "1.6 * 10^7 fields"),
    ('=LET(x,SEQUENCE(100000),SUM(MAP(SEQUENCE(100),LAMBDA(k,ROWS(x&"")))))', None, 10000000.0,
     "10^7 numbers made texts"),
]


def test_runaway_work_that_makes_short_texts_ends_within_a_minute():
    with ThreadPoolExecutor(len(RUNAWAY_MADE_TEXTS)) as pool:
        runs = [pool.submit(check_bounded, [case], 60) for case in RUNAWAY_MADE_TEXTS]
        check_bounded(MADE_TEXTS)
        for done in runs:
            done.result()


# A lift weighs what each of its positions makes: the call or the operator there, the numbers
# it formats, the format codes it renders, the positions it walks to in a text. Each of these
# ran past a minute in a million applications; each now ends within one, with #NUM! from the
# bound, or with the #VALUE! of the joins too long that came first.
JOINS = 'MAP(SEQUENCE(1000000),LAMBDA(k,LEN(TEXTJOIN(",",TRUE,SEQUENCE(100,100)))))'
RUNAWAY_LIFTS = [
    ('=LET(t,REPT("abc",10000),SUM(MAP(SEQUENCE(1000000),'
     "LAMBDA(k,ROWS(MID(t,SEQUENCE(30000),1))))))", None, NUM,
     "each of 30,000 positions looked for through the whole text: 71 s"),
    ('=LET(t,REPT("\u4e2d",30000),SUM(MAP(SEQUENCE(1000000),LAMBDA(k,LEN(MID(t,29999,2))))))',
     None, NUM, "a position walked to in a text not all ASCII, the walk read"),
    ('=LET(x,SEQUENCE(1000000),SUM(MAP(SEQUENCE(1000000),LAMBDA(k,ROWS(IF(x,"a"&""))))))', None,
     NUM, "IF lifted over a million elements: no answer in 150 s"),
    (f"=SUM({JOINS})", None, VAL, "10,000 numbers joined, too long for a cell: 140 s"),
    (f"=SUM(--(ERROR.TYPE({JOINS})=3))<20000", None, True,
     "the numbers formatted weigh: the bound ends it within 20,000 applications, 214,748 before"),
    ('=LET(x,SEQUENCE(100000),SUM(MAP(SEQUENCE(1000000),LAMBDA(k,ROWS(TEXT(x,"0.00"))))))', None,
     NUM, "54 s"),
]
LIFTS = [
    ('=LET(t,REPT("abc",1000),SUM(MAP(SEQUENCE(1000),LAMBDA(k,ROWS(MID(t,SEQUENCE(3000),1))))))',
     None, 3000000.0, "3 * 10^6 positions"),
    ('=LET(t,REPT("\u4e2d",1000),SUM(MAP(SEQUENCE(100),'
     "LAMBDA(k,SUM(LEN(MID(t,SEQUENCE(1000),1)))))))", None, 100000.0,
     "walked to in a text not all ASCII: 10^8 units"),
    ("=LET(x,SEQUENCE(1000000),SUM(MAP(SEQUENCE(5),LAMBDA(k,ROWS(MOD(x,7)+IF(x,1))))))", None,
     5000000.0, "5 * 10^6 positions of a function, an operator and IF each"),
    ('=SUM(MAP(SEQUENCE(1000),LAMBDA(k,LEN(TEXTJOIN(",",TRUE,SEQUENCE(1000))))))', None,
     3892000.0, "10^6 numbers joined"),
    ('=LET(x,SEQUENCE(100000),SUM(MAP(SEQUENCE(5),LAMBDA(k,ROWS(TEXT(x,"0.00"))))))', None,
     500000.0, "5 * 10^5 numbers through a format code"),
    ('=SUM(MAP(SEQUENCE(100000),LAMBDA(k,LEN(TEXT(k,"0.00")&MID("abcdef",MOD(k,5)+1,2)'
     "&LEFT(k,2)))))", None, 1188886.0, "short text work for each of 100,000 keys"),
    ('=LET(x,IF(MOD(SEQUENCE(100000),10)=0,"ab",""),LEN(TEXTJOIN("",TRUE,x)))', None, 20000.0,
     "100,000 texts joined"),
    ('=LET(x,IF(MOD(SEQUENCE(1000000),100)=0,"x",""),LEN(CONCAT(x)))', None, 10000.0,
     "a million short texts joined"),
    ('=LET(t,A1,ROWS(TEXTSPLIT(t,,",")))', {"A1": "ab," * 333333}, 333334.0, "a 1 MB text split"),
]


def test_runaway_lifts_end_within_a_minute():
    with ThreadPoolExecutor(len(RUNAWAY_LIFTS)) as pool:
        runs = [pool.submit(check_bounded, [case]) for case in RUNAWAY_LIFTS]
        check_bounded(LIFTS)
        for done in runs:
            done.result()


def test_wildcard_searches_over_a_full_cell_take_one_walk():
    check_bounded(FULL_CELL_WILDCARD_SEARCHES)


def test_runaway_sorts_and_searches_end_within_the_bound():
    with ThreadPoolExecutor(len(RUNAWAY_SORTS_AND_SEARCHES)) as pool:
        runaways = [pool.submit(check_bounded, [case]) for case in RUNAWAY_SORTS_AND_SEARCHES]
        check_bounded(FAST_SEARCHES + ORDINARY_SORTS_AND_SEARCHES)
        for done in runaways:
            done.result()


def test_lambda_work_that_takes_seconds_computes():
    check_bounded(LAMBDA_WORK)


def test_runaway_lambda_work_ends_with_num():
    # Each runs for some seconds before it is past its bound: side by side, a process each.
    with ThreadPoolExecutor(len(RUNAWAY_LAMBDA_WORK)) as pool:
        for done in [pool.submit(check_bounded, [case]) for case in RUNAWAY_LAMBDA_WORK]:
            done.result()


def test_the_elements_a_call_reads_are_bounded():
    with ThreadPoolExecutor(len(ELEMENTS_READ_EDGE)) as pool:
        sides = [pool.submit(check_bounded, [case]) for case in ELEMENTS_READ_EDGE]
        check_bounded(ELEMENTS_READ)
        for done in sides:
            done.result()


def test_lifted_searches_index_their_range_once():
    check_bounded(LIFTED_SEARCHES)


def test_loops_whose_count_comes_from_an_argument_end():
    check_bounded(LOOPS)


def test_element_wise_work_reads_its_ranges_once():
    check_bounded(ONE_READ)


KEPT_INDEX_CHILD = """
import io, openpyxl
import _belvo
formula = "=SUM(MAKEARRAY(3000,1,LAMBDA(i,j,COUNTIF(A1:A1000000,i))))"
sheet = {"name": "S", "formulas": {(0, 1): formula}, "rows": [[i % 1000] for i in range(3000)]}
data = _belvo.recalculate([sheet])
print(openpyxl.load_workbook(io.BytesIO(data), data_only=True)["S"]["B1"].value)
"""


def test_a_kept_index_answers_criteria_without_reading_their_range():
    # Recalculation keeps an index of a range many criteria read: each COUNTIF visits the cells
    # equal to its criterion, not the million cells it is handed (3 * 10^9 in all).
    out = subprocess.run([sys.executable, "-c", KEPT_INDEX_CHILD], capture_output=True,
                         text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    assert float(out.stdout) == 2997


SPILL_CHILD = """
import io, zipfile, re
import _belvo
n = 256_000
sheets = [{"name": "S", "formulas": {(2 * i, 0): "=SEQUENCE(2)" for i in range(n)}}]
data = _belvo.recalculate(sheets)
sheet = zipfile.ZipFile(io.BytesIO(data)).read("xl/worksheets/sheet1.xml").decode()
print(len(re.findall(r'<c r="A[0-9]+" cm="1"><f t="array" ref="A[0-9]+:A[0-9]+">', sheet)), len(re.findall(r"<v>2(?:\\.0)?</v>", sheet)))
"""


def test_recalculating_many_spilling_formulas_is_linear():
    # 256,000 formulas each spilling a second cell: every spill once checked against every
    # formula was 6.5e10 steps.
    out = subprocess.run([sys.executable, "-c", SPILL_CHILD], capture_output=True, text=True,
                         timeout=300)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["256000", "256000"]


LONG_CELL = {"A1": "\U0001F600" * 16384, "A2": "x"}

# A text a formula makes holds at most the 32,767 characters of a cell, counted as LEN counts
# them (UTF-16 units); a longer one is #VALUE!, from '&' and from every function alike.
TEXT_LIMIT = [
    ('=LEN(REPT("a",32767)&"")', None, 32767.0, "exactly what a cell holds"),
    ('=REPT("a",32767)&"b"', None, VAL, "one character more"),
    ('=LEN(REPT("é",32766)&"éé"&"")', None, VAL, "characters, not bytes"),
    ('=LEN(REPT("é",32767)&"")', None, 32767.0, "65,534 bytes"),
    ('=LEN(REPT("\U0001F600",16383)&"a")', None, 32767.0,
     "a character above U+FFFF counts two, as LEN counts it"),
    ('=REPT("\U0001F600",16383)&"\U0001F600"', None, VAL, ""),
    ('=REPT("\U0001F600",20000)', None, VAL, "20,000 characters, 40,000 units"),
    ('=LEN(REPT("x",32767)&{"","y"})', None, [[32767.0, VAL]], "element by element"),
    ('=SUBSTITUTE(REPT("x",32767),"x","yy")', None, VAL, "a text function's result"),
    ('=LEN(SUBSTITUTE(REPT("x",32767),"x","y"))', None, 32767.0, ""),
    ('=LEN(SUBSTITUTE({"x","xx"},"x",REPT("y",20000)))', None, [[20000.0, VAL]],
     "a call lifted over an array, element by element"),
    ('=CONCAT(REPT("x",32767),"y")', None, VAL, ""),
    ('=LEN(TEXTJOIN("",TRUE,REPT("x",16384),REPT("x",16383)))', None, 32767.0, ""),
    ("=ARRAYTOTEXT(SEQUENCE(10000))", None, VAL, "58,892 characters"),
    # Every join stops there by one rule, counting units, not bytes.
    ("=LEN(CONCAT(SEQUENCE(8468)))", None, 32765.0, "numbers formatted up to the limit"),
    ("=CONCAT(SEQUENCE(8469))", None, VAL, "32,769 characters"),
    ('=LEN(TEXTJOIN("é",TRUE,REPT("é",16383),REPT("é",16383)))', None, 32767.0, "65,534 bytes"),
    ('=TEXTJOIN("éé",TRUE,REPT("é",16383),REPT("é",16383))', None, VAL, ""),
    ('=LEN(ARRAYTOTEXT(HSTACK(REPT("é",32764),"a")))', None, 32767.0, "a separator of two"),
    ('=ARRAYTOTEXT(HSTACK(REPT("é",32765),"a"))', None, VAL, ""),
    ('=LEN(CONCATENATE(REPT("\U0001F600",16383),"a"))', None, 32767.0, ""),
    ('=CONCATENATE(REPT("\U0001F600",16383),"ab")', None, VAL, ""),
    ('=LEN(REPLACE(REPT("é",32766),1,0,"é"))', None, 32767.0, ""),
    ('=REPLACE(REPT("é",32767),1,0,"é")', None, VAL, ""),
    ('=LEN(VALUETOTEXT(REPT("é",32765),1))', None, 32767.0, "quoted"),
    ('=VALUETOTEXT(REPT("é",32766),1)', None, VAL, ""),
    ('=LEN(REDUCE("",SEQUENCE(1000000),LAMBDA(a,x,a&"x")))', None, VAL,
     "a text grown a character at a time: quadratic, 44 s"),
    # A text keeps its count of units: one grown past 32,767 bytes is not counted again.
    ('=LEN(REDUCE("",SEQUENCE(30000),LAMBDA(a,x,a&"\u4e2d")))', None, 30000.0, "90,000 bytes"),
    ('=LEN(REDUCE("",SEQUENCE(40000),LAMBDA(a,x,a&"\u4e2d")))', None, VAL, ""),
    ('=LEN(REDUCE("",SEQUENCE(20000),LAMBDA(a,x,a&"\U0001F600")))', None, VAL, "40,000 units"),
    ('=SUM(MAP(SEQUENCE(1000),LAMBDA(x,LEN(SUBSTITUTE(REPT("x",32767),"x","yy")))))', None, VAL,
     "each application's text too long"),
    # A cell's text is read, not made, also where a function gives its place: 16,384 characters
    # (a cell holds them) are 32,768 units.
    ("=LEN(A1)", LONG_CELL, 32768.0, "a cell holds it"),
    ('=A1&""', LONG_CELL, VAL, "made from it"),
    ("=CHOOSE(1,A1)=A1", LONG_CELL, True, "read through a chosen place"),
    ("=INDEX(A1:A2,1)=A1", LONG_CELL, True, ""),
    ('=XLOOKUP("x",A2:A3,A1:A2)=A1', LONG_CELL, True, ""),
    ("=OFFSET(A2,-1,0)=A1", LONG_CELL, True, ""),
    ("=IF(TRUE,A1)=A1", LONG_CELL, True, ""),
    ("=LET(x,1,A1)=A1", LONG_CELL, True, ""),
    ('=IF(TRUE,A1&"")', LONG_CELL, VAL, "a chosen text that was made"),
    ('=LEN(IFERROR(A1&"",""))', LONG_CELL, 0.0, "a text made from it is refused, then caught"),
    ("=LEFT(A1,40000)", LONG_CELL, VAL, "a function's text made from it"),
    ("=CONCAT(A1)", LONG_CELL, VAL, ""),
    ("=REPT(A1,1)", LONG_CELL, VAL, ""),
]


def test_texts_past_what_a_cell_holds_are_value_errors():
    check_bounded(TEXT_LIMIT)


# LET doubles a 32,767-character text sixteen times: 2 GiB asked for by a short formula.
DOUBLING = ('=LET(a,REPT("x",32767),b,a&a,c,b&b,d,c&c,e,d&d,f,e&e,g,f&f,h,g&g,i,h&h,j,i&i,'
            "k,j&j,l,k&k,m,l&l,n,m&m,o,n&n,p,o&o,q,p&p,q)")

CONCAT_CHILD = """
import io, openpyxl
import _belvo
formula = {formula!r}
results = [_belvo.evaluate(formula), _belvo.evaluate("=LEN(" + formula[1:] + ")")]
data = _belvo.recalculate([{{"name": "S", "formulas": {{(0, 0): formula}}}}])
results.append(openpyxl.load_workbook(io.BytesIO(data), data_only=True)["S"]["A1"].value)
with open("/proc/self/status") as status:
    peak = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
print(*results, peak // 1024)
"""


def test_joining_with_ampersand_stops_at_what_a_cell_holds():
    out = subprocess.run([sys.executable, "-c", CONCAT_CHILD.format(formula=DOUBLING)],
                         capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    *results, peak_mib = out.stdout.split()
    assert results == ["#VALUE!"] * 3
    # The first doubling is already past a cell's characters; no longer text is ever built.
    assert int(peak_mib) < 700
