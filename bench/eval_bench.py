"""Formula evaluation from Python: 100,000 calls of `evaluate("=1+2")`, `evaluate` of a formula
summing a 1,000,000-element array (read from a context of 1,000,000 cells, and from an
area of 1,000,000 empty cells), a line per function family (a typical formula of each, named
on its line; the text family also FIND and SEARCH over a 32,001-character cell, the lookups
UNIQUE of a million numbers, and the lambda family builds a text by 30,000 appends in REDUCE,
of an ASCII character and of a CJK one, and joins 5,000 texts with TEXTJOIN in each of 1,000
applications of MAP), and, when
built, the C++ micro-benchmark `bench_eval` (one parsed =IF(A1>0,A1*2,-A1) over 10,000,000
cells). Beside each, the `formulas` package (pip install formulas into .venv; not a
requirement of the project) computes the same on a sample: its compiled formula called per
input. Without it only belvo runs.

Run after `make build`: .venv/bin/python bench/eval_bench.py [--bench-eval build/bench/bench_eval]
"""

import argparse
import os
import subprocess
import time

import _belvo


def rate(name, count, spent, unit):
    print(f"{name:<58} {count:>10,} {unit} {spent:8.3f} s {count / spent:>14,.0f} {unit}/s")


def best_of_five(formula, expected):
    """The best time of five evaluations of `formula`, each giving `expected`."""
    best = float("inf")
    for _ in range(5):
        start = time.perf_counter()
        assert _belvo.evaluate(formula) == expected
        best = min(best, time.perf_counter() - start)
    return best


# (name, formula, expected) over A1:A100000 = 1..100000, B = "v1".., C = a scramble of 0..999.
LOOKUP_CASES = (
    ("exact MATCH", "=MATCH(99999,A1:A100000,0)", 99999.0),
    ("approximate MATCH", "=MATCH(99999.5,A1:A100000)", 99999.0),
    ("exact XLOOKUP", "=XLOOKUP(99999,A1:A100000,B1:B100000)", "v99999"),
    ("approximate XLOOKUP", "=XLOOKUP(99999.5,A1:A100000,B1:B100000,,-1)", "v99999"),
    ("SORT", "=INDEX(SORT(C1:C100000),100000)", 999.0),
    ("UNIQUE", "=ROWS(UNIQUE(C1:C100000))", 1000.0),
    # An array of criteria or lookup values: one index of the range answers every element.
    ("lifted COUNTIF", "=SUM(COUNTIF(C1:C100000,C1:C100000))", 10_000_000.0),
    ("lifted approximate MATCH", "=SUM(MATCH(A1:A100000,A1:A100000))", 5_000_050_000.0),
)


