"""The statistical family: descriptive and order statistics, conditional and frequency
aggregates, paired samples, discrete distributions, significance tests and least squares.
Each case: formula, context, expected, where the expected value comes from[, tolerance].
"scipy"/"numpy" values were computed once in a throwaway script. LibreOffice agrees on every
main-path number; it differs, and these cases follow the function descriptions, on error kinds,
on MODE.MULT's order (first met there, ascending here), FREQUENCY's bins (sorted there, in the
given order here), PERCENTILE.EXC at exactly 1/(n+1), k of SMALL/LARGE (truncated there, rounded
here), error cells in MAXIFS ranges, PROB with reversed limits, and LINEST's empty const,
collinear columns and skipped text observations."""

import io
import math

import openpyxl
import pytest

import _belvo
from function_cases import case_id, check, VAL, NA, REF, NUM, DIV


EIGHT = {f"A{i}": v for i, v in enumerate([2, 4, 4, 4, 5, 5, 7, 9], start=1)}
MIXED = {"A1": 1, "A2": 2, "A3": "x", "A4": True}  # a text that is no number, a boolean
ONE_TO_TEN = {f"A{i}": i for i in range(1, 11)}
ONE_TO_FOUR = {f"A{i}": i for i in range(1, 5)}

DESCRIPTIVE = [
    ("=VAR.S(1,2,3,4)", None, 5 / 3, "VAR.S example"),
    ("=VAR.P(1,2,3,4)", None, 1.25, "VAR.P example"),
    ("=VAR.S(5)", None, DIV, "one number"),
    ("=VAR.P(5)", None, 0.0, "one number, population"),
    ("=VAR.S(A1:A8)", EIGHT, 4.571428571428571, "numpy"),
    ("=VAR(A1:A8)", EIGHT, 4.571428571428571, "older name"),
    ("=VARP(A1:A8)", EIGHT, 4.0, "older name"),
    ("=STDEV.S(A1:A8)", EIGHT, 2.138089935299395, "numpy"),
    ("=STDEV(A1:A8)", EIGHT, 2.138089935299395, "older name"),
    ("=stdev.s(A1:A8)", EIGHT, 2.138089935299395, "names fold case"),
    ("=STDEV.P(A1:A8)", EIGHT, 2.0, "numpy"),
    ("=STDEVP(A1:A8)", EIGHT, 2.0, "older name"),
    ("=STDEV.S()", None, VAL, "argument count"),
    ("=VAR.S(A1:A4)", MIXED, 0.5, "a range gives only its numbers: 1 and 2"),
    ("=VARA(A1:A4)", MIXED, 0.6666666666666666, "A-mode: 1, 2, 0, 1"),
    ("=VARPA(A1:A4)", MIXED, 0.5, "A-mode population"),
    ("=STDEVA(A1:A4)", MIXED, math.sqrt(2 / 3), "A-mode"),
    ("=STDEVPA(A1:A4)", MIXED, math.sqrt(0.5), "A-mode population"),
    ("=VAR.S(1,2,TRUE)", None, 1 / 3, "direct values convert: 1, 2, 1"),
    ('=VAR.S(1,2,"x")', None, VAL, "direct text that is no number"),
    ("=VAR.S(A1,A2)", {"A1": "x", "A2": 3}, DIV, "a single cell is a reference: text skipped"),
    ("=VAR.S(A1:A3)", {"A1": 1, "A2": "#DIV/0!", "A3": 3}, "#DIV/0!", "an error in a range"),
    ("=AVERAGEA(A1:A4)", MIXED, 1.0, "(1+2+0+1)/4"),
    ("=AVERAGEA(A1:A3)", {}, DIV, "three empty cells"),
    ("=AVERAGEA(A1)", {}, DIV, "a blank cell is skipped even in A-mode"),
    ("=MAXA(A1:A3)", {}, 0.0, "nothing gathered"),
    ("=MINA(A1:A3)", {}, 0.0, "nothing gathered"),
    ("=MAXA(A1:A3)", {"A1": -5, "A2": True, "A3": -2}, 1.0, "TRUE counts 1"),
    ("=MINA(A1:A3)", {"A1": 5, "A2": "x", "A3": 2}, 0.0, "text counts 0"),
    ("=AVEDEV(A1:A8)", EIGHT, 1.5, "numpy"),
    ("=DEVSQ(A1:A8)", EIGHT, 32.0, "numpy"),
    ("=DEVSQ(A1:A2)", {"A1": "x"}, DIV, "no numbers"),
    ("=GEOMEAN(A1:A8)", EIGHT, 4.603215596046736, "scipy gmean"),
    ("=GEOMEAN(2,8)", None, 4.0, "GEOMEAN example", 1e-15),
    ("=GEOMEAN(1,0,4)", None, NUM, "a number not above 0"),
    ("=HARMEAN(A1:A8)", EIGHT, 4.201750729470613, "scipy hmean"),
    ("=HARMEAN(1,2,4)", None, 12 / 7, "HARMEAN example"),
    ("=HARMEAN(2,-1)", None, NUM, "a negative number"),
    ("=HARMEAN(A1)", {"A1": "x"}, NUM, "text in a cell is skipped: no numbers"),
    ("=SKEW(A1:A8)", EIGHT, 0.8184875533567996, "scipy skew, unbiased"),
    ("=SKEW(1,1,1)", None, DIV, "no spread"),
    ("=SKEW(1,2)", None, DIV, "fewer than 3"),
    ("=SKEW.P(A1:A8)", EIGHT, 0.65625, "scipy skew, biased"),
    ("=SKEW.P(3,3,3)", None, DIV, "no spread"),
    ("=KURT(A1:A8)", EIGHT, 0.9406249999999998, "scipy kurtosis, unbiased", 1e-13),
    ("=KURT(1,2,3)", None, DIV, "fewer than 4"),
    ("=TRIMMEAN(A1:A10,0.2)", ONE_TO_TEN, 5.5, "drops one at each end"),
    ("=TRIMMEAN(A1:A10,0.15)", ONE_TO_TEN, 5.5, "drop floor(0.75)*2 = 0"),
    ("=TRIMMEAN({1,2,3,100,200},0.4)", None, 35.0, "a constant is read whole: 2, 3, 100"),
    ("=TRIMMEAN({1,2,3,10,5},1)", None, 3.0, "an odd count leaves the median"),
    ("=TRIMMEAN(A1:A10,1)", ONE_TO_TEN, NUM, "an even count leaves nothing"),
    ("=TRIMMEAN(A1:A10,-0.1)", ONE_TO_TEN, NUM, "percent below 0"),
    ("=TRIMMEAN(A1:A10,1.5)", ONE_TO_TEN, NUM, "percent above 1"),
    ("=TRIMMEAN(A1:A10,{0,0.2})", ONE_TO_TEN, [[5.5, 5.5]], "an array percent lifts"),
    ("=COUNTBLANK(A1:A5)", {"A2": "", "A3": 0, "A4": "#N/A", "A5": "x"}, 2.0,
     "an empty cell and an empty text; the error does not count"),
    ("=COUNTBLANK(1/0)", None, DIV, "an error given directly"),
    ("=COUNTBLANK(A1)", {"A1": "#N/A"}, 0.0, "an error through a reference does not stop it"),
    ('=COUNTBLANK("",A1,5)', {}, 2.0, "direct empty text and an empty cell"),
    ("=STANDARDIZE(42,40,1.5)", None, 4 / 3, "(42-40)/1.5"),
    ("=STANDARDIZE(5,3,0)", None, NUM, "standard deviation 0"),
    ('=STANDARDIZE("a",3,0)', None, VAL, "argument error first"),
    ("=FISHER(0.75)", None, 0.9729550745276566, "numpy arctanh", 1e-15),
    ("=FISHER(0)", None, 0.0, "FISHER example"),
    ("=FISHER(1)", None, NUM, "|x| >= 1"),
    ("=FISHER(-1)", None, NUM, "|x| >= 1"),
    ("=FISHERINV(0.5)", None, 0.46211715726000974, "numpy tanh"),
    ("=FISHERINV(0)", None, 0.0, "FISHERINV example"),
]

