"""The runner the worksheet-function tables share: one case is (formula, context, expected,
comment[, tolerance]). Expected values are what `evaluate` returns: a float, a text, a bool,
an error literal, None for empty, or a list of rows for an array."""

import math

import _belvo

DEFAULT_TOLERANCE = 1e-12

# Error literals as `evaluate` returns them, short for the case tables.
VAL = "#VALUE!"
NA = "#N/A"
REF = "#REF!"
NUM = "#NUM!"
CALC = "#CALC!"
DIV = "#DIV/0!"
NAME = "#NAME?"


def same(actual, expected, tolerance):
    if isinstance(expected, list):
        return (isinstance(actual, list) and len(actual) == len(expected)
                and all(same(a, e, tolerance) for a, e in zip(actual, expected)))
    if isinstance(expected, float) and not isinstance(expected, bool):
        return (type(actual) is float
                and math.isclose(actual, expected, rel_tol=tolerance, abs_tol=0.0))
    return type(actual) is type(expected) and actual == expected


def check(case):
    formula, context, expected, comment = case[:4]
    tolerance = case[4] if len(case) > 4 else DEFAULT_TOLERANCE
    actual = _belvo.evaluate(formula, context)
    assert same(actual, expected, tolerance), f"{formula}: {actual!r}, expected {expected!r} ({comment})"


def case_id(case):
    return case[0]
