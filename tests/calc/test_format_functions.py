"""The format family's cases: numbers through number-format codes (TEXT, FIXED, DOLLAR) and
numbers in words (BAHTTEXT, NUMBERSTRING). Each case: formula, context, expected, where the
expected value comes from. "LibreOffice" marks a value recalculated there from a workbook
written without cached values: every TEXT, FIXED and DOLLAR case was recalculated there and
agrees unless its comment gives LibreOffice's value (it has no BAHTTEXT or NUMBERSTRING)."""

import io

import openpyxl
import pytest

import _belvo
from function_cases import case_id, check, VAL, NUM, DIV


DIGITS = [
    ('=TEXT(1234.567,"#,##0.00")', None, "1,234.57", "grouping and two places"),
    ('=TEXT(0.5,"#.##")', None, ".5", "no integer digit under '#'"),
    ('=TEXT(0,"#")', None, "", "zero under '#' shows nothing"),
    ('=TEXT(5,"00.0#")', None, "05.0", "'0' pads, '#' drops a trailing zero"),
    ('=TEXT(0.256,"0%")', None, "26%", "percent scales by 100"),
    ('=TEXT(0.5,"0.0%")', None, "50.0%", ""),
    ('=TEXT(-1234.5,"$#,##0")', None, "-$1,235", "halves away from zero; the sign leads"),
    ('=TEXT(5551234,"000-0000")', None, "555-1234", "ruling: placeholders spread over the number"),
    ('=TEXT(12,"0 0")', None, "1 2", "the digits spread over the two placeholders, 12 shown once"),
    ('=TEXT(1234567,"0,")', None, "1235", "ruling: a trailing comma scales by 1,000"),
    ('=TEXT(1234567,"#,##0.0,,")', None, "1.2", "two scaling commas"),
    ('=TEXT(1.005,"0.00")', None, "1.01", "decimal rounding of the number as written: 1.005 rounds up"),
    ('=TEXT(2.675,"0.00")', None, "2.68", "decimal rounding"),
    ("=TEXT(123456789012345678,\"0\")", None, "123456789012346000", "15 digits, then zeros"),
    ('=TEXT(1E+21,"0")', None, "1000000000000000000000", "never an exponent"),
    ('=TEXT(-0.001,"0.00")', None, "-0.00", "the sign follows the number (LibreOffice: 0.00)"),
    ('=TEXT(1234.5,"#,##0.00 ""kg""")', None, "1,234.50 kg", "quoted literal"),
    ('=TEXT(5,"\\[0\\]")', None, "[5]", "escaped brackets"),
    ('=TEXT(5,"0_)")', None, "5 ", "a space for the width of ')'"),
    ('=TEXT(5,"*-0")', None, "5", "a fill repeats nothing without a cell width"),
    ('=TEXT(5,"[$€-407]0")', None, "€5", "currency of a locale bracket"),
    ('=TEXT(1,"[Red]0")', None, "1", "colours ignored"),
    ('=TEXT(7,"?0")', None, " 7", "'?' shows a blank"),
    ('=TEXT(5,"0.00E+00")', None, "5.00E+00", "exponent"),
    ('=TEXT(12345,"0.00E+00")', None, "1.23E+04", ""),
    ('=TEXT(0.000123,"0.0E+0")', None, "1.2E-4", "negative exponent"),
    ('=TEXT(99999,"0.0E+0")', None, "1.0E+5", "rounding carries into the exponent"),
    ('=TEXT(12345,"##0.0E+0")', None, "12.3E+3", "engineering: exponents by threes"),
    ('=TEXT(1.25,"# ?/?")', None, "1 1/4", "fraction with a whole part"),
    ('=TEXT(0.75,"?/?")', None, "3/4", ""),
    ('=TEXT(1.5,"?/?")', None, "3/2", "improper without a whole part"),
    ('=TEXT(3.14159,"# ??/???")', None, "3 16/113", "best denominator of three digits"),
    ('=TEXT(1.125,"# ?/8")', None, "1 1/8", "fixed denominator"),
    ('=TEXT(2,"# ?/?")', None, "2    ", "a whole number keeps the fraction's columns"),
    # More than five denominator places (a public workbook's style uses nine): the nearest
    # fraction within that many digits, found without a scan of the denominators.
    ('=TEXT(0.1,"# ??/?????????")', None, "  1/10       ", "nine places: the simplest fraction equal to the number"),
    ('=TEXT(PI(),"# ??/?????????")', None, "3 36853866/260280919",
     "the first fraction equal to the number as a double (Fraction.limit_denominator: 121642183/859099536, as near)"),
    ('=TEXT(0.123456789,"?/??????")', None, "10/81    ", "six places; LibreOffice"),
    ('=TEXT(123456.789,"# ?/???????")', None, "123456 789/1000   ", "seven places; LibreOffice"),
    ('=TEXT(-1.5,"# ??/???????")', None, "-1  1/2      ", "LibreOffice"),
    ('=TEXT(0.000001234,"?/?????????")', None, "617/500000000", "Fraction.limit_denominator(999999999)"),
    ('=TEXT(1/3,"# ?/??????????????????????")', None, " 1/3                     ", "22 places, searched as 18"),
    ('=TEXT(2,"# ??/?????????")', None, "2             ", "a whole number blanks every place"),
    ('=TEXT(1,"General")', None, "1", ""),
    ('=TEXT(-1.5,"General")', None, "-1.5", ""),
    # General as a cell shows it in a column of the standard width: at most 11 characters
    # besides the sign (the 15-digit text of '&' and LEN is another form).
    ('=TEXT(100000000000,"General")', None, "1E+11", "twelve whole digits do not fit"),
    ('=TEXT(1.23456789123,"General")', None, "1.234567891", "ten significant digits fit"),
    ('=TEXT(1E-10,"General")', None, "1E-10", "was 0.0000000001"),
    ('=TEXT(TRUE,"General")', None, "TRUE", "a boolean shows its word (was 1)"),
    ('=TEXT(12345678901,"General")', None, "12345678901", "eleven whole digits fit"),
    ('=TEXT(99999999999.6,"General")', None, "1E+11", "rounding adds a twelfth digit"),
    ('=TEXT(123456789012,"General")', None, "1.23457E+11", "the mantissa's digits that fit"),
    ('=TEXT(-1.23456789123,"general")', None, "-1.234567891", "the sign besides the width"),
    ('=TEXT(0.0001,"General")', None, "0.0001", "positional down to 1E-4"),
    ('=TEXT(0.000015,"General")', None, "0.000015",
     "below it, positional while it shows as many digits as scientific (was 1.5E-05)"),
    ('=TEXT(0.000000001,"General")', None, "0.000000001", "eleven characters"),
    ('=TEXT(-0.000000001,"General")', None, "-0.000000001", "the sign besides them"),
    ('=TEXT(0.0000123456789,"General")', None, "1.23457E-05", "scientific shows more digits"),
    ('=TEXT(1E+100,"General")', None, "1E+100", "three exponent digits"),
    ('=TEXT(2/3*1000,"General")', None, "666.6666667", "rounded at the width"),
    ('=TEXT(1.5,"General"" m""")', None, "1.5 m", "General among literals"),
    ('=TEXT(15,"[<10]0;[>20]0")', None, "15", "no section admits it: General"),
    ('=TEXT(1E-10,"[<0]0")', None, "1E-10", "General's width there too"),
    ("=LEN(1.23456789123)", None, 13.0, "the 15-digit conversion stays for LEN"),
    ('=""&1E-10', None, "0.0000000001", "and for '&'"),
    ("=VALUETOTEXT(100000000000)", None, "100000000000", "and for VALUETOTEXT"),
    ('=TEXT(5,"x")', None, "x", "literal text alone"),
    ('=TEXT(-5,"x")', None, "-x", "with the sign of a negative number (LibreOffice: x)"),
    ('=TEXT(-5,"")', None, "", "an empty code shows nothing"),
    ('=TEXT(-5,"0;")', None, "", "nor does an empty negative section"),
    ('=TEXT(5,"@")', None, "5", "a number through the text placeholder"),
]

