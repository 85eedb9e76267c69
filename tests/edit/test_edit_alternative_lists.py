"""A list readers read stands in a branch of an mc:AlternateContent, whole or item by item: a row
or column edit of the package saves what the same edit of its plain twin saves, as a reader
following Markup Compatibility reads every part (the branch it takes in place of each
alternative, foreign markup passed over), a refusal included. The branch no reader takes
moves too: a whole list in it reads after the edit what the same edit of its own plain twin
(the list standing alone) saves. A branch nobody reads is never a reason to refuse an edit:
one that does not read is left as written. Each case is built here from a plain workbook our
writer writes; the shared fault packages, where they lie beside the checkout, are judged
the same way against their plain twin."""

import functools
import pathlib
import re
import zipfile

import pytest

import _belvo
import twin_support
from corpus_support import CORPUS
from zip_support import rewrite_zip

SHEET = "xl/worksheets/sheet1.xml"
TABLE = "xl/tables/table1.xml"
PIVOT = "xl/pivotTables/pivotTable1.xml"
CACHE = "xl/pivotCache/pivotCacheDefinition1.xml"
RECORDS = "xl/pivotCache/pivotCacheRecords1.xml"
WORKBOOK = "xl/workbook.xml"
CHART = "xl/charts/chart1.xml"

MC = twin_support.MC
FOREIGN = twin_support.FOREIGN
DECL = (f'xmlns:mc="{MC}" xmlns:zz="{twin_support.UNKNOWN}" '
        f'xmlns:x14="{twin_support.UNDERSTOOD}"')


def plain_workbook():
    """Sheet S: a three-column table on A1:C4 with a pivot of it at K20, a merge, two links, a
    validation, two column widths, a row and a column break, a chart of column B and a name."""
    sheet = {
        "name": "S", "rows": [["Name", "Qty", "Dbl"], ["a", 1, 2], ["b", 2, 4], ["a", 3, 6]],
        "merges": ["H1:I2"],
        "hyperlinks": [{"ref": "A3", "location": "S!A1"}, {"ref": "C5", "target": "https://example.org"}],
        "data_validations": [{"sqref": "D1:D4", "type": "whole", "operator": "between", "formula1": "1",
                              "formula2": "10"}],
        "col_dims": [{"min": 1, "max": 1, "width": 30}, {"min": 3, "max": 4, "width": 12}],
        "row_breaks": [3], "col_breaks": [2],
        "tables": [{"name": "Tbl", "ref": "A1:C4", "columns": ["Name", "Qty", "Dbl"]}],
        "pivots": [{"source_range": "A1:C4", "rows": ["Name"], "data": [{"field": "Qty", "agg": "sum"}],
                    "target_cell": "K20"}],
        "charts": [{"type": "line", "series": [{"val": "S!$B$2:$B$4"}]}],
    }
    return _belvo.write_excel_turbo_bytes([sheet], defined_names=[{"name": "Nm", "value": "S!$B$1:$B$3"}])


def bumped(item):
    """A ghost of `item`: every number one more."""
    return re.sub(r"\d+", lambda m: str(int(m.group()) + 1), item)


def unreadable(item):
    """A ghost of `item` whose formula text no formula reader reads."""
    return re.sub(r"S!\$B\$(\d)|(?<=<formula1>)1(?=</formula1>)", r'S!$B$1&amp;"open', item)


def in_unknown_choice(item, ghost):
    return (f'<mc:AlternateContent {DECL}><mc:Choice Requires="zz">{ghost}</mc:Choice>'
            f"<mc:Fallback>{item}</mc:Fallback></mc:AlternateContent>")


def in_known_choice(item, ghost):
    return (f'<mc:AlternateContent {DECL}><mc:Choice Requires="x14">{item}</mc:Choice>'
            f"<mc:Fallback>{ghost}</mc:Fallback></mc:AlternateContent>")


def with_foreign_value(item, ghost):
    """The record with an element of an ignorable foreign namespace beside its values."""
    return item.replace("<n ", f'<x11:n xmlns:x11="{FOREIGN}" v="9"/><n ', 1)


# (part, the item as the plain package writes it (its first match), how it is offered, its
# ghost); a whole list is one item.
CASES = {
    "merge list": (SHEET, r"<mergeCells .*?</mergeCells>", in_unknown_choice, bumped),
    "hyperlink list": (SHEET, r"<hyperlinks>.*?</hyperlinks>", in_unknown_choice, bumped),
    "validation list": (SHEET, r"<dataValidations .*?</dataValidations>", in_unknown_choice, bumped),
    "column list": (SHEET, r"<cols>.*?</cols>", in_unknown_choice, bumped),
    "row breaks": (SHEET, r"<rowBreaks .*?</rowBreaks>", in_known_choice, bumped),
    "column breaks": (SHEET, r"<colBreaks .*?</colBreaks>", in_unknown_choice, bumped),
    "dimension": (SHEET, r"<dimension [^>]*/>", in_unknown_choice, bumped),
    "merge": (SHEET, r"<mergeCell [^>]*/>", in_known_choice, bumped),
    "table column list": (TABLE, r"<tableColumns .*?</tableColumns>", in_unknown_choice, bumped),
    "table column": (TABLE, r'<tableColumn id="3"[^>]*/>', in_known_choice, bumped),
    "cache field": (CACHE, r'<cacheField name="Qty".*?</cacheField>', in_known_choice, bumped),
    "pivot field": (PIVOT, r'<pivotField dataField="1"[^>]*/>', in_unknown_choice, bumped),
    "row field": (PIVOT, r'<field x="0"/>', in_unknown_choice, bumped),
    "data field": (PIVOT, r"<dataField [^>]*/>", in_known_choice, bumped),
    "record value": (RECORDS, r'<n v="1"/>', in_unknown_choice, bumped),
    "foreign record value": (RECORDS, r'<r><x v="1"/>.*?</r>', with_foreign_value, None),
    "unreadable validation list": (SHEET, r"<dataValidations .*?</dataValidations>", in_unknown_choice,
                                   unreadable),
    "unreadable name": (WORKBOOK, r"<definedNames>.*?</definedNames>", in_unknown_choice, unreadable),
    "unreadable series": (CHART, r"<ser>.*?</ser>", in_unknown_choice, unreadable),
}
# Where the readers' own list is whole in a branch, the list in the other branch moves as the
# same edit moves it standing alone.
WHOLE = ("merge list", "hyperlink list", "validation list", "column list", "row breaks",
         "column breaks", "dimension", "table column list")

