"""LET, LAMBDA, ISOMITTED and the functions that apply lambdas over arrays. Each case:
formula, context, expected, where the expected value comes from."""

import subprocess
import sys
import threading

import pytest

import _belvo
from function_cases import case_id, check, VAL, NA, NUM, CALC, DIV, NAME


NAMES = [
    ("=LAMBDA(x, x+1)", None, CALC, "a lambda is no cell value"),
    ("=LET(f, LAMBDA(x, x+1), f)", None, CALC, "nor the body of a LET"),
    ("=LET(f, LAMBDA(x, x+1), f+1)", None, CALC, "nor an operand"),
    ("=LET(x, 2, y, x*3, x+y)", None, 8.0, "later values see earlier names"),
    ("=LET(x, 1, x, x+1, x)", None, 2.0, "the newest binding of a name wins"),
    ("=LET(X, 5, x)", None, 5.0, "names ignore ASCII case"),
    ("=LET(x, 1, LET(y, 2, x+y))", None, 3.0, "a nested LET sees the names around it"),
    ("=LET(x, {1,2;3,4}, SUM(x))", None, 10.0, "a bound array reaches a registry function"),
    ("=LET(x, A1, x*2)", {"A1": 4}, 8.0, "a bound cell value"),
    ("=LET(x, A1:A2, SUM(x))", {"A1": 4, "A2": 5}, 9.0, "a bound range"),
    ("=LET(f, LAMBDA(n, n*k), k, 10, f(2))", None, 20.0, "a lambda sees names bound after it"),
    ("=LET(add, LAMBDA(x, LAMBDA(y, x+y)), g, add(1), g(2))", None, 3.0,
     "a lambda returned by a lambda keeps its captured parameter"),
    ("=LET(fact, LAMBDA(n, IF(n<=1, 1, n*fact(n-1))), fact(5))", None, 120.0,
     "recursion through the LET-bound name"),
    ("=LET(fib, LAMBDA(n, IF(n<2, n, fib(n-1)+fib(n-2))), fib(20))", None, 6765.0,
     "IF evaluates only the branch it chooses, so recursion ends"),
    ("=LET(f, LAMBDA(n, IF(n=0, 0, 1+f(n-1))), f(100))", None, 100.0, "100 nested applications"),
    ("=LET(f, LAMBDA(n, IF(n=0, 0, 1+f(n-1))), f(1000))", None, NUM,
     "past 128 nested applications"),
    ("=LET(f, LAMBDA(a, b, ISOMITTED(b)), f(1))", None, True, "b received nothing"),
    ("=LET(f, LAMBDA(a, b, ISOMITTED(b)), f(1, 2))", None, False, "b supplied"),
    ("=LET(f, LAMBDA(a, b, ISOMITTED(b)), f(1,))", None, False, "an empty argument is supplied"),
    ("=LET(f, LAMBDA(a, b, a+b), f(1))", None, VAL, "an omitted parameter used as a value"),
    ("=LET(f, LAMBDA(a, a), f(1, 2))", None, VAL, "more arguments than parameters"),
    ("=LET(f, LAMBDA(a, b, IF(ISOMITTED(b), a, a+b)), f(1))", None, 1.0,
     "the unchosen branch that would fail is never evaluated"),
    ("=LET(f, LAMBDA(a, b, IF(ISOMITTED(b), a, a+b)), f(1, 2))", None, 3.0, ""),
    ("=ISOMITTED(x)", None, False, "no lambda around it"),
    ("=ISOMITTED(1)", None, False, "not a name"),
    ("=LET(sum, LAMBDA(x, x*2), sum(3))", None, 6.0, "a bound name shadows a registry function"),
    ("=LET(map, LAMBDA(x, x), map(1))", None, VAL, "family names come first: MAP with one argument"),
    ("=LET(a, 1, a(2))", None, VAL, "a call of a name bound to a value"),
    ("=LET(a, 1, nosuchfunction(2))", None, NAME, "unknown function"),
    ("=LET(f, LAMBDA(x, x), SUM(f))", None, CALC, "a lambda as a registry argument"),
    ("=LET(app, LAMBDA(g, x, g(x)), app(LAMBDA(y, y), 2))", None, CALC,
     "a lambda as a lambda's argument"),
    ("=LET(x, 1/0, 5)", None, DIV, "a failing value ends the LET even when unused"),
    ("=LET(x, 1)", None, VAL, "two arguments"),
    ("=LET(x, 1, y, 2)", None, VAL, "an even count"),
    ("=LET(A1, 1, A1)", None, VAL, "a cell reference is no name"),
    ("=LET(1, 1, 2)", None, VAL, "a literal is no name"),
    ("=LET(x, #N/A, 5)", None, 5.0, "an Error value is data"),
    ("=LET(x, #N/A, IFNA(x, 7))", None, 7.0, "and reaches a function as itself"),
    ("=LAMBDA(x, x+1)(2)", None, 3.0, "a lambda called where it is written"),
    ("=LAMBDA(x, LAMBDA(y, x*y))(3)(4)", None, 12.0, "and what it returns, called again"),
    ("=LAMBDA(x, y, x&y)(\"a\")", None, VAL, "an omitted parameter used"),
    ("=LAMBDA(x, x)(1, 2)", None, VAL, "too many arguments"),
    ("=LAMBDA(x, x)(1/0)", None, DIV, "a failing argument"),
    ("=1+LAMBDA(x, x*2)(5)", None, 11.0, "an invocation is an ordinary operand"),
    ("=LET(k, 5, LAMBDA(x, x+k)(1))", None, 6.0, "an invocation sees the names around it"),
    ("=LAMBDA(1, 2)", None, VAL, "a parameter that is no name"),
    ("=LET(f, LAMBDA(x, LAMBDA(y, y)), f(1)+1)", None, CALC, "a returned lambda as an operand"),
]