SECTIONS = [
    ('=TEXT(1,"0;(0)")', None, "1", ""),
    ('=TEXT(-1,"0;(0)")', None, "(1)", "the negative section shows no sign"),
    ('=TEXT(0,"0;-0;""zero""")', None, "zero", "the zero section"),
    ('=TEXT(150,"[>100]""big"";""small""")', None, "big", "condition"),
    ('=TEXT(50,"[>100]""big"";""small""")', None, "small", "the other section"),
    ('=TEXT(-5,"[<-1]""neg ""0;0")', None, "-neg 5", "another bound keeps the sign"),
    ('=TEXT(-5,"[>100]0;0")', None, "5", "the second section shows no sign"),
    ('=TEXT(-5,"[<0]""neg ""0;0")', None, "neg 5", "a section for the numbers below zero shows no sign"),
    ('=TEXT("abc","@")', None, "abc", "text placeholder"),
    ('=TEXT("abc","0;0;0;""[""@""]""")', None, "[abc]", "the fourth section"),
    ('=TEXT("abc","0")', None, "abc", "text without a text section shows unchanged, no #VALUE! (LibreOffice: abc)"),
    ('=TEXT(5,"0;0;0;@;0")', None, VAL, "five sections (LibreOffice: 5)"),
    ('=TEXT(5,"[abc]0")', None, VAL, "unknown bracket"),
    ('=TEXT(5,"""abc")', None, VAL, "unclosed quote (LibreOffice shows it literally)"),
    ('=TEXT(5,"0\\")', None, VAL, "escape at the end (LibreOffice shows it literally)"),
    ('=TEXT(5,"0/")', None, VAL, "a slash without a denominator"),
    ('=TEXT(1/0,"0")', None, DIV, "an error passes"),
    ('=TEXT(TRUE,"0")', None, "1", "TRUE is 1"),
    ('=TEXT(A1,"0.0")', {}, "0.0", "an empty cell is 0"),
    ('=TEXT(5,0)', None, "5", "a numeric code"),
]

