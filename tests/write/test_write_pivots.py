"""The `pivots` sheet key: the input it refuses, the pivot LibreOffice computes from what is
written, what our own reader reads back, and the same bytes on every road."""

import datetime as dt
import io
import logging
import subprocess
import sys
import textwrap
import zipfile

import pytest

import _belvo
from office_support import soffice_csv_sheets

REGIONS = ["East", "West", "North", "East", "West", "East", None, "North"]
SALES = [10, 5, 7.5, 3, 2, 8, 4, 1]


def region_sheet(**pivot):
    rows = [["Region", "Sales", "Cost"]] + [[r, s, s * 2] for r, s in zip(REGIONS, SALES)]
    spec = {"source_range": "A1:C9", "rows": ["Region"], "data": [{"field": "Sales"}],
            "target_cell": "E2"}
    spec.update(pivot)
    return {"name": "Data", "rows": rows, "pivots": [spec]}


def parts(data):
    archive = zipfile.ZipFile(io.BytesIO(data))
    return {name: archive.read(name) for name in archive.namelist()}


@pytest.mark.parametrize(
    "pivots, error, message",
    [
        ({"source_range": "A1:C9"}, ValueError, "pivots must be a list of dicts"),
        ([["A1:C9"]], ValueError, "each pivot must be a dict"),
        ([{"target_cell": "E1"}], ValueError, "pivot requires source_range"),
        ([{"source": "A1:C9", "rows": "Region", "target": "E1"}], ValueError,
         "rows/cols must be a list of fields"),
        ([{"source": "A1:C9", "cols": [-1], "target": "E1"}], ValueError,
         r"pivot field must be a header name \(str\) or a 0-based column index \(int\)"),
        ([{"source": "A1:C9", "rows": [1.0], "target": "E1"}], ValueError, "pivot field must be"),
        ([{"source": "A1:C9", "data": {"field": 1}, "target": "E1"}], ValueError,
         r"data must be a list of \{field, agg\} dicts"),
        ([{"source": "A1:C9", "data": [1], "target": "E1"}], ValueError,
         "each pivot data field must be a dict"),
        ([{"source": "A1:C9", "data": [{"agg": "sum"}], "target": "E1"}], ValueError,
         "pivot data field requires 'field'"),
        ([{"source": "A1:C9", "data": [{"field": None}], "target": "E1"}], ValueError,
         "pivot field must be"),
        ([{"source": "A1:C9", "data": [{"field": 1, "agg": "median"}]}], ValueError,
         r'unknown pivot aggregation "median"; expected sum\|count\|countNums'),
        ([{"source": "A1:C9", "rows": ["Region"]}], ValueError, "pivot requires target_cell"),
        ([{"name": None, "source": "A1:C9", "target": "E1"}], TypeError, None),
        ([{"source": "A1:C9", "target": "E1"}, {"source": "C9:A1", "target": "E1"}], ValueError,
         r"^pivots\[1\]: source range C9:A1 is inverted$"),
        ([{"source": "A1:C9", "rows": ["region"], "target": "E1"}], ValueError,
         r'^pivots\[0\]: row field: field "region" not found in source header$'),
        ([{"source": "A1:C9", "data": [{"field": 3}], "target": "E1"}], ValueError,
         r"^pivots\[0\]: data field: field index 3 out of range \(source has 3 columns\)$"),
        ([{"source": "A1:C9", "target": "$E$1"}], ValueError,
         r'^pivots\[0\]: target_cell: "\$E\$1" is not an A1 cell reference$'),
        # References past the grid, read with a bound however long they are.
        *[([{"source": source, "target": "E1"}], ValueError,
           rf'^pivots\[0\]: source_range "A1:{corner}": "{corner}" is beyond the grid\'s last '
           r"cell XFD1048576$")
          for corner in ["ZZZ3", "XFE3", "B1048577", "AAAAA3", "ZZZZZ3", "B99999999"]
          for source in [f"A1:{corner}"]],
        ([{"source": "A1:C9", "target": "XFE1"}], ValueError,
         r'^pivots\[0\]: target_cell: "XFE1" is beyond the grid\'s last cell XFD1048576$'),
        ([{"source": "A1:C9", "rows": ["Region"], "data": [{"field": "Sales"}],
           "target": "XFD1048575"}], ValueError,
         r'^pivots\[0\]: target_cell: the pivot table at "XFD1048575" would end at XFE1048580, '
         r"beyond the grid's last cell XFD1048576$"),
    ],
)
def test_bad_pivot_input_is_refused_by_name(pivots, error, message):
    sheet = region_sheet()
    sheet["pivots"] = pivots
    with pytest.raises(error, match=message):
        _belvo.write_excel_turbo_bytes([sheet], features="all")


