"""Every Python snippet of the README runs as written, in an empty folder, with the interpreter
the tests run on, and prints what the README shows after its `print` calls: the README cannot
drift from the module."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

README = Path(__file__).resolve().parents[2] / "README.md"
SNIPPETS = re.findall(r"^```python\n(.*?)^```", README.read_text(encoding="utf-8"), re.S | re.M)
# `print(...)  # text`: the text is a line the call prints.
SHOWN = re.compile(r"^\s*print\(.*\)  # (.*)$", re.M)


def test_the_readme_shows_the_main_calls():
    code = "".join(SNIPPETS)
    for call in ("write_excel_turbo(", "read_excel(", "to_arrow()", "to_pandas()",
                 "read_excel_turbo(", "edit_excel(", ".save(", "recalculate=True",
                 "validate_excel(", "repair_excel("):
        assert call in code, call


@pytest.mark.parametrize("snippet", SNIPPETS, ids=[f"snippet{i + 1}" for i in range(len(SNIPPETS))])
def test_each_snippet_runs_in_an_empty_folder(tmp_path, snippet):
    run = subprocess.run([sys.executable, "-c", snippet], cwd=tmp_path, capture_output=True,
                         text=True)
    assert run.returncode == 0, run.stderr
    printed = run.stdout.splitlines()
    for shown in SHOWN.findall(snippet):
        assert shown in printed, (shown, run.stdout)