DATES = [
    ('=TEXT(45000,"yyyy-mm-dd")', None, "2023-03-15", "ruling"),
    ('=TEXT(45000,"dddd, mmmm d, yyyy")', None, "Wednesday, March 15, 2023", "names"),
    ('=TEXT(45000,"ddd mmm yy")', None, "Wed Mar 23", "short names, two-digit year"),
    ('=TEXT(45000,"mmmmm")', None, "M", "the month's initial"),
    ('=TEXT(45000.75,"h:mm AM/PM")', None, "6:00 PM", "12-hour clock"),
    ('=TEXT(45000.25,"hh:mm am/pm")', None, "06:00 am", "lower-case meridiem as written (LibreOffice: AM)"),
    ('=TEXT(0.5,"hh:mm:ss")', None, "12:00:00", "m after h is minutes"),
    ('=TEXT(0.5,"h A/P")', None, "12 P", "A/P as written (LibreOffice: p)"),
    ('=TEXT(1.5,"[h]:mm")', None, "36:00", "ruling: elapsed hours"),
    ('=TEXT(0.0625,"[mm]:ss")', None, "90:00", "elapsed minutes"),
    ('=TEXT(TIME(0,0,5)+0.25/86400,"mm:ss.00")', None, "00:05.25", "fractions of a second"),
    ('=TEXT(TIME(10,20,30)+0.6/86400,"hh:mm:ss")', None, "10:20:31", "rounds to the second (LibreOffice truncates: 10:20:30)"),
    ('=TEXT(60,"yyyy-mm-dd")', None, "1900-02-29", "the invented day (LibreOffice: 1900-02-28, it has none)"),
    ('=TEXT(0,"yyyy-mm-dd")', None, "1900-01-00", "serial 0 (LibreOffice: 1899-12-30)"),
    ('=TEXT("2024-01-15","yyyy")', None, "2024", "a date text"),
    ('=TEXT(-1,"yyyy")', None, VAL, "no date before serial 0 (LibreOffice: 1899)"),
    ('=TEXT(3000000,"yyyy")', None, VAL, "past 9999 (LibreOffice: 10113)"),
]

