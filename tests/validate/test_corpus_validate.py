"""validate_excel over every public XLSX/XLSM workbook of the corpus: no exception, and only
the findings each file deserves; repairing the ones with repairable findings gives packages
clean of those codes that LibreOffice opens."""

import shutil

import pytest

import _belvo
from corpus_support import CORPUS, corpus_files
from office_support import soffice_csv_sheets

FILES = corpus_files("*/*.xlsx") + corpus_files("*/*.xlsm")

# Each file's findings as (code, location), and why the file has them.
EXPECTED = {
    # Defined names whose ranges were deleted.
    "phpspreadsheet/colortabs.xlsx": [("defined_name_ref_error", n) for n in
                                      ("AUTOMOTIVE", "bcp", "CANINE_COVERS", "POWERSPORTS___OUTDOOR", "top")],
    # Its five list validations keep their ranges in the extension form (<xm:sqref>): sound.
    "phpspreadsheet/issue.4312c.xlsx": [("defined_name_ref_error", "DATE_CEX_INITIAL"),
                                        ("defined_name_ref_error", "ZONE_INDICATEURS")],
    # The theme and drawing parts are declared and related but absent.
    "phpspreadsheet/issue.3770.xlsx": [("missing_part_for_content_type", "xl/theme/theme1.xml"),
                                       ("missing_part_for_content_type", "xl/drawings/drawing1.xml"),
                                       ("dangling_rel", "rId2")],
    # A cell in row 8 beyond the declared A1:A7.
    "phpspreadsheet/issue.4724.xlsx": [("dimension_mismatch", "A1:A7")],
    # Document properties related under xl/ but stored under docProps/.
    "phpspreadsheet/pr1769e.xlsx": [("dangling_rel", "rId3"), ("dangling_rel", "rId2")],
    # The workbook lives at wtf/workbook.xml; validation expects it at xl/workbook.xml.
    "sheetjs/wtf_path.xlsx": [("missing_workbook", None), ("missing_content_type", "/xl/workbook.xml"),
                              ("missing_office_document_rel", None), ("no_sheets", None)],
}


@pytest.mark.skipif(not FILES, reason="no corpus")
def test_every_workbook_gets_only_the_findings_it_deserves():
    got = {}
    for name in FILES:
        report = _belvo.validate_excel(str(CORPUS / name))
        if report["findings"]:
            got[name] = [(f["code"], f["location"]) for f in report["findings"]]
    assert got == EXPECTED


@pytest.mark.skipif(not FILES or shutil.which("soffice") is None, reason="no corpus or LibreOffice")
def test_repaired_workbooks_are_clean_and_open(tmp_path):
    outs = []
    for name, expected in EXPECTED.items():
        result = _belvo.repair_excel(str(CORPUS / name), str(tmp_path / name.replace("/", "_")), severity="info")
        assert result["wrote_output"]
        if not result["actions"]:
            continue
        outs.append(tmp_path / name.replace("/", "_"))
        repaired = {a["code"] for a in result["actions"]}
        left = {f["code"] for f in _belvo.validate_excel(str(outs[-1]))["findings"]}
        assert not repaired & left, name
    sheets = soffice_csv_sheets(outs, tmp_path)
    assert {stem for stem, _ in sheets} == {p.stem for p in outs}
