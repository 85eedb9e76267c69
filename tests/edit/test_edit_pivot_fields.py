"""A column inserted or deleted inside a pivot cache's source inserts or removes the cache's
field there, and every pivot table reading the cache, and its records, follow the fields. A
reader that refreshes maps a cache's fields onto the source's columns by position: LibreOffice,
refreshing the saved pivot tables, shows what it shows after making the same edits itself and
refreshing; openpyxl reads one field per column of the source, named by the header the save
writes (one set after the insert too), and the tables naming the fields they named before. A
delete that takes the field a data field is shown against is refused by the data field's name:
no other field may stand in for its base."""

import re
import warnings

import openpyxl
import pytest

import _belvo
from corpus_support import CORPUS
from edit_support import part, saved
from office_support import has_uno, refreshed_pivot_sheets
from zip_support import rewrite_zip

ROWS = [["Region", "Item", "Qty", "Amount"]] + [
    ["ab"[i % 2], f"i{i % 3}", i + 1, (i + 1) * 10] for i in range(8)]


# Other spellings of the first pivot's indices of Item, Amount and the values (-2), which
# LibreOffice and openpyxl read as the indices: with a '+' and white space, and as character
# references.
INDEX_SPELLINGS = {
    "signed": {b'<field x="1"/>': b'<field x=" +1 "/>', b'fld="3"': b'fld="+3"'},
    "entities": {b'<field x="1"/>': b'<field x="&#49;"/>', b'fld="3"': b'fld="&#51;"',
                 b'<field x="-2"/>': b'<field x="&#45;2"/>'},
}


# The ways the first pivot's Sum of Amount may be shown against another field (its base): as
# the percent difference from Item's first item, or from Qty's (which LibreOffice shows as
# #VALUE!, Qty standing on no axis); as a share of the total, which takes no base.
SHOWN = {
    "shown-item": 'showDataAs="percentDiff" baseField="1" baseItem="0"',
    "shown-qty": 'showDataAs="percentDiff" baseField="2" baseItem="0"',
    "total-item": 'showDataAs="percentOfTotal" baseField="1" baseItem="0"',
}
# Ways of showing added in 2010, which stand in the data field's extension in place of its
# `showDataAs`: against Item as a base, and as a share of the parent row's total, which reads
# no base.
SHOWN_2010 = {"parent-row-item": "percentOfParentRow"}
X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"


def extension(way):
    """A data field's extension showing it the 2010 way `way`."""
    return (f'<extLst><ext uri="{{E15A36E0-9728-4e99-A89B-3F7291B0FE68}}" xmlns:x14="{X14}">'
            f'<x14:dataField pivotShowAs="{way}"/></ext></extLst>')


# Other spellings of the caches' source range A1:D9, which LibreOffice reads as the range: with
# a character reference, and with white space around it.
SOURCE_SPELLINGS = {"spelt": b' ref="&#65;1:D9"', "padded": b' ref=" A1:D9 "'}


def writer_book(path, named=False, spelling=None, shown=None, way=None, source=None):
    """Data!A1:D9 with two pivots of our writer beside it: rows by Region and columns by Item
    summing Qty and Amount (the values among the column fields), and rows by Item with the
    largest Amount; with `named`, the cache's source is the defined name Src; with
    `spelling`, the first pivot writes its indices as INDEX_SPELLINGS gives them; with
    `shown`, its Sum of Amount is shown as the attributes `shown` say (SHOWN), and with `way`
    as its extension says (SHOWN_2010); with `source`, the caches' source ranges are written
    as SOURCE_SPELLINGS gives them."""
    path.write_bytes(_belvo.write_excel_turbo_bytes(
        [{"name": "Data", "rows": ROWS, "pivots": [
            {"source_range": "A1:D9", "rows": ["Region"], "cols": ["Item"],
             "data": [{"field": "Qty"}, {"field": "Amount"}], "target_cell": "G2"},
            {"source_range": "A1:D9", "rows": ["Item"],
             "data": [{"field": "Amount", "agg": "max"}], "target_cell": "G20"}]}],
        features="all"))
    if spelling:
        def respell(name, data):
            if name != "xl/pivotTables/pivotTable1.xml":
                return data
            for plain, spelt in INDEX_SPELLINGS[spelling].items():
                assert plain in data
                data = data.replace(plain, spelt)
            return data

        rewrite_zip(path, respell)
    if shown:
        plain = b'<dataField name="Sum of Amount" fld="3" baseField="0" baseItem="0"'

        def show(name, data):
            if name == "xl/pivotTables/pivotTable1.xml":
                assert plain in data
                head = b'<dataField name="Sum of Amount" fld="3" ' + shown.encode()
                data = data.replace(plain, head)
                if way:
                    closed = head + b' subtotal="sum"/>'
                    assert closed in data
                    data = data.replace(closed, head + b' subtotal="sum">'
                                        + extension(way).encode() + b"</dataField>")
            return data

        rewrite_zip(path, show)
    if source:
        def spell(name, data):
            if name.startswith("xl/pivotCache/pivotCacheDefinition"):
                assert b' ref="A1:D9"' in data
                data = data.replace(b' ref="A1:D9"', SOURCE_SPELLINGS[source])
            return data

        rewrite_zip(path, spell)
    if named:
        def change(name, data):
            text = data.decode()
            if name == "xl/workbook.xml":
                text = text.replace("</sheets>", '</sheets><definedNames><definedName name="Src">'
                                    "Data!$A$1:$D$9</definedName></definedNames>")
            elif name.startswith("xl/pivotCache/pivotCacheDefinition"):
                text = re.sub(r"<worksheetSource [^>]*/>", '<worksheetSource name="Src"/>', text)
            return text.encode()

        rewrite_zip(path, change)
    return path


