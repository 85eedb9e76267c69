"""The engineering family: radix conversions and bit functions, the error
function, DELTA and GESTEP, complex numbers as text, the Bessel functions and CONVERT. Each
case: formula, context, expected, where the expected value comes from[, tolerance].
"mpmath" values were computed once with mpmath at 30 digits. The Bessel functions of orders 0
and 1 are rational and polynomial approximations good to about eight digits, and the
downward recurrences start from a fixed index, so those cases say how close they come to the
true value."""

import pytest

import _belvo
from function_cases import case_id, check, VAL, NA, NUM, DIV


RADIX = [
    ("=DEC2BIN(-512)", None, "1000000000", "lowest binary value"),
    ("=DEC2BIN(511)", None, "111111111", "highest binary value"),
    ("=DEC2BIN(512)", None, NUM, "above the binary range"),
    ("=DEC2BIN(-513)", None, NUM, "below the binary range"),
    ("=DEC2BIN(-1)", None, "1111111111", "ten-digit two's complement"),
    ("=DEC2OCT(-1)", None, "7777777777", "ten-digit two's complement"),
    ("=DEC2HEX(-1)", None, "FFFFFFFFFF", "ten-digit two's complement"),
    ("=DEC2HEX(549755813887)", None, "7FFFFFFFFF", "highest hexadecimal value"),
    ("=DEC2HEX(549755813888)", None, NUM, "above the hexadecimal range"),
    ("=DEC2OCT(-536870912)", None, "4000000000", "lowest octal value"),
    ("=DEC2BIN(-1.9)", None, "1111111111", "truncated toward zero"),
    ("=DEC2BIN(-0.5)", None, "0", "truncates to 0"),
    ("=DEC2BIN(5,8)", None, "00000101", "padded to the places"),
    ("=DEC2BIN(5,3.9)", None, "101", "places truncated"),
    ("=DEC2BIN(5,2)", None, NUM, "fewer places than digits"),
    ("=DEC2BIN(5,0)", None, NUM, "places at least 1"),
    ("=DEC2BIN(5,11)", None, NUM, "places at most 10"),
    ("=DEC2BIN(-1,3)", None, "1111111111", "places ignored for negatives"),
    ('=DEC2BIN(5,"x")', None, VAL, "places text that is no number"),
    ('=DEC2BIN(-1,"x")', None, "1111111111", "nor read for negatives"),
    ('=DEC2HEX("255")', None, "FF", "numeric text converts"),
    ("=DEC2HEX(255,4)", None, "00FF", "upper-case digits, padded"),
    ("=DEC2BIN(TRUE)", None, VAL, "a logical argument is refused"),
    ("=DEC2BIN(5,FALSE)", None, VAL, "in any position"),
    ("=DEC2BIN(5,#N/A)", None, NA, "the error of the places"),
    ("=DEC2BIN(#DIV/0!,#N/A)", None, DIV, "the first error in argument order"),
    ("=DEC2BIN(A1)", {"A1": True}, VAL, "a logical cell too"),
    ("=DEC2BIN(A1:A2)", {"A1": 1, "A2": 2}, [["1"], ["10"]], "a range lifts"),
    ('=BIN2DEC("1111111111")', None, -1.0, "ten digits, first 1: negative"),
    ('=BIN2DEC("0111111111")', None, 511.0, "ten digits, first 0"),
    ('=BIN2DEC(" 101 ")', None, 5.0, "trimmed"),
    ('=BIN2DEC("")', None, NUM, "empty"),
    ('=BIN2DEC("11111111111")', None, NUM, "eleven digits"),
    ("=BIN2DEC(1010)", None, 10.0, "a number read as its text"),
    ("=BIN2DEC(102)", None, NUM, "2 is no binary digit"),
    ("=BIN2DEC(A1)", None, NUM, "an empty cell is the empty text"),
    ('=HEX2DEC("ff")', None, 255.0, "lower-case digits"),
    ('=HEX2DEC("8000000000")', None, -549755813888.0, "lowest hexadecimal value"),
    ('=OCT2DEC("7777777777")', None, -1.0, "octal two's complement"),
    ('=OCT2DEC("3777777777")', None, 536870911.0, "first digit below 4: positive"),
    ('=HEX2DEC("G")', None, NUM, "no hexadecimal digit"),
    ('=HEX2BIN("FFFFFFFFFF")', None, "1111111111", "-1 in both"),
    ('=HEX2BIN("200")', None, NUM, "512 is outside the binary range"),
    ('=HEX2BIN("1FF")', None, "111111111", "511 fits"),
    ('=HEX2BIN("FFFFFFFE00")', None, "1000000000", "-512 fits"),
    ('=HEX2BIN("FFFFFFFDFF")', None, NUM, "-513 does not"),
    ('=OCT2BIN("7777777000")', None, "1000000000", "the octal form of -512"),
    ('=BIN2HEX("1000000000")', None, "FFFFFFFE00", "-512 widened to forty bits"),
    ('=BIN2OCT("111",5)', None, "00007", "padded"),
    ('=BIN2OCT("111",0)', None, NUM, "places at least 1"),
    ('=OCT2HEX("20",1)', None, NUM, "two digits do not fit one place"),
    ('=HEX2OCT("FF")', None, "377", ""),
    ('=OCT2HEX("7777777777",1)', None, "FFFFFFFFFF", "places ignored for negatives"),
    ("=HEX2OCT(TRUE)", None, VAL, "a logical argument is refused"),
]

