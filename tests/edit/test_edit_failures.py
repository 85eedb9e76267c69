"""Failed and refused saves: the target stays byte-identical and no temporary file is left;
a save replaces a file's contents, keeping its permission bits and its symlink."""

import os
import shutil
import stat
import subprocess
import sys
import textwrap

import pytest

import _belvo
from edit_support import fixture_workbook


@pytest.fixture
def fixture(tmp_path):
    return fixture_workbook(tmp_path / "fixture.xlsx")


def run_python(code, *, read_only_bits=False, file_limit=None):
    """Runs `code` in a fresh interpreter: bound by permission bits, which root is not unless
    it gives up the capabilities that override them, when asked; under a file-size limit
    when given."""
    command = [sys.executable, "-c", textwrap.dedent(code)]
    if read_only_bits and os.geteuid() == 0:
        if shutil.which("setpriv") is None:
            pytest.skip("root without setpriv is not bound by permission bits")
        command = ["setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner", "--", *command]

    def limit():
        if file_limit is not None:
            import resource
            import signal
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, resource.RLIM_INFINITY))

    return subprocess.run(command, capture_output=True, text=True, timeout=120, preexec_fn=limit)


def listing(directory):
    return sorted(os.listdir(directory))


def test_a_refused_save_over_the_opened_path_leaves_it(tmp_path, fixture):
    before = open(fixture, "rb").read()
    wb = _belvo.edit_excel(fixture)
    wb["Sheet1"].set_cell(1, 8, "Renamed")  # a table's header
    with pytest.raises(_belvo.InvalidParametersError):
        wb.save(fixture)
    assert open(fixture, "rb").read() == before
    assert listing(tmp_path) == ["fixture.xlsx"]


def test_a_save_into_a_read_only_directory_fails_and_leaves_it(tmp_path, fixture):
    directory = tmp_path / "read-only"
    directory.mkdir()
    target = directory / "book.xlsx"
    target.write_bytes(b"previous")
    os.chmod(target, 0o666)
    os.chmod(directory, 0o555)
    try:
        result = run_python(f"""
            import _belvo
            wb = _belvo.edit_excel({fixture!r})
            wb["Sheet1"].set_cell(1, 1, 2)
            try:
                wb.save({str(target)!r})
            except _belvo.BelvoError as e:
                print(e)
            """, read_only_bits=True)
    finally:
        os.chmod(directory, 0o755)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("belvo error: write error: "), result.stdout
    assert target.read_bytes() == b"previous"
    assert listing(directory) == ["book.xlsx"]


def test_a_write_failing_midway_leaves_the_target(tmp_path, fixture):
    target = tmp_path / "book.xlsx"
    target.write_bytes(b"previous")
    result = run_python(f"""
        import _belvo
        wb = _belvo.edit_excel({fixture!r})
        wb["Sheet3"]["A10:Z409"] = [[f"text {{r}} {{c}}" for c in range(26)] for r in range(400)]
        try:
            wb.save({str(target)!r})
        except _belvo.BelvoError as e:
            print(e)
        """, file_limit=16384)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("belvo error: write error: "), result.stdout
    assert target.read_bytes() == b"previous"
    assert listing(tmp_path) == ["book.xlsx", "fixture.xlsx"]


def test_a_save_keeps_the_targets_mode_and_its_symlink(tmp_path, fixture):
    target = tmp_path / "private.xlsx"
    target.write_bytes(b"previous")
    os.chmod(target, 0o600)
    link = tmp_path / "link.xlsx"
    link.symlink_to(target)
    wb = _belvo.edit_excel(fixture)
    wb["Sheet1"].set_cell(1, 1, 2)
    wb.save(str(target))
    assert stat.S_IMODE(os.stat(target).st_mode) == 0o600
    wb.save(str(link))
    assert link.is_symlink() and os.readlink(link) == str(target)
    assert _belvo.edit_excel(str(target))["Sheet1"]["A1"] == 2.0
    assert stat.S_IMODE(os.stat(target).st_mode) == 0o600
    assert listing(tmp_path) == ["fixture.xlsx", "link.xlsx", "private.xlsx"]
