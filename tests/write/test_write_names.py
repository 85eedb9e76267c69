"""Named styles, defined names and document properties as the writer writes them, read back
by openpyxl and by the turbo reader."""

import io

import pytest

_belvo = pytest.importorskip("_belvo")
openpyxl = pytest.importorskip("openpyxl")


def write(sheets, **options):
    return _belvo.write_excel_turbo_bytes(sheets, **options)


@pytest.fixture
def turbo(tmp_path):
    def _open(data):
        path = tmp_path / "book.xlsx"
        path.write_bytes(data)
        reader = _belvo.read_excel_turbo(str(path))
        sheet = reader.load_sheet(0, features=["styles", "defined_names", "workbook_meta"])
        return reader, sheet

    return _open


SHEETS = [
    {"name": "Data", "rows": [["h", "i"], [1, 2]], "cell_styles": {(1, 0): {"named_style": "Highlight"}},
     "named_styles": [{"name": "Note", "font": {"italic": True}, "builtin_id": 10}],
     "print_area": "A1:B2"},
    {"name": "O'Brien", "rows": [[3]], "auto_filter": "A1"},
]
OPTIONS = {
    "named_styles": [{"name": "Highlight", "font": {"bold": True}, "fill": {"fgColor": "FFFF00"}}],
    "defined_names": [
        {"name": "Total", "value": "=Data!$A$1:$B$1"},
        {"name": "Local", "attr_text": "'O''Brien'!$A$1", "local_sheet_id": 1, "hidden": True},
        {"name": "rate", "value": "0.5"},
        # The same name in another scope is another name.
        {"name": "RATE", "value": "0.25", "local_sheet_id": 0},
    ],
    "props": {"title": "T", "creator": "me", "description": "d", "subject": "s", "last_modified_by": "x",
              "company": "C", "custom": [{"name": "a", "value": "1"}, {"name": "b", "value": "2"}]},
}


def test_named_styles_defined_names_and_properties_read_back(turbo):
    data = write(SHEETS, **OPTIONS)
    wb = openpyxl.load_workbook(io.BytesIO(data))
    assert wb.named_styles == ["Normal", "Highlight", "Note"]
    cell = wb["Data"]["A2"]
    assert (cell.style, cell.font.b, cell.fill.fgColor.rgb) == ("Highlight", True, "00FFFF00")
    assert {n: d.attr_text for n, d in wb.defined_names.items()} == {"Total": "Data!$A$1:$B$1", "rate": "0.5"}
    local = wb["O'Brien"].defined_names["Local"]
    assert (local.attr_text, local.hidden) == ("'O''Brien'!$A$1", True)
    assert wb["Data"].defined_names["RATE"].attr_text == "0.25"
    props = wb.properties
    assert (props.title, props.creator, props.description, props.subject, props.lastModifiedBy) == (
        "T", "me", "d", "s", "x")
    assert [(p.name, p.value) for p in wb.custom_doc_props.props] == [("a", "1"), ("b", "2")]

    reader, sheet = turbo(data)
    names = [(n["name"], n["scope"], n["value"], n["hidden"]) for n in reader.defined_names()]
    assert names == [
        ("Total", None, "Data!$A$1:$B$1", False),
        ("Local", 1, "'O''Brien'!$A$1", True),
        ("rate", None, "0.5", False),
        ("RATE", 0, "0.25", False),
        ("_xlnm.Print_Area", 0, "'Data'!$A$1:$B$2", False),
        ("_xlnm._FilterDatabase", 1, "'O''Brien'!$A$1", True),
    ]
    core = reader.workbook_props()["core"]
    assert (core["title"], core["creator"], core["description"], core["subject"], core["last_modified_by"]) == (
        "T", "me", "d", "s", "x")
    assert [(s["name"], s["builtin_id"]) for s in sheet.named_styles()] == [
        ("Normal", 0), ("Highlight", None), ("Note", 10)]
    table = sheet.style_table()
    assert table[sheet.style_indices()[0][0]]["name"] == "Highlight"


def test_custom_properties_from_a_dict_keep_their_order():
    with pytest.warns(UserWarning, match="unknown key 'created' in props"):
        data = write([{"rows": [[1]]}], props={"custom": {"b": "2", "a": "1"}, "created": "ignored"})
    assert [(p.name, p.value) for p in openpyxl.load_workbook(io.BytesIO(data)).custom_doc_props.props] == [
        ("b", "2"), ("a", "1")]


@pytest.mark.parametrize("key, attribute", [("description", "description"), ("subject", "subject"),
                                            ("last_modified_by", "lastModifiedBy"), ("title", "title")])
def test_each_document_property_is_written_on_its_own(key, attribute):
    data = write([{"rows": [[1]]}], props={key: "given"})
    assert getattr(openpyxl.load_workbook(io.BytesIO(data)).properties, attribute) == "given"


