"""Every function and method that takes a file path takes it as a str or as any os.PathLike
(its os.fspath, a bytes one decoded as the file system names files), for the files it reads
and the files it writes alike, and gives the same result either way; anything else is refused
with an error naming what it got. A file that cannot be read is named in the error."""

import os
import zipfile
from pathlib import Path

import pytest

import _belvo
from turbo_support import workbook_parts, write_package

PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
    "0000000d49444154789c63f8ffff3f0005fe02fea7d605a40000000049454e44ae426082")


class BytesPath:
    """An os.PathLike whose os.fspath is bytes."""

    def __init__(self, path):
        self.path = os.fsencode(path)

    def __fspath__(self):
        return self.path


@pytest.fixture
def book(tmp_path):
    parts = workbook_parts({"S": '<worksheet xmlns="http://schemas.openxmlformats.org/'
                                 'spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1">'
                                 '<v>7</v></c><c r="B1"><f>A1+1</f><v>8</v></c></row>'
                                 '</sheetData></worksheet>'})
    return write_package(tmp_path / "book.xlsx", parts)


def sheet_values(path):
    return _belvo.read_excel(os.fsdecode(path)).load_sheet(0, header_row=None).to_arrow().to_pydict()


def edited_and_saved(source, target):
    book = _belvo.edit_excel(source)
    book["S"].set_cell(3, 1, 5)
    book.save(target)
    return sheet_values(target)


def written(target, *, stream=False, image=None):
    sheet = {"name": "S", "rows": [[1, 2]]}
    if image is not None:
        sheet["images"] = [{"path": image, "anchor": "C3"}]
    (_belvo.write_excel_turbo_stream if stream else _belvo.write_excel_turbo)(target, [sheet])
    with zipfile.ZipFile(os.fsdecode(target)) as z:
        return sheet_values(target), sorted(n for n in z.namelist() if n.startswith("xl/media"))


def beside(path, name):
    """The file `name` beside `path`, given as the same kind of path."""
    other = Path(os.fsdecode(path)).with_name(name)
    return type(path)(other) if isinstance(path, (Path, BytesPath)) else str(other)


def repaired(source, target):
    result = _belvo.repair_excel(source, target)
    return result["wrote_output"], sheet_values(target)


# (entry point, call of the path `p` of the workbook and a fresh output path `o`)
CALLS = [
    ("read_excel", lambda p, o: _belvo.read_excel(p).sheet_names),
    ("read_excel_turbo", lambda p, o: _belvo.read_excel_turbo(p).sheet_names),
    ("is_encrypted", lambda p, o: _belvo.is_encrypted(p)),
    ("edit_excel and save", edited_and_saved),
    ("validate_excel", lambda p, o: _belvo.validate_excel(p)),
    ("repair_excel", repaired),
    ("diff_parts", lambda p, o: _belvo.diff_parts(p, p)),
    ("diff_workbooks", lambda p, o: _belvo.diff_workbooks(p, p)),
    ("read_threaded_comments", lambda p, o: _belvo.read_threaded_comments(p)),
    ("read_sparklines", lambda p, o: _belvo.read_sparklines(p, 0)),
    ("dependency_query", lambda p, o: _belvo.dependency_query(p, [(0, 0, 1)], "precedents")),
    *[(name, lambda p, o, name=name: getattr(_belvo, name)(p))
      for name in ("slicer_inventory", "rich_data_parts", "power_query_inventory",
                   "is_signed_workbook", "signature_info", "control_parts", "external_links",
                   "feature_parts")],
    ("write_excel_turbo", lambda p, o: written(o)),
    ("write_excel_turbo_stream", lambda p, o: written(o, stream=True)),
    ("an image's path", lambda p, o: written(o, image=beside(p, "dot.png"))),
]


