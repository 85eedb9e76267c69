"""Compound files on every road. An encrypted workbook (an ECMA-376 encrypted package, or a
legacy XLS workbook protected by a password) is refused by every road with a message saying it
is encrypted, each road raising the class it raises for any unreadable file, and `is_encrypted`
says so. A legacy XLS workbook is read by `read_excel` and refused by every road that reads
XLSX and XLSM packages as a legacy workbook. A compound file of another kind is called
neither."""

import io
import shutil
import struct
from pathlib import Path

import pytest

import _belvo
from turbo_support import cfb, workbook_parts, write_package

xlwt = pytest.importorskip("xlwt")


# The shared fixtures beside the clone (or beside the folder of its work trees).
def shared(folder):
    return next((p / "shared" / folder for p in Path(__file__).resolve().parents[3:5]
                 if (p / "shared" / folder).is_dir()), Path("/nonexistent"))


FAULTS10, FAULTS11 = shared("faults10"), shared("faults11")

# The BOF record that opens a BIFF8 workbook stream's globals: type, length 16, version, kind.
GLOBALS_BOF = bytes.fromhex("0908100000060500")
FILEPASS = 0x002F


@pytest.fixture
def plain(tmp_path):
    parts = workbook_parts({"S": '<worksheet xmlns="http://schemas.openxmlformats.org/'
                                 'spreadsheetml/2006/main"><sheetData/></worksheet>'})
    return write_package(tmp_path / "plain.xlsx", parts)


def legacy_xls():
    book = xlwt.Workbook()
    book.add_sheet("S").write(0, 0, 7)
    out = io.BytesIO()
    book.save(out)
    return out.getvalue()


def with_password_record(xls):
    """The legacy workbook with the record after its globals' BOF retyped as the password
    record (FILEPASS), where a workbook protected by a password holds it; the stream keeps its
    length, so the compound file stays whole."""
    at = xls.index(GLOBALS_BOF) + len(GLOBALS_BOF) + 12
    return xls[:at] + struct.pack("<H", FILEPASS) + xls[at + 2:]


def report_of(report):
    """The codes of a report's findings, raised to be told as the other roads' refusals are."""
    raise LookupError(" ".join(f["code"] for f in report["findings"]))


INVENTORIES = ("slicer_inventory", "rich_data_parts", "power_query_inventory",
               "is_signed_workbook", "signature_info", "control_parts", "external_links",
               "feature_parts")


def zip_roads(plain):
    """(road, call of a path, the class it raises) for every road that reads XLSX and XLSM
    packages only; validation and repair report instead of raising."""
    out = str(Path(plain).with_name("out.xlsx"))
    return [
        ("read_excel_turbo", _belvo.read_excel_turbo, _belvo.ArrowError),
        ("edit_excel", _belvo.edit_excel, _belvo.ArrowError),
        ("diff_workbooks, first", lambda p: _belvo.diff_workbooks(p, plain), _belvo.ArrowError),
        ("diff_workbooks, second", lambda p: _belvo.diff_workbooks(plain, p), _belvo.ArrowError),
        ("diff_parts", lambda p: _belvo.diff_parts(p, plain), _belvo.ArrowError),
        ("read_threaded_comments", _belvo.read_threaded_comments, _belvo.ArrowError),
        ("read_sparklines", lambda p: _belvo.read_sparklines(p, 0), _belvo.ArrowError),
        ("dependency_query", lambda p: _belvo.dependency_query(p, [(0, 0, 0)], "precedents"),
         _belvo.ArrowError),
        *[(name, getattr(_belvo, name), _belvo.ArrowError) for name in INVENTORIES],
        ("validate_excel", lambda p: report_of(_belvo.validate_excel(p)), None),
        ("repair_excel", lambda p: report_of(_belvo.repair_excel(p, out)["report"]), None),
    ]