FIXED_DOLLAR = [
    ("=FIXED(1234.567)", None, "1,234.57", ""),
    ("=FIXED(1234.567,-2)", None, "1,200", "negative decimals round to hundreds"),
    ("=FIXED(1234.567,1,TRUE)", None, "1234.6", "no commas"),
    ("=FIXED(-0.001,2)", None, "-0.00", "the sign follows the number (LibreOffice: 0.00)"),
    ("=FIXED(1.005,2)", None, "1.01", "ruling: decimal rounding (LibreOffice: 1.00)"),
    ("=FIXED(1234.5,)", None, "1,235", "decimals written empty are 0 (LibreOffice: 2)"),
    ("=FIXED(1,128)", None, VAL, "more than 127 decimals"),
    ('=FIXED("x")', None, VAL, ""),
    ("=DOLLAR(-1234.567)", None, "-₹ 1,234.57", "the currency text and a leading sign (LibreOffice: -$1,234.57)"),
    ("=DOLLAR(5,0)", None, "₹ 5", ""),
    ("=DOLLAR(1/0)", None, DIV, ""),
]

WORDS = [
    ("=BAHTTEXT(1234.5)", None, "หนึ่งพันสองร้อยสามสิบสี่บาทห้าสิบสตางค์", ""),
    ("=BAHTTEXT(1)", None, "หนึ่งบาทถ้วน", "ruling: no satang ends in ถ้วน"),
    ("=BAHTTEXT(0)", None, "ศูนย์บาทถ้วน", ""),
    ("=BAHTTEXT(0.25)", None, "ศูนย์บาทยี่สิบห้าสตางค์", ""),
    ("=BAHTTEXT(-5)", None, "ลบห้าบาทถ้วน", "minus"),
    ("=BAHTTEXT(11)", None, "สิบเอ็ดบาทถ้วน", "one after a ten"),
    ("=BAHTTEXT(21)", None, "ยี่สิบเอ็ดบาทถ้วน", "twenty"),
    ("=BAHTTEXT(101)", None, "หนึ่งร้อยเอ็ดบาทถ้วน", ""),
    ("=BAHTTEXT(1000000)", None, "หนึ่งล้านบาทถ้วน", "million"),
    ("=BAHTTEXT(1000001)", None, "หนึ่งล้านหนึ่งบาทถ้วน", "the unit rule looks within one group"),
    ("=BAHTTEXT(10^12)", None, "หนึ่งล้านล้านบาทถ้วน", "million million"),
    ("=BAHTTEXT(0.005)", None, "ศูนย์บาทหนึ่งสตางค์", "rounds to one satang"),
    ("=BAHTTEXT(2^64)", None, NUM, "ruling: 2^64 and above"),
    ('=BAHTTEXT("x")', None, VAL, ""),
    ("=NUMBERSTRING(15,1)", None, "十五", "short ten"),
    ("=NUMBERSTRING(15,2)", None, "壹拾伍", "financial"),
    ("=NUMBERSTRING(15,3)", None, "一五", "digits"),
    ("=NUMBERSTRING(10,2)", None, "壹拾", ""),
    ("=NUMBERSTRING(110,1)", None, "一百一十", ""),
    ("=NUMBERSTRING(1001,1)", None, "一千零一", "one zero for a run"),
    ("=NUMBERSTRING(100001,1)", None, "十万零一", ""),
    ("=NUMBERSTRING(100010000,1)", None, "一亿零一万", "zeros across groups"),
    ("=NUMBERSTRING(2024,3)", None, "二零二四", ""),
    ("=NUMBERSTRING(0,3)", None, "零", ""),
    ("=NUMBERSTRING(0,1)", None, "零", ""),
    ("=NUMBERSTRING(-12.7,1)", None, "-十二", "truncated, hyphen-minus"),
    ("=NUMBERSTRING(-0.5,1)", None, "零", "truncates to zero, no sign"),
    ("=NUMBERSTRING(5,3.9)", None, "五", "type truncated"),
    ("=NUMBERSTRING(5,0)", None, VAL, ""),
    ("=NUMBERSTRING(5,4)", None, VAL, ""),
    ("=NUMBERSTRING(1E+20,1)", None, NUM, "past the five group units"),
    ("=NUMBERSTRING(1E+20,3)", None, "一" + "零" * 20, "digits have no limit"),
]

