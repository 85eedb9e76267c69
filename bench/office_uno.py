"""LibreOffice's own recalculation, timed through its UNO API in a session already running.

Run by the system Python, which has LibreOffice's `uno` module (Debian: python3-uno), not by
the project's environment; `recalculate_bench.py` starts the session and calls this once per
workload:

    /usr/bin/python3 bench/office_uno.py PIPE REPEAT FORMULAS.xlsx VALUES.xlsx

Each workbook is loaded REPEAT times, hidden, with every formula recalculated on load (the
session is set to always recalculate workbooks of this format); each load is timed from the
call to the loaded document, then closed. On the last load of the workbook with formulas,
`calculateAll()` is timed REPEAT times too: the computation alone, without parsing. A load
or computation that takes longer than LONG seconds is not repeated: the noise of a shared
machine is small beside it, and workloads LibreOffice computes in minutes stay measurable.
Prints
one JSON object: the best load of each workbook and the best `calculateAll()`, in seconds, and
the value of the last formula as loaded (a check that the load computed it).

`python3 office_uno.py --check` exits 0 when `uno` can be imported.
"""

import json
import sys
import time

# The value of OOXMLRecalcMode that recalculates every formula of a workbook on load.
ALWAYS = 0
LONG = 10.0


def prop(name, value):
    from com.sun.star.beans import PropertyValue

    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def connect(pipe, timeout=120):
    import uno

    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.monotonic() + timeout
    while True:
        try:
            return resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
        except Exception:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def recalculate_on_load(ctx):
    provider = ctx.ServiceManager.createInstanceWithContext(
        "com.sun.star.configuration.ConfigurationProvider", ctx)
    access = provider.createInstanceWithArguments(
        "com.sun.star.configuration.ConfigurationUpdateAccess",
        (prop("nodepath", "/org.openoffice.Office.Calc/Formula/Load"),))
    access.setPropertyValue("OOXMLRecalcMode", ALWAYS)
    access.commitChanges()


def load(desktop, url):
    start = time.perf_counter()
    doc = desktop.loadComponentFromURL(url, "_blank", 0, (prop("Hidden", True),))
    return doc, time.perf_counter() - start


def last_formula_value(doc):
    sheet = doc.Sheets.getByIndex(0)
    cursor = sheet.createCursor()
    cursor.gotoEndOfUsedArea(False)
    address = cursor.getRangeAddress()
    for col in range(address.EndColumn, -1, -1):
        cell = sheet.getCellByPosition(col, address.EndRow)
        if cell.getFormula().startswith("="):
            return cell.getValue()
    return None


def main():
    if sys.argv[1:] == ["--check"]:
        import uno  # noqa: F401

        return
    import uno

    pipe, repeat, with_formulas, with_values = sys.argv[1], int(sys.argv[2]), *sys.argv[3:5]
    ctx = connect(pipe)
    recalculate_on_load(ctx)
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    best = {"formulas": float("inf"), "values": float("inf"), "calculate_all": float("inf")}
    value = None
    for _ in range(repeat):
        for kind, path in (("values", with_values), ("formulas", with_formulas)):
            doc, took = load(desktop, uno.systemPathToFileUrl(path))
            best[kind] = min(best[kind], took)
            if kind == "formulas":
                value = last_formula_value(doc)
            doc.close(True)
        if best["formulas"] > LONG:
            break
    doc, _ = load(desktop, uno.systemPathToFileUrl(with_formulas))
    for _ in range(repeat):
        start = time.perf_counter()
        doc.calculateAll()
        best["calculate_all"] = min(best["calculate_all"], time.perf_counter() - start)
        if best["calculate_all"] > LONG:
            break
    doc.close(True)
    print(json.dumps({**best, "last_value": value}))


if __name__ == "__main__":
    main()