BITS = [
    ("=BITAND(2^48-1,1)", None, 1.0, "the largest operand"),
    ("=BITAND(2^48,1)", None, NUM, "above 2^48 - 1"),
    ("=BITAND(-1,1)", None, NUM, "negative"),
    ("=BITAND(1.5,1)", None, NUM, "fractional"),
    ("=BITAND(1,1.5)", None, NUM, "the second operand alike"),
    ("=BITAND(TRUE,1)", None, 1.0, "no logical refusal here"),
    ("=BITAND(-1,#N/A)", None, NUM, "the first is validated before the second is read"),
    ('=BITAND("x",1)', None, VAL, "text that is no number"),
    ("=BITAND(13,25)", None, 9.0, "1101 and 11001"),
    ("=BITOR(23,10)", None, 31.0, "10111 or 1010"),
    ("=BITXOR(5,3)", None, 6.0, "101 xor 011"),
    ("=BITXOR(2^47,2^48-1)", None, 2.0**47 - 1, "high bits survive"),
    ("=BITLSHIFT(1,47)", None, 2.0**47, "the highest bit"),
    ("=BITLSHIFT(1,48)", None, NUM, "reaches 2^48"),
    ("=BITLSHIFT(0,100)", None, 0.0, "zero shifts anywhere"),
    ("=BITLSHIFT(1,100)", None, NUM, "64 places or more"),
    ("=BITLSHIFT(8,-2)", None, 2.0, "a negative shift goes right"),
    ("=BITLSHIFT(8,-64)", None, 0.0, "right by 64"),
    ("=BITLSHIFT(8,-1E300)", None, 0.0, "a huge shift saturates"),
    ("=BITLSHIFT(8,1.5)", None, NUM, "fractional shift"),
    ("=BITRSHIFT(8,2)", None, 2.0, ""),
    ("=BITRSHIFT(13,1)", None, 6.0, "the remainder dropped"),
    ("=BITRSHIFT(8,100)", None, 0.0, "right by 100"),
    ("=BITRSHIFT(1,-47)", None, 2.0**47, "a negative shift goes left"),
    ("=BITRSHIFT(1,-100)", None, NUM, "left by 100"),
    ("=BITRSHIFT(2^48,1)", None, NUM, "the number is validated first"),
]

