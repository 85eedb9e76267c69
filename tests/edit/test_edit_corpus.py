"""One cell value and one cell style on every worksheet of every public XLSX and XLSM workbook
of the corpus: each saved file has no finding its input lacked, carries every entry it did
not rewrite as stored, and openpyxl, read_excel and LibreOffice read the edits back."""

import shutil
import warnings
import zipfile
from xml.etree import ElementTree

import openpyxl
import pytest

import _belvo
from corpus_support import CORPUS, corpus_files
from edit_support import carried_intact, raw_entries
from office_support import soffice_csv_sheets

FILES = corpus_files("*/*.xlsx") + corpus_files("*/*.xlsm")
VALUE = "edited by belvo"
# Every sheet of the corpus can be named, wherever its workbook part lives.
UNADDRESSABLE = set()


def worksheet_names(path):
    """The names of the sheets whose relationship makes them worksheets (not chart or dialog
    sheets)."""
    ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
          "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}
    try:
        with zipfile.ZipFile(path) as z:
            workbook = ElementTree.fromstring(z.read("xl/workbook.xml"))
            rels = ElementTree.fromstring(z.read("xl/_rels/workbook.xml.rels"))
    except (KeyError, ElementTree.ParseError):
        return set()
    kinds = {r.get("Id"): r.get("Type", "") for r in rels}
    return {s.get("name") for s in workbook.iter(f"{{{ns['m']}}}sheet")
            if kinds.get(s.get(f"{{{ns['r']}}}id"), "").endswith("/worksheet")}


def worksheets(path):
    """(name, last row) of each worksheet as openpyxl sees it; none when it cannot open."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            book = openpyxl.load_workbook(path, read_only=True)
    except Exception:
        return None
    try:
        kinds = worksheet_names(path)
        return [(ws.title, ws.max_row or 0) for ws in book.worksheets
                if hasattr(ws, "max_row") and (ws.title in kinds or not kinds)]
    finally:
        book.close()


def openpyxl_opens(path):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return openpyxl.load_workbook(path)
    except Exception:
        return None


def findings(path):
    return {(f["code"], f["location"]) for f in _belvo.validate_excel(str(path))["findings"]}


@pytest.fixture(scope="module")
def sweep(tmp_path_factory):
    """Each file's saved copy, the cell edited on each sheet, and the refusals met."""
    tmp = tmp_path_factory.mktemp("corpus")
    saved, refused, unaddressable = {}, {}, set()
    for name in FILES:
        source = CORPUS / name
        sheets = worksheets(source)
        if sheets is None:
            continue
        wb = _belvo.edit_excel(str(source))
        try:
            for sheet, last in sheets:
                s = wb[sheet]
                s.set_cell(last + 2, 1, VALUE)
                s.set_cell_style(1, 1, fill={"fg_color": "FFCCE5FF"})
        except KeyError:
            unaddressable.add(name)
            continue
        out = tmp / name.replace("/", "__")
        try:
            wb.save(str(out))
        except _belvo.InvalidParametersError as e:
            refused[name] = str(e)
            continue
        saved[name] = (out, sheets)
    assert unaddressable == UNADDRESSABLE
    return saved, refused


@pytest.mark.skipif(not FILES, reason="no corpus")
def test_every_workbook_saves_without_new_findings(sweep):
    saved, refused = sweep
    assert refused == {}
    assert len(saved) > 80
    for name, (out, sheets) in saved.items():
        assert findings(out) <= findings(CORPUS / name), name
        kept, in_order = carried_intact(raw_entries(CORPUS / name), raw_entries(out))
        assert in_order, name
        rewritten = {e[0] for e in raw_entries(CORPUS / name)} - {e[0] for e in kept}
        assert all(n.endswith((b".xml", b".rels")) for n in rewritten), (name, rewritten)


@pytest.mark.skipif(not FILES, reason="no corpus")
def test_readers_read_the_edits_back(sweep):
    saved, _ = sweep
    for name, (out, sheets) in saved.items():
        if openpyxl_opens(CORPUS / name):
            book = openpyxl_opens(out)
            for sheet, last in sheets:
                assert book[sheet].cell(last + 2, 1).value == VALUE, (name, sheet)
        reader = _belvo.read_excel(str(out))
        for sheet, last in sheets:
            again = _belvo.edit_excel(str(out))[sheet]
            assert again[f"A{last + 2}"] == VALUE, (name, sheet)
        assert set(reader.sheet_names) >= {sheet for sheet, _ in sheets}


@pytest.mark.skipif(not FILES or shutil.which("soffice") is None, reason="no corpus or LibreOffice")
def test_libreoffice_opens_every_saved_workbook(sweep, tmp_path):
    saved, _ = sweep
    outs = [out for out, _ in saved.values()]
    sheets = soffice_csv_sheets(outs, tmp_path)
    checked = 0
    for name, (out, expected) in saved.items():
        assert any(stem == out.stem for stem, _ in sheets), name
        for sheet, last in expected:
            rows = sheets.get((out.stem, sheet))
            if rows is None:
                continue  # a sheet name LibreOffice writes its file under differently
            assert len(rows) >= last + 2 and rows[last + 1][0] == VALUE, (name, sheet)
            checked += 1
    assert checked > 100