# Codes met in public workbooks, with the text the application cached for them ("cached"),
# and the rules they show; LibreOffice agrees unless the comment gives its value.
FROM_WORKBOOKS = [
    ('=TEXT(10,"[<10]#"" Wow""")', None, "10", "cached: no section admits 10, General shows it; LibreOffice"),
    ('=TEXT(1.5,"[<10]#"" Wow""")', None, "2 Wow", "cached"),
    ('=TEXT(1,"[<      10]#"" Wow""")', None, "1 Wow", "cached: blanks inside a condition"),
    ('=TEXT(15,"[<10]0;[>20]0")', None, "15", "neither condition: General; LibreOffice"),
    ('=TEXT(-3.14159,"[h]:m:s.000")', None, "-75:23:53.376", "cached: elapsed time has a sign; LibreOffice"),
    ('=TEXT(-0.5,"[h]:mm;(""neg"" [h]:mm)")', None, "(neg 12:00)", "LibreOffice"),
    ('=TEXT(-0.5,"hh:mm")', None, VAL, "a time of day has no sign (LibreOffice: 12:00)"),
    ('=TEXT(3.14159,"s:m"" @ hour ""[hh]")', None, "53:23 @ hour 75",
     "cached: beside elapsed hours m is minutes; LibreOffice"),
    ('=TEXT(3.14159,"[s]"" [yes, ""ss""] seconds""")', None, "271433 [yes, 271433] seconds",
     "cached: ss after [s] is the same total; LibreOffice"),
    ('=TEXT(4018.99999998843,"[hh]:mm:ss.000")', None, "96455:59:59.999", "cached"),
    ('=TEXT(4018.99999998843,"[hh]:mm:ss.00")', None, "96456:00:00.00", "cached: rounding carries"),
    ('=TEXT(4018.99999998843,"[mm]:ss.00")', None, "5787360:00.00", "cached"),
    ('=TEXT(4018.99999998843,"[ss].000")', None, "347241599.999", "cached (LibreOffice: #VALUE!)"),
    ('=TEXT(0.75,"|#\\:#/#|")', None, "|3/4|",
     "cached: no whole number, and no text before the fraction; LibreOffice"),
    ('=TEXT(0.75,"#"" and ""0/0")', None, "3/4", "LibreOffice"),
    ('=TEXT(1,"|#\\:#/#|")', None, "|1|",
     "a whole number under a fraction of '#' alone: no fraction, no text inside it (was |1    |)"),
    ('=TEXT(2,"# #/#")', None, "2", "nor its blanks"),
    ('=TEXT(0.75,"|?\\:#=/=#|")', None, "|  3=/=4|",
     "a blank whole number under '?': the text after it blank too (was | :3=/=4|)"),
    ('=TEXT(0.75,"0 ?/?")', None, "0 3/4", "a zero whole number shows, and its text"),
    ('=TEXT(0.75,"# ?/?")', None, " 3/4", "a blank keeps its column; LibreOffice"),
    ('=TEXT(23.75,"|#\\:? ?0#/000")', None, "|2:3  03/004",
     "cached: zeros lead an unused denominator place (LibreOffice: |23  03/004)"),
    ('=TEXT(0.25,"0/00")', None, "1/04", "LibreOffice"),
    ('=TEXT(1.25,"# ?? / ??")', None, "1  1 / 4 ", "text inside the fraction (LibreOffice: #VALUE!)"),
    ('=TEXT(1.25,"# ?_)/?")', None, "1 1 /4", "spacing inside the fraction (LibreOffice: #VALUE!)"),
    ('=TEXT(2,"# ?? / ??")', None, "2        ", "a whole number blanks all of it (LibreOffice: #VALUE!)"),
    ('=TEXT(2,"#"" and ""?/?")', None, "2        ", "a blank fraction: a column for each character of the quoted text; LibreOffice"),
    ('=TEXT(2,"# ?_)/?")', None, "2     ", "'_)' blanks one column (LibreOffice: #VALUE!)"),
    ('=TEXT(2,"# ?€/?")', None, "2     ", "a column for a character, not for each of its bytes (LibreOffice: #VALUE!)"),
    ('=TEXT(1234567,"?,?????????")', None, "    1,234,567",
     "cached: a blank digit's comma is blank; LibreOffice"),
    ('=TEXT(1234567,"#,.#,")', None, "1.2", "cached: a comma before the point scales (LibreOffice: #VALUE!)"),
    ('=TEXT(1234567.891,"#,##0,.00")', None, "1,234.57", "grouping and scaling together (LibreOffice: #VALUE!)"),
]

