"""Seed corpora of the format harnesses from small public workbooks of the shared corpus:
whole XLS files, XLSB and ODS packages re-stored uncompressed (so that mutations reach the
records and the XML, with the parts no reader looks at left out), the ODS harness's
`content.xml` alone, and a few of each behind an options byte for read_excel's road. Each
package is checked to read as the original does. The parallel inflate's harness gets the raw
DEFLATE payloads of a few worksheet parts, behind its byte that picks the piece count. Run after `make build`:
.venv/bin/python tests/fuzz/corpus_seeds.py [OUT_DIR [CORPUS_DIR]]
(default: tests/fuzz/corpus, and the shared corpus beside the work tree)"""
import io
import sys
import zipfile
from pathlib import Path

import _belvo

HERE = Path(__file__).resolve().parent
OUT = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE / "corpus"
CORPUS = Path(sys.argv[2]) if len(sys.argv) > 2 else HERE.parents[2] / "shared" / "corpus"
DROP = ("docProps/", "xl/theme/", "Thumbnails/", "settings.xml", "Configurations2/", "xl/printerSettings/")


def stored(data):
    # By hand: a seed's layout is its point (mimetype first, fixed headers, every entry stored).
    src = zipfile.ZipFile(io.BytesIO(data))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        names = src.namelist()
        names.sort(key=lambda n: n != "mimetype")
        for n in names:
            if n.startswith(DROP) or n.endswith("/"):
                continue
            z.writestr(zipfile.ZipInfo(n), src.read(n), compress_type=zipfile.ZIP_STORED)
    return out.getvalue()


def view(data):
    try:
        r = _belvo.read_excel(data)
    except Exception as e:
        return ("error", type(e).__name__)
    out = [tuple(r.sheet_names)]
    for i in range(len(r.sheet_names)):
        try:
            out.append(r.load_sheet(i, header_row=None).to_arrow().to_pydict())
        except Exception as e:
            out.append(("error", str(e)))
    return out


def put(harness, name, data, original=None):
    d = OUT / harness
    d.mkdir(parents=True, exist_ok=True)
    if original is not None:
        assert view(data[1:] if harness == "read_excel_fuzz" else data) == view(original), name
    (d / name).write_bytes(data)
    print(harness, name, len(data))

XLS = ["phpspreadsheet/DefinedNameTest.xls", "phpspreadsheet/sample.xls", "sheetjs/write_97.xls", "xlrd/formula_test_names.xls"]
XLSB = ["xlrd/sample.xlsb", "sheetjs/apachepoi_TwoSheetsOneHidden.xlsx.xlsb", "sheetjs/apachepoi_SingleLetterRanges.xls.xlsb", "sheetjs/apachepoi_DateFormats.xls.xlsb"]
ODS = ["sheetjs/author_snowman.ods", "phpspreadsheet/DefinedNames.ods", "sheetjs/sheet_visibility.ods", "sheetjs/merge_cells.ods", "phpspreadsheet/RepeatedCells.ods", "sheetjs/crlf.ods", "sheetjs/1904.ods"]
def base(p): return p.split("/")[-1].replace(".", "-")

for p in XLS:
    raw = (CORPUS / p).read_bytes()
    put("xls_fuzz", base(p), raw, raw)
for p in XLSB:
    raw = (CORPUS / p).read_bytes()
    put("xlsb_fuzz", base(p), stored(raw), raw)
for p in ODS:
    raw = (CORPUS / p).read_bytes()
    put("ods_fuzz", base(p), zipfile.ZipFile(io.BytesIO(raw)).read("content.xml"))
# read_excel's road: the first byte picks the load options.
for bits, p in [(0x00, "phpspreadsheet/DefinedNameTest.xls"), (0x81, "xlrd/sample.xlsb"),
                (0x16, "sheetjs/author_snowman.ods"), (0x6B, "sheetjs/sheet_visibility.ods")]:
    raw = (CORPUS / p).read_bytes()
    data = raw if p.endswith(".xls") else stored(raw)
    put("read_excel_fuzz", base(p), bytes([bits]) + data, raw)
# The parallel inflate: raw DEFLATE payloads of worksheet parts (read from the local headers),
# the first byte picking 3, 9 and 40 pieces with 1 MiB of room.
DEFLATED = ["sheetjs/LONumbers.xlsx", "phpspreadsheet/32readwriteRadarChart1.xlsx", "phpspreadsheet/32readwriteStockChart4.xlsx"]


def raw_payloads(data):
    z = zipfile.ZipFile(io.BytesIO(data))
    for info in z.infolist():
        name = info.filename
        if info.compress_type != zipfile.ZIP_DEFLATED or not (name.startswith("xl/worksheets/") and name.endswith(".xml")):
            continue
        h = info.header_offset
        start = h + 30 + int.from_bytes(data[h + 26:h + 28], "little") + int.from_bytes(data[h + 28:h + 30], "little")
        yield info.filename, data[start:start + info.compress_size]


for p in DEFLATED:
    path = CORPUS / p
    if not path.exists():
        continue
    for name, payload in raw_payloads(path.read_bytes()):
        if len(payload) > 60000:
            continue
        for bits in (0x02, 0x05, 0x07):
            put("parallel_inflate_fuzz", f"{base(p)}-{name.split('/')[-1]}-{bits:02x}", bytes([bits]) + payload)