ARRAYS = [
    ("=MAP({1,2;3,4}, LAMBDA(x, x*10))", None, [[10.0, 20.0], [30.0, 40.0]], "element-wise"),
    ("=MAP({1,2}, {10,20}, LAMBDA(a, b, a+b))", None, [[11.0, 22.0]], "two arrays"),
    ("=MAP({1,2}, {1;2}, LAMBDA(a, b, a+b))", None, VAL, "shapes differ"),
    ("=MAP(5, {1,2}, LAMBDA(a, b, a+b))", None, VAL, "no broadcasting of a scalar"),
    ("=MAP(5, LAMBDA(x, x+1))", None, [[6.0]], "a scalar is a 1 x 1 array"),
    ("=MAP({1,2}, LAMBDA(x, 1/0))", None, [[DIV, DIV]], "failures become elements"),
    ("=MAP({1,2}, LAMBDA(x, LAMBDA(y, y)))", None, [[CALC, CALC]], "a lambda element"),
    ("=MAP({1,2}, LAMBDA(x, y, x))", None, [[1.0, 2.0]], "an extra parameter is omitted"),
    ("=MAP({1,2}, LAMBDA(x))", None, [[VAL, VAL]], "no parameter for the element"),
    ("=MAP({1,2}, SUM)", None, VAL, "a function name is no lambda"),
    ("=MAP({1,2}, LET(f, LAMBDA(x, x), f))", None, VAL, "only a LAMBDA or a bound name"),
    ("=LET(f, LAMBDA(x, x*2), MAP({1,2}, f))", None, [[2.0, 4.0]], "a bound lambda"),
    ("=LET(k, 10, MAP({1,2}, LAMBDA(x, x*k)))", None, [[10.0, 20.0]], "captures the call's names"),
    ("=MAP({1,2}, LAMBDA(x, {1,2}))", None, [[CALC, CALC]], "an array step larger than 1 x 1"),
    ("=MAP({1,2}, LAMBDA(x, {7}*x))", None, [[7.0, 14.0]], "a 1 x 1 array step is its element"),
    ("=MAP(A1:B1, LAMBDA(x, x&\"!\"))", {"A1": "a", "B1": "b"}, [["a!", "b!"]], "a range"),
    ("=MAP(1/0, LAMBDA(x, x))", None, DIV, "a failing array argument"),
    ("=REDUCE(0, {1,2,3}, LAMBDA(a, b, a+b))", None, 6.0, "sum"),
    ("=REDUCE(, {1,2,3}, LAMBDA(a, b, a+b))", None, 6.0, "an empty start is Empty"),
    ("=REDUCE(0, {1,2;3,4}, LAMBDA(a, b, a*10+b))", None, 1234.0, "row-major order"),
    ("=REDUCE(1, 5, LAMBDA(a, b, a+b))", None, 6.0, "a scalar array"),
    ("=REDUCE(0, {1,2}, LAMBDA(a, b, 1/0))", None, DIV, "a failing step ends it"),
    ("=REDUCE(0, {1,2}, LAMBDA(a, b))", None, VAL, "the lambda's body is its only argument"),
    ("=REDUCE({1,2}, {1,2}, LAMBDA(a, b, a+b))", None, [[4.0, 5.0]], "an array accumulator"),
    ('=LEN(REDUCE("",SEQUENCE(30000),LAMBDA(a,x,a&"x")))', None, 30000.0,
     "a text built by appends, none of them counting the whole text"),
    ("=SCAN(0, {1,2,3}, LAMBDA(a, b, a+b))", None, [[1.0, 3.0, 6.0]], "running sum"),
    ("=SCAN(10, {1,2,3}, LAMBDA(a, b, a/(b-2)))", None, [[-10.0, DIV, -10.0]],
     "a failing step keeps the accumulator"),
    ("=SCAN(0, {1,2}, LAMBDA(a, b, {1,2}))", None, [[CALC, CALC]], "array steps"),
    ("=SCAN(0, {1,2}, LAMBDA(a, b, IF(b=1, {5,6}, SUM(a)+b)))", None, [[CALC, 13.0]],
     "an array step is still the next accumulator"),
    ("=MAP({1,2}, LAMBDA(x, y, ISOMITTED(y)))", None, [[True, True]], "unfilled parameters"),
    ("=BYROW({1,2;3,4}, LAMBDA(v, SUM(v)))", None, [[3.0], [7.0]], "row sums"),
    ("=BYCOL({1,2;3,4}, LAMBDA(v, SUM(v)))", None, [[4.0, 6.0]], "column sums"),
    ("=BYCOL({1,2;3,4}, LAMBDA(v, SUM(v*{1;10})))", None, [[31.0, 42.0]],
     "each column is rows x 1"),
    ("=BYROW({1,2;3,4}, LAMBDA(v, SUM(v*{1,10})))", None, [[21.0], [43.0]], "each row is 1 x cols"),
    ("=BYROW({1,2;3,4}, LAMBDA(v, v))", None, VAL, "a row larger than 1 x 1"),
    ("=BYROW({1;2}, LAMBDA(v, v))", None, [[1.0], [2.0]], "1 x 1 rows"),
    ("=BYROW({1,2;3,4}, LAMBDA(v, 1/0))", None, DIV, "a failing row fails the whole"),
    ("=BYROW({1,2;3,4}, LAMBDA(v, #N/A))", None, [[NA], [NA]], "an Error value is data"),
    ("=MAKEARRAY(2, 3, LAMBDA(i, j, i*10+j))", None, [[11.0, 12.0, 13.0], [21.0, 22.0, 23.0]],
     "row and column numbers"),
    ("=MAKEARRAY(1.9, 2.9, LAMBDA(i, j, 0))", None, [[0.0, 0.0]], "counts truncate"),
    ('=MAKEARRAY("2", 1, LAMBDA(i, j, i))', None, [[1.0], [2.0]], "a count as text"),
    ('=MAKEARRAY("x", 1, LAMBDA(i, j, i))', None, VAL, "text that is no number"),
    ("=MAKEARRAY(0, 1, LAMBDA(i, j, 0))", None, VAL, "below 1"),
    ("=MAKEARRAY(FALSE, 1, LAMBDA(i, j, 0))", None, VAL, "FALSE counts 0"),
    ("=MAKEARRAY(1048577, 1, LAMBDA(i, j, 0))", None, VAL, "beyond the grid"),
    ("=MAKEARRAY(2000, 2001, LAMBDA(i, j, 0))", None, VAL, "more than 4,000,000 elements"),
    ("=MAKEARRAY({1,2}, 1, LAMBDA(i, j, 0))", None, VAL, "an array count"),
    ("=MAKEARRAY(#N/A, 1, LAMBDA(i, j, 0))", None, NA, "an error count"),
    ("=MAKEARRAY(1, 1, 5)", None, VAL, "no lambda"),
    ("=LET(f, LAMBDA(i, j, i+j), MAKEARRAY(1, 2, f))", None, [[2.0, 3.0]], "a bound lambda"),
    ("=MAP({1,2}, LAMBDA(x, MAP({1,2}, LAMBDA(y, x*y))))", None, [[CALC, CALC]],
     "a nested MAP's 1 x 2 result cannot be one element"),
    ("=MAP({1,2}, LAMBDA(x, REDUCE(0, MAKEARRAY(x, 1, LAMBDA(i, j, i)), LAMBDA(a, b, a+b))))",
     None, [[1.0, 3.0]], "family calls nest"),
]