ERF_STEPS = [
    ("=ERF(0)", None, 0.0, "exactly 0"),
    ("=ERF(1)", None, 0.8427007929497149, "mpmath"),
    ("=ERF(-1)", None, -0.8427007929497149, "a negative limit gives -erf"),
    ("=ERF(0.5)", None, 0.5204998778130465, "mpmath: the series"),
    ("=ERF(1.5)", None, 0.9661051464753108, "mpmath: the continued fraction"),
    ("=ERF(2)", None, 0.9953222650189527, "mpmath"),
    ("=ERF(0.5,1)", None, 0.3222009151366683, "mpmath: erf(1) - erf(0.5)"),
    ("=ERF(1,0)", None, -0.8427007929497149, "a reversed interval is negative"),
    ("=ERF(-1,1)", None, 2 * 0.8427007929497149, "negative limits count too"),
    ("=ERF.PRECISE(-1)", None, -0.8427007929497149, "odd"),
    ("=ERF.PRECISE(1E-10)", None, 1.1283791670955126e-10, "2x / sqrt(pi) near 0"),
    ("=ERFC(1)", None, 0.15729920705028513, "mpmath"),
    ("=ERFC(-1)", None, 1.8427007929497148, "mpmath: 1 + erf(1)"),
    ("=ERFC(10)", None, 2.088487583762545e-45, "mpmath: the tail from the continued fraction"),
    ("=ERFC(26)", None, 5.663192408856143e-296, "mpmath: deep in the tail"),
    ("=ERFC(30)", None, 0.0, "underflows to 0"),
    ("=ERFC(-30)", None, 2.0, ""),
    ("=ERFC(1E306)", None, 0.0, "no overflow on the way to 0"),
    ("=ERF.PRECISE(-1E307)", None, -1.0, ""),
    ("=ERFC.PRECISE(1.5)", None, 0.033894853524689274, "mpmath"),
    ("=ERF(TRUE)", None, VAL, "a logical argument is refused"),
    ("=ERFC(FALSE)", None, VAL, "a logical argument is refused"),
    ('=ERF("x",#N/A)', None, NA, "the error argument wins over the text read later"),
    ('=ERF("0.5")', None, 0.5204998778130465, "numeric text converts"),
    ("=ERF(A1)", None, 0.0, "an empty cell is 0"),
    ("=DELTA(5,5)", None, 1.0, "equal"),
    ("=DELTA(5,4)", None, 0.0, "unequal"),
    ("=DELTA(5)", None, 0.0, "against 0"),
    ("=DELTA(0)", None, 1.0, "against 0"),
    ("=DELTA(TRUE,1)", None, VAL, "a logical argument is refused"),
    ("=GESTEP(-1)", None, 0.0, "below the step 0"),
    ("=GESTEP(2,2)", None, 1.0, "at the step"),
    ("=GESTEP(5,4)", None, 1.0, "above the step"),
    ('=GESTEP("a")', None, VAL, "text that is no number"),
]

