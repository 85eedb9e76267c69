"""LibreOffice headless as an independent reader of what the tests write, and as the judge of
what its pivot tables show once refreshed."""

import csv
import json
import shutil
import subprocess
from pathlib import Path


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


UNO_PYTHON = "/usr/bin/python3"


def has_uno():
    """Whether LibreOffice runs here with a Python that can drive it (its `uno` module)."""
    if shutil.which("soffice") is None or not Path(UNO_PYTHON).exists():
        return False
    probe = subprocess.run([UNO_PYTHON, "-c", "import uno"], capture_output=True)
    return probe.returncode == 0


def refreshed_pivot_sheets(jobs, out_dir):
    """For each job ({"path": ..., "edit": None or [method, sheet, column, count], and
    optionally "then": further steps, each such an edit or ["set", sheet, cell, value]}), the
    cells of every sheet holding a pivot table once LibreOffice has made the edits itself and
    refreshed every pivot table, keyed by sheet name; one LibreOffice run does them all."""
    jobs_path, out_path = out_dir / "jobs.json", out_dir / "sheets.json"
    jobs_path.write_text(json.dumps(jobs))
    script = Path(__file__).with_name("office_pivots_uno.py")
    subprocess.run([UNO_PYTHON, str(script), str(jobs_path), str(out_path)],
                   check=True, capture_output=True, timeout=600)
    return json.loads(out_path.read_text())
