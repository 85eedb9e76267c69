"""Run by a Python that has LibreOffice's `uno` module (the system's, not the tests' own):
`office_pivots_uno.py JOBS OUT`. Opens each workbook of the JSON job list JOBS in one headless
LibreOffice, applies the job's row or column edit when it has one ("insert_cols",
"delete_cols", "insert_rows" or "delete_rows", a sheet, a 1-based column or row and a count, as
the editor's methods take them) and then its further steps, if any (each such an edit, or "set"
with a sheet, an A1 cell and a text or number),
refreshes every pivot table (DataPilot) of every sheet, and writes to OUT, per job, the cells of
every sheet holding a pivot table after the refresh. office_support.refreshed_pivot_sheets is
its caller."""

import json
import os
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def connect(pipe, office):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.monotonic() + 120
    while True:
        try:
            ctx = resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
            return ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        except Exception:
            if office.poll() is not None or time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def used_cells(sheet):
    cursor = sheet.createCursor()
    cursor.gotoEndOfUsedArea(False)
    end = cursor.RangeAddress
    cells = sheet.getCellRangeByPosition(0, 0, end.EndColumn, end.EndRow).DataArray
    return [list(row) for row in cells]


def run(desktop, job):
    url = uno.systemPathToFileUrl(os.path.abspath(job["path"]))
    doc = desktop.loadComponentFromURL(url, "_blank", 0, (prop("Hidden", True),))
    try:
        for step in ([job["edit"]] if job.get("edit") else []) + job.get("then", []):
            method, sheet, *args = step
            if method == "set":
                cell, value = args
                target = doc.Sheets.getByName(sheet).getCellRangeByName(cell)
                if isinstance(value, str):
                    target.setString(value)
                else:
                    target.setValue(value)
                continue
            at, count = args
            grid = doc.Sheets.getByName(sheet)
            lines = grid.Rows if method.endswith("_rows") else grid.Columns
            if method.startswith("insert"):
                lines.insertByIndex(at - 1, count)
            else:
                lines.removeByIndex(at - 1, count)
        sheets = [doc.Sheets.getByIndex(i) for i in range(doc.Sheets.Count)]
        holding = []
        for sheet in sheets:
            tables = sheet.DataPilotTables
            for name in tables.ElementNames:
                tables.getByName(name).refresh()
            if tables.ElementNames:
                holding.append(sheet)
        return {sheet.Name: used_cells(sheet) for sheet in holding}
    finally:
        doc.close(True)


def main(jobs_path, out_path):
    with open(jobs_path) as f:
        jobs = json.load(f)
    with tempfile.TemporaryDirectory() as profile:
        pipe = f"belvo_pivots_{os.getpid()}"
        office = subprocess.Popen(
            ["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--invisible",
             "--norestore", "--nologo", f"--accept=pipe,name={pipe};urp;"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        desktop = None
        try:
            desktop = connect(pipe, office)
            results = [run(desktop, job) for job in jobs]
        finally:
            if desktop is not None:
                try:
                    desktop.terminate()
                except Exception:
                    pass
            try:
                office.wait(timeout=60)
            except subprocess.TimeoutExpired:
                office.kill()
                office.wait()
    with open(out_path, "w") as f:
        json.dump(results, f)


if __name__ == "__main__":
    main(*sys.argv[1:3])