ORDER = [
    ("=MEDIAN(3,1,2)", None, 2.0, "odd count"),
    ("=MEDIAN(4,1,3,2)", None, 2.5, "even count"),
    ("=MEDIAN({3,1,2})", None, 2.0, "an array constant is read whole"),
    ("=MEDIAN(A1:A2)", {"A1": "x", "A2": "y"}, NUM, "only text"),
    ("=MEDIAN(A1:A25)", {f"A{i}": (i * 7) % 25 for i in range(1, 26)}, 12.0,
     "above 20 numbers: the merge sort"),
    ("=MODE.SNGL(1,2,3)", None, NA, "no repeat"),
    ("=MODE.SNGL(2,1,1,2,3)", None, 2.0, "2 met first"),
    ("=MODE(2,1,1,2,3)", None, 2.0, "older name"),
    ("=MODE.MULT(2,1,1,2,3)", None, [[1.0], [2.0]], "both modes, ascending, in a column"),
    ("=MODE.MULT(1,2)", None, NA, "no repeat"),
    ("=MODE.SNGL(0,-0,1)", None, 0.0, "-0 and 0 are one number (was #N/A: they differed in bits)"),
    ("=MODE.MULT(-0,0,1,1)", None, [[0.0], [1.0]], "-0 and 0 count together"),
    ("=MODE.SNGL(A1:A30)", {f"A{i}": (7 if i in (4, 20, 29) else 3 if i in (9, 10, 30) else i * 100)
                            for i in range(1, 31)}, 7.0, "above 20 numbers: the first met of two modes"),
    ("=MODE.MULT(A1:A30)", {f"A{i}": (7 if i in (4, 20, 29) else 3 if i in (9, 10, 30) else i * 100)
                            for i in range(1, 31)}, [[3.0], [7.0]], "above 20 numbers: ascending"),
    ("=LARGE(A1:A3,1)", {"A1": 5, "A2": 1, "A3": 3}, 5.0, "largest"),
    ("=SMALL(A1:A3,1)", {"A1": 5, "A2": 1, "A3": 3}, 1.0, "smallest"),
    ("=SMALL(A1:A3,0.5)", {"A1": 5, "A2": 1, "A3": 3}, 1.0, "k rounds half away from zero"),
    ("=SMALL(A1:A3,2.5)", {"A1": 5, "A2": 1, "A3": 3}, 5.0, "2.5 rounds to 3"),
    ("=SMALL(A1:A3,3.5)", {"A1": 5, "A2": 1, "A3": 3}, NUM, "3.5 rounds to 4"),
    ("=LARGE(A1:A3,0)", {"A1": 5, "A2": 1, "A3": 3}, NUM, "k 0"),
    ("=LARGE({3,1,2},2)", None, 2.0, "a constant is read whole"),
    ("=LARGE({3,1,2},{1,3})", None, [[3.0, 1.0]], "an array k lifts"),
    ("=LARGE(A1:A3,1)", {"A1": 5, "A2": "#N/A"}, NA, "an error in the data"),
    ("=LARGE(A1:A5)", None, VAL, "argument count"),
    ("=LARGE(A1:A5,1,2)", None, VAL, "argument count"),
    ("=PERCENTILE.INC(A1:A4,0.5)", ONE_TO_FOUR, 2.5, "example"),
    ("=PERCENTILE.INC(A1:A4,0)", ONE_TO_FOUR, 1.0, "lowest"),
    ("=PERCENTILE.INC(A1:A4,1)", ONE_TO_FOUR, 4.0, "highest"),
    ("=PERCENTILE.INC(A1:A4,1.01)", ONE_TO_FOUR, NUM, "k above 1"),
    ("=PERCENTILE.INC({1,2,3,4},0.3)", None, 1.9, "numpy percentile"),
    ("=PERCENTILE({1,2,3,4},0.3)", None, 1.9, "older name"),
    ("=PERCENTILE.EXC(A1:A4,0.2)", ONE_TO_FOUR, NUM, "1/(n+1) excluded"),
    ("=PERCENTILE.EXC(A1:A4,0.8)", ONE_TO_FOUR, NUM, "n/(n+1) excluded"),
    ("=PERCENTILE.EXC(A1:A4,0.5)", ONE_TO_FOUR, 2.5, "example"),
    ("=PERCENTILE.EXC({1,3,5,7,9},0.3)", None, 2.6, "numpy weibull quantile"),
    ("=PERCENTILE.INC(A1:A2,0.5)", {"A1": "x"}, NUM, "no numbers"),
    ("=QUARTILE.INC(A1:A4,2.9)", ONE_TO_FOUR, 2.5, "quart truncates to 2"),
    ("=QUARTILE(A1:A4,1)", ONE_TO_FOUR, 1.75, "older name"),
    ("=QUARTILE.INC(A1:A4,5)", ONE_TO_FOUR, NUM, "quart above 4"),
    ("=QUARTILE.INC(A1:A4,-1)", ONE_TO_FOUR, NUM, "negative quart"),
    ("=QUARTILE.EXC(A1:A4,0)", ONE_TO_FOUR, NUM, "exclusive 1..3"),
    ("=QUARTILE.EXC(A1:A4,4)", ONE_TO_FOUR, NUM, "exclusive 1..3"),
    ("=QUARTILE.EXC({1,3,5,7,9,11,13},1)", None, 3.0, "k 0.25 of 7: position 2"),
    ('=QUARTILE.INC(A1:A2,"x")', {"A1": "#N/A"}, VAL, "quart's error before the data's"),
    ("=QUARTILE.INC(A1:A2,7)", {"A1": "#N/A"}, NA, "the data's error before quart's range"),
    ("=PERCENTRANK.INC(A1:A4,2)", ONE_TO_FOUR, 0.333, "three digits, truncated"),
    ("=PERCENTRANK.INC(A1:A4,2.5)", ONE_TO_FOUR, 0.5, "between two values"),
    ("=PERCENTRANK.INC(A1:A4,5)", ONE_TO_FOUR, NA, "outside the values"),
    ("=PERCENTRANK.INC(A1:A4,2,1)", ONE_TO_FOUR, 0.3, "significance 1"),
    ("=PERCENTRANK.INC(A1:A4,2,0)", ONE_TO_FOUR, NUM, "significance below 1"),
    ("=PERCENTRANK.INC(A1:A4,2,B1)", ONE_TO_FOUR, NA, "an empty referenced significance"),
    ("=PERCENTRANK.INC(A1:A4,2,)", ONE_TO_FOUR, 0.333, "an empty place is the default"),
    ("=PERCENTRANK(A1:A4,2)", ONE_TO_FOUR, 0.333, "older name"),
    ("=PERCENTRANK.INC(A1,7)", {"A1": 7}, 0.0, "a single number"),
    ("=PERCENTRANK.EXC(A1:A4,1)", ONE_TO_FOUR, 0.2, "exclusive at the lowest"),
    ("=PERCENTRANK.EXC(A1:A4,{1,4})", ONE_TO_FOUR, [[0.2, 0.8]], "an array x lifts"),
    ("=PERCENTRANK.INC({-1,-0,1},{0,-0})", None, [[0.5, 0.5]], "0 is found where -0 is"),
    ("=RANK.EQ(2,A1:A4)", {"A1": 1, "A2": 2, "A3": 2, "A4": 3}, 2.0, "one larger value"),
    ("=RANK.AVG(2,A1:A4)", {"A1": 1, "A2": 2, "A3": 2, "A4": 3}, 2.5, "ties averaged"),
    ("=RANK.EQ(2,A1:A4,1)", {"A1": 1, "A2": 2, "A3": 2, "A4": 3}, 2.0, "ascending"),
    ("=RANK.AVG(2,A1:A4,1)", {"A1": 1, "A2": 2, "A3": 2, "A4": 3}, 2.5, "ascending"),
    ("=RANK(3,A1:A4)", {"A1": 1, "A2": 2, "A3": 2, "A4": 3}, 1.0, "older name"),
    ("=RANK.EQ(7,A1:A4)", {"A1": 1, "A2": 2, "A3": 2, "A4": 3}, NA, "not in the list"),
    ('=RANK.EQ(7,A1:A4,"x")', {"A1": 1}, NA, "order is not read for a missing number"),
    ("=RANK.EQ(2,{3,2,1})", None, 2.0, "a constant is read whole"),
    ("=RANK.EQ({1,3},{3,2,1})", None, [[3.0, 1.0]], "an array number lifts"),
    ("=RANK.EQ(0,{1,-0})", None, 2.0, "-0 is 0 (was #N/A: it differed in bits)"),
    ("=RANK.AVG(0,{0,-0,0,1})", None, 3.0, "one larger; the three zeros tie (was 2.5)"),
    ("=RANK.EQ({0,-0},{1,-0,-0})", None, [[2.0, 2.0]], "either zero, lifted"),
    # A column of numbers and a row of orders or significances broadcast to 3 x 2, as the
    # lifted calls and the operators do; the data is read once.
    ("=RANK(A1:A3,B1:B2,{0,1})", {"A1": 1, "A2": 2, "A3": 3, "B1": 2, "B2": 3},
     [[NA, NA], [2.0, 1.0], [1.0, 2.0]], "number down, order across"),
    ("=RANK.AVG(A1:A3,B1:B3,{0,1})", {"A1": 1, "A2": 2, "A3": 3, "B1": 2, "B2": 2, "B3": 3},
     [[NA, NA], [2.5, 1.5], [1.0, 3.0]], "ties averaged in each direction"),
    ("=RANK.EQ({1;2},{1,2},{0,1,1})", None, [[2.0, 1.0, 1.0], [1.0, 2.0, 2.0]],
     "a scalar-free broadcast of two arrays"),
    ("=RANK.EQ({1,2,3},{1,2,3},{0,1})", None, [[3.0, 2.0, NA]],
     "a position only the number holds is #N/A"),
    ("=PERCENTRANK.INC(B1:B3,A1:A3,{1,2})", {"A1": 1, "A2": 2, "A3": 3, "B1": 1, "B2": 3,
                                            "B3": 5},
     [[0.0, 0.0], [0.2, 0.25], [0.5, 0.5]], "x down, significance across"),
    ("=PERCENTRANK.INC({1,2,2,3},{2;2.5;0},1)", None, [[0.3], [0.8], [NA]],
     "the first of equal numbers; between two (2.5/3 truncated); outside"),
    ('=PERCENTRANK.EXC({1,2,3},{2,"x"},{1;0})', None, [[0.5, VAL], [NUM, VAL]],
     "errors stay in their elements, x's before the significance's"),
]

