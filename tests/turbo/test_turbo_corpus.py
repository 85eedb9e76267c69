"""Public workbooks from the shared corpus on the fast path: every XLSX/XLSM file opens and
every sheet loads to a batch that passes pyarrow's full validation, or the file is refused
with a BelvoError."""

import pytest

import _belvo
from corpus_support import CORPUS, corpus_files

FILES = corpus_files("*/*.xlsx") + corpus_files("*/*.xlsm")


@pytest.mark.parametrize("name", FILES)
def test_every_sheet_loads(name):
    try:
        reader = _belvo.read_excel_turbo(str(CORPUS / name))
    except _belvo.BelvoError:
        return
    for i in range(len(reader.sheet_names)):
        try:
            sheet = reader.load_sheet(i)
        except _belvo.BelvoError:
            continue
        sheet.to_arrow().validate(full=True)
