"""The math family's cases: aggregations, scalar functions, rounding, conditional
aggregation, SUBTOTAL/AGGREGATE, matrices and numerals. Each case: formula, context, expected,
where the expected value comes from."""

import io
import math
import subprocess
import sys

import openpyxl
import pytest

import _belvo
from function_cases import case_id, check, check_lifted_agrees, VAL, NA, NUM, DIV


# A1:A4 = 10, "abc", 3, TRUE and B1:B4 = 1, 2, 4, 8: the typed-criteria fixture.
MIXED = {"A1": 10, "A2": "abc", "A3": 3, "A4": True, "B1": 1, "B2": 2, "B3": 4, "B4": 8}
ONE_TO_FIVE = {f"A{i}": i for i in range(1, 6)}
TEXT_ONLY = {"A1": "x", "A2": "y"}

AGGREGATIONS = [
    ("=SUM()", None, 0.0, "no values"),
    ('=SUM("3",TRUE)', None, 4.0, "direct text and booleans convert"),
    ('=SUM("abc")', None, VAL, "direct text that is no number"),
    ('=SUM({"3",TRUE,5})', None, 5.0, "inside arrays only numbers count"),
    ("=SUM(1,#DIV/0!,#N/A)", None, DIV, "first error in reading order"),
    ("=SUM({1,#N/A;#REF!,2})", None, NA, "row-major order"),
    ("=SUM(1E308,1E308)", None, NUM, "overflow"),
    ("=SUM(A1:A3,10)", {"A1": 1, "A2": "2", "A3": True}, 11.0, "range text and booleans skipped"),
    ("=COUNT(A1)", {}, 0.0, "a single empty cell is a blank of a reference"),
    ("=AVERAGE(A1,4)", {}, 4.0, "a blank cell is skipped"),
    ("=PRODUCT(A1,5)", {}, 5.0, "a blank cell is skipped"),
    ("=MAX(A1,-5)", {}, -5.0, "a blank cell is skipped"),
    ("=COUNTA(A1)", {}, 0.0, "Empty not counted"),
    ('=COUNT(1,"2","x",TRUE,#N/A)', None, 3.0, "direct: convertible text and booleans"),
    ('=COUNT({1,"2",TRUE,#N/A})', None, 1.0, "array: numbers only"),
    ('=COUNTA(1,#N/A,"")', None, 3.0, "empty text is text"),
    ("=COUNTA(A1:B3)", {"A1": 1, "A2": "x", "B1": True, "B3": 0}, 4.0, "six cells, two empty"),
    ("=PRODUCT(A1:A2)", TEXT_ONLY, 0.0, "nothing taken gives 0"),
    ("=PRODUCT(2,3)", None, 6.0, "hand"),
    ("=AVERAGE(A1:A2)", TEXT_ONLY, DIV, "nothing counted"),
    ("=AVERAGE(1,2,6)", None, 3.0, "hand"),
    ("=MAX(A1:A2)", TEXT_ONLY, 0.0, "no values"),
    ('=MIN(3,-2,"1")', None, -2.0, "direct text converts"),
    ("=MAX({1,5,3},4)", None, 5.0, "hand"),
    ("=SUMSQ(3,4)", None, 25.0, "hand"),
    ("=GCD(12,18,0)", None, 6.0, "zero leaves the divisor"),
    ("=GCD(0,0)", None, 0.0, "no divisor"),
    ("=GCD(-4,2)", None, NUM, "negative"),
    ("=GCD(7.9,14)", None, 7.0, "truncated"),
    ("=LCM(4,6)", None, 12.0, "hand"),
    ("=LCM(4,0)", None, 0.0, "zero"),
    ("=LCM(4,0,-1)", None, NUM, "the sign test covers the whole list first"),
    ("=MULTINOMIAL(2,3,4)", None, 1260.0, "9!/(2!3!4!)"),
    ("=MULTINOMIAL(0)", None, 1.0, "hand"),
    ("=SUMPRODUCT({1,2,3},{4,5,6})", None, 32.0, "4+10+18"),
    ("=SUMPRODUCT({1,2},{1,2,3})", None, VAL, "shapes differ"),
    ("=SUMPRODUCT({TRUE,FALSE,TRUE},{5,6,7})", None, 12.0, "booleans are 1 and 0"),
    ('=SUMPRODUCT({1,"a"},{2,3})', None, 2.0, "text is 0"),
    ("=SUMPRODUCT({1,#N/A},{2,3})", None, NA, "error element"),
    ("=SUMPRODUCT(A1:A3*(B1:B3>1))", {"A1": 5, "A2": 6, "A3": 7, "B1": 1, "B2": 2, "B3": 3},
     13.0, "comparison arrays count matching rows"),
    ("=SUMXMY2({2,3},{1,1})", None, 5.0, "1+4"),
    ("=SUMX2MY2({2,3},{1,1})", None, 11.0, "3+8"),
    ("=SUMX2PY2({2,3},{1,1})", None, 15.0, "5+10"),
    ("=SUMXMY2({1,2},{1;2})", None, VAL, "a row against a column"),
    ('=SUMXMY2({1,"a"},{1,5})', None, 0.0, "non-number pairs skipped"),
    ("=SUMXMY2(#N/A,{1,2})", None, VAL, "shapes compared before elements"),
    ("=SERIESSUM(2,1,1,{1,1,1})", None, 14.0, "2+4+8"),
    ('=SERIESSUM(2,0,1,{1,"a",1})', None, 5.0, "text uses up its power: 1+4"),
    ("=SERIESSUM(2,0,1,{1,2;3,4})", None, VAL, "neither a row nor a column"),
]