# (book, sheet, method, column, count). While a cache kept its fields, LibreOffice showed the
# first one's new blank column as PTCompact's column field, and no sales.
CASES = {
    "test-insert": ("test", "Data", "insert_cols", 2, 1),
    "test-insert-two": ("test", "Data", "insert_cols", 3, 2),
    "test-delete-column-field": ("test", "Data", "delete_cols", 2, 1),
    "test-delete-data-field": ("test", "Data", "delete_cols", 3, 1),
    # A table's source: its page field goes and the report keeps its top; a group and a
    # conditional format go with the field they name; a data field of two tables.
    "table-delete-page-field": ("table", "FizzBuzzTable", "delete_cols", 2, 1),
    "table-delete-grouped-field": ("table", "FizzBuzzTable", "delete_cols", 3, 1),
    "table-delete-data-field": ("table", "FizzBuzzTable", "delete_cols", 5, 1),
    "table-insert": ("table", "FizzBuzzTable", "insert_cols", 2, 1),
    "writer-insert": ("writer", "Data", "insert_cols", 2, 1),
    "writer-two-data-fields-to-one": ("writer", "Data", "delete_cols", 3, 1),
    "writer-delete-row-field": ("writer", "Data", "delete_cols", 2, 1),
    # Rows inserted above the source and the pivot tables: the fields stay, everything moves.
    "writer-insert-rows": ("writer", "Data", "insert_rows", 1, 2),
    # The source range spelt otherwise moves as its plain twin's (the three above).
    **{f"{spelling}-source-{edit}": (f"{spelling}-source", "Data", method, at, count)
       for spelling in SOURCE_SPELLINGS
       for edit, method, at, count in [("insert", "insert_cols", 2, 1),
                                       ("delete-row-field", "delete_cols", 2, 1),
                                       ("insert-rows", "insert_rows", 1, 2)]},
    "named-delete-first": ("named", "Data", "delete_cols", 1, 1),
    "signed-insert": ("signed", "Data", "insert_cols", 2, 1),
    "signed-delete-first": ("signed", "Data", "delete_cols", 1, 1),
    "signed-delete-data-field": ("signed", "Data", "delete_cols", 3, 1),
    "entities-insert": ("entities", "Data", "insert_cols", 2, 1),
    "entities-delete-first": ("entities", "Data", "delete_cols", 1, 1),
    "entities-delete-data-field": ("entities", "Data", "delete_cols", 3, 1),
    # A data field shown against a field that stays keeps its base as that field moves; one
    # shown in a way that takes no base keeps it when its base goes (the first stands in).
    "shown-item-delete-first": ("shown-item", "Data", "delete_cols", 1, 1),
    "shown-item-insert": ("shown-item", "Data", "insert_cols", 2, 1),
    "total-item-delete-base": ("total-item", "Data", "delete_cols", 2, 1),
    "parent-row-item-delete-base": ("parent-row-item", "Data", "delete_cols", 2, 1),
    # A header set after the insert names the new field, one set and one left blank among two;
    # an insert after it moves it along. Their plain twins: writer-insert, test-insert-two.
    "writer-insert-header-set": ("writer", "Data", "insert_cols", 2, 1),
    "writer-insert-two-one-header-set": ("writer", "Data", "insert_cols", 3, 2),
    "writer-insert-number-header-set": ("writer", "Data", "insert_cols", 2, 1),
    "writer-insert-header-set-then-insert": ("writer", "Data", "insert_cols", 2, 1),
}
# The steps a case takes after its edit: a cell set ("set", cell, value) or a column edit.
THEN = {
    "writer-insert-header-set": [("set", "B1", "Added")],
    "writer-insert-two-one-header-set": [("set", "D1", "Added")],
    "writer-insert-number-header-set": [("set", "B1", 7)],
    "writer-insert-header-set-then-insert": [("set", "B1", "Added"), ("insert_cols", 2, 1)],
}
CORPUS_BOOKS = {"test": "sheetjs/pivot_table_test.xlsm",
                "table": "sheetjs/pivot_table_named_range.xlsx"}