def belvo_runs():
    start = time.perf_counter()
    for _ in range(100_000):
        _belvo.evaluate("=1+2")
    rate('belvo evaluate("=1+2")', 100_000, time.perf_counter() - start, "calls")

    context = {f"A{i}": float(i) for i in range(1, 1_000_001)}
    start = time.perf_counter()
    total = _belvo.evaluate("=SUM(A1:A1000000)", context)
    spent = time.perf_counter() - start
    assert total == 499_999_500_000 + 1_000_000
    rate("belvo evaluate SUM over 1,000,000 context cells", 1_000_000, spent, "cells")

    start = time.perf_counter()
    assert _belvo.evaluate("=SUM(A1:A1000000)") == 0.0
    rate("belvo evaluate SUM over a 1,000,000-cell empty area", 1_000_000,
         time.perf_counter() - start, "cells")

    # One line per function family: a typical formula of each.
    context.update({f"B{i}": ("x" if i % 2 else "y") for i in range(1, 1_000_001)})
    start = time.perf_counter()
    total = _belvo.evaluate('=SUMIFS(A1:A1000000,B1:B1000000,"x",A1:A1000000,">500000")', context)
    spent = time.perf_counter() - start
    assert total == sum(i for i in range(500_001, 1_000_001, 2))
    rate("belvo math: SUMIFS over 1,000,000 context cells", 1_000_000, spent, "cells")
    for name, formula, expected in (
        ("math", "=ROUND(2.675,2)", 2.68),
        ("logical", "=IF(AND(TRUE,1),IFERROR(1/0,2),3)", 2.0),
    ):
        start = time.perf_counter()
        for _ in range(100_000):
            _belvo.evaluate(formula)
        assert _belvo.evaluate(formula) == expected
        rate(f'belvo {name}: evaluate("{formula}")', 100_000, time.perf_counter() - start, "calls")

    text = '=UPPER(LEFT(A1,3))&TEXTJOIN(",",TRUE,B1:B100)'
    words = {"A1": "belvo", **{f"B{i}": ("" if i % 10 == 0 else f"w{i}") for i in range(1, 101)}}
    start = time.perf_counter()
    for _ in range(10_000):
        _belvo.evaluate(text, words)
    assert _belvo.evaluate(text, words).startswith("BELw1,w2,")
    rate(f"belvo text: evaluate {text}", 10_000, time.perf_counter() - start, "calls")
    # Positions in a long text: a text that is all ASCII has them as its offsets.
    long_cell = {"A1": "a" * 32_000 + "b"}
    for formula in ('=FIND("b",$A$1)', '=SEARCH("b",$A$1)'):
        start = time.perf_counter()
        for _ in range(10_000):
            _belvo.evaluate(formula, long_cell)
        assert _belvo.evaluate(formula, long_cell) == 32_001
        rate(f"belvo text: evaluate {formula} over a 32,001-character cell", 10_000,
             time.perf_counter() - start, "calls")

    # The distributions: one call per argument, each a different point.
    for name, template in (
        ("NORM.S.INV", "=NORM.S.INV({p})"),
        ("T.DIST", "=T.DIST({x},7,TRUE)"),
        ("GAMMA.INV", "=GAMMA.INV({p},2.5,3)"),
    ):
        points = [(i + 0.5) / 100_000 for i in range(100_000)]
        formulas_text = [template.format(p=p, x=(p - 0.5) * 20) for p in points]
        start = time.perf_counter()
        for formula in formulas_text:
            _belvo.evaluate(formula)
        rate(f"belvo distributions: {name} over 100,000 arguments", 100_000,
             time.perf_counter() - start, "calls")

    # The engineering functions: one call per argument, each a different value.
    for name, template in (
        ("DEC2HEX", "=DEC2HEX({i})"),
        ("IMPRODUCT", '=IMPRODUCT("{x}+2i","3-{x}i")'),
        ("BESSELJ", "=BESSELJ({x},{n})"),
        ("CONVERT", '=CONVERT({x},"mi","km")'),
    ):
        formulas_text = [template.format(i=i - 500_000, x=i * 1e-4, n=i % 5)
                         for i in range(1_000_000)]
        start = time.perf_counter()
        for formula in formulas_text:
            _belvo.evaluate(formula)
        rate(f"belvo engineering: {name} over 1,000,000 arguments", 1_000_000,
             time.perf_counter() - start, "calls")
        del formulas_text

    # The statistics: the order statistics gather and sort every cell.
    for name, formula, expected in (
        ("MEDIAN", "=MEDIAN(A1:A1000000)", 500_000.5),
        ("PERCENTILE", "=PERCENTILE(A1:A1000000,0.25)", 250_000.75),
        ("STDEV.S", "=STDEV.S(A1:A1000000)", None),
    ):
        start = time.perf_counter()
        value = _belvo.evaluate(formula, context)
        spent = time.perf_counter() - start
        assert expected is None or value == expected, (formula, value)
        rate(f"belvo statistics: {name} over 1,000,000 context cells", 1_000_000, spent, "cells")
    table = {}
    for i in range(1, 10_001):
        xs = [float((i * (j + 3)) % 97) for j in range(5)]
        table.update({f"{col}{i}": x for col, x in zip("BCDEF", xs)})
        table[f"A{i}"] = 1.0 + sum((j + 1) * x for j, x in enumerate(xs)) + (i % 7) * 0.01
    start = time.perf_counter()
    fit = _belvo.evaluate("=LINEST(A1:A10000,B1:F10000,TRUE,TRUE)", table)
    spent = time.perf_counter() - start
    assert len(fit) == 5 and len(fit[0]) == 6
    rate("belvo statistics: LINEST on 10,000 x 5", 10_000, spent, "rows")

    records = {"A1": "Kind", "B1": "Amount", "D1": "Kind", "D2": "x"}
    records.update({f"A{i}": ("x" if i % 2 else "y") for i in range(2, 100_002)})
    records.update({f"B{i}": float(i) for i in range(2, 100_002)})
    start = time.perf_counter()
    total = _belvo.evaluate("=DSUM(A1:B100001,2,D1:D2)", records)
    spent = time.perf_counter() - start
    assert total == sum(i for i in range(3, 100_002, 2))
    rate("belvo database: DSUM over 100,000 context records", 100_000, spent, "records")

    # Lookups and the dynamic arrays over 100,000 rows; each call also converts the context.
    rows = {f"A{i}": float(i) for i in range(1, 100_001)}
    rows.update({f"B{i}": f"v{i}" for i in range(1, 100_001)})
    rows.update({f"C{i}": float((i * 7919) % 1000) for i in range(1, 100_001)})
    for name, formula, expected in LOOKUP_CASES:
        start = time.perf_counter()
        for _ in range(5):
            result = _belvo.evaluate(formula, rows)
        assert result == expected, (formula, result)
        rate(f"belvo lookup: {name} over 100,000 rows", 500_000, time.perf_counter() - start,
             "rows")
    best = best_of_five("=ROWS(UNIQUE(SEQUENCE(1000000)))", 1_000_000)
    rate("belvo lookup: UNIQUE of 1,000,000 distinct numbers (best of 5)", 1_000_000, best, "rows")

    fib = "=LET(fib, LAMBDA(n, IF(n<2, n, fib(n-1)+fib(n-2))), fib(20))"
    start = time.perf_counter()
    assert _belvo.evaluate(fib) == 6765
    rate("belvo lambda: recursive Fibonacci 20 (21,891 calls)", 21_891,
         time.perf_counter() - start, "calls")
    start = time.perf_counter()
    doubled = _belvo.evaluate("=MAP(A1:A100000, LAMBDA(x, x*2))",
                              {f"A{i}": float(i) for i in range(1, 100_001)})
    spent = time.perf_counter() - start
    assert len(doubled) == 100_000 and doubled[-1] == [200_000.0]
    rate("belvo lambda: MAP over 100,000 context cells", 100_000, spent, "cells")
    start = time.perf_counter()
    total = _belvo.evaluate("=REDUCE(0, A1:A1000000, LAMBDA(a, b, a+b))", context)
    spent = time.perf_counter() - start
    assert total == 500_000_500_000
    rate("belvo lambda: REDUCE summing 1,000,000 context cells", 1_000_000, spent, "cells")
    # A text built by appends: each append copies the text so far, and counts none of it.
    append = '=LEN(REDUCE("",SEQUENCE(30000),LAMBDA(a,x,a&"x")))'
    best = best_of_five(append, 30_000)
    rate("belvo lambda: REDUCE appending 30,000 characters (best of 5)", 30_000, best, "appends")
    # Past 32,767 bytes: the text's units are kept with it, never counted again.
    append = '=LEN(REDUCE("",SEQUENCE(30000),LAMBDA(a,x,a&"\u4e2d")))'
    best = best_of_five(append, 30_000)
    rate('belvo lambda: REDUCE appending 30,000 "\u4e2d" (best of 5)', 30_000, best, "appends")
    # A join of thousands of texts in every application: each piece appended where it fits.
    join = '=LET(x,"w"&SEQUENCE(5000),SUM(MAP(SEQUENCE(1000),LAMBDA(k,LEN(TEXTJOIN(",",TRUE,x))))))'
    best = best_of_five(join, 28_892_000)
    rate("belvo lambda: TEXTJOIN over 5,000 texts in MAP of 1,000 (best of 5)", 5_000_000, best,
         "pieces")

    # TEXT has no array form: one call per number, over a thousand distinct numbers.
    for code, check in (("yyyy-mm-dd hh:mm", "2023-03-15 06:00"), ("#,##0.00", "45,000.25")):
        calls = [f'=TEXT({45000 + i % 1000 + 0.25},"{code}")' for i in range(1000)]
        assert _belvo.evaluate(calls[0]) == check
        start = time.perf_counter()
        for i in range(1_000_000):
            _belvo.evaluate(calls[i % 1000])
        rate(f'belvo format: TEXT of 1,000,000 numbers with "{code}"', 1_000_000,
             time.perf_counter() - start, "calls")

    holidays = {f"A{i}": float(45292 + i * 17) for i in range(1, 21)}
    start = time.perf_counter()
    for _ in range(100_000):
        _belvo.evaluate("=NETWORKDAYS(45292,45657,A1:A20)", holidays)
    assert _belvo.evaluate("=NETWORKDAYS(45292,45657,A1:A20)", holidays) == 248.0
    rate("belvo date: NETWORKDAYS over 2024 with 20 holidays", 100_000,
         time.perf_counter() - start, "calls")


    # Financial: the Newton solvers and the coupon calendar.
    flows = {"A1": -900.0, **{f"A{i}": 100.0 + (i % 7) for i in range(2, 1_001)}}
    start = time.perf_counter()
    for _ in range(100):
        irr = _belvo.evaluate("=IRR(A1:A1000)", flows)
    assert 0.1 < irr < 0.2, irr
    rate("belvo financial: IRR of 1,000 context flows", 100, time.perf_counter() - start, "calls")
    sets = range(100_000)
    for name, template in (
        ("XIRR", "=XIRR({{-10000,2750,4250,3250,{x}}},{{39448,39508,39751,39859,39904}})"),
        ("PRICE", "=PRICE({s},43054,0.0575,0.065,100,2,0)"),
        ("YIELD", "=YIELD({s},43054,0.0575,{p},100,2,0)"),
    ):
        texts = [template.format(x=2000 + i % 1000, s=39493 + i % 3000, p=90 + (i % 100) / 10)
                 for i in sets]
        start = time.perf_counter()
        for formula in texts:
            _belvo.evaluate(formula)
        assert isinstance(_belvo.evaluate(texts[-1]), float)
        rate(f"belvo financial: {name} over 100,000 argument sets", 100_000,
             time.perf_counter() - start, "calls")