SCALARS = [
    ("=SQRT(-1)", None, NUM, "domain"), ("=LN(0)", None, NUM, "domain"),
    ("=LOG10(0)", None, NUM, "domain"), ("=ACOSH(0.5)", None, NUM, "domain"),
    ("=ATANH(1)", None, NUM, "domain"), ("=ATANH(-1)", None, NUM, "infinite"),
    ("=ACOTH(1)", None, NUM, "domain"), ("=ASIN(1.5)", None, NUM, "domain"),
    ("=FACT(-1)", None, NUM, "domain"),
    ("=COT(0)", None, DIV, "tan 0 = 0"), ("=CSC(0)", None, DIV, "sin 0 = 0"),
    ("=CSCH(0)", None, DIV, "sinh 0 = 0"), ("=SEC(0)", None, 1.0, "1/cos 0"),
    ("=COT(134217728)", None, NUM, "at 2^27"), ("=SIN(134217728)", None, math.sin(134217728), "no limit"),
    ("=ACOT(0)", None, 1.5707963267948966, "pi/2"),
    ("=ACOT(-1)", None, 2.356194490192345, "3 pi / 4, in (0, pi)"),
    ("=ASINH(-1E9)", None, -21.416413017506354, "library asinh keeps the digits"),
    ("=ASINH(1E-20)", None, 1e-20, "library asinh near 0"),
    ("=ASINH(1E200)", None, math.asinh(1e200), "library asinh does not overflow"),
    ("=ACOSH(1E200)", None, math.acosh(1e200), "library acosh does not overflow"),
    ("=ATANH(1E-20)", None, 1e-20, "library atanh near 0"),
    ("=ACOTH(2)", None, 0.5 * math.log(3), "0.5 ln 3"),
    ("=ABS(-2)", None, 2.0, "hand"), ("=SIGN(-0.5)", None, -1.0, "hand"),
    ("=SQRTPI(1)", None, math.sqrt(math.pi), "sqrt(pi)"),
    ("=EXP(1000)", None, NUM, "overflow"), ("=PI()", None, math.pi, "double nearest pi"),
    ("=DEGREES(PI())", None, 180.0, "hand"), ("=RADIANS(180)", None, math.pi, "hand"),
    ("=SECH(1000)", None, 0.0, "cosh overflows: 1/inf"),
    ("=LOG(8,2)", None, 3.0, "hand"), ("=LOG(100)", None, 2.0, "base 10"),
    ("=LOG(10,1)", None, DIV, "base 1"), ("=LOG(-1,0)", None, NUM, "the number is tested first"),
    ("=LOG(10,)", None, NUM, "a written empty base is 0"),
    ("=MOD(-3,2)", None, 1.0, "sign of the divisor"), ("=MOD(3,-2)", None, -1.0, "sign of the divisor"),
    ("=MOD(3,0)", None, DIV, "zero divisor"), ("=MOD(1099511627776,3)", None, NUM, "2^40"),
    ("=POWER(0,0)", None, NUM, "0^0"), ("=POWER(0,-1)", None, DIV, "0 to a negative power"),
    ("=POWER(-8,1/3)", None, NUM, "negative base, fractional power"),
    ("=POWER(-2,3)", None, -8.0, "hand"),
    ("=ATAN2(0,0)", None, DIV, "origin"), ("=ATAN2(1,0)", None, 0.0, "x axis"),
    ("=ATAN2(0,1)", None, math.pi / 2, "y axis"),
    ("=QUOTIENT(-7,2)", None, -3.0, "toward zero"),
    ("=FACT(170)", None, math.factorial(170) * 1.0, "largest finite", 1e-13),
    ("=FACT(171)", None, NUM, "overflow"), ("=FACT(5.9)", None, 120.0, "truncated"),
    ("=FACTDOUBLE(6)", None, 48.0, "2*4*6"), ("=FACTDOUBLE(7)", None, 105.0, "1*3*5*7"),
    ("=FACTDOUBLE(0)", None, 1.0, "empty product"), ("=FACTDOUBLE(301)", None, NUM, "overflow"),
    ("=COMBIN(5,2)", None, 10.0, "hand"), ("=COMBIN(2,5)", None, NUM, "k > n"),
    ("=COMBIN(50,25)", None, 126410606437752.0, "a whole number below 2^53"),
    ("=COMBIN(60,30)", None, 118264581564861424.0, "beyond 2^53 the product stands", 1e-14),
    ("=COMBINA(0,3)", None, 0.0, "n = 0"), ("=COMBINA(3,0)", None, 1.0, "k = 0"),
    ("=COMBINA(4,3)", None, 20.0, "C(6,3)"),
    ("=COMBINA(4,1E+300)", None, NUM, "C(1E+300+3,3) overflows (was 1: n + k - 1 lost the 3)"),
    ("=COMBINA(1E+300,4)", None, NUM, "overflows"),
    ("=COMBINA(1,1E+300)", None, 1.0, "C(k,k)"),
    ("=COMBINA(2,1E+20)", None, 1e20 + 1, "C(1E+20+1,1), the smaller side"),
    ("=PERMUT(5,2)", None, 20.0, "hand"), ("=PERMUT(3,0)", None, 1.0, "empty product"),
    ("=PERMUT(1E10,3E9)", None, NUM, "stops once infinite"),
    ("=PERMUTATIONA(0,0)", None, 1.0, "pow(0, 0)"), ("=PERMUTATIONA(3,2)", None, 9.0, "hand"),
    ("=RANDBETWEEN(5,1)", None, NUM, "bottom above top"),
    ("=RANDBETWEEN(1.5,2.4)", None, 2.0, "both round to 2"),
    ("=ABS(A1:A2)", {"A1": -1, "A2": 2}, [[1.0], [2.0]], "a range lifts"),
    ("=ABS(A1)", {"A1": "-3"}, 3.0, "numeric text in a cell converts"),
    ('=SQRT("x")', None, VAL, "text that is no number"),
]