AGGREGATES = [
    ('=MAXIFS(A1:A4,B1:B4,">2")', {"A1": 10, "A2": 20, "A3": 30, "A4": 40, "B1": 1, "B2": 2, "B3": 3, "B4": 4}, 40.0, "example"),
    ('=MINIFS(A1:A4,B1:B4,">2")', {"A1": 10, "A2": 20, "A3": 30, "A4": 40, "B1": 1, "B2": 2, "B3": 3, "B4": 4}, 30.0, "example"),
    ('=MAXIFS(A1:A4,B1:B4,">9")', {"A1": 10, "B1": 1}, 0.0, "nothing matches"),
    ('=MINIFS(A1:A4,B1:B4,"a*",C1:C4,">= 5 ")',
     {"A1": 1, "A2": 2, "A3": 3, "A4": 4, "B1": "Apple", "B2": "ant", "B3": "bee", "B4": "ANT",
      "C1": 4, "C2": 5, "C3": 9, "C4": 6}, 2.0, "wildcards fold case; blanks around the operator"),
    ('=MAXIFS(A1:A4,B1:B4,"")', {"A1": 1, "A2": 2, "A3": 3, "A4": 4, "B1": "x", "B3": ""}, 4.0, "the empty criterion matches blanks"),
    ('=MINIFS(A1:A4,B1:B4,"<>")', {"A1": 1, "A2": 2, "A3": 3, "A4": 4, "B2": "x", "B3": "", "B4": 0}, 2.0,
     "<> alone: every cell neither empty nor empty text"),
    ('=MAXIFS(A1:A4,B1:B4,"<")', {"A1": 1, "A2": 2, "A3": 3, "A4": 4, "B2": "x", "B3": "", "B4": 0}, 0.0,
     "< alone matches nothing"),
    ('=MAXIFS(A1:A3,B1:B3,"5")', {"A1": 1, "A2": 9, "A3": 3, "B1": 5, "B2": "5", "B3": 5.0}, 3.0,
     "the criterion 5 matches the number 5, not the text 5"),
    ('=MAXIFS(A1:A4,B1:B3,1)', {"A1": 1}, VAL, "shapes differ"),
    ('=MAXIFS(A1:A4,B1:B4,1,C1:C4)', {"A1": 1}, VAL, "a criteria range without its criterion"),
    ('=MAXIFS(A1:A2,B1:B2,1,C1:C2,1)', {"A1": 5, "A2": 7, "B1": 1, "B2": 2, "C1": 1, "C2": "#N/A"}, 5.0,
     "an error where an earlier criterion failed is not read"),
    ('=MAXIFS(A1:A2,B1:B2,1,C1:C2,1)', {"A1": 5, "A2": 7, "B1": 1, "B2": 1, "C1": 1, "C2": "#N/A"}, NA,
     "an error still under test ends the call"),
    ('=MAXIFS(A1:A3,B1:B3,1)', {"A1": "#DIV/0!", "A2": 7, "B1": 1, "B2": 1}, 7.0, "errors in the target are ignored"),
    ("=FREQUENCY(A1:A5,B1:B2)", {**{f"A{i}": i for i in range(1, 6)}, "B1": 2, "B2": 4}, [[2.0], [2.0], [1.0]], "example"),
    ("=FREQUENCY(A1:A5,B1:B2)", {**{f"A{i}": i for i in range(1, 6)}, "B1": 4, "B2": 2}, [[4.0], [0.0], [1.0]], "bins in the order given"),
    ("=FREQUENCY(A1:A5,B1)", {f"A{i}": i for i in range(1, 6)}, [[5.0]], "no bin numbers"),
    ("=FREQUENCY({1,2,2,3,9},{2,2,5})", None, [[3.0], [0.0], [1.0], [1.0]],
     "a repeated bin: the first of equal bins takes the values"),
    ("=FREQUENCY({1,2,#N/A},{1})", None, NA, "an error in the data"),
    ("=FREQUENCY({1;5;7},{4})", None, [[1.0], [2.0]], "a bin and the count above it"),
    ("=PROB({1,2,3},{0.2,0.3,0.5},2,3)", None, 0.8, "example"),
    ("=PROB({1,2,3},{0.2,0.3,0.5},2)", None, 0.3, "a single limit"),
    ("=PROB({-0,1},{0.5,0.5},0)", None, 0.5, "0 is the limit -0 meets"),
    ("=PROB({-0,1},{0.5,0.5},{0,-0})", None, [[0.5, 0.5]], "and lifted over the limits"),
    ("=PROB({1,2,3},{0.2,0.3,0.6},2)", None, NUM, "probabilities do not sum to 1"),
    ("=PROB({1,2,3},{0,0.5,0.5},2)", None, NUM, "a probability of 0"),
    ("=PROB({1,2,3},{0.2,0.8},2)", None, NA, "shapes differ"),
    ("=PROB({1,2,3},{0.2,0.3,0.5},3,2)", None, 0.0, "upper below lower"),
]

