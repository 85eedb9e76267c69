"""Writing to files: the "write error:" form, a failed or killed write that leaves the
previous file as it was and nothing beside it, the target followed through links, kept in
its permission bits (and, where root rewrites it, its owner) and refused when it is not a regular file (on the writer, streaming and
repair roads alike), and a real spreadsheet application (LibreOffice, when installed)
reading what the writer produced."""

import datetime as dt
import os
import pathlib
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import textwrap

import pytest

from office_support import soffice_csv_sheets

_belvo = pytest.importorskip("_belvo")

WRITERS = [_belvo.write_excel_turbo, _belvo.write_excel_turbo_stream]


@pytest.mark.parametrize("writer", WRITERS)
def test_unwritable_path_raises_write_error(writer, tmp_path):
    with pytest.raises(_belvo.BelvoError, match=r"^belvo error: write error: .*No such file or directory"):
        writer(str(tmp_path / "missing" / "out.xlsx"), [{"rows": [[1]]}])
    assert os.listdir(tmp_path) == []  # no temporary file is left behind


@pytest.mark.parametrize("killed", [False, True], ids=["failed", "killed"])
@pytest.mark.parametrize("writer", ["write_excel_turbo", "write_excel_turbo_stream"])
def test_a_failed_or_killed_write_leaves_the_target_and_nothing_beside_it(writer, killed, tmp_path):
    # A file size limit makes the write fail part-way, whatever the user's rights; its signal,
    # left to its default action (the interpreter ignores it), kills the writer there instead.
    target = tmp_path / "book.xlsx"
    _belvo.write_excel_turbo(str(target), [{"rows": [["old"]]}])
    before = target.read_bytes()
    script = textwrap.dedent(f"""
        import resource, signal, sys
        import _belvo
        signal.signal(signal.SIGXFSZ, signal.{"SIG_DFL" if killed else "SIG_IGN"})
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, 64 * 1024))
        rows = [[f"text {{i}} {{j}}" for j in range(20)] for i in range(20000)]
        try:
            _belvo.{writer}({str(target)!r}, [{{"rows": rows}}])
        except _belvo.BelvoError as e:
            print(e)
            sys.exit(3)
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env={**os.environ}, timeout=120)
    if killed:
        assert done.returncode == -signal.SIGXFSZ, done.stderr
    else:
        assert done.returncode == 3, done.stderr
        assert done.stdout.startswith("belvo error: write error: ")
    assert target.read_bytes() == before
    assert os.listdir(tmp_path) == ["book.xlsx"]


@pytest.mark.parametrize("writer", WRITERS)
def test_write_replaces_an_existing_file(writer, tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    target = tmp_path / "book.xlsx"
    target.write_bytes(b"not a workbook")
    writer(str(target), [{"rows": [["new"]]}])
    assert openpyxl.load_workbook(target).active["A1"].value == "new"


@pytest.mark.skipif(shutil.which("soffice") is None, reason="LibreOffice is not installed")
def test_libreoffice_reads_what_was_written(tmp_path):
    np = pytest.importorskip("numpy")
    books = {
        "values": ([{"rows": [[1, 2.5, "text", True], ["Grüße", -3, False, "#N/A"]]}], {},
                   {"Sheet1": [["1", "2.5", "text", "TRUE"], ["Grüße", "-3", "FALSE", "#N/A"]]}),
        "formulas": ([{"rows": [[2, 3]], "formulas": {(0, 2): {"text": "=A1*B1", "cached": 6},
                                                      (0, 3): {"text": "=A1&\"x\"", "cached": "2x"}}}],
                     {"string_mode": "sst"}, {"Sheet1": [["2", "3", "6", "2x"]]}),
        "sheets": ([{"name": "First", "rows": [["a"]]}, {"name": "Second", "rows": [["b", 2]]},
                    {"name": "Third", "rows": [[None, "c"]]}], {"string_mode": "sst"},
                   {"First": [["a"]], "Second": [["b", "2"]], "Third": [["", "c"]]}),
        "dates1904": ([{"rows": [[dt.date(2024, 1, 31), dt.datetime(2000, 6, 1, 12, 30)]]}],
                      {"date1904": True}, {"Sheet1": [["1/31/2024", "6/1/2000 12:30"]]}),
    }
    paths = []
    for name, (sheets, options, _) in books.items():
        paths.append(tmp_path / f"{name}.xlsx")
        _belvo.write_excel_turbo(str(paths[-1]), sheets, **options)

    # Large sheets: their worksheet parts span many compressed pieces, on both roads.
    grid = np.arange(20000 * 10, dtype=np.float64).reshape(20000, 10) / 8
    paths.append(tmp_path / "large.xlsx")
    _belvo.write_excel_turbo_stream(str(paths[-1]), [{"grid": grid}])
    wide = np.arange(20000 * 40, dtype=np.float64).reshape(20000, 40) / 4
    columns = [wide[:, j].tolist() for j in range(40)]
    paths.append(tmp_path / "wide_streamed.xlsx")
    _belvo.write_excel_turbo_stream(str(paths[-1]), [{"columns": columns}])
    paths.append(tmp_path / "wide_in_memory.xlsx")
    paths[-1].write_bytes(_belvo.write_excel_turbo_bytes([{"columns": columns}]))

    converted = soffice_csv_sheets(paths, tmp_path)
    for name, (_, _, expected) in books.items():
        assert {sheet: rows for (stem, sheet), rows in converted.items() if stem == name} == expected, name

    rows = converted[("large", "Sheet1")]
    assert len(rows) == 20000
    assert [float(v) for v in rows[-1]] == grid[-1].tolist()
    assert [float(v) for v in rows[1234]] == grid[1234].tolist()
    assert [[float(v) for v in row] for row in rows] == grid.tolist()
    for stem in ("wide_streamed", "wide_in_memory"):
        assert [[float(v) for v in row] for row in converted[(stem, "Sheet1")]] == wide.tolist(), stem


def _repair(path, sheets):
    """repair_excel of a sound workbook holding `sheets`, written elsewhere, to `path`."""
    folder = pathlib.Path(tempfile.mkdtemp())
    try:
        source = folder / "source.xlsx"
        _belvo.write_excel_turbo(str(source), sheets)
        assert _belvo.repair_excel(str(source), str(path))["wrote_output"]
    finally:
        shutil.rmtree(folder)


ROADS = {"write": _belvo.write_excel_turbo, "stream": _belvo.write_excel_turbo_stream, "repair": _repair}
SHEETS = [{"rows": [["new"]]}]


def _first_cell(path):
    openpyxl = pytest.importorskip("openpyxl")
    return openpyxl.load_workbook(path).active["A1"].value


@pytest.mark.parametrize("road", ROADS)
def test_a_target_that_is_not_a_regular_file_is_refused(road, tmp_path):
    fifo = tmp_path / "pipe.xlsx"
    os.mkfifo(fifo)
    folder = tmp_path / "folder.xlsx"
    folder.mkdir()
    for target in (fifo, folder, pathlib.Path("/dev/null")):
        message = f"cannot write '{target}': it exists and is not a regular file"
        with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
            ROADS[road](str(target), SHEETS)
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode) and stat.S_ISCHR(os.lstat("/dev/null").st_mode)
    assert sorted(os.listdir(tmp_path)) == ["folder.xlsx", "pipe.xlsx"]


@pytest.mark.parametrize("road", ROADS)
def test_links_are_written_through_and_permission_bits_kept(road, tmp_path):
    (tmp_path / "real").mkdir()
    book = tmp_path / "real" / "book.xlsx"
    _belvo.write_excel_turbo(str(book), [{"rows": [["old"]]}])
    os.chmod(book, 0o600)
    (tmp_path / "link.xlsx").symlink_to("real/book.xlsx")
    ROADS[road](str(tmp_path / "link.xlsx"), SHEETS)
    assert (tmp_path / "link.xlsx").is_symlink()
    assert _first_cell(book) == "new"
    assert stat.S_IMODE(os.stat(book).st_mode) == 0o600
    assert sorted(os.listdir(tmp_path / "real")) == ["book.xlsx"]


def test_repair_in_place_keeps_permission_bits(tmp_path):
    book = tmp_path / "book.xlsx"
    _belvo.write_excel_turbo(str(book), SHEETS)
    os.chmod(book, 0o600)
    assert _belvo.repair_excel(str(book), str(book))["wrote_output"]
    assert stat.S_IMODE(os.stat(book).st_mode) == 0o600
    assert os.listdir(tmp_path) == ["book.xlsx"]


IN_PLACE = {
    "write": lambda path: _belvo.write_excel_turbo(path, SHEETS),
    "stream": lambda path: _belvo.write_excel_turbo_stream(path, SHEETS),
    "repair": lambda path: _belvo.repair_excel(path, path),
    "edit": lambda path: _belvo.edit_excel(path).save(path),
}


@pytest.mark.skipif(not hasattr(os, "geteuid") or os.geteuid() != 0, reason="only root gives files away")
@pytest.mark.parametrize("road", IN_PLACE)
def test_a_file_of_another_user_rewritten_by_root_stays_theirs(road, tmp_path):
    book = tmp_path / "book.xlsx"
    _belvo.write_excel_turbo(str(book), [{"rows": [["old"]]}])
    os.chown(book, 4321, 4322)
    os.chmod(book, 0o600)
    IN_PLACE[road](str(book))
    status = os.stat(book)
    assert (status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)) == (4321, 4322, 0o600)
    assert os.listdir(tmp_path) == ["book.xlsx"]


@pytest.mark.parametrize("road", ROADS)
def test_links_planted_at_temporary_names_are_not_followed(road, tmp_path):
    victim = tmp_path / "victim"
    victim.write_bytes(b"keep")
    planted = [f".book.xlsx.belvo-{os.getpid()}-{n}.tmp" for n in range(64)]
    for name in planted:
        (tmp_path / name).symlink_to(victim)
    ROADS[road](str(tmp_path / "book.xlsx"), SHEETS)
    assert victim.read_bytes() == b"keep"
    assert not (tmp_path / "book.xlsx").is_symlink() and _first_cell(tmp_path / "book.xlsx") == "new"
    assert sorted(os.listdir(tmp_path)) == sorted(planted + ["book.xlsx", "victim"])


def test_the_next_write_removes_temporaries_of_writes_that_were_killed(tmp_path):
    child = subprocess.run([sys.executable, "-c", "import os; print(os.getpid())"], capture_output=True,
                           text=True, check=True)
    dead = int(child.stdout)
    stale = tmp_path / f".old.xlsx.belvo-{dead}-0.tmp"
    stale.write_bytes(b"left by a killed write")
    running = tmp_path / f".old.xlsx.belvo-{os.getpid()}-7.tmp"
    running.write_bytes(b"a write still running")
    _belvo.write_excel_turbo(str(tmp_path / "book.xlsx"), SHEETS)
    assert sorted(os.listdir(tmp_path)) == sorted(["book.xlsx", running.name])