@pytest.mark.parametrize(
    "options, error, message",
    [
        ({"named_styles": {}}, ValueError, "named_styles must be a list of dicts"),
        ({"named_styles": [1]}, ValueError, "named style must be a dict"),
        ({"named_styles": [{"font": {}}]}, ValueError, "named style needs name"),
        ({"named_styles": [{"name": ""}]}, ValueError, "named style needs a non-empty name"),
        ({"named_styles": [{"name": "A"}, {"name": "a"}]}, ValueError, "named style 'a' is defined twice"),
        ({"named_styles": [{"name": "A", "builtinId": 54}]}, ValueError, "invalid named style builtinId 54 for 'A'"),
        ({"named_styles": [{"name": "A", "builtinId": -1}]}, ValueError, "invalid named style builtinId -1"),
        ({"named_styles": [{"name": "A", "builtinId": 0, "builtin_id": "3"}]}, TypeError, None),
        ({"named_styles": [{"name": "A", "font": {"underline": "x"}}]}, ValueError, "invalid font underline 'x'"),
        ({"defined_names": {}}, ValueError, "defined_names must be a list"),
        ({"defined_names": ["x"]}, ValueError, "defined name must be a dict"),
        ({"defined_names": [{"value": "1"}]}, ValueError, "defined name requires name"),
        ({"defined_names": [{"name": "x"}]}, ValueError, "defined name requires value"),
        ({"defined_names": [{"name": "x", "value": "="}]}, ValueError, "defined name 'x' has an empty value"),
        ({"defined_names": [{"name": "x", "value": 1}]}, TypeError, None),
        ({"defined_names": [{"name": "x", "value": "1", "hidden": 1}]}, TypeError, None),
        ({"defined_names": [{"name": "1x", "value": "1"}]}, ValueError,
         "invalid defined name '1x': it must start with a letter, '_' or '\\\\'"),
        ({"defined_names": [{"name": "a b", "value": "1"}]}, ValueError, "invalid defined name 'a b': only letters"),
        ({"defined_names": [{"name": "x" * 256, "value": "1"}]}, ValueError, "it must be 1 to 255 characters long"),
        ({"defined_names": [{"name": "AB12", "value": "1"}]}, ValueError, "invalid defined name 'AB12': it reads as a cell reference"),
        ({"defined_names": [{"name": "r2c3", "value": "1"}]}, ValueError, "invalid defined name 'r2c3': it reads as a cell reference"),
        ({"defined_names": [{"name": "C", "value": "1"}]}, ValueError, "it reads as a cell reference"),
        ({"defined_names": [{"name": "x", "value": "1", "local_sheet_id": 1}]}, ValueError,
         "defined name 'x': local_sheet_id 1 names no sheet; the workbook has 1"),
        ({"defined_names": [{"name": "x", "value": "1"}, {"name": "X", "value": "2"}]}, ValueError,
         "defined name 'X' is defined twice in the workbook"),
        ({"defined_names": [{"name": "Print_Area", "value": "Sheet1!$A$1", "local_sheet_id": 0}]}, ValueError,
         "defined name 'Print_Area' is defined twice in sheet 'Sheet1'"),
        ({"props": []}, ValueError, "props must be a dict"),
        ({"props": {"title": None}}, TypeError, None),
        ({"props": {"custom": [1]}}, ValueError, "custom prop must be dict with name/value"),
        ({"props": {"custom": [{"value": "1"}]}}, ValueError, "custom prop name"),
        ({"props": {"custom": [{"name": "a"}]}}, ValueError, "custom prop value"),
        ({"props": {"custom": {"a": 1}}}, TypeError, None),
    ],
)
def test_bad_name_input(options, error, message):
    with pytest.raises(error, match=message):
        write([{"rows": [[1]], "print_area": "A1"}], **options)


@pytest.mark.parametrize(
    "sheet",
    [
        {"cell_styles": {(0, 0): {"named_style": "Nope"}}},
        {"rows": [[{"value": 1, "style": {"style": "Nope"}}]]},
        {"row_dims": [{"row": 1, "style": {"namedStyle": "Nope"}}]},
        {"col_dims": [{"min": 1, "style": {"named_style": "Nope"}}]},
    ],
)
def test_a_style_naming_an_unknown_named_style_is_refused(sheet):
    with pytest.raises(ValueError, match="sheet 'S': a style names the named style 'Nope', which the workbook"):
        write([{"name": "S", "rows": [[1]]} | sheet], named_styles=[{"name": "nope"}])
    write([{"name": "S", "rows": [[1]]} | sheet], named_styles=[{"name": "Nope"}])


def test_names_that_only_look_like_references_are_accepted():
    names = [{"name": n, "value": "1"} for n in ("XFE1", "A0", "Rate2024x", "_x", "\\back", "a.b", "Größe")]
    wb = openpyxl.load_workbook(io.BytesIO(write([{"rows": [[1]]}], defined_names=names)))
    assert sorted(wb.defined_names) == sorted(n["name"] for n in names)