PAIRED_Y = "{2,3,9,1,8,7,5}"
PAIRED_X = "{6,5,11,7,5,4,4}"
COL3 = {"A1": 1, "A2": 2, "A3": 3, "B1": 4, "B2": 5, "B3": 6, "B4": 7}
BIG_Y = "{1E+200,2E+200,3E+200}"
BIG_X = "{1E+200,3E+200,2E+200}"

PAIRED = [
    (f"=SLOPE({PAIRED_Y},{PAIRED_X})", None, 0.3055555555555556, "ruling; scipy linregress"),
    (f"=INTERCEPT({PAIRED_Y},{PAIRED_X})", None, 3.1666666666666665, "scipy linregress"),
    (f"=CORREL({PAIRED_Y},{PAIRED_X})", None, 0.2407284602428247, "numpy corrcoef"),
    (f"=PEARSON({PAIRED_Y},{PAIRED_X})", None, 0.2407284602428247, "same as CORREL"),
    (f"=RSQ({PAIRED_Y},{PAIRED_X})", None, 0.2407284602428247 ** 2, "r squared"),
    (f"=STEYX({PAIRED_Y},{PAIRED_X})", None, 3.305718950210042, "numpy residuals"),
    (f"=COVARIANCE.P({PAIRED_Y},{PAIRED_X})", None, 1.5714285714285714, "numpy cov"),
    (f"=COVAR({PAIRED_Y},{PAIRED_X})", None, 1.5714285714285714, "older name"),
    (f"=COVARIANCE.S({PAIRED_Y},{PAIRED_X})", None, 1.8333333333333333, "numpy cov"),
    (f"=FORECAST.LINEAR(30,{PAIRED_Y},{PAIRED_X})", None, 12.333333333333337, "numpy polyfit", 1e-14),
    (f"=FORECAST(30,{PAIRED_Y},{PAIRED_X})", None, 12.333333333333337, "older name", 1e-14),
    ("=FORECAST.LINEAR(4,{2,4,6},{1,2,3})", None, 8.0, "example"),
    ("=FORECAST.LINEAR({4,5},{2,4,6},{1,2,3})", None, [[8.0, 10.0]], "an array x lifts"),
    ('=FORECAST.LINEAR("x",{2,4,6},{1,2,3,4})', None, VAL, "x's error before the samples'"),
    ("=CORREL(A1:A3,B1:B4)", COL3, NA, "3 rows and 4 rows"),
    ("=PEARSON(A1:A3,B1:B4)", COL3, NA, "same errors as CORREL"),
    ("=CORREL(A1:A3,B1:D1)", {"A1": 1, "A2": 2, "A3": 3, "B1": 1, "C1": 2, "D1": 3}, NA, "3 x 1 against 1 x 3"),
    ("=SLOPE(A1:A4,B1:B4)", {"A1": 2, "A2": 4, "A3": "t", "A4": 8, "B1": 1, "B2": 2, "B3": 3, "B4": 4}, 2.0,
     "the text pair is dropped"),
    ("=SLOPE(A1:A3,B1:B3)", {"A1": 2, "A2": "t", "A3": 8, "B1": 1, "B2": "#N/A", "B3": 4}, NA,
     "an error wins even beside text"),
    ("=COVARIANCE.P(5,3)", None, 0.0, "one pair: ruling"),
    ("=COVARIANCE.S(5,3)", None, DIV, "one pair, sample"),
    ("=COVARIANCE.P(A1:A2,B1:B2)", {"A1": "a", "A2": "b", "B1": "c", "B2": "d"}, VAL, "no pairs"),
    ("=SLOPE({1,2,3},{5,5,5})", None, DIV, "no spread in x"),
    ("=CORREL({1,2,3},{4,4,4})", None, DIV, "a constant sample"),
    ("=STEYX({2,4,6},{1,2,3})", None, 0.0, "a perfect line"),
    ("=STEYX({0.1,0.2,0.3,0.4},{0.3,0.6,0.9,1.2})", None, 0.0, "a rounding residue below 0 clamps"),
    ("=STEYX({2,4},{1,2})", None, DIV, "two pairs"),
    ("=RSQ({3,2,1},{1,2,3})", None, 1.0, "perfect negative correlation"),
    ("=SLOPE(1/0,{1,2})", None, DIV, "an error argument"),
    # Each sample is scaled by a power of two before squaring: near 1E+200 nothing overflows,
    # near 1E-200 nothing underflows, and ordinary data keeps its exact sums.
    (f"=CORREL({BIG_Y},{BIG_X})", None, 0.5, "was #NUM!"),
    (f"=PEARSON({BIG_Y},{BIG_X})", None, 0.5, ""),
    (f"=RSQ({BIG_Y},{BIG_X})", None, 0.25, ""),
    (f"=STEYX({BIG_Y},{BIG_X})", None, math.sqrt(1.5) * 1e200, ""),
    (f"=SLOPE({BIG_Y},{BIG_X})", None, 0.5, ""),
    (f"=INTERCEPT({BIG_Y},{BIG_X})", None, 1e200, ""),
    (f"=COVARIANCE.S({BIG_Y},{BIG_X})", None, NUM, "the covariance itself is 5E+399"),
    ("=CORREL({1E-200,2E-200,3E-200},{1E-200,3E-200,2E-200})", None, 0.5, "was #DIV/0!"),
]