@pytest.fixture(scope="module")
def books(tmp_path_factory):
    folder = tmp_path_factory.mktemp("pivot_books")
    out = {"writer": writer_book(folder / "writer.xlsx"),
           "named": writer_book(folder / "named.xlsx", named=True),
           **{spelling: writer_book(folder / f"{spelling}.xlsx", spelling=spelling)
              for spelling in INDEX_SPELLINGS},
           **{name: writer_book(folder / f"{name}.xlsx", shown=shown)
              for name, shown in SHOWN.items()},
           **{name: writer_book(folder / f"{name}.xlsx", shown='baseField="1" baseItem="0"',
                                way=way)
              for name, way in SHOWN_2010.items()},
           **{f"{spelling}-source": writer_book(folder / f"{spelling}-source.xlsx", source=spelling)
              for spelling in SOURCE_SPELLINGS}}
    for name, file in CORPUS_BOOKS.items():
        if (CORPUS / file).exists():
            out[name] = CORPUS / file
    return out


def edit(case):
    """The case's edits, as the editor makes them."""
    book, sheet, method, column, count = CASES[case]

    def run(wb):
        getattr(wb[sheet], method)(column, count)
        for step, *args in THEN.get(case, []):
            if step == "set":
                wb[sheet][args[0]] = args[1]
            else:
                getattr(wb[sheet], step)(*args)

    return run


@pytest.fixture(scope="module")
def saves(books, tmp_path_factory):
    folder = tmp_path_factory.mktemp("pivot_saves")
    out = {}
    for case, (book, *_) in CASES.items():
        if book in books:
            out[case] = saved(books[book], folder / f"{case}{books[book].suffix}", edit(case))
    return out


@pytest.fixture(scope="module")
def refreshed(books, saves, tmp_path_factory):
    """Per case: LibreOffice's own edit of the book refreshed, and the save refreshed. A book
    whose source range is spelt otherwise is edited as its plain twin: LibreOffice (7.4) reads
    no pivot table over a range with white space around it."""
    if not has_uno():
        pytest.skip("no LibreOffice with its uno module")
    cases = list(saves)
    jobs = []
    for case in cases:
        book, sheet, method, column, count = CASES[case]
        if book.endswith("-source"):
            book = "writer"
        then = [[step, sheet, *args] for step, *args in THEN.get(case, [])]
        jobs += [{"path": str(books[book]), "edit": [method, sheet, column, count], "then": then},
                 {"path": str(saves[case]), "edit": None}]
    sheets = refreshed_pivot_sheets(jobs, tmp_path_factory.mktemp("pivot_office"))
    return {case: (sheets[2 * i], sheets[2 * i + 1]) for i, case in enumerate(cases)}


def present(saves, case):
    if case not in saves:
        pytest.skip("no corpus")
    return saves[case]


@pytest.mark.parametrize("case", CASES)
def test_libreoffice_refreshing_the_save_shows_what_its_own_edit_shows(saves, refreshed, case):
    present(saves, case)
    theirs, ours = refreshed[case]
    assert theirs and ours == theirs