ROUNDING = [
    ("=ROUND(1.005,2)", None, 1.01, "decided on the decimal form, not 1.00499999..."),
    ("=TRUNC(1.13,2)", None, 1.13, "decimal form: 113.0 scaled would read 112.99999"),
    ("=ROUND(2.675,2)", None, 2.68, "decimal form"),
    ("=ROUNDUP(0.1+0.2,2)", None, 0.3, "15 significant digits: 0.3, not 0.30000000000000004"),
    ("=ROUND(2.5,0)", None, 3.0, "half away"), ("=ROUND(-2.5,0)", None, -3.0, "half away"),
    ("=ROUND(1234.5678,-2)", None, 1200.0, "tens"), ("=ROUND(1.005,400)", None, 1.005, "no digit cut"),
    ("=ROUND(5,-400)", None, 0.0, "far left of the number"),
    ("=ROUND(7,-2147483648)", None, 0.0, "saturated digit count"),
    ("=ROUND(7,-1E300)", None, 0.0, "saturated digit count"),
    ("=ROUND(1234.5678,2.9)", None, 1234.57, "digits truncated"),
    ("=ROUND(1234.5678,-2.9)", None, 1200.0, "digits truncated"),
    ("=ROUND(1E308,5)", None, 1e308, "no digit cut"),
    ("=ROUND(0.5,0)", None, 1.0, "all digits beyond the cut, half up"),
    ("=ROUND(0.049,1)", None, 0.0, "rounds down past the first digit"),
    ("=ROUND(9.96,1)", None, 10.0, "carry adds a digit"),
    ("=ROUNDUP(-2.1,0)", None, -3.0, "away from zero"),
    ("=ROUNDUP(0.0001,2)", None, 0.01, "one unit at the cut"),
    ("=ROUNDUP(5,-400)", None, 0.0, "unit beyond the doubles"),
    ("=ROUNDDOWN(-2.9,0)", None, -2.0, "toward zero"),
    ("=TRUNC(-2.7)", None, -2.0, "toward zero"), ("=TRUNC(123.456,-1)", None, 120.0, "tens"),
    ("=INT(-2.7)", None, -3.0, "down"), ("=ROUND(TRUE,0)", None, 1.0, "boolean is 1"),
    ("=ROUND(2.5,)", None, 3.0, "written empty digits are 0"),
    ("=EVEN(1.5)", None, 2.0, ""), ("=EVEN(3)", None, 4.0, ""), ("=EVEN(-1)", None, -2.0, ""),
    ("=EVEN(0)", None, 0.0, ""), ("=ODD(0)", None, 1.0, ""), ("=ODD(2)", None, 3.0, ""),
    ("=ODD(-2)", None, -3.0, ""), ("=ODD(1.5)", None, 3.0, ""),
    ("=MROUND(10,3)", None, 9.0, "nearest multiple"), ("=MROUND(7.5,5)", None, 10.0, "half away"),
    ("=MROUND(-10,-3)", None, -9.0, "both negative"), ("=MROUND(10,-3)", None, NUM, "signs differ"),
    ("=MROUND(0,0)", None, 0.0, "zero number first"), ("=MROUND(5,0)", None, DIV, "zero multiple"),
    ("=MROUND(TRUE,1)", None, VAL, "booleans refused"), ("=MROUND(5,)", None, DIV, "empty is 0"),
    ("=MROUND(0.3,0.1)", None, 0.3, "quotient snapped, multiple at 15 digits"),
    ("=CEILING(2.5,1)", None, 3.0, ""), ("=CEILING(-2.5,-1)", None, -3.0, "away from zero"),
    ("=CEILING(-2.5,2)", None, -2.0, "negative number, positive significance: toward +inf"),
    ("=CEILING(-2.5,1)", None, -2.0, "toward +inf"),
    ("=CEILING(2.5,-1)", None, NUM, "positive number, negative significance"),
    ("=CEILING(5,0)", None, 0.0, "zero significance"),
    ("=CEILING(0.3,0.1)", None, 0.3, "quotient snapped"),
    ("=FLOOR(2.5,1)", None, 2.0, ""), ("=FLOOR(-2.5,1)", None, -3.0, ""),
    ("=FLOOR(-2.5,-1)", None, -2.0, ""), ("=FLOOR(5,0)", None, DIV, "zero significance"),
    ("=FLOOR(0,0)", None, 0.0, "zero number first"),
    ("=FLOOR(0.3,0.1)", None, 0.3, "0.3/0.1 is 2.9999999999999996 in binary"),
    ("=CEILING.MATH(-2.5)", None, -2.0, "up"), ("=CEILING.MATH(-2.5,1,1)", None, -3.0, "mode: away"),
    ("=CEILING.MATH(2.5,-2)", None, 4.0, "magnitude of the significance"),
    ("=FLOOR.MATH(-2.5)", None, -3.0, "down"), ("=FLOOR.MATH(-2.5,1,1)", None, -2.0, "mode: toward zero"),
    ("=FLOOR.MATH(2.5,0)", None, 0.0, "zero significance"),
    ("=CEILING.MATH(2.5,,1)", None, 0.0, "a written empty significance is 0"),
    ("=CEILING.PRECISE(-2.5,2)", None, -2.0, ""), ("=ISO.CEILING(4.1)", None, 5.0, ""),
    ("=FLOOR.PRECISE(-2.5,-2)", None, -4.0, ""),
    ("=ROUND(1E308*10,0)", None, NUM, "an overflowed argument"),
]