DISCRETE = [
    ("=BINOM.DIST(6,10,0.5,FALSE)", None, 0.2050781249999999, "scipy binom.pmf", 1e-13),
    ("=BINOM.DIST(6,10,0.5,TRUE)", None, 0.828125, "scipy binom.cdf", 1e-13),
    ("=BINOMDIST(6,10,0.5,TRUE)", None, 0.828125, "older name", 1e-13),
    ("=BINOM.DIST(2.9,5,0.5,FALSE)", None, 0.3125, "s truncates to 2", 1e-13),
    ("=BINOM.DIST(-0.5,5,0.5,FALSE)", None, 0.03125, "-0.5 truncates to 0", 1e-13),
    ("=BINOM.DIST(0,3,0,FALSE)", None, 1.0, "p 0"),
    ("=BINOM.DIST(1,3,0,FALSE)", None, 0.0, "p 0"),
    ("=BINOM.DIST(3,3,1,FALSE)", None, 1.0, "p 1"),
    ("=BINOM.DIST(3,3,0.4,TRUE)", None, 1.0, "s = n"),
    ("=BINOM.DIST(4,3,0.4,TRUE)", None, NUM, "s above n"),
    ("=BINOM.DIST(1,3,1.1,TRUE)", None, NUM, "p above 1"),
    ('=BINOM.DIST("x",3,1.1,TRUE)', None, VAL, "an argument error before the domain"),
    ('=BINOM.DIST("2",5,0.5,FALSE)', None, 0.3125, "numeric text", 1e-13),
    ("=BINOM.DIST.RANGE(10,0.5,3)", None, 0.1171875, "= BINOM.DIST(3,10,0.5,FALSE)", 1e-13),
    ("=BINOM.DIST.RANGE(60,0.75,45,50)", None, 0.5236297934718872, "scipy sum of pmf", 1e-12),
    ("=BINOM.DIST.RANGE(10,0.5,0,10)", None, 1.0, "all of it", 1e-13),
    ("=BINOM.DIST.RANGE(10,0.5,6,5)", None, NUM, "s2 below s1"),
    ("=BINOM.DIST.RANGE(2000000,0.5,0,1000000)", None, 0.5002820947565123,
     "scipy binom.cdf: a wide range through the distribution function", 1e-9),
    ("=BINOM.DIST.RANGE(3000000,0.4,1100000,1200000)", None, 0.5002507508996192,
     "scipy: difference of two distribution values; the incomplete beta keeps about 9 digits"
     " at parameters near a million", 1e-8),
    ("=BINOM.DIST.RANGE(1E15,1,0,1E15)", None, 1.0, "p 1 over a wide range"),
    ("=BINOM.INV(6,0.5,0.75)", None, 4.0, "scipy binom.ppf"),
    ("=CRITBINOM(6,0.5,0.75)", None, 4.0, "older name"),
    ("=BINOM.INV(10,0.5,0.5)", None, 5.0, "example"),
    ("=BINOM.INV(10,0,0.5)", None, 0.0, "p 0"),
    ("=BINOM.INV(10,1,0.5)", None, 10.0, "p 1"),
    ("=BINOM.INV(10,0.5,0)", None, NUM, "alpha 0"),
    ("=BINOM.INV(10,0.5,1)", None, NUM, "alpha 1"),
    ("=BINOM.INV(0,0.5,0.5)", None, 0.0, "no trials"),
    ("=BINOM.INV(1E+300,0.5,0.75)", None, NUM, "a count past 2^53 (was 2^62)"),
    ("=CRITBINOM(1E+300,0.5,0.75)", None, NUM, "older name"),
    ("=BINOM.INV(2^53,0.5,0.75)", None, NUM, "the distribution function does not converge"),
    ("=BINOM.DIST(5E+12,1E+13,0.5,TRUE)", None, NUM, "nor here (was 0.1075)"),
    ("=HYPGEOM.DIST(1,4,8,20,FALSE)", None, 0.36326109391124867, "scipy hypergeom.pmf", 1e-12),
    ("=HYPGEOM.DIST(1,4,8,20,TRUE)", None, 0.4654282765737874, "scipy hypergeom.cdf", 1e-12),
    ("=HYPGEOMDIST(1,4,8,20)", None, 0.36326109391124867, "older name: the mass", 1e-12),
    ("=HYPGEOM.DIST(3,4,2,20,FALSE)", None, 0.0, "more successes than the population holds"),
    ("=HYPGEOM.DIST(5,4,8,20,FALSE)", None, NUM, "s above the sample"),
    ("=HYPGEOM.DIST(10,10,20,20,TRUE)", None, 1.0, "every draw a success: the support starts at 10"),
    ("=HYPGEOM.DIST(2E6,4E6,4E6,8E6,TRUE)", None, NUM, "two million masses are refused"),
    # Masses in Loader's saddle-point form keep their digits at large counts (exact
    # fractions and mpmath; ln Γ differences gave a mass of 1.586 and a sum of 2).
    ("=HYPGEOM.DIST(1,4,8,1E+300,TRUE)", None, NUM, "a count past 2^53 (was 2)"),
    ("=HYPGEOM.DIST(1,4,8,1E+15,TRUE)", None, 1.0, "within 1e-28 of 1 (was above 1)"),
    ("=HYPGEOM.DIST(1,4,8,1E+10,FALSE)", None, 3.19999999328e-09, "exact (was 5e-6 off)"),
    ("=HYPGEOM.DIST(1,4,8E+9,1E+10,FALSE)", None, 0.02559999997696, "exact"),
    ("=BINOM.DIST(1,1E+15,1E-15,FALSE)", None, 0.3678794411714425, "mpmath (was 1.586)"),
    ("=BINOM.DIST(5E+14,1E+15,0.5,FALSE)", None, 2.5231325220201594e-08, "mpmath"),
    ("=NEGBINOM.DIST(1E+9,1E+9,0.5,FALSE)", None, 8.920620579648778e-06, "mpmath"),
    ("=POISSON.DIST(1E+10,1E+10,FALSE)", None, 3.9894228039810816e-06, "mpmath"),
    ("=NEGBINOM.DIST(10,5,0.25,FALSE)", None, 0.05504866037517788, "scipy nbinom.pmf", 1e-12),
    ("=NEGBINOM.DIST(10,5,0.25,TRUE)", None, 0.3135140584781766, "scipy nbinom.cdf", 1e-12),
    ("=NEGBINOMDIST(10,5,0.25)", None, 0.05504866037517788, "older name: the mass", 1e-12),
    ("=NEGBINOM.DIST(0,3,1,FALSE)", None, 1.0, "p 1"),
    ("=NEGBINOM.DIST(2,3,1,FALSE)", None, 0.0, "p 1"),
    ("=NEGBINOM.DIST(2,3,1,TRUE)", None, 1.0, "p 1"),
    ("=NEGBINOM.DIST(2,0,0.5,FALSE)", None, NUM, "no successes: log-gamma of 0"),
    ("=NEGBINOM.DIST(1600000,400000,0.2,TRUE)", None, 0.5002820947723878,
     "scipy nbinom.cdf: a long sum through the distribution function (9 digits)", 1e-8),
    ("=POISSON.DIST(2,5,FALSE)", None, 0.08422433748856832, "scipy poisson.pmf", 1e-13),
    ("=POISSON.DIST(2,5,TRUE)", None, 0.12465201948308108, "scipy poisson.cdf", 1e-13),
    ("=POISSON(2,5,TRUE)", None, 0.12465201948308108, "older name", 1e-13),
    ("=POISSON.DIST(0,0,FALSE)", None, 1.0, "mean 0"),
    ("=POISSON.DIST(2,0,FALSE)", None, 0.0, "mean 0"),
    ("=POISSON.DIST(2,0,TRUE)", None, 1.0, "Q(3, 0)"),
    ("=POISSON.DIST(2,-1,TRUE)", None, NUM, "negative mean"),
    ("=POISSON.DIST(-0.5,2,FALSE)", None, math.exp(-2), "x truncates to 0"),
    ("=POISSON.DIST(#N/A,-1,TRUE)", None, NA, "an error argument before the domain"),
]