def formulas_runs(sample):
    try:
        import formulas
        import numpy as np
    except ImportError:
        print("formulas package not installed: it is not measured")
        return
    version = formulas.__version__
    add = formulas.Parser().ast("=1+2")[1].compile()
    start = time.perf_counter()
    for _ in range(sample):
        add()
    rate(f'formulas {version} "=1+2" (sample)', sample, time.perf_counter() - start, "calls")

    total = formulas.Parser().ast("=SUM(A1:A1000000)")[1].compile()
    column = np.arange(1, 1_000_001, dtype=float).reshape(-1, 1)
    start = time.perf_counter()
    total(column)
    rate(f"formulas {version} SUM over a 1,000,000-element array", 1_000_000,
         time.perf_counter() - start, "cells")

    criteria = formulas.Parser().ast('=SUMIFS(A1:A1000000,B1:B1000000,"x",A1:A1000000,">500000")')[1].compile()
    labels = np.array([["x" if i % 2 else "y"] for i in range(1, 1_000_001)], dtype=object)
    start = time.perf_counter()
    # Its inputs are the distinct ranges in the order it lists them.
    criteria(*(labels if name.upper().startswith("B") else column for name in criteria.inputs))
    rate(f"formulas {version} math: SUMIFS over 1,000,000 elements", 1_000_000,
         time.perf_counter() - start, "cells")
    for name, formula in (("math", "=ROUND(2.675,2)"),
                          ("logical", "=IF(AND(TRUE,1),IFERROR(1/0,2),3)")):
        compiled = formulas.Parser().ast(formula)[1].compile()
        start = time.perf_counter()
        for _ in range(sample):
            compiled()
        rate(f'formulas {version} {name}: "{formula}" (sample)', sample,
             time.perf_counter() - start, "calls")

    text = formulas.Parser().ast('=UPPER(LEFT(A1,3))&TEXTJOIN(",",TRUE,B1:B100)')[1].compile()
    words = np.array([["" if i % 10 == 0 else f"w{i}"] for i in range(1, 101)], dtype=object)
    start = time.perf_counter()
    for _ in range(sample):
        text(*("belvo" if name.upper() == "A1" else words for name in text.inputs))
    rate(f"formulas {version} text: UPPER(LEFT)&TEXTJOIN (sample)", sample,
         time.perf_counter() - start, "calls")

    database = formulas.Parser().ast("=DSUM(A1:B100001,2,D1:D2)")[1].compile()
    table = np.array([["Kind", "Amount"]] + [["x" if i % 2 else "y", float(i)]
                                             for i in range(2, 100_002)], dtype=object)
    try:
        start = time.perf_counter()
        database(*(table if name.upper().startswith("A") else np.array([["Kind"], ["x"]], dtype=object)
                   for name in database.inputs))
        rate(f"formulas {version} database: DSUM over 100,000 records", 100_000,
             time.perf_counter() - start, "records")
    except Exception as error:  # a function it lacks is reported, not fatal
        print(f"formulas {version} database: DSUM: {type(error).__name__}")

    lookup_columns = {
        "A": np.arange(1, 100_001, dtype=float).reshape(-1, 1),
        "B": np.array([[f"v{i}"] for i in range(1, 100_001)], dtype=object),
        "C": np.array([[float((i * 7919) % 1000)] for i in range(1, 100_001)]),
    }
    for name, formula, _ in LOOKUP_CASES:
        try:
            compiled = formulas.Parser().ast(formula)[1].compile()
            start = time.perf_counter()
            compiled(*(lookup_columns[input_name.upper()[0]] for input_name in compiled.inputs))
        except Exception as failure:  # a function it lacks is reported, not measured
            print(f"formulas {version} lookup: {name}: not measured ({type(failure).__name__})")
            continue
        rate(f"formulas {version} lookup: {name} over 100,000 rows", 100_000,
             time.perf_counter() - start, "rows")

    for code in ("yyyy-mm-dd hh:mm", "#,##0.00"):
        try:
            shown = formulas.Parser().ast(f'=TEXT(A1,"{code}")')[1].compile()
            start = time.perf_counter()
            for i in range(sample):
                shown(45000 + i % 1000 + 0.25)
            rate(f'formulas {version} format: TEXT with "{code}" (sample)', sample,
                 time.perf_counter() - start, "calls")
        except Exception as error:  # a function it lacks is reported, not fatal
            print(f'formulas {version} TEXT with "{code}": {type(error).__name__}')
    try:
        workdays = formulas.Parser().ast("=NETWORKDAYS(45292,45657,A1:A20)")[1].compile()
        days = np.array([[45292.0 + i * 17] for i in range(1, 21)])
        start = time.perf_counter()
        for _ in range(sample):
            workdays(days)
        rate(f"formulas {version} date: NETWORKDAYS with 20 holidays (sample)", sample,
             time.perf_counter() - start, "calls")
    except Exception as error:
        print(f"formulas {version} NETWORKDAYS: {type(error).__name__}")

    cell = formulas.Parser().ast("=IF(A1>0,A1*2,-A1)")[1].compile()
    start = time.perf_counter()
    for i in range(sample):
        cell(float(i % 2001 - 1000))
    rate(f"formulas {version} =IF(A1>0,A1*2,-A1) per cell (sample)", sample,
         time.perf_counter() - start, "cells")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench-eval", default="build/bench/bench_eval")
    parser.add_argument("--sample", type=int, default=5_000)
    args = parser.parse_args()
    belvo_runs()
    if os.path.exists(args.bench_eval):
        out = subprocess.run([args.bench_eval], capture_output=True, text=True, check=True)
        print(out.stdout.strip())
    else:
        print(f"{args.bench_eval} not built: the C++ micro-benchmark is not measured")
    formulas_runs(args.sample)


if __name__ == "__main__":
    main()