CONDITIONAL = [
    ('=COUNTIF(A1:A4,">5")', MIXED, 1.0, "a number with an ordering tests number cells only"),
    ('=SUMIF(A1:A4,">1",B1:B4)', MIXED, 5.0, "10 and 3 match: 1 + 4"),
    ('=COUNTIF(A1:A4,"a*")', MIXED, 1.0, "wildcards match text only"),
    ('=COUNTIF(A1:A4,"*")', MIXED, 1.0, "* matches text cells only"),
    ('=COUNTIF(A1:A2,"a??b")', {"A1": "a\U0001F600b", "A2": "axb"}, 1.0,
     "? is one UTF-16 unit: two for a pair, as SEARCH's"),
    ('=COUNTIF(A1:A2,"a?b")', {"A1": "a\U0001F600b", "A2": "axb"}, 1.0, "one ? is not a pair"),
    ('=COUNTIF(A1:A4,"<>10")', MIXED, 3.0, "not equal: every other cell"),
    ("=COUNTIF(A1:A4,TRUE)", MIXED, 1.0, "a boolean matches booleans"),
    ('=COUNTIF(A1:A4,"true")', MIXED, 1.0, "TRUE as text is the boolean criterion"),
    ('=COUNTIF(A1:A4,">=b")', MIXED, 0.0, "text ordering tests text cells: abc < b"),
    ('=COUNTIF(A1:A4,"<B")', MIXED, 1.0, "case-insensitive text order"),
    ('=COUNTIF(A1:A4," >= 10 ")', MIXED, 1.0, "operator and operand trimmed"),
    ('=COUNTIF(A1:A4,"=<5")', {"A1": "<5", "A2": 4}, 1.0, "= then the text <5"),
    ('=COUNTIF(A1:A4,"1e1")', MIXED, 1.0, "1e1 is the number 10"),
    ('=COUNTIF(A1:A4,"10")', {"A1": "10", "A2": 10}, 1.0, "a number operand tests numbers only"),
    ('=COUNTIF(A1:A4,"50%")', {"A1": "50%", "A2": 0.5}, 1.0, "50% is text here"),
    # Blank cells: A1:A5 = 1, empty, "", "x", empty.
    ('=COUNTIF(A1:A5,"")', {"A1": 1, "A3": "", "A4": "x"}, 3.0, "blanks and the empty text"),
    ('=COUNTIF(A1:A5,"=")', {"A1": 1, "A3": "", "A4": "x"}, 3.0, "same as the empty criterion"),
    ('=COUNTIF(A1:A5,"<>")', {"A1": 1, "A3": "", "A4": "x"}, 2.0, "the non-blank cells"),
    ('=COUNTIF(A1:A5,"<>x")', {"A1": 1, "A3": "", "A4": "x"}, 4.0, "blanks match not-equal"),
    ("=COUNTIF(A1:A5,0)", {"A1": 1, "A3": "", "A4": "x"}, 0.0, "a blank is not the number 0"),
    ('=COUNTIF(A1:A5,"<5")', {"A1": 1, "A3": "", "A4": "x"}, 1.0, "blanks do not order"),
    ("=COUNTIF(A1:A5,)", {"A1": 1, "A3": "", "A4": "x"}, 3.0, "an empty criterion is the empty text"),
    ("=COUNTIF(A1:A5,B1)", {"A1": 1, "A3": "", "A4": "x"}, 3.0, "an empty cell as criterion"),
    ('=COUNTIF(A1:A3,"abc*")', {"A1": "ABCdef", "A2": "xabc"}, 1.0, "prefix, case folded"),
    ('=COUNTIF(A1:A3,"~*")', {"A1": "*", "A2": "a*"}, 1.0, "escaped star"),
    ('=COUNTIF(A1:A3,"a?c")', {"A1": "abc", "A2": "ac", "A3": "abbc"}, 1.0, "one character"),
    ('=COUNTIF(A1:A3,">0")', {"A1": 1, "A2": "#N/A"}, NA, "an error cell is the result"),
    ('=COUNTIF(A1:A2,A3:A4)', {"A1": 1, "A2": 2, "A3": 1, "A4": 3}, [[1.0], [0.0]],
     "criteria of several cells lift"),
    ('=COUNTIF(A1:A2,#DIV/0!)', {"A1": 1}, DIV, "an error criterion"),
    ('=SUMIF(A1:A3,">0",B1:B3)', {"A1": 1, "A2": 2, "A3": 3, "B1": 1, "B2": " 2 ", "B3": 3},
     4.0, "numeric text in the sum range is not added"),
    ('=SUMIF(A1:A2,">0",B1:B2)', {"A1": 1, "A2": -1, "B1": 5, "B2": "#DIV/0!"}, 5.0,
     "an error where nothing matches is ignored"),
    ('=SUMIF(A1:A2,">0",B1:B2)', {"A1": 1, "A2": 1, "B1": 5, "B2": "#DIV/0!"}, DIV,
     "an error at a match"),
    ('=SUMIF(A1:A3,"x")', {"A1": "x", "A2": 2}, 0.0, "the range itself: text is not added"),
    ('=AVERAGEIF(A1:A4,">1",B1:B4)', MIXED, 2.5, "(1 + 4) / 2"),
    ('=AVERAGEIF(A1:A2,"x",B1:B2)', {"A1": "x", "B1": "5"}, DIV, "only text taken: nothing counted"),
    ('=AVERAGEIF(A1:A4,">100")', MIXED, DIV, "no match"),
    ('=SUMIFS(B1:B4,A1:A4,">1",B1:B4,"<8")', MIXED, 5.0, "both pairs hold at rows 1 and 3"),
    ('=SUMIFS(B1:B3,A1:A3,"x",C1:C3,"y")', {"A1": "x", "A2": "z", "B1": 1, "B2": 2, "C1": "y",
                                            "C2": "#N/A"}, 1.0, "later pairs only where earlier hold"),
    ('=SUMIFS(B1:B3,A1:A3,"x",C1:C2,"y")', {}, VAL, "a criteria range of another shape"),
    ('=SUMIFS(B1:B3,A1:A3,"x",C1:C3)', {}, VAL, "four arguments"),
    ('=AVERAGEIFS(B1:B4,A1:A4,">1")', MIXED, 2.5, "(1 + 4) / 2"),
    ('=COUNTIFS(A1:A4,">1",B1:B4,">1")', MIXED, 1.0, "row 3 only"),
    ('=COUNTIFS(A1:A4,">1",B1:B4)', MIXED, VAL, "three arguments"),
    ('=COUNTIFS(A1:A4,">1",B1:B3,">1")', MIXED, VAL, "shapes differ"),
]