T_A = "{3,4,5,8,9,1,2,4,5}"
T_B = "{6,19,3,2,14,4,5,17,1}"
TESTS = [
    (f"=T.TEST({T_A},{T_B},2,1)", None, 0.1960157849252821, "issue; scipy ttest_rel", 1e-12),
    (f"=T.TEST({T_A},{T_B},1,1)", None, 0.1960157849252821 / 2, "one tail is half", 1e-12),
    (f"=T.TEST({T_A},{T_B},2,2)", None, 0.19199588676039622, "scipy ttest_ind", 1e-12),
    (f"=T.TEST({T_A},{T_B},2,3)", None, 0.20229392336867796, "scipy Welch, unrounded df", 1e-12),
    (f"=TTEST({T_A},{T_B},2.7,1)", None, 0.1960157849252821, "older name; tails 2.7 is 2", 1e-12),
    ("=T.TEST(1/0,1/0,3,1)", None, NUM, "tails before the arrays"),
    ("=T.TEST({1,2},{1,2},2,4)", None, NUM, "type 4"),
    ("=T.TEST(A1:A3,B1:D1,2,1)", {"A1": 1, "A2": 2, "A3": 3, "B1": 1, "C1": 2, "D1": 4}, NA, "paired shapes differ"),
    ("=T.TEST(A1:A4,B1:B4,2,1)",
     {"A1": 3, "A2": 4, "A3": 5, "A4": 8, "B1": 6, "B2": "t", "B3": 3, "B4": 2}, 0.5876069505788388,
     "the text pair is skipped; scipy ttest_rel of the other three", 1e-12),
    ("=T.TEST(A1:A2,B1:B2,2,1)", {"A1": 3, "A2": 4, "B1": 1, "B2": "#DIV/0!"}, DIV, "an error cell"),
    ("=T.TEST({1,2,3},{2,3,4},2,1)", None, DIV, "no spread in the differences"),
    ("=T.TEST({1},{2},2,1)", None, DIV, "one difference leaves no degree of freedom"),
    ("=T.TEST({1},{2,3,4},2,2)", None, DIV, "fewer than 2 numbers"),
    ("=Z.TEST({1,2,3,4,5},3)", None, 0.5, "z = 0"),
    ("=Z.TEST({3,6,7,8,6,5,4,2,1,9},4)", None, 0.09057419685136381, "scipy", 1e-12),
    ("=ZTEST({3,6,7,8,6,5,4,2,1,9},4,1)", None, 0.00025210911472450803, "older name; sigma 1", 1e-10),
    ("=Z.TEST({1,2,3,4,5},3,0)", None, NUM, "sigma 0"),
    ("=Z.TEST({4},3)", None, DIV, "one value, no sigma"),
    ('=Z.TEST("4",3)', None, DIV, "numeric text is a sample of one"),
    ("=Z.TEST(A1:A3,3)", {"A1": "x"}, NA, "an empty sample"),
    ("=F.TEST({6,7,9,15,21},{20,28,31,38,40})", None, 0.6483178467861745, "scipy f", 1e-12),
    ("=FTEST({20,28,31,38,40},{6,7,9,15,21})", None, 0.6483178467861745, "swapped; older name", 1e-12),
    ("=F.TEST({1,2,3},{2,3,4})", None, 1.0, "equal variances"),
    ("=F.TEST({1,1,1},{2,3,4})", None, DIV, "a constant sample"),
    ("=CHISQ.TEST({58,35;11,25;10,23},{45.35,47.65;17.56,18.44;16.09,16.91})", None,
     0.0003081920170083095, "scipy chi2.sf, 2 degrees of freedom", 1e-11),
    ("=CHITEST({58,35;11,25;10,23},{45.35,47.65;17.56,18.44;16.09,16.91})", None,
     0.0003081920170083095, "older name", 1e-11),
    ("=CHISQ.TEST({10,20,30},{20,20,20})", None, 0.006737946999085467, "ruling: n-1 for one row"),
    ("=CHISQ.TEST({10;20;30},{20;20;20})", None, 0.006737946999085467, "one column"),
    ("=CHISQ.TEST({1,2;3,4},{1,2;3,0.5})", None, NUM, "an expected cell below 1"),
    ("=CHISQ.TEST({1,2;3,4},{1,2;3,TRUE})", None, 0.0026997960632601883,
     "TRUE is 1: chi2 9 on 1 degree, scipy chi2.sf", 1e-12),
    ("=CHISQ.TEST({1,2;3,4},{1,2;3,4})", None, 1.0, "actual equals expected"),
    ("=CHISQ.TEST({1,2;3,4},{1,2,3,4})", None, NA, "shapes differ"),
    ("=CHISQ.TEST(5,5)", None, VAL, "a single cell"),
]

