"""Input that fights back, for the formula functions: `evaluate` contexts whose items are no
(key, value) pairs or whose values' conversions empty the dictionary being read, raising
conversions, and the writer's hostile sheets through `recalculate`, under the debug
allocator that turns a read of freed memory into a crash."""

import os
import pathlib
import subprocess
import sys

TESTS = pathlib.Path(__file__).parent.parent

SCRIPT = """
import _belvo, calc_hostile_support as h
for line in h.failures(_belvo.evaluate, _belvo.dependencies, _belvo.list_functions,
                       _belvo.recalculate):
    print(line)
print("done")
"""


def test_hostile_input_under_the_debug_allocator():
    env = dict(os.environ, PYTHONMALLOC="debug", PYTHONPATH=os.pathsep.join([str(TESTS), *sys.path]))
    run = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True, env=env,
                         timeout=300)
    assert run.returncode == 0, run.stderr[-2000:]
    assert run.stdout.splitlines() == ["done"]