# SUMIF and AVERAGEIF take the cells of the criteria range's size and shape from the sum
# range's top-left cell, whatever size it is written with, as the application documents it
# and LibreOffice computes it; the IFS functions keep #VALUE! for a range of another shape.
# A1:A5 = 1..5, B1:B5 = 10..50.
KEYS = {f"A{i}": i for i in range(1, 6)} | {f"B{i}": 10 * i for i in range(1, 6)}
SUM_RANGE_SIZED = [
    ('=SUMIF(A2,">1",B1:B5)', KEYS, 10.0, "one criteria cell: B1 alone"),
    ('=SUMIF(A1:A5,">2",B1)', KEYS, 120.0, "one cell grows to B1:B5"),
    ('=SUMIF(A1:A5,">2",B1:B2)', KEYS, 120.0, ""),
    ('=AVERAGEIF(A1:A5,">2",B1)', KEYS, 40.0, ""),
    ('=SUMIF(A1:A5,">2",B1:C1)', KEYS, 120.0, "wider and shorter: B1:B5"),
    ('=SUMIF(A1:A5,">2",B1:B9)', KEYS | {"B9": 1000}, 120.0, "longer: B1:B5"),
    ('=SUMIF(A1:A5,">2",B5:B6)', KEYS | {"B8": 7}, 7.0, "B5:B9, all past what is written"),
    ('=SUMIF(A1:A5,">2",B1)', KEYS | {"B4": "#N/A"}, NA, "an error at a match past B1"),
    ('=SUMIF(A1:A5,{">2",">3"},B1)', KEYS, [[120.0, 90.0]], "criteria lifted over B1:B5"),
    ('=SUMIF(A1:B2,">5",D1)', {"A1": 1, "A2": 2, "B1": 10, "B2": 20, "D1": 100, "E1": 200,
                               "D2": 300, "E2": 400}, 600.0, "two by two: E1 and E2"),
    ('=SUMIF(A:A,">2",B1)', KEYS, 120.0, "whole columns"),
    ('=SUMIF(A:A,">2",B2)', KEYS, 90.0,
     "B2:B1048576 past the edge: B4 and B5 (LibreOffice: #REF!)"),
    ('=SUMIF(A1:A5,"<3",B1048575)', KEYS | {"B1048575": 7, "B1048576": 8}, 15.0,
     "cells past the grid's edge are not there"),
    ('=AVERAGEIF(A1:A5,">2",B1048575)', KEYS | {"B1048575": 7, "B1048576": 8}, DIV,
     "every match past the edge"),
    ('=SUMIF(A1:C1,">0",XFC2)', {"A1": 1, "B1": 1, "C1": 1, "XFC2": 5, "XFD2": 6}, 11.0,
     "past the last column"),
    ('=SUMIF(A1:A5,">2",{10;20;30})', KEYS, 30.0, "an array holds only its own places"),
    ('=SUMIF({1;2;3;4;5},">2",B1)', KEYS, 120.0, "criteria given as an array"),
    ('=SUMIFS(B1,A1:A5,">2")', KEYS, VAL, "the IFS functions keep #VALUE!"),
    ('=AVERAGEIFS(B1:B2,A1:A5,">2")', KEYS, VAL, ""),
]

