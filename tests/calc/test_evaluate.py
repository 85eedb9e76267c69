"""`evaluate(formula, context=None)` and `list_functions()`: results and their Python types,
the context dictionary's keys, values and messages, the order in which failures are
reported, and the interpreter lock released while a formula evaluates."""

import subprocess
import sys
import time

import pytest

import _belvo
from threads_support import longest_stall_during


@pytest.mark.parametrize(
    ("formula", "context", "expected"),
    [
        ("=1/0", None, "#DIV/0!"),
        ('="x"/0', None, "#VALUE!"),
        ("=A1+1", {"A1": 2}, 3.0),
        ("=A1", {"A1": True}, True),
        ("=A1", {"A1": 5}, 5.0),
        ("=A1", {"A1": "#n/a"}, "#N/A"),
        ("=A1", {"A1": "=#div/0!"}, "#DIV/0!"),
        ("=A1", {"A1": "text"}, "text"),
        ("=A1", {"A1": None}, None),
        ("=A1", {}, None),
        ("=A1+B2", {"a1": 1, "$B$2": 2}, 3.0),
        ("=B2", {"B2:B2": 7}, 7.0),
        ("=A1", {"A1": 1, "$A$1": 2}, 2.0),  # one cell, the later entry wins
        ("=A1", {"A1": 2**70}, 1.1805916207174113e21),
        ("=A1", {"A1": 2.5}, 2.5),
        ("=Sheet1!A1", {"A1": 4}, 4.0),
        ("=sheet1!A1", {"A1": 4}, 4.0),
        ("=Other!A1", {"A1": 4}, "#REF!"),
        ("=MyName", None, "#NAME?"),
        ("=NOSUCH(1)", None, "#NAME?"),
        ("=TRUE+1", None, 2.0),
        ("=TRUE=1", None, False),
        ("=A1=0", {}, True),
        ('=A1=""', {}, True),
        ("=0^0", None, 1.0),
        ("=(-8)^(1/3)", None, "#NUM!"),
        ("=1&2", None, "12"),
        ("={1,2;3,4}", None, [[1.0, 2.0], [3.0, 4.0]]),
        ("={1,2,3}+{10;20}", None, [[11.0, 12.0, 13.0], [21.0, 22.0, 23.0]]),
        ("={1,2,3}+{10,20}", None, [[11.0, 22.0, "#N/A"]]),
        ("={1;2}+{10,20;30,40;50,60}", None, [[11.0, 21.0], [32.0, 42.0], ["#N/A", "#N/A"]]),
        ("={1,2;3,4}*{10;20;30}", None, [[10.0, 20.0], [60.0, 80.0], ["#N/A", "#N/A"]]),
        ("=SUM({1,2}%)", None, 0.03),
        ('={1,"x",#N/A}%', None, [[0.01, "#VALUE!", "#N/A"]]),
        ('=-{1,"x";TRUE,#DIV/0!}', None, [[-1.0, "#VALUE!"], [-1.0, "#DIV/0!"]]),
        ("=SUM(-A1:A2%)", {"A1": 50, "A2": 150}, -2.0),
        ('={1,"a";TRUE,#N/A}', None, [[1.0, "a"], [True, "#N/A"]]),
        ("=A1:B1", {"B1": 1}, [[None, 1.0]]),
        ("=@{5,6}", None, 5.0),
        ("=IF(TRUE,1,1/0)", None, 1.0),
        ("=IF(A1>0,A1*2,-A1)", {"A1": -3}, 3.0),
        ("=SUM({1,2})", None, 3.0),
        ("=SUM(A1:A3, 10)", {"A1": 1, "A2": "2", "A3": True}, 11.0),
        ("=A:D", None, "#VALUE!"),
        ("=" + "+".join(f"A{i}" for i in range(1, 301)), {"A300": 1}, 1.0),
    ],
)
def test_results(formula, context, expected):
    result = _belvo.evaluate(formula, context)
    assert result == expected
    assert type(result) is type(expected)


def test_whole_column_is_not_clipped():
    result = _belvo.evaluate("=A:A", {"A2": 1})
    assert len(result) == 1_048_576
    assert result[0] == [None] and result[1] == [1.0] and result[-1] == [None]


def test_depth_limit_is_a_value():
    assert _belvo.evaluate("=" + "-" * 256 + "1") == 1.0
    assert _belvo.evaluate("=" + "-" * 257 + "1") == "#VALUE!"


@pytest.mark.parametrize(
    ("context", "error", "message"),
    [
        ({"A1:B2": 1}, ValueError, "context key A1:B2 must be a single cell, not a range"),
        ({"Sheet1!A1": 1}, ValueError, "context key Sheet1!A1 is not a valid A1 cell reference"),
        ({" A1": 1}, ValueError, "context key  A1 is not a valid A1 cell reference"),
        ({"A0": 1}, ValueError, "context key A0 is not a valid A1 cell reference"),
        ({"XFE1": 1}, ValueError, "context key XFE1 is not a valid A1 cell reference"),
        ({1: 1}, TypeError, "context keys must be A1 cell references like 'A1'"),
        ({"A1": [1]}, TypeError,
         "context values must be a number, string, bool, error code or None; got list"),
        ({"A1": object()}, TypeError,
         "context values must be a number, string, bool, error code or None; got object"),
    ],
)
def test_context_errors(context, error, message):
    with pytest.raises(error) as info:
        _belvo.evaluate("=1", context)
    assert str(info.value) == message