COMPLEX = [
    ("=COMPLEX(3,4)", None, "3+4i", ""),
    ("=COMPLEX(3,-1)", None, "3-i", "a unit coefficient has no digits"),
    ("=COMPLEX(0,1)", None, "i", ""),
    ("=COMPLEX(0,-2)", None, "-2i", ""),
    ("=COMPLEX(3,0)", None, "3", "a real number alone"),
    ("=COMPLEX(0,0)", None, "0", ""),
    ("=COMPLEX(-0.5,0.25)", None, "-0.5+0.25i", ""),
    ('=COMPLEX(1,2," j ")', None, "1+2j", "the suffix trimmed"),
    ('=COMPLEX(1,2,"J")', None, VAL, "lower case only"),
    ('=COMPLEX(1,2,"k")', None, VAL, "i or j only"),
    ('=COMPLEX(1,2,"")', None, VAL, "empty suffix"),
    ("=COMPLEX(TRUE,1)", None, VAL, "a logical argument is refused"),
    ('=COMPLEX("x",#N/A)', None, NA, "the error is found before the text is read"),
    ("=COMPLEX(1,10^-20)", None, "1+1E-20i", "the exponent form"),
    ("=COMPLEX(1,10^-10)", None, "1+0.0000000001i", "positional while 18 digits follow the point"),
    ("=IMREAL(COMPLEX(1,10^-20))", None, 1.0, "a sign after a digit and E is an exponent's"),
    ("=IMAGINARY(COMPLEX(1,10^-20))", None, 1e-20, "and stays in the imaginary part"),
    ('=IMREAL("1E-10+1i")', None, 1e-10, "an exponent in the real part"),
    ('=IMAGINARY("1-2.5E+3j")', None, -2500.0, "a signed exponent in the imaginary part"),
    ('=IMREAL(" 3 + 4 i ")', None, 3.0, "inner spaces ignored"),
    ("=IMREAL(A1)", None, NUM, "an empty cell is the empty text"),
    ('=IMAGINARY("-i")', None, -1.0, "a lone sign"),
    ('=IMAGINARY("+i")', None, 1.0, "a lone sign"),
    ('=IMAGINARY("4j")', None, 4.0, ""),
    ('=IMAGINARY("3-i")', None, -1.0, "a sign before the letter alone"),
    ('=IMREAL("1e3")', None, 1000.0, "a plain number"),
    ("=IMREAL(5)", None, 5.0, "a number argument"),
    ('=IMREAL("inf")', None, NUM, "no infinity"),
    ('=IMREAL("5I")', None, NUM, "capital suffix"),
    ('=IMREAL("1+2")', None, NUM, "no suffix after a second number"),
    ('=IMREAL("i1")', None, NUM, ""),
    ('=IMREAL("1++2i")', None, NUM, "a doubled sign"),
    ('=IMREAL("\u00e4+i")', None, NUM, "a multi-byte character is no number"),
    ("=IMSIN(TRUE)", None, NUM, "without the refusal TRUE is the text TRUE"),
    ("=IMSINH(TRUE)", None, VAL, "with the refusal"),
    ("=IMREAL(A1:A2)", {"A1": "1", "A2": "2"}, [[1.0], [2.0]], "a range lifts"),
    ("=IMSUM(A1,A2)", {"A1": "1+i", "A2": "2-3i"}, "3-2i", "complex texts in cells"),
    ("=IMPRODUCT(A1,A2)", {"A1": 2, "A2": "i"}, "2i", "a number cell"),
    ("=COMPLEX(A1,A2)", {"A1": "1.5", "A2": -2}, "1.5-2i", "numeric text in a cell converts"),
    ("=COMPLEX(A1,A2)", {"A2": 1}, "i", "an empty cell is 0"),
    ("=IMEXP(A1)", {"A1": False}, VAL, "a logical cell is refused"),
    ('=IMABS("3+4i")', None, 5.0, ""),
    ('=IMARGUMENT("i")', None, 1.5707963267948966, "pi / 2"),
    ("=IMARGUMENT(0)", None, DIV, ""),
    ('=IMCONJUGATE("3+4j")', None, "3-4j", "keeps the letter"),
    ('=IMSUM("1+i","2j")', None, VAL, "mixed letters"),
    ('=IMSUM("1+i",5)', None, "6+i", "a number has no letter"),
    ('=IMSUM("1+j",5)', None, "6+j", "the letter of the others"),
    ('=IMSUM("3+4i","5-3i","-1")', None, "7+i", ""),
    ("=IMSUM(A1:A2)", {"A1": "1", "A2": "2"}, VAL, "ranges are not walked"),
    ('=IMSUM("x",#N/A)', None, NUM, "the first failure in order"),
    ('=IMSUB("13+4i","5+3i")', None, "8+i", ""),
    ('=IMSUB("1+i","1+j")', None, VAL, "mixed letters"),
    ('=IMPRODUCT("3+4i","5-3i")', None, "27+11i", ""),
    ('=IMPRODUCT("1+2i",30)', None, "30+60i", ""),
    ('=IMPRODUCT("i","i","i","i")', None, "1", "in order from 1"),
    ('=IMDIV("-238+240i","10+24i")', None, "5+12i", ""),
    ('=IMDIV("1+i",0)', None, DIV, ""),
    ('=IMDIV("1+i","0j")', None, DIV, "the zero test precedes the letter agreement"),
    ('=IMDIV("1+i","1+j")', None, VAL, "mixed letters"),
    ("=IMLN(0)", None, NUM, ""),
    ("=IMLOG10(100)", None, "2", ""),
    ("=IMLOG2(8)", None, "3", ""),
    ('=IMLN("i")', None, "1.5707963267949i", "i pi / 2, fifteen digits"),
    ('=IMEXP("1+i")', None, "1.46869393991589+2.28735528717884i", "e cos 1 + i e sin 1"),
    ('=IMSQRT("1+i")', None, "1.09868411346781+0.455089860562227i", ""),
    ("=IMSQRT(-4)", None, "2i", ""),
    ("=IMSQRT(0)", None, "0", ""),
    ("=IMSQRT(4)", None, "2", "no imaginary part"),
    ('=IMSQRT("-4i")', None, "1.4142135623731-1.4142135623731i", "the imaginary part negative"),
    ('=IMSIN("4+3i")', None, "-7.61923172032141-6.548120040911i", ""),
    ('=IMCOS("1+i")', None, "0.833730025131149-0.988897705762865i", ""),
    ('=IMTAN("1+i")', None, "0.271752585319512+1.08392332733869i", ""),
    ('=IMSINH("1+i")', None, "0.634963914784736+1.29845758141598i", ""),
    ('=IMCOSH("1+i")', None, "0.833730025131149+0.988897705762865i", ""),
    ('=IMCOT("1+i")', None, "0.217621561854403-0.868014142895925i", ""),
    ('=IMCSC("1+i")', None, "0.621518017170428-0.303931001628426i", ""),
    ('=IMSEC("1+i")', None, "0.498337030555187+0.591083841721045i", ""),
    ('=IMCSCH("1+i")', None, "0.303931001628426-0.621518017170428i", ""),
    ('=IMSECH("1+i")', None, "0.498337030555187-0.591083841721045i", ""),
    ("=IMCOT(0)", None, NUM, "sin 0 is exactly 0"),
    ("=IMCSC(0)", None, NUM, "sin 0 is exactly 0"),
    ("=IMCSCH(0)", None, NUM, "sinh 0 is exactly 0"),
    ("=IMEXP(1000)", None, NUM, "overflow"),
    ("=IMPOWER(0,2)", None, "0", ""),
    ("=IMPOWER(0,0)", None, NUM, "0 to a power that is not positive"),
    ("=IMPOWER(0,-1)", None, NUM, ""),
    ('=IMPOWER("i",2)', None, "-1", "a whole power multiplies exactly"),
    ('=IMPOWER("2+3i",3)', None, "-46+9i", "exactly"),
    ('=IMPOWER("1+i",-1)', None, "0.5-0.5i", "through the reciprocal"),
    ('=IMPOWER("1+j",0)', None, "1", ""),
    ("=IMPOWER(2,0.5)", None, "1.4142135623731", "a plain number"),
    ('=IMPOWER("i",0.5)', None, "0.707106781186548+0.707106781186548i", "polar form"),
    ('=IMPOWER("1E-200",-2)', None, DIV, "the square magnitude underflows to 0"),
    ('=IMPOWER("1E200",2)', None, NUM, "the power overflows"),
    ('=IMPOWER("i",TRUE)', None, VAL, "a logical argument is refused"),
]