EDITS = {
    "insert_rows(2)": lambda s: s.insert_rows(2, 1),
    "delete_rows(3)": lambda s: s.delete_rows(3, 1),
    "insert_cols(1)": lambda s: s.insert_cols(1, 1),
    "insert_cols(2)": lambda s: s.insert_cols(2, 1),
    "delete_cols(2)": lambda s: s.delete_cols(2, 1),
}


def crafted(source, target, case, ghost_only=False):
    """`source` with the case's item offered in an alternative (or, `ghost_only`, its ghost in
    its place)."""
    part, pattern, offer, ghost = CASES[case]

    def change(name, data):
        if name != part:
            return data
        text = data.decode()
        item = re.search(pattern, text, re.S).group(0)
        new = ghost(item) if ghost_only else offer(item, ghost(item) if ghost else None)
        return text.replace(item, new, 1).encode()

    rewrite_zip(source, change, to=target)
    return target


def saved(source, target, sheet, edit):
    """The package after `edit` of `sheet` and a save, or the refusal's type and text."""
    wb = _belvo.edit_excel(str(source))
    try:
        EDITS[edit](wb[sheet])
        wb.save(str(target))
    except Exception as e:  # noqa: BLE001 - a refusal is an outcome to compare
        return (type(e).__name__, str(e))
    return target


def as_read(path, resolve=True):
    """Every XML part of the package as a reader following Markup Compatibility reads it."""
    out = {}
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            try:
                out[name] = twin_support.infoset(z.read(name), "x11", resolve)
            except twin_support.NotXml:
                out[name] = z.read(name)
    return out


@functools.cache
def plain_package(folder):
    path = pathlib.Path(folder) / "plain.xlsx"
    path.write_bytes(plain_workbook())
    return path


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    return tmp_path_factory.mktemp("alternative_lists")


@pytest.mark.parametrize("edit", list(EDITS))
@pytest.mark.parametrize("case", list(CASES))
def test_an_edit_saves_for_readers_what_it_saves_for_the_plain_twin(case, edit, folder):
    plain = plain_package(folder)
    stem = f"{case.replace(' ', '_')}.{edit}"
    source = crafted(plain, folder / f"{stem}.in.xlsx", case)
    want = saved(plain, folder / f"{stem}.plain.xlsx", "S", edit)
    got = saved(source, folder / f"{stem}.out.xlsx", "S", edit)
    assert isinstance(want, pathlib.Path), want
    assert isinstance(got, pathlib.Path), got
    assert as_read(got) == as_read(want)
    if case in WHOLE:
        # The list no reader takes, moved as it moves alone.
        ghost = saved(crafted(plain, folder / f"{stem}.ghost.xlsx", case, ghost_only=True),
                      folder / f"{stem}.ghost.out.xlsx", "S", edit)
        part = CASES[case][0]
        assert as_read(got, "other")[part] == as_read(ghost)[part]
    elif CASES[case][3] is unreadable:
        # The branch that does not read stays as written.
        with zipfile.ZipFile(source) as before, zipfile.ZipFile(got) as after:
            branch = re.compile(r'<mc:Choice Requires="zz">.*?</mc:Choice>', re.S)
            part = CASES[case][0]
            assert branch.search(after.read(part).decode()).group(0) == \
                branch.search(before.read(part).decode()).group(0)


def test_each_case_offers_its_item_in_a_branch(folder):
    """The cases stay cases while each finds its item and changes the package."""
    plain = plain_package(folder)
    for case, (part, *_rest) in CASES.items():
        path = crafted(plain, folder / f"check-{case.replace(' ', '_')}.xlsx", case)
        with zipfile.ZipFile(path) as z, zipfile.ZipFile(plain) as p:
            assert z.read(part) != p.read(part), case


FAULTS = CORPUS.parent / "faults11"
FAULT_PACKAGES = ("ac_mergeCells_unknown", "ac_hyperlinks_unknown", "ac_dataValidations_unknown",
                  "ac_cols_unknown", "ac_t_tableColumns_unknown", "ac_t_tableColumn3_known",
                  "ac_pc_cacheField1_known", "fc_pr_n")


@pytest.mark.skipif(not FAULTS.is_dir(), reason="the shared fault packages are not beside the clone")
@pytest.mark.parametrize("edit", ["insert_rows(2)", "insert_cols(1)", "delete_cols(2)"])
@pytest.mark.parametrize("name", FAULT_PACKAGES)
def test_a_shared_fault_package_saves_what_its_plain_twin_saves(name, edit, tmp_path):
    want = saved(FAULTS / "hostile13.plain.xlsx", tmp_path / "plain.xlsx", "S", edit)
    got = saved(FAULTS / f"{name}.xlsx", tmp_path / "crafted.xlsx", "S", edit)
    assert isinstance(want, pathlib.Path), want
    assert isinstance(got, pathlib.Path), got
    assert as_read(got) == as_read(want)