class Items(dict):
    """A dict whose items() yields the given items."""

    def __init__(self, items):
        super().__init__()
        self.given = items

    def items(self):
        return iter(self.given)


@pytest.mark.parametrize(
    ("items", "message"),
    [
        ([("A1",)], "context items must be (key, value) pairs; got a tuple of 1 items"),
        ([("A1", 1, 2)], "context items must be (key, value) pairs; got a tuple of 3 items"),
        ([["A1", 1]], "context items must be (key, value) pairs; got list"),
    ],
)
def test_context_items_must_be_pairs(items, message):
    # A dict subclass answers items() itself; what it yields is checked, never assumed.
    with pytest.raises(TypeError) as info:
        _belvo.evaluate("=A1", Items(items))
    assert str(info.value) == message
    assert _belvo.evaluate("=A1+B1", Items([("A1", 1), ("B1", 2)])) == 3.0


def test_failure_order():
    # The context's type before the parse, the parse before any entry, entries in order.
    with pytest.raises(TypeError, match="context"):
        _belvo.evaluate("=", [1])
    with pytest.raises(ValueError, match="^could not parse formula =: ParseError"):
        _belvo.evaluate("=", {1: 1})
    with pytest.raises(TypeError, match="keys"):
        _belvo.evaluate("=1", {1: 1, "A1:B2": 1})


def test_dict_changed_while_read():
    class Grows:
        def __float__(self):
            context["B9"] = 1
            return 1.0

    context = {"A1": Grows()}
    with pytest.raises(RuntimeError, match="changed"):
        _belvo.evaluate("=A1", context)


def test_context_value_conversions():
    class Index:
        def __index__(self):
            return 7

    class Floaty:
        def __float__(self):
            return 1.5

    class MyDict(dict):
        pass

    assert _belvo.evaluate("=A1", {"A1": Index()}) == 7.0
    assert _belvo.evaluate("=A1", {"A1": Floaty()}) == 1.5
    assert _belvo.evaluate("=A1", {"A1": False}) is False
    assert _belvo.evaluate("=A1+1", MyDict(A1=1)) == 2.0
    assert _belvo.evaluate(formula="=A1", context={"A1": 1}) == 1.0
    assert _belvo.evaluate("=1", None) == 1.0


def test_a_failing_context_conversion_raises_its_own_error():
    class BadIndex:
        def __index__(self):
            raise ZeroDivisionError("no index")

    class BadFloat:
        def __float__(self):
            raise KeyError("no float")

    for value, error in ((BadIndex(), ZeroDivisionError), (BadFloat(), KeyError), (10**400, OverflowError)):
        with pytest.raises(error):
            _belvo.evaluate("=A1", {"A1": value})


def test_list_functions():
    rows = _belvo.list_functions()
    assert all(type(r) is tuple and len(r) == 2 for r in rows)
    # The catalogue's 488 functions, each with its category, in the catalogue's order.
    assert len(rows) == 488
    assert rows[0] == ("ABS", "Math & Trig") and rows[-1] == ("ENCODEURL", "Web")
    assert ("COUNT", "Statistical") in rows and ("LAMBDA", "Logical") in rows
    assert rows.index(("SUM", "Math & Trig")) < rows.index(("IF", "Logical"))
    assert not {"INFO", "ISO.CEILING", "ISOMITTED"} & {name for name, _ in rows}
    # Listed means registered: a call reaches the function (and fails its arity, if at all).
    for name, _ in rows:
        assert _belvo.evaluate(f"={name}()") != "#NAME?"
    assert "list_functions()" in _belvo.list_functions.__doc__
    # It takes no arguments, refused as the interpreter refuses them to any such function.
    with pytest.raises(TypeError, match=r"list_functions\(\) takes no arguments \(1 given\)$"):
        _belvo.list_functions(1)
    with pytest.raises(TypeError, match=r"list_functions\(\) takes no keyword arguments$"):
        _belvo.list_functions(x=1)
    assert "formulas.evaluate(formula, context=None)" in _belvo.evaluate.__doc__


def test_releases_the_interpreter_lock():
    formula = "=SUM(A:A)+SUM(B:B)+SUM(C:C)"
    spent = []

    def work():
        start = time.perf_counter()
        for _ in range(5):
            assert _belvo.evaluate(formula, {"A1": 1}) == 1.0
        spent.append(time.perf_counter() - start)

    longest = longest_stall_during(work)
    assert spent and longest < spent[0] / 2


FORMULA_MEMORY_CHILD = """
import sys
import _belvo
result = _belvo.evaluate('=SUM(A:A&"' + 'x' * 4000 + '")')
with open("/proc/self/status") as status:
    peak_kib = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
print(result, peak_kib // 1024)
"""


def test_array_of_long_texts_stops_at_the_byte_limit():
    # A 4 KB formula asking for a million 4,000-byte texts (4 GB) gives the array limit's
    # error, in bounded memory and time.
    out = subprocess.run([sys.executable, "-c", FORMULA_MEMORY_CHILD], capture_output=True,
                         text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    # The child's time limit is the bound on its work; memory is measured.
    result, peak_mib = out.stdout.split()
    assert result == "#VALUE!"
    assert int(peak_mib) < 400