LIN_Y = {f"A{i}": v for i, v in enumerate([1, 3, 4, 6, 8, 9], start=1)}
LIN_X = {f"B{i}": v for i, v in enumerate([1, 2, 3, 4, 5, 7], start=1)}
LIN_X2 = {f"C{i}": v for i, v in enumerate([2, 1, 4, 3, 6, 5], start=1)}
TWO_VARS = {**LIN_Y, **LIN_X, **LIN_X2}
R = 1e-12  # least squares through orthogonalisation: a few ulps from numpy's lstsq

REGRESSION = [
    (f"=LINEST({PAIRED_Y},{PAIRED_X})", None, [[0.3055555555555556, 3.166666666666667]], "issue; scipy", R),
    ("=LINEST(A1:A3)", {"A1": 2, "A2": 3, "A3": 4}, [[1.0, 1.0]], "x defaults to 1, 2, 3", 1e-12),
    ("=LINEST(A1:A6,B1:C6)", TWO_VARS, [[0.20350109409190362, 1.2461706783369803, -0.11487964989059099]],
     "numpy lstsq; the last variable first", R),
    ("=LINEST(A1:A6,B1:C6,TRUE,TRUE)", TWO_VARS, [
        [0.20350109409190362, 1.2461706783369803, -0.11487964989059099],
        [0.29961609, 0.25947515, 0.72290282],
        [0.9624582415100804, 0.7655511498865591, NA],
        [38.455507156191686, 3.0, NA],
        [45.07512764405544, 1.7582056892778986, NA]], "numpy; standard errors to 8 digits", 1e-7),
    ("=LINEST(A1:A6,B1:B6,FALSE)", TWO_VARS, [[1.4038461538461537]], "through the origin", R),
    ("=LINEST(A1:A6,B1:B6,FALSE,TRUE)", TWO_VARS, [
        [1.4038461538461537], [0.06261084844653736], [0.9901523597175771], [502.73584905660334],
        [204.96153846153845]], "numpy: uncentred sums without intercept", R),
    ("=LINEST(A1:A6,B1:B6,,)", TWO_VARS, [[1.4038461538461537]], "an empty const fits without intercept", R),
    ("=LINEST({1,2,4},{1,2,3},TRUE,TRUE)", None, [
        [1.5, -0.6666666666666666], [0.28867513459481287, 0.6236095644623235],
        [0.9642857142857143, 0.408248290463863], [27.0, 1.0], [4.5, 0.16666666666666666]],
     "numpy, by hand", R),
    ("=LINEST(A1:A4,B1:C4)", {"A1": 1, "A2": 2, "A3": 4, "A4": 3, "B1": 1, "B2": 2, "B3": 3, "B4": 4,
                               "C1": 2, "C2": 4, "C3": 6, "C4": 8}, [[0.0, 0.8, 0.5]],
     "ruling: the dependent column gets 0", 1e-12),
    ("=LINEST({1,2,3},{0,0,0})", None, [[0.0, 2.0]], "ruling: an all-zero variable gets 0", 1e-12),
    ("=LINEST(A1:A3,B1:B3)", {"A1": 1, "A2": "#N/A", "A3": 3, "B1": 1, "B2": 2, "B3": 3}, NA,
     "ruling: an error in y propagates"),
    ("=LINEST(A1:A3,B1:B3)", {"A1": 1, "A2": 2, "A3": 3, "B1": 1, "B2": "#DIV/0!", "B3": 3}, DIV,
     "ruling: an error in x propagates"),
    ("=LINEST(A1:A4,B1:B4)", {"A1": 1, "A2": "t", "A3": 3, "A4": 5, "B1": 1, "B2": 2, "B3": 3, "B4": 4},
     [[9 / 7, -3 / 7]], "a text y drops its observation: by hand", 1e-13),
    ("=LINEST(A1:B2)", {"A1": 1, "A2": 2, "B1": 3, "B2": 4}, REF, "y is a block"),
    ("=LINEST(A1:A3,B1:B2)", {"A1": 1, "A2": 2, "A3": 3}, REF, "x does not fit y"),
    ("=LINEST(5)", None, REF, "one observation"),
    ("=LINEST({1,2,3},,)", None, REF, "an empty known_x is one empty cell"),
    ("=LINEST(A1:A5,B1:F1)", {**{f"A{i}": 2 * i + 1 for i in range(1, 6)}, "B1": 1, "C1": 2, "D1": 3,
                              "E1": 4, "F1": 5}, [[2.0, 1.0]], "a column y with a row x", 1e-12),
    ("=LOGEST({6,18,54},{1,2,3})", None, [[3.0, 2.0]], "y = 2 * 3^x", 1e-12),
    ("=LOGEST({6,0,54},{1,2,3})", None, NUM, "a y not above 0"),
    ("=TREND(A1:A6,B1:C6,{8,7;9,9})", TWO_VARS, [[11.278993435448576], [12.932166301969364]], "numpy", R),
    ("=TREND({2,4,6},{1,2,3},{4,5})", None, [[8.0, 10.0]], "one row of new x", 1e-12),
    ("=TREND({1,2,4})", None, [[5 / 6, 7 / 3, 23 / 6]], "the fitted values, a row", R),
    ("=TREND(A1:A3)", {"A1": 1, "A2": "t", "A3": 4}, [[1.0], [4.0]], "the text is skipped: x 1, 2", 1e-12),
    ("=TREND({2,4,6},{1,2,3},{1,2;3,4})", None, REF, "one variable, a block of new x"),
    ("=TREND(A1:A3,B1:C3,{1,2;3,4;5,6})", {"A1": 1, "A2": 2, "A3": 4, "B1": 1, "B2": 2, "B3": 3,
                                           "C1": 1, "C2": 1, "C3": 2}, [[2.0], [6.0], [10.0]],
     "two variables; 3 x 2 new x", 1e-12),
    ('=TREND({2,4,6},{1,2,3},{TRUE,""})', None, VAL, "text new x that is no number"),
    ("=TREND({3,5,7},{1,2,3},A1:B1)", {"A1": True}, [[3.0, 1.0]], "TRUE is 1, empty 0", 1e-12),
    ("=TREND({3,5,7},{1,2,3},)", None, [[1.0]], "an empty new x is 0: the intercept", 1e-12),
    ("=GROWTH({6,18,54},{1,2,3},4)", None, [[162.0]], "y = 2 * 3^x", 1e-12),
    ("=GROWTH({6,-18,54},{1,2,3},4)", None, NUM, "a y not above 0"),
]


