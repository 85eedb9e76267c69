"""Recalculation shares work between formulas (one tree for a formula filled down, running
totals, value indexes, dependency levels on the worker pool): what it caches is what each
formula gives evaluated alone, and one worker or many write the same bytes."""

import io
import math
import os
import subprocess
import sys

import openpyxl

import _belvo

ROWS = 400


def data_rows():
    """A: ids, B: categories of mixed types and case with blanks, C: values with an error and
    a negative zero, E: keys to look up (some absent)."""
    rows = []
    for r in range(1, ROWS + 1):
        category = [r % 7, f"Key{r % 5}", "KEY2" if r % 2 else "key2", r % 4 == 1, None][r % 5]
        value = "#DIV/0!" if r == 301 else (-0.0 if r == 5 else (r % 17) / 4 - 1.5)
        rows.append([float(r), category, value, None, float((r * 37) % (ROWS + 10) + 1)])
    return rows


# Templates filled down column F onwards; each reads only the data, so `evaluate` over the
# same cells gives what the formula alone gives.
TEMPLATES = [
    "=SUM(A$1:A{r})",
    "=SUM($C$1:$C$300)+A{r}",
    "=SUMIFS($C$1:$C$300,$B$1:$B$300,B{r})",
    "=COUNTIFS($B$1:$B$400,B{r},$A$1:$A$400,\">100\")",
    "=SUMIF($B$1:$B$400,\"key*\",$A$1:$A$400)",
    "=AVERAGEIFS($A$1:$A$400,$B$1:$B$400,B{r})",
    "=VLOOKUP(E{r},$A$1:$C$400,3,FALSE)",
    "=MATCH(B{r},$B$1:$B$400,0)",
    "=COUNTIF($C$1:$C$400,C{r})",
    "=sum(a{r}:c{r})*2",
]


def sheets():
    formulas = {}
    for t, template in enumerate(TEMPLATES):
        for r in range(1, ROWS + 1):
            formulas[(r - 1, 6 + t)] = template.format(r=r)
    return [{"name": "Sheet1", "rows": data_rows(), "formulas": formulas}]


def context():
    """The data as `evaluate` takes it: error texts stay error texts, blanks are left out."""
    out = {}
    for r, row in enumerate(data_rows(), start=1):
        for c, value in zip("ABCDE", row):
            if value is not None:
                out[f"{c}{r}"] = value
    return out


def same(cached, alone):
    if isinstance(alone, float) and isinstance(cached, (int, float)) and not isinstance(cached, bool):
        return math.copysign(1, cached) == math.copysign(1, alone) and float(cached) == alone
    return cached == alone


def test_each_formula_caches_what_it_gives_alone():
    ws = openpyxl.load_workbook(io.BytesIO(_belvo.recalculate(sheets())), data_only=True).active
    grid = context()
    checked = 0
    for t, template in enumerate(TEMPLATES):
        # Every seventh row: the sharing is the same along a column, and evaluating each alone
        # reads the whole context every time.
        for r in range(1, ROWS + 1, 7):
            text = template.format(r=r)
            alone = _belvo.evaluate(text, grid)
            cached = ws.cell(row=r, column=7 + t).value
            assert same(cached, alone), (text, cached, alone)
            checked += 1
    assert checked == len(TEMPLATES) * len(range(1, ROWS + 1, 7))


CHILD = """
import hashlib, json, sys
sys.path.insert(0, {tests!r})
import _belvo
from test_recalc_sharing import sheets
print(hashlib.sha256(_belvo.recalculate(sheets())).hexdigest())
"""


def test_one_worker_and_many_write_the_same_bytes():
    script = CHILD.format(tests=os.path.dirname(__file__))
    digests = set()
    for threads in ("1", "4"):
        env = dict(os.environ, BELVO_NUM_THREADS=threads)
        out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True,
                             text=True, timeout=300, check=True)
        digests.add(out.stdout.strip())
    assert len(digests) == 1
