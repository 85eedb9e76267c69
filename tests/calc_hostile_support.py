"""Hostile input for the formula functions: `evaluate` contexts whose `items()` yields what
is not a (key, value) pair, or whose values' conversions empty the very dictionary being
read; conversions that raise; and the writer's hostile sheets (and keys whose comparison
raises) through `recalculate`. Every
case builds its input so that nothing but the call holds it: a reader still using a freed
container reads freed memory (a crash under PYTHONMALLOC=debug, a report under
AddressSanitizer).

Shared by the pytest suite and the embedded-interpreter test of the sanitizer build, which
passes its own functions; the module needs nothing beyond the standard library and the
writer's hostile support beside it.
"""

import write_hostile_support as write_hostile


Boom = write_hostile.Boom


def on_float(action=lambda: None, error=None):
    """A value whose __float__ runs `action`, then answers 1.5 or raises `error`."""
    hook = write_hostile.OnFloat(error)
    hook.action = action
    return hook


def on_index(action=lambda: None, error=None):
    """A value whose __index__ runs `action`, then answers 1 or raises `error`."""
    hook = write_hostile.OnIndex(error)
    hook.action = action
    return hook


class Items(dict):
    """A dict whose items() yields whatever `produce` gives."""

    def __init__(self, produce, **entries):
        super().__init__(**entries)
        self.produce = produce

    def items(self):
        return self.produce(self)


def _one_tuple(_):
    return iter([("A1",)])


def _three_tuple(_):
    return [("A1", 1, 2)]


def _list_pair(_):
    return [["A1", 1]]


def _not_iterable(_):
    return 5


def _raising_items(_):
    raise Boom("items")


def _raising_next(_):
    def gen():
        yield ("A1", 1)
        raise Boom("next")

    return gen()


def _value_clears_dict():
    context = {"A1": None, "B1": 2}
    context["A1"] = on_float(context.clear)
    return context


def _value_clears_snapshot_source():
    # items() hands out a list, so the change goes unnoticed: the values read so far count.
    context = Items(lambda d: list(dict.items(d)), A1=None, B1=2)
    context["A1"] = on_index(context.clear)
    return context


def _generator_drops_its_tuples():
    def produce(d):
        pairs = [("A1", on_float()), ("B1", 3)]
        pairs[0][1].action = pairs.clear
        yield from pairs

    return Items(produce)


def _value_raises():
    return {"A1": on_float(error=Boom("float"))}


def _index_raises():
    return {"A1": on_index(error=Boom("index"))}


# (name, context builder, formula, outcome): the outcome is the result `evaluate` returns or
# the name of the exception it raises.
EVALUATE = [
    ("items() yields a 1-tuple", lambda: Items(_one_tuple), "=A1", "TypeError"),
    ("items() yields a 3-tuple", lambda: Items(_three_tuple), "=A1", "TypeError"),
    ("items() yields a list", lambda: Items(_list_pair), "=A1", "TypeError"),
    ("items() is not iterable", lambda: Items(_not_iterable), "=A1", "TypeError"),
    ("items() raises", lambda: Items(_raising_items), "=A1", "Boom"),
    ("the items iterator raises", lambda: Items(_raising_next), "=A1", "Boom"),
    ("a value's __float__ empties the dict", _value_clears_dict, "=A1+B1", "RuntimeError"),
    ("a value's __index__ empties a dict read as a list", _value_clears_snapshot_source,
     "=A1+B1", 3.0),
    ("a value's __float__ drops the pairs still to come", _generator_drops_its_tuples, "=A1+B1",
     1.5),
    ("a value's __float__ raises", _value_raises, "=A1", "Boom"),
    ("a value's __index__ raises", _index_raises, "=A1", "Boom"),
]


class FormulaText(str):
    def __str__(self):
        raise Boom("str")


# (name, formula builder, outcome) for `dependencies`.
DEPENDENCIES = [
    ("a str subclass is read as its text", lambda: FormulaText("=B2+A1"), ["A1", "B2"]),
    ("not a str", lambda: b"=A1", "TypeError"),
]


def _outcome(call):
    try:
        return call()
    except Exception as e:  # noqa: BLE001 - the outcome is compared by the caller
        return type(e).__name__


def failures(evaluate, dependencies, list_functions, recalculate):
    """Every case; the text of each outcome that differs from its table."""
    out = []
    for name, build, formula, expected in EVALUATE:
        got = _outcome(lambda: evaluate(formula, build()))
        if got != expected:
            out.append(f"evaluate, {name}: {got!r}")
    for name, build, expected in DEPENDENCIES:
        got = _outcome(lambda: dependencies(build()))
        if got != expected:
            out.append(f"dependencies, {name}: {got!r}")
    got = _outcome(lambda: list_functions(FormulaText("x")))
    if got != "TypeError":
        out.append(f"list_functions with an argument: {got!r}")
    # The writer's hostile sheets through recalculate, which reads them with the writer's
    # readers and then computes; the cases that need writer options do not apply.
    for name, kind, build, expected in write_hostile.MUTATING:
        built = build(kind())
        if isinstance(built, tuple):
            continue
        try:
            data = recalculate(built)
            got = "bytes" if data[:2] == b"PK" else "not a package"
        except Exception as e:  # noqa: BLE001 - the outcome is compared below
            got = f"{type(e).__name__}: {e}"
        if got != expected:
            out.append(f"recalculate, {name}: {got}")
    for name, build in write_hostile.SWALLOWED:
        built = build()
        if isinstance(built, tuple):
            continue
        got = _outcome(lambda: recalculate(built))
        if got != "Boom":
            out.append(f"recalculate, {name}: the raising key gave {got!r}")
    for name, kind, build, note in write_hostile.RAISING:
        try:
            recalculate(build(kind(Boom("conversion failed"))))
            out.append(f"recalculate, {name}: nothing raised")
        except Boom as e:
            if getattr(e, "__notes__", []) != [note]:
                out.append(f"recalculate, {name}: notes {getattr(e, '__notes__', [])}")
        except Exception as e:  # noqa: BLE001
            out.append(f"recalculate, {name}: {type(e).__name__}: {e}")
    return out
