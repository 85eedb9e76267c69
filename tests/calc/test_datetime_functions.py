"""The date and time family's cases: building and splitting dates and times, date and time
texts, spans, month steps, weeks, year fractions and working days, in the 1900 system (the
1904 system is in tests/cpp/calc/calc_datetime_functions_test.cpp). Each case: formula,
context, expected, where the expected value comes from. Serials of 2024 dates: 2024-01-01 is
45292."""

import time

import pytest

import _belvo
from function_cases import case_id, check, VAL, NA, NUM, DIV


BUILD = [
    ("=DATE(99,1,1)", None, 36161.0, "years below 1900 count from 1900"),
    ("=DATE(1900,2,29)", None, 60.0, "the 1900 system's invented day"),
    ("=DATE(1900,3,1)", None, 61.0, "the day after it"),
    ("=DATE(2024,14,1)", None, 45689.0, "months carry into the next year: 2025-02-01"),
    ("=DATE(2024,1,0)", None, 45291.0, "day 0 is the last day of the month before"),
    ("=DATE(2024,-1,1)", None, 45231.0, "months below 1 carry back: 2023-11-01"),
    ("=DATE(1900,1,0)", None, 0.0, "serial 0"),
    ("=DATE(1900,1,-1)", None, NUM, "below serial 0"),
    ("=DATE(9999,12,31)", None, 2958465.0, "the largest date"),
    ("=DATE(9999,12,32)", None, NUM, "past the largest date"),
    ("=DATE(10000,1,1)", None, NUM, "year past 9999"),
    ("=DATE(-1,1,1)", None, NUM, "negative year"),
    ("=DATE(2024.9,1.9,15.9)", None, 45306.0, "parts truncated"),
    ('=DATE("2024",1,15)', None, 45306.0, "numeric text part"),
    ('=DATE("x",1,1)', None, VAL, "unreadable part"),
    ("=DATE(1/0,1,1)", None, DIV, "an error part"),
    ("=TIME(12,0,0)", None, 0.5, "noon"),
    ("=TIME(25,0,0)", None, 1 / 24, "wraps at 24 hours"),
    ("=TIME(24,0,0)", None, 0.0, "a whole day wraps to 0"),
    ("=TIME(0,90,30)", None, 5430 / 86400, "minutes past 59 carry"),
    ("=TIME(1,-1,0)", None, NUM, "a negative part"),
    ("=TIME(1.9,0,0)", None, 1 / 24, "parts truncated"),
]