def roads(plain):
    """Every road: those above and `read_excel`, of a path and of the bytes."""
    return [
        ("read_excel", _belvo.read_excel, _belvo.TessaronError),
        ("read_excel of the bytes", lambda p: _belvo.read_excel(Path(p).read_bytes()),
         _belvo.TessaronError),
        *zip_roads(plain),
    ]


def refusal(call, path, cls):
    with pytest.raises(Exception) as caught:
        call(str(path))
    assert type(caught.value) is (cls or LookupError)
    return str(caught.value)


def check_refusals(path, roads, code, *words):
    """Each road refuses `path` in a message holding `words`; validation and repair report the
    one finding `code`."""
    for road, call, cls in roads:
        message = refusal(call, path, cls)
        if cls is None:
            assert message == code, road
        else:
            assert all(w in message for w in words), (road, message)


def check_every_road_says_encrypted(path, plain):
    check_refusals(path, roads(plain), "encrypted_workbook", "encrypted")
    assert _belvo.is_encrypted(str(path)) is True
    assert not Path(plain).with_name("out.xlsx").exists()


@pytest.mark.parametrize("kind", ["package", "legacy"])
def test_every_road_refuses_an_encrypted_workbook_as_encrypted(tmp_path, plain, kind):
    content = (cfb(["EncryptionInfo", "EncryptedPackage"]) if kind == "package"
               else with_password_record(legacy_xls()))
    encrypted = tmp_path / "secret.xlsx"
    encrypted.write_bytes(content)
    check_every_road_says_encrypted(encrypted, plain)
    # The name does not decide it: another extension, or none, reads the bytes as they are.
    for name in ("secret.xls", "secret.xlsm", "secret.xlsb", "secret.ods", "secret.bin", "secret"):
        shutil.copy(encrypted, tmp_path / name)
        with pytest.raises(_belvo.TessaronError, match="encrypted"):
            _belvo.read_excel(str(tmp_path / name))


def test_a_legacy_workbook_is_refused_as_one_by_every_road_that_reads_packages(tmp_path, plain):
    legacy = tmp_path / "legacy.xls"
    legacy.write_bytes(legacy_xls())
    sheet = _belvo.read_excel(str(legacy)).load_sheet(0, header_row=None).to_arrow()
    assert sheet.column(0).to_pylist() == [7]
    assert _belvo.is_encrypted(str(legacy)) is False
    check_refusals(legacy, zip_roads(plain), "legacy_biff",
                   "a legacy XLS workbook", "this call reads XLSX and XLSM workbooks")
    # read_excel reads legacy workbooks; under another format's extension it says how it would.
    for name in ("legacy.xlsx", "legacy.xlsb", "legacy.ods"):
        shutil.copy(legacy, tmp_path / name)
        with pytest.raises(_belvo.TessaronError, match="a legacy XLS workbook") as refused:
            _belvo.read_excel(str(tmp_path / name))
        assert "this call reads" not in str(refused.value), name
        assert "named .xls, or given as bytes" in str(refused.value), name
    assert _belvo.read_excel((tmp_path / "legacy.xlsx").read_bytes()).sheet_names == ["S"]


@pytest.mark.parametrize("streams", [["Other"], ["Workbook"]], ids=["unknown", "legacy"])
def test_other_compound_files_are_not_called_encrypted(tmp_path, plain, streams):
    other = tmp_path / "other.xlsx"
    other.write_bytes(cfb(streams))
    for road, call, cls in roads(plain):
        message = refusal(call, other, cls)
        assert "encrypted" not in message, (road, message)
    assert _belvo.is_encrypted(str(other)) is False


@pytest.mark.parametrize("path", [FAULTS10 / "encrypted_secret.xlsx",
                                  FAULTS11 / "encrypted_legacy_secret.xls"],
                         ids=["package", "legacy"])
def test_a_workbook_encrypted_by_the_application(plain, path):
    if not path.is_file():
        pytest.skip("no shared faults")
    check_every_road_says_encrypted(path, plain)