def test_libreoffice_computes_the_written_pivot(tmp_path):
    one = tmp_path / "one.xlsx"
    two = tmp_path / "two.xlsx"
    whole = tmp_path / "whole.xlsx"
    _belvo.write_excel_turbo(str(one), [region_sheet()])
    _belvo.write_excel_turbo(
        str(two), [region_sheet(cols=[], data=[{"field": "Sales"}, {"field": 2, "agg": "Max"}])])
    # A source of the whole grid is the pivot of its cells.
    _belvo.write_excel_turbo(str(whole), [region_sheet(source_range="A1:XFD1048576")])
    sheets = soffice_csv_sheets([one, two, whole], tmp_path)
    assert sheets[("whole", "Data")] == sheets[("one", "Data")]

    sums = {}
    for region, sales in zip(REGIONS, SALES):
        sums[region] = sums.get(region, 0) + sales
    table = [row[4:6] for row in sheets[("one", "Data")][1:] if any(row[4:6])]
    assert table[0] == ["Region", "Sum of Sales"]
    got = {("" if r == "(empty)" else r): float(v) for r, v in table[1:-1]}
    assert got == {("" if k is None else k): v for k, v in sums.items()}
    assert table[-1] == ["Total Result", f"{sum(SALES):g}"]

    maxima = {}
    for region, sales in zip(REGIONS, SALES):
        maxima[region] = max(maxima.get(region, 0), sales * 2)
    rows = {row[4]: row[5:7] for row in sheets[("two", "Data")] if row[4:5] != [""]}
    assert rows["Region"] == ["Sum of Sales", "Max of Cost"]
    assert [float(v) for v in rows["East"]] == [sums["East"], maxima["East"]]
    assert [float(v) for v in rows["Total Result"]] == [sum(SALES), max(SALES) * 2]


def test_our_reader_reads_back_fields_and_location(tmp_path):
    path = tmp_path / "p.xlsx"
    sheet = region_sheet(name="Sales by region", cols=[2], rows=[0],
                         data=[{"field": "Sales", "agg": "average"}])
    other = {"name": "Second", "rows": [["A", "B"], [1, 2]],
             "pivots": [{"source": "A1:B2", "rows": ["A"], "data": [{"field": "B"}], "target": "D4"}]}
    _belvo.write_excel_turbo(str(path), [sheet, other])
    book = _belvo.read_excel_turbo(str(path))
    (first,) = book.load_sheet(0, features=["pivots"]).pivots()
    (second,) = book.load_sheet(1, features=["pivots"]).pivots()
    assert first["name"] == "Sales by region"
    assert first["row_fields"] == ["Region"] and first["col_fields"] == ["Cost"]
    assert first["data_fields"] == [{"name": "Average of Sales", "fld": 1}]
    assert first["cache_source"] == {"type": "worksheet", "sheet": "Data", "ref": "A1:C9",
                                     "name": None}
    # Four regions (a blank among them) and eight distinct costs, with their totals.
    assert first["location_ref"] == "E2:N7"
    assert (second["name"], second["location_ref"], second["cache_id"]) == ("PivotTable2", "D4:E6", 1)
    assert second["cache_part"] == "xl/pivotCache/pivotCacheDefinition2.xml"