SPLIT = [
    ('=YEAR("2024-03-05")', None, 2024.0, "ISO date text"),
    ('=YEAR("2024/3/5 13:30")', None, 2024.0, "slashes and a time"),
    ('=MONTH("2024-03-05T08:00")', None, 3.0, "T before the time"),
    ('=DAY(" 2024-03-05 ")', None, 5.0, "white space trimmed"),
    ('=YEAR("2024-3-5x")', None, VAL, "a character after the day"),
    ('=YEAR("2024.03.05")', None, VAL, "not a date separator"),
    ('=YEAR("05/03/2024")', None, VAL, "day-first dates are not read"),
    ('=YEAR("2024-02-30")', None, VAL, "no such day"),
    ('=YEAR("45306")', None, 2024.0, "numeric text as a serial"),
    ("=YEAR(0)", None, 1900.0, "serial 0"),
    ("=DAY(0)", None, 0.0, "serial 0 reads as 1900-01-00"),
    ("=MONTH(60)", None, 2.0, "the invented day's month"),
    ("=DAY(60)", None, 29.0, "the invented day"),
    ("=DAY(61)", None, 1.0, "1900-03-01"),
    ("=YEAR(-1)", None, NUM, "negative serial"),
    ("=YEAR(TRUE)", None, 1900.0, "TRUE is serial 1"),
    ("=YEAR(A1)", {}, 1900.0, "an empty cell is serial 0"),
    ("=YEAR(A1:A2)", {"A1": 1, "A2": 2}, [[1900.0], [1900.0]], "a range lifts: a year per cell"),
    ('=HOUR("12:30")', None, 12.0, "24-hour time text"),
    ('=MINUTE("9:05 PM")', None, 5.0, "AM/PM time"),
    ('=HOUR("9 PM")', None, 21.0, "hours alone with PM"),
    ('=HOUR("9pm")', None, 21.0, "the suffix in any case, no blank needed"),
    ('=HOUR("12 AM")', None, 0.0, "12 AM is midnight"),
    ('=HOUR("12 PM")', None, 12.0, "12 PM is noon"),
    ('=HOUR("13 PM")', None, VAL, "no 13 with PM"),
    ('=HOUR("9:5")', None, VAL, "one minute digit"),
    ('=HOUR("9")', None, 0.0, "not a time: the number 9, a whole day"),
    ("=HOUR(0.75)", None, 18.0, ""),
    ("=SECOND(0.999999)", None, 0.0, "the nearest second is midnight: wraps to 0"),
    ("=MINUTE(0.999999)", None, 0.0, "and so does the minute"),
    ("=SECOND(TIME(10,20,30)+0.4/86400)", None, 30.0, "nearest second"),
    ("=MINUTE(TIME(0,13,0))", None, 13.0, "whole seconds give their minute back"),
    ("=SECOND(TIME(0,13,0))", None, 0.0, "and their second"),
    ("=HOUR(-0.5)", None, NUM, "negative serial"),
    ("=HOUR(45306.25)", None, 6.0, "the date part is ignored"),
]

TEXTS = [
    ('=DATEVALUE("2024-01-15")', None, 45306.0, ""),
    ('=DATEVALUE("1900-02-29")', None, 60.0, "the 1900 system has the day"),
    ('=DATEVALUE("2024-01-15T08:00")', None, 45306.0, "the time is dropped"),
    ('=DATEVALUE("2024-01-15 ")', None, 45306.0, "a trailing blank"),
    ('=DATEVALUE("2024-01-15T")', None, 45306.0, "a bare T"),
    ('=DATEVALUE("18:00")', None, 0.0, "a time alone has date 0"),
    ('=DATEVALUE("1899-12-30")', None, VAL, "a date before serial 0"),
    ('=DATEVALUE("Jan 5 2024")', None, VAL, "month names are not read"),
    ("=DATEVALUE(45306)", None, VAL, "a number's text is not a date"),
    ('=TIMEVALUE("2024-01-15 18:00")', None, 0.75, "the time after a date"),
    ('=TIMEVALUE("24:00:00")', None, 0.0, "24:00 is midnight"),
    ('=TIMEVALUE("24:01")', None, VAL, "past 24:00"),
    ('=TIMEVALUE("2024-01-15")', None, 0.0, "a date without time"),
    ('=TIMEVALUE("6:30:15 am")', None, (6 * 3600 + 30 * 60 + 15) / 86400, "seconds and AM"),
    ('=TIMEVALUE("10:60")', None, VAL, "minutes past 59"),
    ('=TIMEVALUE("x")', None, VAL, ""),
    ("=DAYS(DATE(2024,3,1),DATE(2024,2,1))", None, 29.0, "leap February"),
    ('=DAYS("2024-01-01","2024-01-15")', None, -14.0, "texts, negative allowed"),
    ("=DAYS(10.9,1.1)", None, 9.0, "both truncated"),
    ("=DAYS(1,1/0)", None, DIV, ""),
]