SUBTOTALS = [
    ("=SUBTOTAL(9,A1:A3)", {"A1": 1, "A2": "#N/A", "A3": 3}, NA, "errors not skipped"),
    ("=AGGREGATE(9,6,A1:A3)", {"A1": 1, "A2": "#N/A", "A3": 3}, 4.0, "option 6 skips errors"),
    ("=AGGREGATE(9,6,A1:A10/(A1:A10>5))", {f"A{i}": i for i in range(1, 11)}, 40.0,
     "an array result taken whole, its errors skipped (was the first element's error)"),
    ("=AGGREGATE(1,4,{1,2,3})", None, 2.0, "an array constant taken whole (was 1)"),
    ("=AGGREGATE(9,4,A1:A3)", {"A1": 1, "A2": "#N/A", "A3": 3}, NA, "option 4 does not"),
    ("=SUBTOTAL(109,A1:A5)", ONE_TO_FIVE, 15.0, "101-111 equal 1-11"),
    ("=SUBTOTAL(9.9,A1:A5)", ONE_TO_FIVE, 15.0, "code truncated"),
    ("=SUBTOTAL(0,A1:A5)", ONE_TO_FIVE, VAL, ""), ("=SUBTOTAL(12,A1:A5)", ONE_TO_FIVE, VAL, ""),
    ("=SUBTOTAL(100,A1:A5)", ONE_TO_FIVE, VAL, ""),
    ("=SUBTOTAL(2,A1:A3)", {"A1": 1, "A2": " 5 ", "A3": True}, 1.0, "numeric text is not a number"),
    ("=SUBTOTAL(9,A1:A3)", {"A1": 1, "A2": "5", "A3": True}, 1.0, "numeric text is not added"),
    ("=SUBTOTAL(3,A1:A5)", {"A1": 1, "A2": "", "A3": True, "A4": "x"}, 4.0,
     "COUNTA counts the empty text, not Empty cells"),
    ("=SUBTOTAL(9,A1:A3)", {}, 0.0, "empty set"), ("=SUBTOTAL(4,A1:A3)", {}, 0.0, "empty set"),
    ("=SUBTOTAL(6,A1:A3)", {}, 0.0, "the empty product is 0"),
    ("=SUBTOTAL(1,A1:A3)", {}, DIV, "empty set"),
    ("=SUBTOTAL(7,A1)", {"A1": 3}, DIV, "one number"),
    ("=SUBTOTAL(1,A1:A5)", ONE_TO_FIVE, 3.0, ""), ("=SUBTOTAL(5,A1:A5)", ONE_TO_FIVE, 1.0, ""),
    ("=SUBTOTAL(6,A1:A5)", ONE_TO_FIVE, 120.0, ""),
    ("=SUBTOTAL(7,A1:A5)", ONE_TO_FIVE, math.sqrt(2.5), "sample deviation"),
    ("=SUBTOTAL(8,A1:A5)", ONE_TO_FIVE, math.sqrt(2.0), "population deviation"),
    ("=SUBTOTAL(10,A1:A5)", ONE_TO_FIVE, 2.5, ""), ("=SUBTOTAL(11,A1:A5)", ONE_TO_FIVE, 2.0, ""),
    ("=SUBTOTAL(9,A1:A2,A4:A5)", ONE_TO_FIVE, 12.0, "several ranges"),
    ("=AGGREGATE(14,0,A1:A5)", ONE_TO_FIVE, VAL, "no k"),
    ("=AGGREGATE(20,0,A1:A5)", ONE_TO_FIVE, VAL, ""), ("=AGGREGATE(1,8,A1:A5)", ONE_TO_FIVE, VAL, ""),
    ("=AGGREGATE(1,-1,A1:A5)", ONE_TO_FIVE, VAL, ""),
    ("=AGGREGATE(14,0,A1:A5,2)", ONE_TO_FIVE, 4.0, "second largest"),
    ("=AGGREGATE(13,6,{0,-0,1})", None, 0.0, "the mode: -0 and 0 are one number"),
    ("=AGGREGATE(15,0,A1:A5,2.9)", ONE_TO_FIVE, 2.0, "k truncated"),
    ("=AGGREGATE(15,0,A1:A5,0)", ONE_TO_FIVE, NUM, ""), ("=AGGREGATE(14,0,A1:A5,6)", ONE_TO_FIVE, NUM, ""),
    ("=AGGREGATE(16,0,A1:A5,0.3)", ONE_TO_FIVE, 2.2, "1 + 1.2"),
    ("=AGGREGATE(14,6,A1:A10/(A1:A10>5),{1,2})", {f"A{i}": i for i in range(1, 11)},
     [[10.0, 9.0]], "an array k lifts, the errors of the division skipped (was #VALUE!)"),
    ("=AGGREGATE(15,6,A1:A10/(A1:A10>5),B1:B3)", {**{f"A{i}": i for i in range(1, 11)},
                                                 "B1": 1, "B2": 2, "B3": 9},
     [[6.0], [7.0], [NUM]], "a range of k, each element on its own"),
    ("=AGGREGATE(14,0,A1:A5,{2})", ONE_TO_FIVE, 4.0, "a 1 x 1 k is its element"),
    ('=AGGREGATE(14,0,A1:A5,"x")', ONE_TO_FIVE, VAL, "a k that is no number"),
    ("=AGGREGATE(17,0,A1:A5,1)", ONE_TO_FIVE, 2.0, ""), ("=AGGREGATE(17,0,A1:A5,5)", ONE_TO_FIVE, NUM, ""),
    ("=AGGREGATE(18,0,A1:A5,0.5)", ONE_TO_FIVE, 3.0, ""),
    ("=AGGREGATE(18,0,A1:A5,0.1)", ONE_TO_FIVE, NUM, "below 1/(n+1)"),
    ("=AGGREGATE(19,0,A1:A5,1)", ONE_TO_FIVE, 1.5, ""), ("=AGGREGATE(19,0,A1:A5,0)", ONE_TO_FIVE, NUM, ""),
    ("=AGGREGATE(12,0,A1:A4)", ONE_TO_FIVE, 2.5, "median of an even count"),
    ("=AGGREGATE(13,0,A1:A5)", {"A1": 1, "A2": 2, "A3": 2, "A4": 3, "A5": 3}, 2.0,
     "first of the most frequent"),
    ("=AGGREGATE(13,0,A1:A5)", ONE_TO_FIVE, NA, "no repeat"),
    ("=AGGREGATE(14,6,A1:A3,1)", {"A1": 1, "A2": "#N/A", "A3": 3}, 3.0, "ranked, errors skipped"),
]