@pytest.mark.parametrize("case", NAMES + ARRAYS, ids=case_id)
def test_cases(case):
    check(case)


def test_large_results_are_built():
    assert _belvo.evaluate("=SUM(MAKEARRAY(1048576, 3, LAMBDA(i, j, 1)))") == 3_145_728.0


def test_the_budget_cuts_makearray_off():
    # Two steps for the sizes, three per element (the body and its two operands): the first
    # 3,333,332 elements are computed, the rest hold #NUM!.
    formula = "=MAKEARRAY(2000, 2000, LAMBDA(i, j, i*j))"
    assert _belvo.evaluate(f"=COUNT({formula[1:]})") == 3_333_332.0
    grid = _belvo.evaluate(formula)
    assert grid[1666][1331] == 1667.0 * 1332 and grid[1666][1332] == NUM and grid[-1][-1] == NUM


def test_each_top_level_call_has_its_own_budget():
    one = "MAKEARRAY(1000, 2000, LAMBDA(i, j, i*j))"
    assert _belvo.evaluate(f"=COUNT({one})+COUNT({one})") == 4_000_000.0
    # Inside one top-level call both share a budget: the second runs out of counted
    # evaluations partway, and all that is made after that is #NUM!, its COUNT too.
    shared = _belvo.evaluate(f"=MAP({{1,2}}, LAMBDA(k, COUNT({one})))")
    assert shared == [[2_000_000.0, NUM]]
    assert _belvo.evaluate(f"=LET(a, COUNT({one}), b, COUNT({one}), a+b)") == NUM