STEPS = [
    ("=EDATE(DATE(2024,1,31),1)", None, 45351.0, "to 2024-02-29, the month's last day"),
    ("=EDATE(DATE(2024,3,31),-1)", None, 45351.0, "backwards"),
    ("=EDATE(DATE(2024,1,15),-12)", None, 44941.0, "a year back: 2023-01-15"),
    ("=EDATE(DATE(1900,1,31),1)", None, 60.0, "the invented day"),
    ("=EDATE(DATE(1900,1,20),1)", None, 51.0, "before it"),
    ("=EDATE(1,-1)", None, NUM, "before 1900"),
    ("=EDATE(1,1E+8)", None, NUM, "too many months"),
    ("=EDATE(-1,1)", None, NUM, "negative start"),
    ("=EOMONTH(DATE(2023,1,15),1)", None, 44985.0, "2023-02-28"),
    ("=EOMONTH(DATE(2024,1,15),1.9)", None, 45351.0, "months truncated: 2024-02-29"),
    ("=EOMONTH(DATE(1900,1,15),1)", None, 60.0, "the invented day"),
    ("=EOMONTH(DATE(9999,12,1),0)", None, 2958465.0, "the last date"),
    ("=EOMONTH(DATE(9999,12,1),1)", None, NUM, "past the years"),
    ('=DATEDIF(DATE(2024,1,31),DATE(2024,3,1),"MD")', None, -1.0, "1 - 31 + 29: may be negative"),
    ('=DATEDIF(DATE(2020,5,10),DATE(2024,5,9),"Y")', None, 3.0, "a day short of the fourth"),
    ('=DATEDIF(DATE(2020,5,10),DATE(2024,5,10),"Y")', None, 4.0, "on the anniversary"),
    ('=DATEDIF(DATE(2024,1,31),DATE(2024,3,1),"M")', None, 1.0, ""),
    ('=DATEDIF(DATE(2024,1,15),DATE(2024,3,1),"D")', None, 46.0, ""),
    ('=DATEDIF(DATE(2023,11,20),DATE(2024,2,10)," ym ")', None, 2.0, "unit trimmed, any case"),
    ('=DATEDIF(DATE(2024,2,29),DATE(2025,3,1),"YD")', None, 0.0, "29 February anniversary falls on 1 March"),
    ('=DATEDIF(DATE(2023,6,1),DATE(2024,3,1),"YD")', None, 274.0, ""),
    ('=DATEDIF(DATE(2024,3,1),DATE(2024,1,1),"D")', None, NUM, "start after end"),
    ('=DATEDIF(DATE(2024,1,1),DATE(2024,3,1),"W")', None, NUM, "unknown unit"),
]