@pytest.mark.parametrize("name, call", CALLS, ids=[c[0] for c in CALLS])
def test_a_path_object_reads_and_writes_as_its_text(tmp_path, book, name, call):
    (tmp_path / "dot.png").write_bytes(PNG)
    expected = call(str(book), str(tmp_path / "by_text.xlsx"))
    assert call(Path(book), tmp_path / "by_path.xlsx") == expected
    assert call(BytesPath(book), BytesPath(tmp_path / "by_bytes.xlsx")) == expected


def test_the_path_objects_reach_the_files_they_name(tmp_path, book):
    # The comparisons above would pass if every road read and wrote nothing: here the
    # outputs are where their path objects say, and hold what was written.
    edited_and_saved(Path(book), tmp_path / "saved.xlsx")
    assert sheet_values(tmp_path / "saved.xlsx") == {"__UNNAMED__0": [7, None, 5]}
    _belvo.write_excel_turbo(BytesPath(tmp_path / "written.xlsx"), [{"rows": [["w"]]}])
    assert sheet_values(tmp_path / "written.xlsx") == {"__UNNAMED__0": ["w"]}


@pytest.mark.parametrize("value, shown", [(3, "'int' object"), (None, "'None'"),
                                          (b"book.xlsx", "'bytes' object")])
def test_anything_else_is_refused_naming_what_it_got(tmp_path, book, value, shown):
    message = f"{shown} is not an instance of 'str' or 'os.PathLike'"
    for call, argument in [
        (lambda: _belvo.read_excel_turbo(value), "path"),
        (lambda: _belvo.edit_excel(value), "path"),
        (lambda: _belvo.edit_excel(book).save(value), "path"),
        (lambda: _belvo.diff_workbooks(book, value), "b_path"),
        (lambda: _belvo.repair_excel(book, value), "out_path"),
        (lambda: _belvo.write_excel_turbo(value, [{"rows": [[1]]}]), "path"),
    ]:
        with pytest.raises(TypeError) as caught:
            call()
        assert str(caught.value) == f"argument '{argument}': {message}"


@pytest.mark.parametrize("value, shown", [(3, "int"), (bytearray(b"PK"), "bytearray"),
                                          (memoryview(b"PK"), "memoryview")])
def test_read_excel_takes_a_source_of_text_bytes_or_path(value, shown):
    with pytest.raises(_belvo.InvalidParametersError) as caught:
        _belvo.read_excel(value)
    assert str(caught.value) == f"source must be a string, bytes or os.PathLike, not '{shown}'"


def test_a_path_whose_fspath_fails_raises_its_error(book):
    class Broken:
        def __fspath__(self):
            raise OSError("no path today")

    for call in (_belvo.read_excel, _belvo.read_excel_turbo, _belvo.edit_excel):
        with pytest.raises(OSError, match="no path today"):
            call(Broken())


def test_a_file_that_cannot_be_read_is_named(tmp_path, book):
    missing = str(tmp_path / "missing.xlsx")
    named = f"belvo error: io error: {missing}: No such file or directory"
    for call in (
        _belvo.edit_excel,  # the open reads: never a write error
        _belvo.read_excel_turbo,
        _belvo.is_encrypted,
        lambda p: _belvo.diff_workbooks(book, p),  # the second file is the one named
        _belvo.feature_parts,
    ):
        with pytest.raises(_belvo.ArrowError) as caught:
            call(missing)
        assert str(caught.value) == named
    [finding] = _belvo.validate_excel(missing)["findings"]
    assert finding["message"] == f"could not open file: {missing}: No such file or directory"


def test_a_file_that_cannot_be_written_is_named(tmp_path, book):
    target = str(tmp_path / "no" / "out.xlsx")
    for call in (
        lambda: _belvo.edit_excel(book).save(target),
        lambda: _belvo.write_excel_turbo(target, [{"rows": [[1]]}]),
        lambda: _belvo.repair_excel(book, target),
    ):
        with pytest.raises(_belvo.ArrowError) as caught:
            call()
        assert str(caught.value).startswith("belvo error: ")
        assert f"{target}: No such file or directory" in str(caught.value)