# Bessel cases: each with the closeness of its algorithm to the true value.
APPROX = 1e-7  # the order-0 and order-1 approximations
BESSEL = [
    ("=BESSELJ(1.9,2)", None, 0.329925728, "the reference page's 9 digits; recurrence from 10", 1e-6),
    ("=BESSELY(2.5,1)", None, 0.145918138, "the reference page's 9 digits", 1e-8),
    ("=BESSELI(1.5,1)", None, 0.981666428, "the reference page's 9 digits", 1e-8),
    ("=BESSELK(1.5,1)", None, 0.277387804, "the reference page's 9 digits", 1e-8),
    ("=BESSELJ(1,0)", None, 0.7651976865579666, "mpmath", APPROX),
    ("=BESSELJ(2,1)", None, 0.5767248077568734, "mpmath", APPROX),
    ("=BESSELJ(20,2)", None, -0.16034135192299814, "mpmath: upward from J0 and J1", APPROX),
    ("=BESSELJ(2,5)", None, 0.007039629755871685, "mpmath: the downward recurrence", 1e-12),
    ("=BESSELJ(10,30)", None, 1.551096078257467e-12, "mpmath: a tiny value keeps its digits", 1e-12),
    ("=BESSELJ(-2,1)", None, -0.5767248077568734, "mpmath: odd order, odd function", APPROX),
    ("=BESSELJ(-2,2)", None, 0.35283402861563773, "mpmath: even order, even function", 1e-6),
    ("=BESSELJ(1.9,1.5)", None, 0.5811570727134341, "mpmath J1(1.9): the order truncated", APPROX),
    ("=BESSELJ(0,2)", None, 0.0, "J2(0)"),
    ("=BESSELJ(TRUE,0)", None, 0.7651976865579666, "a logical is 1 here", APPROX),
    ("=BESSELJ(A1,A2)", {"A1": "1", "A2": True}, 0.44005058574493355, "mpmath J1(1): cells, TRUE is 1", APPROX),
    ("=BESSELJ(1,-1)", None, NUM, "negative order"),
    ("=BESSELJ(1,1000001)", None, NUM, "order above a million"),
    ("=BESSELJ(1,100001)", None, 0.0, "a large order is computed"),
    ('=BESSELJ("x",-1)', None, VAL, "every argument read before the checks"),
    ("=BESSELY(1,0)", None, 0.08825696421567696, "mpmath: the series", 1e-12),
    ("=BESSELY(0.5,3)", None, -42.059494304723884, "mpmath: the finite sum dominates", 1e-12),
    ("=BESSELY(5,10)", None, -25.1291100956101, "mpmath", 1e-12),
    ("=BESSELY(14,0)", None, 0.1271925685821837, "mpmath: the series' last point cancels", 1e-9),
    ("=BESSELY(14.0001,0)", None, 0.12720923237086443, "mpmath: the asymptotic expansion", 1e-12),
    ("=BESSELY(20,2)", None, -0.07919175824563596, "mpmath: upward from Y0 and Y1", 1e-12),
    ("=BESSELY(100,0)", None, -0.07724431336508315, "mpmath", 1e-12),
    ("=BESSELY(0,0)", None, NUM, "x above 0"),
    ("=BESSELY(1,100001)", None, NUM, "order above 100,000"),
    ("=BESSELY(0.001,200)", None, NUM, "overflows"),
    ("=BESSELI(0,0)", None, 1.0, "I0(0)"),
    ("=BESSELI(0,2)", None, 0.0, "I2(0)"),
    ("=BESSELI(2,0)", None, 2.2795853023360673, "mpmath", APPROX),
    ("=BESSELI(5,0)", None, 27.239871823604446, "mpmath: the large-argument polynomial", APPROX),
    ("=BESSELI(-5,1)", None, -24.335642142450528, "mpmath: I1 odd beyond 3.75 too", APPROX),
    ("=BESSELI(1,2)", None, 0.13574766976703828, "mpmath", APPROX),
    ("=BESSELI(3,5)", None, 0.09120647766151335, "mpmath", APPROX),
    ("=BESSELI(-2,3)", None, -0.21273995923985264, "mpmath: odd order, odd function", APPROX),
    ("=BESSELI(-2,2)", None, 0.6889484476987382, "mpmath: even order, even function", APPROX),
    # From order 2 the recurrence gives I(k) / I0, which the I0 approximation then scales:
    # started past x, the ratio holds to 1e-12 (mpmath ratios; at x = 30 it was 5.5e-4 off).
    ("=BESSELI(30,2)/BESSELI(30,0)", None, 0.9344540296423109, "mpmath I2(30) / I0(30)"),
    ("=BESSELI(100,2)/BESSELI(100,0)", None, 0.9801002525398966, "mpmath (was 6.4e-3 off)"),
    ("=BESSELI(700,5)/BESSELI(700,0)", None, 0.9822888772886999, "mpmath"),
    ("=BESSELI(-30,3)/BESSELI(-30,0)", None, -0.8585956847463613, "mpmath: odd order"),
    ("=BESSELI(1000,2)", None, NUM, "I0 overflows; the recurrence is never run"),
    ("=BESSELK(1,0)", None, 0.42102443824070834, "mpmath", APPROX),
    ("=BESSELK(3,0)", None, 0.03473950438627925, "mpmath", APPROX),
    ("=BESSELK(1,2)", None, 1.6248388986351774, "mpmath: upward recurrence", APPROX),
    ("=BESSELK(4,5)", None, 0.15434254872599718, "mpmath", APPROX),
    ("=BESSELK(0,1)", None, NUM, "x above 0"),
    ("=BESSELK(-1,1)", None, NUM, "x above 0"),
    ("=BESSELK(1,-0.5)", None, NUM, "negative order"),
]