WEEKS = [
    ("=DAYS360(DATE(2024,1,15),DATE(2024,4,30))", None, 105.0, "ruling: an end on the 30th stays"),
    ("=DAYS360(DATE(2024,1,1),DATE(2024,2,29))", None, 58.0, "ruling: the end of February stays"),
    ("=DAYS360(DATE(2024,1,15),DATE(2024,3,31))", None, 76.0, "an end on the 31st with an early start: 1 April"),
    ("=DAYS360(DATE(2024,1,30),DATE(2024,3,31))", None, 60.0, "the 31st becomes the 30th"),
    ("=DAYS360(DATE(2024,2,29),DATE(2024,3,31))", None, 30.0, "a start on February's last day is 30"),
    ("=DAYS360(DATE(2024,12,15),DATE(2024,12,31))", None, 16.0, "December rolls into January"),
    ("=DAYS360(DATE(2024,1,15),DATE(2024,4,30),TRUE)", None, 105.0, "European"),
    ("=DAYS360(DATE(2024,1,31),DATE(2024,3,31),TRUE)", None, 60.0, "European: both 31sts are 30"),
    ('=DAYS360(DATE(2024,1,31),DATE(2024,3,31)," true ")', None, 60.0, "method as text"),
    ("=DAYS360(DATE(2024,4,30),DATE(2024,1,15))", None, -105.0, "not reordered"),
    ('=DAYS360(1,2,"yes")', None, VAL, "method text other than TRUE/FALSE"),
    ("=DAYS360(1,2,)", None, VAL, "method written empty"),
    ("=WEEKDAY(1)", None, 1.0, "serial 1 is a Sunday"),
    ("=WEEKDAY(DATE(2024,1,15))", None, 2.0, "a Monday, type 1"),
    ("=WEEKDAY(DATE(2024,1,15),2)", None, 1.0, "Monday first"),
    ("=WEEKDAY(DATE(2024,1,14),3)", None, 6.0, "Sunday in type 3"),
    ("=WEEKDAY(DATE(2024,1,15),11)", None, 1.0, "ruling: type 11, Monday start"),
    ("=WEEKDAY(DATE(2024,1,15),12)", None, 7.0, "ruling: Tuesday start"),
    ("=WEEKDAY(DATE(2024,1,15),17)", None, 2.0, "ruling: Sunday start"),
    ("=WEEKDAY(DATE(2024,1,15),4)", None, NUM, "no type 4"),
    ("=WEEKDAY(DATE(2024,1,15),18)", None, NUM, "no type 18"),
    ("=WEEKDAY(DATE(2024,1,15),)", None, NUM, "a type written empty is 0"),
    ("=WEEKNUM(DATE(2024,1,1),2)", None, 1.0, "the week of 1 January"),
    ("=WEEKNUM(DATE(2024,1,7))", None, 2.0, "Sunday starts week 2"),
    ("=WEEKNUM(DATE(2024,1,7),2)", None, 1.0, "still week 1 from Monday"),
    ("=WEEKNUM(DATE(2024,12,31),16)", None, 53.0, "Saturday start"),
    ("=WEEKNUM(DATE(2021,1,3),21)", None, 53.0, "type 21 is the ISO week"),
    ("=WEEKNUM(DATE(2024,1,1),3)", None, NUM, "no type 3"),
    ("=ISOWEEKNUM(DATE(2021,1,3))", None, 53.0, "belongs to 2020's last week"),
    ("=ISOWEEKNUM(DATE(2024,12,30))", None, 1.0, "belongs to 2025's first week"),
    ("=ISOWEEKNUM(DATE(2024,1,15))", None, 3.0, ""),
    ("=YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),1)", None, 182 / 366, "leap year"),
    ("=YEARFRAC(DATE(2024,3,1),DATE(2024,12,31),1)", None, 305 / 366, "ruling: within 2024, 366 days"),
    ("=YEARFRAC(DATE(2023,3,1),DATE(2023,12,31),1)", None, 305 / 365, "within a common year"),
    ("=YEARFRAC(DATE(2023,6,1),DATE(2024,3,1),1)", None, 274 / 366, "29 February between"),
    ("=YEARFRAC(DATE(2022,6,1),DATE(2023,3,1),1)", None, 273 / 365, "no leap day between"),
    ("=YEARFRAC(DATE(2023,1,1),DATE(2025,1,1),1)", None, 731 / (1096 / 3), "average of three years"),
    ("=YEARFRAC(DATE(2024,1,31),DATE(2024,3,31))", None, 60 / 360, "US 30/360"),
    ("=YEARFRAC(DATE(2024,3,31),DATE(2024,1,31))", None, 60 / 360, "order does not matter"),
    ("=YEARFRAC(DATE(2023,2,28),DATE(2024,2,29),0)", None, 1.0, "both the end of February"),
    ("=YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),2)", None, 182 / 360, ""),
    ("=YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),3)", None, 182 / 365, ""),
    ("=YEARFRAC(DATE(2024,1,31),DATE(2024,3,31),4.9)", None, 60 / 360, "basis truncated to 4"),
    ("=YEARFRAC(1,2,5)", None, NUM, "basis 5"),
    ("=YEARFRAC(-1,2)", None, NUM, "negative date"),
]

