"""One timed read in a fresh process, so that its peak RSS (VmHWM, which starts afresh at
exec) is its own. The reader's modules are imported in `setup`, timed apart from `body`."""

import json
import os
import subprocess
import sys

CHILD = """
import json, time
PATH = {path!r}
start = time.perf_counter()
{setup}
imported = time.perf_counter()
{body}
done = time.perf_counter()
peak = 0.0
with open("/proc/self/status") as status:
    for line in status:
        if line.startswith("VmHWM:"):
            peak = int(line.split()[1]) / 1024
extra = {{k: v for k, v in globals().items() if k in {extra!r}}}
print(json.dumps({{"import": imported - start, "seconds": done - imported, "rows": rows,
                  "peak_mib": peak, **extra}}))
"""


def run_fresh(name, setup, body, path, threads=None, extra=(), python=None):
    """{"import", "seconds", "rows", "peak_mib"} and the `extra` globals `body` set; `python`
    runs it under another interpreter (another build's environment)."""
    env = os.environ.copy()
    if threads is not None:
        env["BELVO_NUM_THREADS"] = str(threads)
    script = CHILD.format(path=str(path), setup=setup, body=body, extra=tuple(extra))
    out = subprocess.run([python or sys.executable, "-c", script], capture_output=True, text=True, env=env)
    if out.returncode != 0:
        raise SystemExit(f"{name} failed:\n{out.stderr}")
    return json.loads(out.stdout.strip().splitlines()[-1])
