"""The runner the worksheet-function tables share: one case is (formula, context, expected,
comment[, tolerance]). Expected values are what `evaluate` returns: a float, a text, a bool,
an error literal, None for empty, or a list of rows for an array."""

import math
import subprocess
import sys
from pathlib import Path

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
    if isinstance(expected, list):
        check_shape(formula, context, len(expected), len(expected[0]) if expected else 0)


def check_shape(formula, context, rows, cols):
    """The array's own rows and columns, as ROWS and COLUMNS (and so INDEX and a spill) see
    them: the elements alone may be laid out right under a wrong shape."""
    body = formula[1:]
    shape = (_belvo.evaluate(f"=ROWS({body})", context), _belvo.evaluate(f"=COLUMNS({body})", context))
    assert shape == (float(rows), float(cols)), f"{formula}: shape {shape!r}, expected {(rows, cols)!r}"


def check_lifted_agrees(cases, lifted="C1:C9", count=9):
    """Each formula lifted over the column `lifted` (one call answering every element) gives,
    element by element, what the formula gives for each cell of it alone."""
    for formula, context in cases:
        together = _belvo.evaluate(formula, context)
        for i in range(count):
            alone = _belvo.evaluate(formula.replace(lifted, f"C{i + 1}"), context)
            assert together[i][0] == alone, (formula, context, i)


def case_id(case):
    return case[0]


BOUNDED_CHILD = """
import ast, sys
sys.path.insert(0, {folder!r})
from function_cases import check
for case in ast.literal_eval(sys.stdin.read()):
    check(case)
"""


def check_bounded(cases, timeout=300):
    """The cases in a fresh process that must end within a generous `timeout`: for inputs
    that once hung or took quadratic time, so that a regression fails instead of stalling
    the suite. Contexts may be large; they travel on the child's standard input."""
    child = BOUNDED_CHILD.format(folder=str(Path(__file__).resolve().parent))
    out = subprocess.run([sys.executable, "-c", child], input=repr(list(cases)),
                         capture_output=True, text=True, timeout=timeout)
    assert out.returncode == 0, out.stderr