WORKDAYS = [
    ("=NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,31))", None, 23.0, "January 2024"),
    ("=NETWORKDAYS(DATE(2024,1,31),DATE(2024,1,1))", None, -23.0, "swapped"),
    ("=NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,31),A1:A3)",
     {"A1": 45292, "A2": 45292, "A3": 45297}, 22.0, "a duplicate counts once, a Saturday nothing"),
    ("=NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,31),A1:A3)", {"A1": 45292}, 22.0, "empty cells skipped"),
    ("=NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,31),A1:A2)",
     {"A1": 45292, "A2": "2024-01-08"}, VAL, "holiday text is not read"),
    ("=NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,31),A1:A2)", {"A1": 45292, "A2": "#N/A"}, NA, ""),
    ('=NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,31),"2024-01-08")', None, VAL, "text holiday"),
    ("=NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,31),DATE(2024,1,2))", None, 22.0, "one holiday"),
    ('=NETWORKDAYS("2024-01-01","2024-01-31")', None, 23.0, "date texts"),
    ("=NETWORKDAYS(-1,5)", None, NUM, "negative start"),
    ("=NETWORKDAYS(1,2958465)", None, 2113190.0, "a long span costs no walk"),
    ("=NETWORKDAYS(1,3650000)", None, NUM, "a date past 9999-12-31"),
    ("=NETWORKDAYS.INTL(DATE(2024,1,1),DATE(2024,1,7),11)", None, 6.0, "Sunday only"),
    ("=NETWORKDAYS.INTL(DATE(2024,1,1),DATE(2024,1,7),17)", None, 6.0, "Saturday only"),
    ("=NETWORKDAYS.INTL(DATE(2024,1,1),DATE(2024,1,7),7)", None, 5.0, "Friday and Saturday"),
    ("=NETWORKDAYS.INTL(DATE(2024,1,1),DATE(2024,1,7),2)", None, 5.0, "Sunday and Monday"),
    ("=NETWORKDAYS.INTL(DATE(2024,1,1),DATE(2024,1,7),8)", None, VAL, "no code 8"),
    ("=NETWORKDAYS.INTL(DATE(2024,1,1),DATE(2024,1,31),1.9)", None, 23.0, "code truncated"),
    ('=NETWORKDAYS.INTL(DATE(2024,1,1),DATE(2024,1,31),"0000011")', None, 23.0, "the default as text"),
    ('=NETWORKDAYS.INTL(DATE(2024,1,1),DATE(2024,1,31),"0000000")', None, 31.0, "every day works"),
    ('=NETWORKDAYS.INTL(DATE(2024,1,1),DATE(2024,1,31),"1111111")', None, VAL, "ruling: no working day"),
    ('=NETWORKDAYS.INTL(DATE(2024,1,1),DATE(2024,1,31),"000001")', None, VAL, "six characters"),
    ('=NETWORKDAYS.INTL(DATE(2024,1,1),DATE(2024,1,31),"00000a1")', None, VAL, "not 0 or 1"),
    ("=NETWORKDAYS.INTL(DATE(2024,1,1),DATE(2024,1,31),TRUE)", None, VAL, "a boolean weekend"),
    ("=NETWORKDAYS.INTL(DATE(2024,1,1),DATE(2024,1,31),,1)", None, VAL, "a weekend written empty"),
    ("=NETWORKDAYS.INTL(1,2,8,1/0)", None, VAL, "the weekend is read before the holidays"),
    ("=NETWORKDAYS.INTL(1,2,1,1/0)", None, DIV, "holiday error"),
    ("=WORKDAY(DATE(2024,1,5),1)", None, 45299.0, "Friday to Monday"),
    ("=WORKDAY(DATE(2024,1,8),-1)", None, 45296.0, "Monday back to Friday"),
    ("=WORKDAY(DATE(2024,1,6),5)", None, 45303.0, "from a Saturday: Friday 2024-01-12"),
    ("=WORKDAY(DATE(2024,1,8),5)", None, 45306.0, "Monday to Monday"),
    ("=WORKDAY(DATE(2024,1,5),1,DATE(2024,1,8))", None, 45300.0, "a holiday pushes a day"),
    ("=WORKDAY(DATE(2024,1,5),1,A1:A2)", {"A1": 45299, "A2": 45300}, 45301.0, "two holidays in a row"),
    ("=WORKDAY(DATE(2024,1,5),1,{45299,45300})", None, 45301.0,
     "an array constant of holidays taken whole (was its first element: 45300)"),
    ("=NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,12),{45299,45300})", None, 8.0,
     "ten weekdays less two holidays"),
    ("=WORKDAY(DATE(2024,1,10),-2,A1:A2)", {"A1": 45299, "A2": 45300}, 45295.0, "backwards over holidays"),
    ("=WORKDAY(DATE(2024,1,6),0)", None, 45297.0, "zero days: the Saturday itself"),
    ("=WORKDAY(DATE(2024,1,5),1.9)", None, 45299.0, "days truncated"),
    ("=WORKDAY(1,-5)", None, NUM, "before serial 1"),
    ("=WORKDAY(1,2E+9)", None, NUM, "more than a billion days"),
    ("=WORKDAY(1,1E+9)", None, NUM, "past 9999-12-31"),
    ("=WORKDAY(DATE(2024,1,1),260*100)", None, 81692.0, "a century of weekdays by whole weeks"),
    ('=WORKDAY.INTL(DATE(2024,1,5),1,"1111100")', None, 45297.0, "weekdays off: Saturday"),
    ("=WORKDAY.INTL(DATE(2024,1,5),1,7)", None, 45298.0, "Friday-Saturday weekend: Sunday"),
    ("=WORKDAY.INTL(DATE(2024,1,5),1,0)", None, VAL, "code 0"),
    ('=WORKDAY.INTL(DATE(2024,1,5),1,"1111111")', None, VAL, "ruling: no working day terminates"),
    ("=WORKDAY.INTL(DATE(2024,1,5),1,11,DATE(2024,1,6))", None, 45299.0, "Saturday holiday, Sunday weekend"),
]

