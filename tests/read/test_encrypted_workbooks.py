"""An encrypted workbook (an ECMA-376 encrypted package in a compound file) is refused by every
road with a message saying it is encrypted, each road raising the class it raises for any
unreadable file; a compound file of another kind is not called encrypted."""

import shutil
from pathlib import Path

import pytest

import _belvo
from turbo_support import cfb, workbook_parts, write_package

# The shared fixtures beside the clone (or beside the folder of its work trees).
FAULTS = next((p / "shared" / "faults10" for p in Path(__file__).resolve().parents[3:5]
               if (p / "shared" / "faults10").is_dir()), Path("/nonexistent"))


@pytest.fixture
def plain(tmp_path):
    parts = workbook_parts({"S": '<worksheet xmlns="http://schemas.openxmlformats.org/'
                                 'spreadsheetml/2006/main"><sheetData/></worksheet>'})
    return write_package(tmp_path / "plain.xlsx", parts)


def roads(plain):
    """(road, call of a path, the class it raises); validation and repair report instead."""
    out = str(Path(plain).with_name("out.xlsx"))
    return [
        ("read_excel", _belvo.read_excel, _belvo.TessaronError),
        ("read_excel of the bytes", lambda p: _belvo.read_excel(Path(p).read_bytes()),
         _belvo.TessaronError),
        ("read_excel_turbo", _belvo.read_excel_turbo, _belvo.ArrowError),
        ("edit_excel", _belvo.edit_excel, _belvo.ArrowError),
        ("diff_workbooks, first", lambda p: _belvo.diff_workbooks(p, plain), _belvo.ArrowError),
        ("diff_workbooks, second", lambda p: _belvo.diff_workbooks(plain, p), _belvo.ArrowError),
        ("diff_parts", lambda p: _belvo.diff_parts(p, plain), _belvo.ArrowError),
        ("validate_excel", lambda p: report_of(_belvo.validate_excel(p)), None),
        ("repair_excel", lambda p: report_of(_belvo.repair_excel(p, out)["report"]), None),
    ]


def report_of(report):
    """The codes of a report's findings, raised to be told as the other roads' refusals are."""
    raise LookupError(" ".join(f["code"] for f in report["findings"]))


def refusal(call, path, cls):
    with pytest.raises(Exception) as caught:
        call(str(path))
    assert type(caught.value) is (cls or LookupError)
    return str(caught.value)


def check_every_road_says_encrypted(path, plain):
    for road, call, cls in roads(plain):
        message = refusal(call, path, cls)
        assert "encrypted" in message, (road, message)


def test_every_road_refuses_an_encrypted_package_as_encrypted(tmp_path, plain):
    encrypted = tmp_path / "secret.xlsx"
    encrypted.write_bytes(cfb(["EncryptionInfo", "EncryptedPackage"]))
    check_every_road_says_encrypted(encrypted, plain)
    # The name does not decide it: another extension, or none, reads the bytes as they are.
    for name in ("secret.xlsm", "secret.xlsb", "secret.ods", "secret.bin", "secret"):
        shutil.copy(encrypted, tmp_path / name)
        with pytest.raises(_belvo.TessaronError, match="encrypted"):
            _belvo.read_excel(str(tmp_path / name))
    assert not (tmp_path / "out.xlsx").exists()


@pytest.mark.parametrize("streams", [["Other"], ["Workbook"]], ids=["unknown", "legacy"])
def test_other_compound_files_are_not_called_encrypted(tmp_path, plain, streams):
    other = tmp_path / "other.xlsx"
    other.write_bytes(cfb(streams))
    for road, call, cls in roads(plain):
        message = refusal(call, other, cls)
        assert "encrypted" not in message, (road, message)


@pytest.mark.skipif(not (FAULTS / "encrypted_secret.xlsx").is_file(), reason="no shared faults")
def test_a_workbook_encrypted_by_the_application(tmp_path, plain):
    check_every_road_says_encrypted(FAULTS / "encrypted_secret.xlsx", plain)