MATRICES = [
    ("=MMULT({1,2;3,4},{5;6})", None, [[17.0], [39.0]], "hand"),
    ("=MMULT({1,2},{1,2})", None, VAL, "columns differ from rows"),
    ("=MMULT(A1:B1,{1;1})", {"A1": 2}, [[2.0]], "an empty cell is 0"),
    ("=MMULT(A1:B1,{1;1})", {"A1": 2, "B1": "1"}, VAL, "text refused"),
    ("=MMULT({1,#N/A},{1;TRUE})", None, NA, "an error before a boolean"),
    ("=MMULT(2,3)", None, [[6.0]], "scalars are 1 x 1"),
    ("=MDETERM({1,2;3,4})", None, -2.0, "one row exchange"),
    ("=MDETERM({1,2;2,4})", None, 0.0, "singular"),
    ("=MDETERM({1,2,3})", None, VAL, "not square"),
    ("=MDETERM({2,0,0;0,3,0;0,0,4})", None, 24.0, "diagonal"),
    ("=MINVERSE({4,7;2,6})", None, [[0.6, -0.7], [-0.2, 0.4]], "hand, to rounding", 1e-14),
    ("=MINVERSE({1,2;2,4})", None, NUM, "singular"),
    ("=MMULT({4,7;2,6},MINVERSE({4,7;2,6}))", None, [[1.0, 0.0], [0.0, 1.0]], "identity", 1e-15),
    ('=TRANSPOSE({1,"a",#N/A;TRUE,2,3})', None, [[1.0, True], ["a", 2.0], [NA, 3.0]],
     "values carried unchanged"),
    ("=TRANSPOSE(A1:B1)", {"A1": 1}, [[1.0], [None]], "an empty cell stays empty"),
    ("=MUNIT(2.9)", None, [[1.0, 0.0], [0.0, 1.0]], "truncated"),
    ("=MUNIT(0)", None, VAL, ""), ("=MUNIT(2001)", None, VAL, "past the array limit"),
    ("=MUNIT(4294967297)", None, VAL, "huge"),
    ("=SUM(MUNIT(2000))", None, 2000.0, "the largest identity"),
]

NUMERALS = [
    ("=ROMAN(1999)", None, "MCMXCIX", ""), ("=ROMAN(1999,4)", None, "MIM", "shortest form"),
    ("=ROMAN(3999)", None, "MMMCMXCIX", ""), ("=ROMAN(3999.9)", None, "MMMCMXCIX", "truncated"),
    ("=ROMAN(0)", None, "", "empty text"), ("=ROMAN(4000)", None, VAL, ""),
    ("=ROMAN(-1)", None, VAL, ""), ("=ROMAN(499,TRUE)", None, "LDVLIV", "TRUE is form 1"),
    ("=ROMAN(499,2)", None, "XDIX", ""), ("=ROMAN(499,3)", None, "VDIV", ""),
    ("=ROMAN(499,4.7)", None, "ID", "form truncated"), ("=ROMAN(999,1)", None, "LMVLIV", ""),
    ("=ROMAN(45,1)", None, "VL", ""), ("=ROMAN(45)", None, "XLV", ""),
    ("=ROMAN(1,5)", None, VAL, "form above 4"),
    ('=ARABIC("mcmxcix")', None, 1999.0, "lower case"), ('=ARABIC(" -XIV ")', None, -14.0, "sign"),
    ('=ARABIC("IIII")', None, 4.0, "runs of four"), ('=ARABIC("LDVLIV")', None, 499.0, "short form"),
    ('=ARABIC("MIM")', None, 1999.0, "short form"),
    ('=ARABIC("")', None, VAL, ""), ('=ARABIC("-")', None, VAL, ""), ('=ARABIC("VX")', None, VAL, ""),
    ('=ARABIC("MMMM")', None, VAL, "beyond 3999"), ('=ARABIC("VV")', None, VAL, ""),
    ('=ARABIC("IXI")', None, VAL, ""), ('=ARABIC("IIX")', None, VAL, ""),
    ("=ARABIC(5)", None, VAL, "5 is no numeral"),
    ("=BASE(255,16)", None, "FF", ""), ("=BASE(7,2,8)", None, "00000111", "padded"),
    ("=BASE(255,16,1)", None, "FF", "never cut"), ("=BASE(0,36)", None, "0", ""),
    ("=BASE(10.9,2)", None, "1010", "truncated"), ("=BASE(-1,2)", None, NUM, ""),
    ("=BASE(8,1)", None, NUM, ""), ("=BASE(8,37)", None, NUM, ""), ("=BASE(8,2,256)", None, NUM, ""),
    ("=BASE(2^53,2)", None, NUM, "from 2^53"), ("=BASE(35,36)", None, "Z", ""),
    ('=DECIMAL("ff",16)', None, 255.0, ""), ('=DECIMAL(" 1010 ",2)', None, 10.0, "trimmed"),
    ("=DECIMAL(101,2)", None, 5.0, "a number read as its text"), ('=DECIMAL("",2)', None, NUM, ""),
    ('=DECIMAL("-1",10)', None, NUM, "sign"), ('=DECIMAL("12",2)', None, NUM, "digit of no radix 2"),
    ('=DECIMAL("1 0",2)', None, NUM, "inner blank"),
    ('=DECIMAL("9007199254740991",10)', None, 9007199254740991.0, "below 2^53"),
    ('=DECIMAL("9007199254740992",10)', None, NUM, "2^53"),
    ('=DECIMAL("z",37)', None, NUM, "radix above 36"),
]


@pytest.mark.parametrize(
    "case",
    AGGREGATIONS + SCALARS + ROUNDING + CONDITIONAL + SUM_RANGE_SIZED + SUBTOTALS + MATRICES
    + NUMERALS,
    ids=case_id,
)
def test_cases(case):
    check(case)


def recalculated(sheets):
    """Every non-empty cell of every sheet as recalculated, by sheet name."""
    book = openpyxl.load_workbook(io.BytesIO(_belvo.recalculate(sheets)), data_only=True)
    return {ws.title: {c.coordinate: c.value for row in ws.iter_rows() for c in row
                       if c.value is not None} for ws in book}