# A hundred holidays in a row, 2024-01-02 to 2024-04-10: each correction pass of the shift
# meets new holidays, and the passes still end.
STRETCH = {f"A{i}": float(45292 + i) for i in range(1, 101)}
WORKDAYS += [
    ("=WORKDAY(DATE(2024,1,1),1,A1:A100)", STRETCH, 45393.0, "the first day after the stretch"),
    ("=WORKDAY(DATE(2024,4,13),-3,A1:A100)", STRETCH, 45292.0, "back over the stretch to 1 January"),
    ("=NETWORKDAYS(DATE(2024,1,1),DATE(2024,12,31),A1:A100)", STRETCH, 190.0, "counted, not walked"),
]

CASES = BUILD + SPLIT + TEXTS + STEPS + WEEKS + WORKDAYS


@pytest.mark.parametrize("case", CASES, ids=case_id)
def test_datetime_function(case):
    check(case)


def test_now_and_today_follow_the_utc_clock():
    before = 25569 + time.time() / 86400
    now = _belvo.evaluate("=NOW()")
    today = _belvo.evaluate("=TODAY()")
    after = 25569 + time.time() / 86400
    assert before - 1e-6 <= now <= after + 1e-6
    assert today in (float(int(before)), float(int(after)))
    assert 0 <= _belvo.evaluate("=NOW()-TODAY()") < 1


def test_minute_and_second_give_back_every_whole_second():
    # A sample across the day here; the C++ test walks all 86,400.
    for total in range(0, 86400, 997):
        h, m, s = total // 3600, total // 60 % 60, total % 60
        got = [_belvo.evaluate(f"={f}(TIME({h},{m},{s}))") for f in ("HOUR", "MINUTE", "SECOND")]
        assert got == [float(h), float(m), float(s)], (h, m, s)