# A part that is zero (the fraction beside a whole number, or the whole number) shows where the
# run carrying its digit holds a '0' (the numerator; the whole run), is blanks where a '?' stands
# in its own runs or in the run across the text between the parts (the whole run for the
# fraction, the numerator for the whole number), and is left out otherwise; the text between
# the parts goes with it. A blank part takes a column for each character it shows: each
# placeholder ('#' included), each character of the text between and inside the parts, none for
# the quotes or the backslash that only spell a literal; '_x' takes one. What the application
# shows.
FRACTION_PARTS = [
    (f'=TEXT({x},"{code}")', None, shown, f"the application (was {was})")
    for x, code, shown, was in [
        (1, "|#\\:#=/=0|", "|1|", "|1      |"),
        (0, "|#\\:#=/=0|", "|0|", "|0|"),
        (1, "|#\\:0=/=#|", "|1:0=/=1|", "|1      |"),
        (0, "|?\\:0=/=#|", "|0:0=/=1|", "|0      |"),
        (0.75, "|#\\:?=/=#|", "| 3=/=4|", "|3=/=4|"),
        (1, "|?\\:#=/=#|", "|1      |", "|1|"),
        (0, "|#\\:? ?0#/000", "|:0  00/001", "|:0        "),
        # A '?' of the denominator blanks a zero fraction too.
        (1, "|#\\:#=/=?|", "|1      |", "|1|"),
        (0, "|#\\:#=/=?|", "|0      |", "|0|"),
        (-1, "|#\\:#=/=?|", "-|1      |", "-|1|"),
        (1, "|0\\:#=/=?|", "|1      |", "|1|"),
        (0, "|0\\:#=/=?|", "|0      |", "|0|"),
        # A numerator '#' takes its column (LibreOffice gives one blank fewer: 1 and 3 with
        # three and four blanks).
        (1, "# #/?", "1    ", "1   "),
        (2.999, "# #/??", "3     ", "3    "),
        # The escape's backslash takes no column (LibreOffice: #VALUE! for these three).
        (0, "|#\\:?=/=#|", "|0      |", "|0       |"),
        (1, "|?\\:?=/=?|", "|1      |", "|1       |"),
        (-1, "|0\\:?=/=0|", "-|1      |", "-|1       |"),
        (2, "#\\ ?/?", "2    ", "2     "),  # LibreOffice agrees
        # Zero altogether: a whole run of '#' alone beside a fraction that shows is left out,
        # with the text after it; under a '?' it shows the zero (|?\:0=/=#| above).
        (0, "|#\\:0=/=#|", "|0=/=1|", "|0:0=/=1|"),
        (0, "|#\\:0=/=?|", "|0=/=1|", "|0:0=/=1|"),
        (0, "|#\\:0=/=0|", "|0=/=1|", "|0:0=/=1|"),
    ]
]

CASES = DIGITS + SECTIONS + DATES + FIXED_DOLLAR + WORDS + FROM_WORKBOOKS + FRACTION_PARTS


@pytest.mark.parametrize("case", CASES, ids=case_id)
def test_format_function(case):
    check(case)


def test_recalculation_gives_what_evaluate_gives():
    formulas = [case[0] for case in FROM_WORKBOOKS] + [
        "=LEN(123456789012)", '=""&0.0000123456789012346', '=TEXT(10^15,"General")',
        '="n"&(0.1+0.2)']
    data = _belvo.recalculate([{"name": "S", "formulas": {(i, 0): f for i, f in enumerate(formulas)}}])
    sheet = openpyxl.load_workbook(io.BytesIO(data), data_only=True)["S"]
    for i, formula in enumerate(formulas):
        assert sheet.cell(i + 1, 1).value == _belvo.evaluate(formula), formula