# The arrays' own rows, as other functions read them (the g++ build once said 0 rows for both
# columns while holding their elements).
SHAPES = [
    ("=ROWS(FREQUENCY({1;5;7},{4}))", None, 2.0, "a bin and the count above it (was 0)"),
    ("=INDEX(FREQUENCY({1;5;7},{4}),2)", None, 2.0, "the count above the last bin (was #REF!)"),
    ("=SUM(--(FREQUENCY({1;2;2;3},{1;2;2;3})>0))", None, 3.0,
     "distinct values counted through the array (was 0)"),
    ("=ROWS(MODE.MULT({1;1;2;2;3}))", None, 2.0, "two modes (was 0)"),
    ("=INDEX(MODE.MULT({1;1;2;2;3}),2)", None, 2.0, "the second mode (was #REF!)"),
]


@pytest.mark.parametrize("case", DESCRIPTIVE, ids=case_id)
def test_descriptive(case):
    check(case)


@pytest.mark.parametrize("case", ORDER, ids=case_id)
def test_order_statistics(case):
    check(case)


@pytest.mark.parametrize("case", AGGREGATES, ids=case_id)
def test_conditional_and_frequency_aggregates(case):
    check(case)


@pytest.mark.parametrize("case", SHAPES, ids=case_id)
def test_array_results_keep_their_rows(case):
    check(case)


def test_frequency_and_mode_mult_spill_every_row_on_recalculation():
    data = _belvo.recalculate([{"name": "S", "formulas": {
        (0, 0): "=FREQUENCY({1;5;7},{4})", (0, 1): "=MODE.MULT({1;1;2;2;3})"}}])
    sheet = openpyxl.load_workbook(io.BytesIO(data), data_only=True)["S"]
    assert [[c.value for c in row] for row in sheet["A1:B2"]] == [[1, 1], [2, 2]]


@pytest.mark.parametrize("case", PAIRED, ids=case_id)
def test_paired_samples(case):
    check(case)


@pytest.mark.parametrize("case", DISCRETE, ids=case_id)
def test_discrete_distributions(case):
    check(case)


@pytest.mark.parametrize("case", TESTS, ids=case_id)
def test_significance_tests(case):
    check(case)


@pytest.mark.parametrize("case", REGRESSION, ids=case_id)
def test_least_squares(case):
    check(case)


def close_or_same(actual, expected):
    if isinstance(expected, float):
        return isinstance(actual, float) and abs(actual - expected) <= 1e-12 * max(1, abs(expected))
    return actual == expected


@pytest.mark.parametrize("formula, expected", [
    # As many points as parameters: no degree of freedom is left for any error statistic.
    ("=LINEST({1,3},{1,2},TRUE,TRUE)",
     [[2.0, -1.0], [DIV, DIV], [1.0, DIV], [NUM, 0.0], [2.0, 0.0]]),
    # Points on a line: the residuals vanish to rounding.
    ("=LINEST({2,4,6},{1,2,3},TRUE,TRUE)",
     [[2.0, 0.0], [0.0, 0.0], [1.0, 0.0], [None, 1.0], [8.0, 0.0]]),
])
def test_linest_statistics_of_an_exact_fit(formula, expected):
    actual = _belvo.evaluate(formula)
    for got_row, want_row in zip(actual, expected, strict=True):
        for got, want in zip(got_row, want_row, strict=True):
            assert want is None or close_or_same(got, want), (formula, actual)


def test_pearson_and_correl_agree():
    for data in ({"A1": 1, "A2": 2, "A3": 3, "B1": 2, "B2": 5, "B3": 4},
                 {"A1": 1, "A2": "#N/A", "B1": 1}, {"A1": 1, "A2": 1, "B1": 1, "B2": 2}):
        assert (_belvo.evaluate("=PEARSON(A1:A3,B1:B3)", data)
                == _belvo.evaluate("=CORREL(A1:A3,B1:B3)", data))


def test_large_ranges_sort_stably_and_agree_with_small():
    data = {f"A{i}": float((i * 37) % 101) for i in range(1, 101)}
    ordered = sorted(data.values())
    for k in (1, 17, 50, 100):
        assert _belvo.evaluate(f"=SMALL(A1:A100,{k})", data) == ordered[k - 1]
        assert _belvo.evaluate(f"=LARGE(A1:A100,{k})", data) == ordered[-k]


def test_modes_and_ranks_of_many_distinct_numbers_are_fast():
    # Pairing equal numbers by a linear search is quadratic: minutes for these cells.
    data = {f"A{i}": float(i) for i in range(1, 200_001)}
    data["A200000"] = 5.0
    assert _belvo.evaluate("=MODE.SNGL(A1:A200000)", data) == 5.0
    assert _belvo.evaluate("=RANK.EQ(5,A1:A200000)", data) == 199_995.0


def test_every_name_is_registered():
    names = {name for name, category in _belvo.list_functions() if category == "Statistical"}
    expected = {row[0][1:row[0].index("(")].upper() for table in
                (DESCRIPTIVE, ORDER, AGGREGATES, PAIRED, DISCRETE, TESTS, REGRESSION) for row in table}
    assert expected <= names