def test_records_keep_every_value_in_place_for_an_independent_reader(tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    path = tmp_path / "r.xlsx"
    days = [dt.date(2024, 3, 5), None, dt.date(2024, 1, 2), dt.date(2024, 3, 5)]
    rows = [["Day", "Team", "Hours"]] + [[d, t, h] for d, t, h in
                                         zip(days, ["a", "b", None, "a"], [1, None, 2.5, 4])]
    sheet = {"name": "Log", "rows": rows,
             "pivots": [{"source": "A1:C5", "rows": ["Day"], "cols": ["Team"],
                         "data": [{"field": "Hours"}], "target": "F1"}]}
    _belvo.write_excel_turbo(str(path), [sheet], features="all")
    (pivot,) = openpyxl.load_workbook(path).worksheets[0]._pivots
    day, team, hours = pivot.cache.cacheFields
    assert day.sharedItems.minDate == dt.datetime(2024, 1, 2)
    assert day.sharedItems.maxDate == dt.datetime(2024, 3, 5)
    assert [type(i).__name__ for i in day.sharedItems._fields] == ["DateTimeField", "Missing",
                                                                    "DateTimeField"]
    # Every record holds one value per field, blanks included, in field order.
    records = pivot.cache.records.r
    assert [len(r._fields) for r in records] == [3, 3, 3, 3]
    assert [r._fields[0].v for r in records] == [0, 1, 2, 0]
    assert [r._fields[1].v for r in records] == [0, 1, 2, 0]
    assert [getattr(r._fields[2], "v", None) for r in records] == [1, None, 2.5, 4]
    assert all(item.x >= 0 for field in pivot.pivotFields if field.items
               for item in field.items if item.x is not None)


def test_both_roads_write_the_same_bytes(tmp_path):
    sheets = [region_sheet(), {"name": "Empty", "rows": [["x"]]},
              region_sheet(cols=["Cost"], data=[{"field": 1}, {"field": 2}]) | {"name": "Again"}]
    in_memory = _belvo.write_excel_turbo_bytes(sheets)
    path = tmp_path / "s.xlsx"
    _belvo.write_excel_turbo_stream(str(path), sheets)
    assert parts(in_memory) == parts(path.read_bytes())
    names = parts(in_memory)
    assert b'<pivotCache cacheId="1" r:id="rId' in names["xl/workbook.xml"]
    assert "xl/pivotTables/pivotTable2.xml" in names


@pytest.mark.parametrize("features", [None, "core", ["styles"], "all"])
def test_a_supplied_pivot_is_written_whatever_the_features(features):
    sheet = {"rows": [["Region", "Sales"], ["E", 1], ["W", 2]],
             "pivots": [{"source": "A1:B3", "rows": ["Region"], "data": [{"field": "Sales"}],
                         "target": "D1"}]}
    options = {} if features is None else {"features": features}
    data = parts(_belvo.write_excel_turbo_bytes([sheet], **options))
    assert sorted(name for name in data if "pivot" in name) == [
        "xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels",
        "xl/pivotCache/pivotCacheDefinition1.xml", "xl/pivotCache/pivotCacheRecords1.xml",
        "xl/pivotTables/_rels/pivotTable1.xml.rels", "xl/pivotTables/pivotTable1.xml"]
    assert b"<pivotCaches>" in data["xl/workbook.xml"]


@pytest.mark.parametrize("others", [0, 3])
def test_a_pivot_whose_header_changed_by_recalculation_is_skipped_with_a_warning(caplog, others):
    sheet = region_sheet()
    sheet["formulas"] = {(0, 0): {"text": '="Zone"', "cached": "Region"}}
    # With other sheets the workbook's sheets are rendered on the pool.
    sheets = [sheet] + [{"name": f"S{i}", "rows": [[i]]} for i in range(others)]
    with caplog.at_level(logging.WARNING, logger="belvo.turbo.write.pivot"):
        data = parts(_belvo.write_excel_turbo_bytes(sheets, features="all", recalculate=True))
    assert not any("pivot" in name for name in data)
    assert b"pivotCaches" not in data["xl/workbook.xml"]
    assert "xl/worksheets/_rels/sheet1.xml.rels" not in data
    assert [r.getMessage() for r in caplog.records if r.name == "belvo.turbo.write.pivot"] == [
        'pivot : field "Region" not found in source header']


def test_every_attribute_of_the_pivot_parts_is_escaped():
    # Markup characters in the sheet name, the headers, the items and the pivot's name.
    import xml.etree.ElementTree as ET

    sheet = {"name": 'Q&A "<1>"', "rows": [['Re"gion<&>', "Sales"], ['a"b<c>&d', 1], ["e'f", 2]],
             "pivots": [{"name": 'P"&<', "source": "A1:B3", "rows": [0], "data": [{"field": 1}],
                         "target": "D1"}]}
    data = parts(_belvo.write_excel_turbo_bytes([sheet]))
    ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
    definition = ET.fromstring(data["xl/pivotCache/pivotCacheDefinition1.xml"])
    assert definition.find("m:cacheSource/m:worksheetSource", ns).get("sheet") == 'Q&A "<1>"'
    fields = definition.findall("m:cacheFields/m:cacheField", ns)
    assert fields[0].get("name") == 'Re"gion<&>'
    assert [s.get("v") for s in fields[0].findall("m:sharedItems/m:s", ns)] == ['a"b<c>&d', "e'f"]
    table = ET.fromstring(data["xl/pivotTables/pivotTable1.xml"])
    assert table.get("name") == 'P"&<'
    assert table.find("m:dataFields/m:dataField", ns).get("name") == "Sum of Sales"
    ET.fromstring(data["xl/pivotCache/pivotCacheRecords1.xml"])


# The peak this write adds to the interpreter's, read from inside a process of its own.
WHOLE_GRID = textwrap.dedent("""
    import io, resource, sys, zipfile, _belvo

    sheet = {"name": "Data", "rows": [["Region", "Sales"], ["E", 1], ["W", 2], ["E", 4]],
             "pivots": [{"source": "A1:XFD1048576", "rows": ["Region"],
                         "data": [{"field": "Sales"}], "target": "D1"}]}
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    data = _belvo.write_excel_turbo_bytes([sheet])
    grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    sys.stdout.buffer.write(str(grown).encode() + b" " + data)
""")


def test_a_pivot_over_the_whole_grid_costs_what_its_cells_cost():
    out = subprocess.run([sys.executable, "-c", WHOLE_GRID], capture_output=True, check=True,
                         timeout=600).stdout
    grown_kib, data = out.split(b" ", 1)
    assert int(grown_kib) < 128 * 1024
    written = parts(data)
    definition = written["xl/pivotCache/pivotCacheDefinition1.xml"]
    assert b'recordCount="3"' in definition and b'<cacheFields count="2">' in definition
    # The cache holds the cells; the source keeps the range the caller named.
    assert b'<worksheetSource sheet="Data" ref="A1:XFD1048576"/>' in definition
    assert written["xl/pivotCache/pivotCacheRecords1.xml"].count(b"<r>") == 3
    table = written["xl/pivotTables/pivotTable1.xml"]
    assert b'<location ref="D1:E4"' in table and b'<rowItems count="3">' in table
