"""A user's first build warns where the project's own checks fail: `make demo` and `make build`
compile with warnings as warnings, so that a compiler newer than any this project has met does
not stop them, while `make test` and its parts, which CI runs, fail on any warning."""

import pathlib
import re
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def werror(target):
    """The BELVO_WERROR each build command of `make -n target` passes, in order."""
    out = subprocess.run(["make", "-n", "-C", str(ROOT), target], capture_output=True, text=True,
                         check=True).stdout
    return re.findall(r"BELVO_WERROR=(\w+)", out)


@pytest.mark.skipif(shutil.which("make") is None, reason="make is not installed")
def test_warnings_fail_the_checks_and_not_a_users_build():
    assert werror("demo") == ["OFF"]
    assert werror("build") == ["OFF"]
    for target in ("test", "cpp-test", "py-test"):
        assert werror(target) and set(werror(target)) == {"ON"}, target