CONVERT = [
    ('=CONVERT(1,"mi","m")', None, 1609.344, "the exact name wins over the prefix m"),
    ('=CONVERT(1,"km","m")', None, 1000.0, ""),
    ('=CONVERT(1,"kim","m")', None, 1024.0, "a binary prefix on any prefixable unit"),
    ('=CONVERT(1,"dam","m")', None, 10.0, "da before d"),
    ('=CONVERT(1,"dal","l")', None, 10.0, "da before d"),
    ('=CONVERT(1,"dl","l")', None, 0.1, "d alone"),
    ('=CONVERT(1,"kg","g")', None, 1000.0, ""),
    ('=CONVERT(1,"mg","g")', None, 0.001, ""),
    ('=CONVERT(1,"\u03bcg","g")', None, 1e-6, "the Greek mu"),
    ('=CONVERT(1,"ug","g")', None, 1e-6, ""),
    ('=CONVERT(1,"kbyte","bit")', None, 8000.0, ""),
    ('=CONVERT(1,"kibyte","bit")', None, 8192.0, ""),
    ('=CONVERT(1,"lbm","kg")', None, 0.45359237, ""),
    ('=CONVERT(68,"F","C")', None, 20.0, ""),
    ('=CONVERT(2.5,"ft","sec")', None, NA, "different categories"),
    ('=CONVERT(1,"in","ft")', None, 1 / 12, ""),
    ('=CONVERT(6,"tsp","Tsp")', None, 2.0, "upper and lower case differ"),
    ('=CONVERT(1,"gal","l")', None, 3.785411784, ""),
    ('=CONVERT(1,"hr","mn")', None, 60.0, ""),
    ('=CONVERT(1,"atm","Pa")', None, 101325.0, ""),
    ('=CONVERT(1,"hh","J")', None, 2684519.5377, "hh is the horsepower-hour"),
    ('=CONVERT(1,"hh","HPh")', None, 1.0, "an alias"),
    ('=CONVERT(1,"kW","HP")', None, 1000 / 745.6998715822702, ""),
    ('=CONVERT(1,"T","ga")', None, 10000.0, ""),
    ('=CONVERT(1,"mga","T")', None, 1e-7, "the gauss is prefixable"),
    ('=CONVERT(1,"N","dyn")', None, 100000.0, ""),
    ('=CONVERT(1,"ha","m2")', None, 10000.0, ""),
    ('=CONVERT(1,"KM","m")', None, NA, "no such case"),
    ('=CONVERT(1,"km2","m2")', None, NA, "m2 is not prefixable"),
    ('=CONVERT(1,"kWh","J")', None, NA, "Wh is not prefixable"),
    ('=CONVERT(1,"kcal","J")', None, NA, "cal is not prefixable"),
    ('=CONVERT(1,"mK","K")', None, NA, "temperatures are not prefixable"),
    ('=CONVERT(1,"m","g")', None, NA, ""),
    ('=CONVERT(1,"xyz","m")', None, NA, "unknown from unit"),
    ('=CONVERT(1,"m","xyz")', None, NA, "unknown to unit"),
    ('=CONVERT(1," m ","ft")', None, 3.280839895013123, "trimmed"),
    ('=CONVERT(1,"k m","m")', None, NA, "inner white space stays"),
    ('=CONVERT(100,"C","F")', None, 212.0, ""),
    ('=CONVERT(32,"F","K")', None, 273.15, ""),
    ('=CONVERT(0,"K","C")', None, -273.15, ""),
    ('=CONVERT(0,"K","F")', None, -459.66999999999996, "(0 - 273.15) x 9 / 5 + 32"),
    ('=CONVERT(-500,"C","K")', None, -226.85000000000002, "below absolute zero converts"),
    ('=CONVERT(1,"C","m")', None, NA, "a temperature against a length"),
    ('=CONVERT(TRUE,"m","ft")', None, VAL, "a logical argument is refused"),
    ('=CONVERT(1,"m",#N/A)', None, NA, "an error in the to unit"),
    ('=CONVERT("x","m",#DIV/0!)', None, DIV, "the first error before the text is read"),
    ('=CONVERT(1E300,"Ym","ym")', None, NUM, "overflow"),
    ('=CONVERT(A1,"m","mm")', {"A1": "2.5"}, 2500.0, "numeric text in a cell converts"),
]