def test_runaway_recursion_is_a_value():
    # Without a base case the recursion stops at the application limit, wherever it runs.
    formula = "=LET(f, LAMBDA(n, f(n+1)), f(1))"
    results = []
    worker = threading.Thread(target=lambda: results.append(_belvo.evaluate(formula)))
    worker.start()
    worker.join()
    assert results == [NUM] and _belvo.evaluate(formula) == NUM
    # Mutual recursion and recursion that only builds lambdas end the same way.
    assert _belvo.evaluate(
        "=LET(even, LAMBDA(n, IF(n=0, TRUE, odd(n-1))), odd, LAMBDA(n, IF(n=0, FALSE, even(n-1))),"
        " even(1000))") == NUM


def test_nesting_limits():
    # 256 levels of "-(" parse and evaluate at the top of a formula; inside a LET the
    # nesting limit is 1,024 and deeper is #NUM!, never a crash.
    assert _belvo.evaluate("=" + "-(" * 256 + "1" + ")" * 256) == 1.0
    assert _belvo.evaluate("=" + "-(" * 257 + "1" + ")" * 257) == VAL
    deep = "-(" * 600 + "x" + ")" * 600
    assert _belvo.evaluate(f"=LET(x, 1, {deep})") == 1.0
    assert _belvo.evaluate("=LET(x, 1, " + "-" * 1000 + "x)") == 1.0
    assert _belvo.evaluate("=LET(x, 1, " + "-" * 1030 + "x)") == NUM
    # Each IF evaluates its chosen branch one native level deeper.
    nested_ifs = "IF(x, " * 1000 + "x" + ", 0)" * 1000
    assert _belvo.evaluate(f"=LET(x, 1, {nested_ifs})") == 1.0
    nested_ifs = "IF(x, " * 1100 + "x" + ", 0)" * 1100
    assert _belvo.evaluate(f"=LET(x, 1, {nested_ifs})") == NUM


LEAK_PROBE = """
import os, resource, _belvo
def resident_mb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20
# A million applications and LETs, each with a scope of its own, within one call: the
# 16 MB array is all that should stay.
many = "=REDUCE(0, MAKEARRAY(1000, 1000, LAMBDA(i, j, 1)), LAMBDA(a, b, LET(c, b, a+c)))"
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
assert _belvo.evaluate(many) == 1e6
peak = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - peak) / 1024
# A lambda bound in the scope it captures, holding a 1.6 MB array: a cycle of references.
cycle = ("=LET(big, MAKEARRAY(1000, 100, LAMBDA(i, j, i)),"
         " f, LAMBDA(n, IF(n=0, SUM(big), f(n-1))), f(3))")
assert _belvo.evaluate(cycle) == 50050000.0
before = resident_mb()
for _ in range(200):
    _belvo.evaluate(cycle)
print(peak, resident_mb() - before)
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/statm")
def test_closures_and_scopes_do_not_outlive_their_use():
    out = subprocess.run([sys.executable, "-c", LEAK_PROBE], check=True, capture_output=True,
                         text=True).stdout
    peak, grown = map(float, out.split())
    assert peak < 100, f"one call's peak grew by {peak:.0f} MB"
    assert grown < 50, f"resident memory grew by {grown:.0f} MB over 200 calls"


def test_listing():
    rows = _belvo.list_functions()
    assert ("LAMBDA", "Logical") in rows and ("LET", "Logical") in rows
    for name in ("BYCOL", "BYROW", "MAKEARRAY", "MAP", "REDUCE", "SCAN"):
        assert (name, "Lookup & Reference") in rows
    assert not any(name == "ISOMITTED" for name, _ in rows)