def pivot_tables(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        book = openpyxl.load_workbook(path)
    return book, [pivot for sheet in book.worksheets for pivot in sheet._pivots]


def source_headers(book, cache):
    """The header cells of a cache's source: its range, or the range its name gives."""
    source = cache.cacheSource.worksheetSource
    if source.ref:
        sheet, ref = book[source.sheet], source.ref
    else:
        sheet_name, ref = book.defined_names[source.name].attr_text.split("!")
        sheet = book[sheet_name]
    first = ref.replace("$", "").split(":")[0]
    row = sheet[ref.replace("$", "")][0]
    assert row[0].coordinate == first
    return [cell.value for cell in row]


def shown_text(value):
    """A header's value as its cell shows it in the general format."""
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return str(value)


def named_fields(pivot):
    names = [f.name for f in pivot.cache.cacheFields]
    return {"rows": [names[f.x] for f in pivot.rowFields if f.x >= 0],
            "cols": [names[f.x] for f in pivot.colFields if f.x >= 0],
            "data": [names[f.fld] for f in pivot.dataFields]}


# openpyxl reads neither the table-sourced corpus book nor its saves.
@pytest.mark.parametrize("case", [c for c in CASES if CASES[c][0] != "table"])
def test_the_fields_stay_one_per_source_column_and_the_tables_name_the_same_columns(
        books, saves, case):
    book, sheet, method, column, count = CASES[case]
    saved_book = present(saves, case)
    before_book, before = pivot_tables(books[book])
    after_book, after = pivot_tables(saved_book)
    deleted = set()
    if method == "delete_cols":
        deleted = {c.value for c in before_book[sheet][1][column - 1:column - 1 + count]}
    for old, new in zip(before, after, strict=True):
        headers = source_headers(after_book, new.cache)
        fields = [f for f in new.cache.cacheFields if f.databaseField is not False]
        assert len(fields) == len(headers)
        for f, header in zip(fields, headers):
            assert f.name == (shown_text(header) if header is not None else f.name) and f.name
        assert len({f.name.casefold() for f in new.cache.cacheFields}) == len(new.cache.cacheFields)
        assert len(new.pivotFields) == len(new.cache.cacheFields)
        assert all(len(r._fields) == len(fields) for r in new.cache.records.r)
        want = {k: [n for n in v if n not in deleted] for k, v in named_fields(old).items()}
        assert named_fields(new) == want
    # With one data field left, the values no longer stand among the column fields.
    if case == "writer-two-data-fields-to-one":
        assert [f.x for f in after[0].colFields] == [1]


# A data field shown against a field whose column goes: LibreOffice, deleting the column
# itself, shows #VALUE! for its values, and no other field may stand in for the base, so the
# edit is refused by the data field's name and nothing is written. The first is the faulty save
# once seen (shown against the first field instead); their plain twins save (CASES:
# writer-two-data-fields-to-one, writer-delete-row-field, total-item-delete-base). A way of
# showing of the 2010 extension that reads the base is refused as the attribute's twin is
# (difference from and runTotal above); the parent row's share reads none and saves
# (parent-row-item-delete-base).
@pytest.mark.parametrize("book, column, shown, way", [
    pytest.param("shown-qty", 3, SHOWN["shown-qty"], None, id="percentDiff-from-Qty"),
    *[pytest.param("shown-item", 2, f'showDataAs="{as_}" baseField="1" baseItem="0"', None,
                   id=f"{as_}-from-Item")
      for as_ in ("difference", "percent", "percentDiff", "runTotal")],
    *[pytest.param("shown-item", 2, 'baseField="1" baseItem="0"', way, id=f"{way}-along-Item")
      for way in ("percentOfParent", "percentOfRunningTotal", "rankAscending",
                  "rankDescending")],
])
def test_deleting_the_field_a_data_field_is_shown_against_is_refused(tmp_path, book, column,
                                                                     shown, way):
    source = writer_book(tmp_path / f"{book}.xlsx", shown=shown, way=way)
    wb = _belvo.edit_excel(str(source))
    wb["Data"].delete_cols(column, 1)
    target = tmp_path / "refused.xlsx"
    with pytest.raises(_belvo.InvalidParametersError) as raised:
        wb.save(str(target))
    assert str(raised.value) == (
        f"invalid parameters: cannot delete 1 column(s) starting at column {column} in sheet "
        "'Data': refused because it would corrupt pivot part 'xl/pivotTables/pivotTable1.xml' "
        "\u2014 its data field 'Sum of Amount' is shown against a field whose column the edit "
        "deletes")
    assert not target.exists()


# A source range spelt with a character reference or white space around it is read as XML
# reads it: its save writes the cache its plain twin's save writes.
@pytest.mark.parametrize("case, twin", [
    (f"{spelling}-source-{edit}", twin)
    for spelling in SOURCE_SPELLINGS
    for edit, twin in [("insert", "writer-insert"), ("delete-row-field", "writer-delete-row-field"),
                       ("insert-rows", "writer-insert-rows")]
])
def test_a_source_range_spelt_otherwise_moves_as_its_plain_twin(saves, case, twin):
    for cache in ("xl/pivotCache/pivotCacheDefinition1.xml",
                  "xl/pivotCache/pivotCacheDefinition2.xml"):
        assert part(saves[case], cache) == part(saves[twin], cache)


# The parent row's share reads no base field: the first stands in, and the extension stays.
def test_a_way_of_showing_reading_no_base_keeps_its_extension_when_its_base_goes(saves):
    table = part(saves["parent-row-item-delete-base"], "xl/pivotTables/pivotTable1.xml")
    assert ('<dataField name="Sum of Amount" fld="2" baseField="0" baseItem="0" subtotal="sum">'
            + extension("percentOfParentRow") + "</dataField>") in table