def test_sum_range_cells_past_those_written_are_precedents(tmp_path):
    # B3:B7 are formulas that each SUMIF reads only past the sum range written: they are its
    # precedents, computed before it. D2 and D3 are D1 filled down, so what they read moves
    # with them; a criteria range that is no reference leaves the size unknown.
    rows = [[i, 10 * i if i < 3 else None] for i in range(1, 8)]
    formulas = {(i, 1): f"=A{i + 1}*10" for i in range(2, 7)} | {
        (0, 3): '=SUMIF(A1:A5,">2",B1)',
        (1, 3): '=SUMIF(A2:A6,">2",B2)',
        (2, 3): '=SUMIF(A3:A7,">2",B3)',
        (0, 4): '=AVERAGEIF($A$1:$A$5,">2",$B$1)',
        (1, 4): '=SUMIF($A$1:$A$5,">2",B$1:B$2)',
        (2, 4): '=SUMIF(A1:A5,">2",Other!A1)',
        (3, 4): {"text": '=SUMIF(SEQUENCE(5),">2",B1)', "cached": 7},
    }
    other = {"name": "Other", "formulas": {(i, 0): f"=S!A{i + 1}" for i in range(5)}}
    sheets = [{"name": "S", "rows": rows, "formulas": formulas}, other]
    got = recalculated(sheets)["S"]
    assert (got["D1"], got["D2"], got["D3"]) == (120, 180, 250)
    assert (got["E1"], got["E2"], got["E3"], got["E4"]) == (40, 120, 12, 7)
    path = str(tmp_path / "sized.xlsx")
    _belvo.write_excel_turbo(path, sheets)
    b = [(0, r, 1) for r in range(2, 7)]
    assert [_belvo.dependency_query(path, [(0, r, c)], "precedents")
            for r, c in [(0, 3), (1, 3), (2, 3), (0, 4), (2, 4)]] == [
        b[:3], b[:4], b, b[:3], [(1, r, 0) for r in range(5)]]


def test_blank_criteria_cells_past_the_used_area_take_the_values_beside_them():
    # Whole columns are read to their sheet's used area: on S only to row 3, while the sums on
    # Other go on to row 6, beside criteria cells that are blank all the same.
    crit = {"name": "S", "rows": [["x"], [None], ["x"]],
            "formulas": {(0, 3): '=SUMIF(A:A,"",Other!B1)', (1, 3): '=SUMIF(A:A,"",Other!B:B)',
                         (2, 3): '=SUMIF(A:A,"<>x",Other!B2)'}}
    sums = {"name": "Other", "rows": [[None, i] for i in range(1, 7)]}
    got = recalculated([crit, sums])["S"]
    assert (got["D1"], got["D2"], got["D3"]) == (17, 17, 14)


def test_sums_of_nothing_keep_their_sign():
    # SUMSQ starts from negative zero: nothing to add leaves the sign bit.
    assert math.copysign(1, _belvo.evaluate("=SUMSQ(A1:A2)", TEXT_ONLY)) == -1
    assert math.copysign(1, _belvo.evaluate("=SUM(A1:A2)", TEXT_ONLY)) == 1


RANDOM_CHILD = """
import _belvo
print(_belvo.evaluate("=RANDBETWEEN(5,1)"), repr(_belvo.evaluate("=RANDBETWEEN(1,6)")),
      repr(_belvo.evaluate("=RAND()")))
"""


def test_random_sequence_is_fixed_per_process():
    # Every process draws the same sequence; a refused RANDBETWEEN does not draw, so the
    # RAND after it is the second draw.
    out = subprocess.run([sys.executable, "-c", RANDOM_CHILD], capture_output=True, text=True,
                         check=True).stdout.split()
    assert out == ["#NUM!", "6.0", "0.43152799704850997"]
    draws = [_belvo.evaluate("=RANDBETWEEN(1,6)") for _ in range(200)]
    assert set(draws) == {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}
    assert all(0 <= _belvo.evaluate("=RAND()") < 1 for _ in range(100))


def lifted_criteria_cases(seed, trials):
    """Ranges of mixed cells (numbers, texts, booleans, blanks, errors) tested against nine
    criteria at once, which indexes the ranges once, and against each criterion alone."""
    import random
    rnd = random.Random(seed)
    keys = [-1, 0, 1, 2, 2.5, "", "a", "A", "b", "a*", "1", True, False]
    criteria = keys + [">1", "<>a", "<=0", "=", "<>", "b?", "*", ">=a"]
    forms = ["COUNTIF(A1:A{n},{c})", "SUMIF(A1:A{n},{c},B1:B{n})", "AVERAGEIF(A1:A{n},{c})",
             "COUNTIFS(A1:A{n},{c},B1:B{n},{c})", "SUMIFS(B1:B{n},A1:A{n},{c})",
             "AVERAGEIFS(B1:B{n},A1:A{n},{c})", "MAXIFS(B1:B{n},A1:A{n},{c})",
             "MINIFS(B1:B{n},A1:A{n},{c},B1:B{n},{c})"]
    for _ in range(trials):
        n = rnd.randint(1, 10)
        context = {}
        for col in "AB":
            for i in range(1, n + 1):
                pick = rnd.random()
                if pick >= 0.15:
                    context[f"{col}{i}"] = "#N/A" if pick < 0.2 else rnd.choice(keys)
        for i in range(1, 10):
            context[f"C{i}"] = rnd.choice(criteria)
        yield "=" + rnd.choice(forms).format(n=n, c="C1:C9"), context


def test_lifted_criteria_answer_as_each_criterion_alone():
    check_lifted_agrees(lifted_criteria_cases(seed=3, trials=400))
