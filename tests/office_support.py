"""LibreOffice headless as an independent reader of what the tests write."""

import csv
import subprocess


def soffice_csv_sheets(paths, out_dir, formulas=False):
    """Every sheet of every workbook in `paths` as rows of CSV text, keyed by (file stem,
    sheet name); one LibreOffice run converts them all. The filter's last option (-1) asks
    for every sheet, each into a file of its own; with `formulas`, the option before the
    last but one writes a formula cell as its formula text ("=B2*2") instead of its value."""
    profile = out_dir / "profile"
    csv_dir = out_dir / "csv"
    as_formulas = "true" if formulas else "false"
    subprocess.run(
        ["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
         f"csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,{as_formulas},false,-1",
         "--outdir", str(csv_dir), *map(str, paths)],
        check=True, capture_output=True, timeout=300)
    sheets = {}
    for path in paths:
        for out in csv_dir.glob(f"{path.stem}-*.csv"):
            with open(out, newline="", encoding="utf-8") as f:
                sheets[(path.stem, out.stem[len(path.stem) + 1:])] = list(csv.reader(f))
    return sheets