@pytest.mark.parametrize("case", RADIX, ids=case_id)
def test_radix_conversions(case):
    check(case)


@pytest.mark.parametrize("case", BITS, ids=case_id)
def test_bit_functions(case):
    check(case)


@pytest.mark.parametrize("case", ERF_STEPS, ids=case_id)
def test_error_function_and_steps(case):
    check(case)


@pytest.mark.parametrize("case", COMPLEX, ids=case_id)
def test_complex_numbers(case):
    check(case)


@pytest.mark.parametrize("case", BESSEL, ids=case_id)
def test_bessel(case):
    check(case)


@pytest.mark.parametrize("case", CONVERT, ids=case_id)
def test_convert(case):
    check(case)


def test_torr_and_mmhg_differ_in_their_last_digits():
    ratio = _belvo.evaluate('=CONVERT(1,"Torr","mmHg")')
    assert ratio != 1.0 and abs(ratio - 1.0) < 1e-14


def test_every_name_is_listed():
    listed = dict(_belvo.list_functions())
    tables = (RADIX, BITS, ERF_STEPS, COMPLEX, BESSEL, CONVERT)
    names = {row[0][1:row[0].index("(")] for table in tables for row in table}
    assert {name for name in names if listed.get(name) != "Engineering"} == set()
    assert len(names) == 54
