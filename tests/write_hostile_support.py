"""Hostile input for the write functions: cell values, formula keys and font fields whose
conversion runs code that empties or drops the very list or dict the writer is reading,
conversions that raise, and dictionary keys whose comparison raises. Every case builds its input so that nothing but the input holds its
lists and dicts: a container that is emptied is freed at once, and a reader still using it
reads freed memory (a crash under PYTHONMALLOC=debug, a report under AddressSanitizer).

Shared by the pytest suite and the embedded-interpreter test of the sanitizer build, which
passes its own write functions; the module needs nothing beyond the standard library.
"""

import os
import tempfile


class Hook:
    """Base of the hostile values: `action` runs inside the conversion, then the
    conversion answers normally or raises `error`."""

    def __init__(self, error=None):
        self.action = lambda: None
        self.error = error

    def fire(self):
        self.action()
        if self.error is not None:
            raise self.error


class OnFloat(Hook):
    def __float__(self):
        self.fire()
        return 1.5


class OnIndex(Hook):
    def __index__(self):
        self.fire()
        return 1


class OnStr(Hook):
    def __str__(self):
        self.fire()
        return "hooked"


def _rows_drop(hook):
    sheet = {"name": "S", "rows": [[1, hook, 3], [4, 5]]}
    hook.action = sheet.clear
    return [sheet]


def _rows_clear_outer(hook):
    sheet = {"name": "S", "rows": [[1, hook, 3], [4, 5]]}
    hook.action = sheet["rows"].clear
    return [sheet]


def _rows_clear_row(hook):
    sheet = {"name": "S", "rows": [[1, hook, 3], [4, 5]]}
    hook.action = sheet["rows"][0].clear
    return [sheet]


def _rows_drop_sheets(hook):
    sheets = [{"name": "S", "rows": [[hook, 2]]}, {"name": "T", "rows": [[3]]}]
    hook.action = sheets.clear
    return sheets


def _columns_drop(hook):
    sheet = {"name": "S", "columns": [[1, hook], [2, 3]]}
    hook.action = sheet.clear
    return [sheet]


def _columns_clear(hook):
    sheet = {"name": "S", "columns": [[1, hook], [2, 3]]}
    hook.action = sheet["columns"].clear
    return [sheet]


def _nested_value_drop(hook):
    sheet = {"name": "S", "rows": [[{"value": {"value": hook}}, 2]]}
    hook.action = sheet["rows"][0][0].clear
    return [sheet]


def _formula_key_drop(hook):
    sheet = {"name": "S", "formulas": {(0, 0): "=1", (hook, 1): {"text": "=2", "cached": 2}, (2, 2): "=3"}}
    hook.action = sheet["formulas"].clear
    return [sheet]


def _formula_cached_drop(hook):
    sheet = {"name": "S", "formulas": {(0, 0): {"text": "=1", "cached": hook, "kind": "array", "ref": "A1"}}}
    hook.action = sheet.clear
    return [sheet]


def _formula_list_drop(hook):
    sheet = {"name": "S", "formulas": [{"row": hook, "col": 0, "text": "=1"}, {"row": 3, "col": 0, "text": "=2"}]}
    hook.action = sheet["formulas"].clear
    return [sheet]


def _rich_runs_drop(hook):
    runs = [{"text": "a", "font": {"sz": hook, "bold": True, "color": "FF0000"}}, "b"]
    sheet = {"name": "S", "rows": [[{"rich": runs}]]}
    hook.action = runs.clear
    return [sheet]


def _rich_font_drop(hook):
    font = {"color": {"theme": hook, "tint": 0.5}, "italic": True}
    sheet = {"name": "S", "rows": [[{"rich": [{"text": "a", "font": font}]}]]}
    hook.action = sheet["rows"][0][0]["rich"][0].clear
    return [sheet]


def _comment_list_drop(hook):
    sheet = {"name": "S", "comments": [{"ref": "A1", "text": "a", "height": hook}, {"ref": "A2", "text": "b"}]}
    hook.action = sheet["comments"].clear
    return [sheet]


def _chart_series_drop(hook):
    series = [{"marker": {"symbol": "dot", "size": hook}, "val": "S!A1:A2"}, {"val": "S!B1:B2"}]
    sheet = {"name": "S", "charts": [{"type": "line", "series": series}]}
    hook.action = series.clear
    return [sheet]


def _chart_drop(hook):
    sheet = {"name": "S", "charts": [{"type": "bar", "style": hook, "title": "t"}, {"type": "pie"}]}
    hook.action = sheet.clear
    return [sheet]


def _image_anchor_drop(hook):
    png = b"\x89PNG\r\n\x1a\n"
    anchor = {"cell": "B2", "col_off": hook, "row_off": 5}
    sheet = {"name": "S", "images": [{"data": png, "anchor": anchor}, {"data": png}]}
    hook.action = sheet["images"].clear
    return [sheet]


def _cell_style_drop(hook):
    font = {"sz": hook, "bold": True, "color": {"theme": 1}}
    sheet = {"name": "S", "rows": [[1]], "cell_styles": {(0, 0): {"font": font}, (1, 1): {"fill": {"fgColor": "FF0000"}}}}
    hook.action = lambda: (sheet["cell_styles"].clear(), font.clear())
    return [sheet]


def _row_dims_drop(hook):
    sheet = {"name": "S", "rows": [[1]], "row_dims": [{"row": 1, "height": hook, "style": {"font": {"b": True}}}, {"row": 2}]}
    hook.action = sheet["row_dims"].clear
    return [sheet]


def _cf_rule_drop(hook):
    rule = {"type": "cellIs", "formula": "1", "dxf": {"font": {"sz": hook, "bold": True}}}
    sheet = {"name": "S", "rows": [[1]], "cf": [{"sqref": "A1", "rules": [rule, {"formula": "2"}]}]}
    hook.action = lambda: (sheet["cf"].clear(), rule.clear())
    return [sheet]


def _page_setup_drop(hook):
    sheet = {"name": "S", "rows": [[1]], "page_setup": {"paper_size": hook, "scale": 50}, "page_margins": {"left": 1}}
    hook.action = sheet.clear
    return [sheet]


def _defined_names_drop(hook):
    sheets = [{"name": "S", "rows": [[1]]}, {"name": "T", "rows": [[2]]}]
    names = [{"name": "a", "value": "1", "local_sheet_id": hook}, {"name": "b", "value": "2"}]
    hook.action = names.clear
    return sheets, {"defined_names": names}


# (name, value class, input builder, outcome): the outcome is "bytes" when the writer
# completes or the name of the exception it raises.
MUTATING = [
    ("rows, sheet dict emptied", OnFloat, _rows_drop, "bytes"),
    ("rows, rows list emptied", OnFloat, _rows_clear_outer, "bytes"),
    ("rows, row list emptied", OnFloat, _rows_clear_row, "bytes"),
    ("rows, sheets list emptied", OnIndex, _rows_drop_sheets, "bytes"),
    ("rows, text of an object", OnStr, _rows_drop, "bytes"),
    ("columns, sheet dict emptied", OnFloat, _columns_drop, "bytes"),
    ("columns, columns list emptied", OnIndex, _columns_clear, "bytes"),
    ("value dict, outer dict emptied", OnFloat, _nested_value_drop, "bytes"),
    ("formula dict, key empties it", OnIndex, _formula_key_drop, "bytes"),
    ("formula dict, cached value empties the sheet", OnFloat, _formula_cached_drop, "bytes"),
    ("formula list, row empties it", OnIndex, _formula_list_drop, "bytes"),
    ("rich text, font size empties the runs", OnFloat, _rich_runs_drop, "bytes"),
    ("rich text, theme colour empties the run", OnIndex, _rich_font_drop, "bytes"),
    ("comments, box height empties the list", OnIndex, _comment_list_drop, "bytes"),
    ("charts, marker size empties the series", OnIndex, _chart_series_drop,
     "ValueError: invalid marker size 1: expected 2 to 72"),
    ("charts, style empties the sheet", OnIndex, _chart_drop, "bytes"),
    ("images, anchor offset empties the images", OnIndex, _image_anchor_drop, "bytes"),
    ("cell style, font size empties the styles", OnFloat, _cell_style_drop, "bytes"),
    ("row dims, height empties the list", OnFloat, _row_dims_drop, "bytes"),
    ("cf rule, dxf font size empties the rules", OnFloat, _cf_rule_drop, "bytes"),
    ("page setup, paper size empties the sheet", OnIndex, _page_setup_drop, "bytes"),
    ("defined names, scope empties the list", OnIndex, _defined_names_drop, "bytes"),
]

# (name, value class, input builder, the note naming where the exception was raised)
RAISING = [
    ("rows, __float__", OnFloat, _rows_clear_row, "while reading cell B1 of sheet 'S'"),
    ("rows, __index__", OnIndex, _rows_drop, "while reading cell B1 of sheet 'S'"),
    ("rows, __str__", OnStr, _rows_drop, "while reading cell B1 of sheet 'S'"),
    ("columns, __index__", OnIndex, _columns_drop, "while reading cell A2 of sheet 'S'"),
    ("value dict, __float__", OnFloat, _nested_value_drop, "while reading cell A1 of sheet 'S'"),
    ("formula cached value, __float__", OnFloat, _formula_cached_drop, "while reading cell A1 of sheet 'S'"),
    ("formula key, __index__", OnIndex, _formula_key_drop, "while reading a formula position of sheet 'S'"),
    ("formula list row, __index__", OnIndex, _formula_list_drop, "while reading a formula position of sheet 'S'"),
    ("rich text font size, __float__", OnFloat, _rich_runs_drop, "while reading cell A1 of sheet 'S'"),
]


class Boom(Exception):
    pass


class ClashingKey:
    """A dictionary key whose hash is that of the key `name`, so that a lookup of `name`
    compares against it, and whose comparison raises."""

    def __init__(self, name):
        self.hash = hash(name)

    def __hash__(self):
        return self.hash

    def __eq__(self, other):
        raise Boom("key comparison failed")


class RaisingPair:
    """A sequence of two whose item access raises."""

    def __len__(self):
        return 2

    def __getitem__(self, index):
        raise Boom("item access failed")


_PNG = b"\x89PNG\r\n\x1a\n"

# (name, input builder): each input makes the writer look up a key beside a ClashingKey, or
# read an offset pair that raises; the exception reaches the caller.
SWALLOWED = [
    ("props", lambda: ([{"rows": [[1]]}], {"props": {ClashingKey("title"): "t"}})),
    ("font", lambda: [{"rows": [[1]], "cell_styles": {(0, 0): {"font": {ClashingKey("name"): "x"}}}}]),
    ("sheet", lambda: [{ClashingKey("rows"): [[1]]}]),
    ("table", lambda: [{"rows": [["a"], [1]], "tables": [{ClashingKey("ref"): "A1:A2", "name": "T"}]}]),
    ("anchor", lambda: [{"images": [{"data": _PNG, "anchor": {"type": "twoCell", ClashingKey("from"): "A1"}}]}]),
    ("offset pair", lambda: [{"images": [{"data": _PNG, "anchor": {
        "type": "twoCell", "from": "A1", "to": "C3", "from_off": RaisingPair()}}]}]),
]


def roads(write_bytes, write_file, write_stream):
    """One writer per road, each taking the sheets and returning the package bytes."""

    def via(fn):
        def write(sheets, **options):
            with tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "hostile.xlsx")
                fn(path, sheets, **options)
                with open(path, "rb") as f:
                    return f.read()

        return write

    return {"bytes": write_bytes, "file": via(write_file), "stream": via(write_stream)}


def _call(write, built):
    """A builder gives the sheets, or the sheets and the keyword options."""
    if isinstance(built, tuple):
        sheets, options = built
        return write(sheets, **options)
    return write(built)


def failures(writers):
    """Every case on every road; the text of each outcome that differs from the table."""
    out = []
    for road, write in writers.items():
        for name, kind, build, expected in MUTATING:
            try:
                data = _call(write, build(kind()))
                got = "bytes" if data[:2] == b"PK" else "not a package"
            except Exception as e:  # noqa: BLE001 - the outcome is compared below
                got = f"{type(e).__name__}: {e}"
            if got != expected:
                out.append(f"{road}, {name}: {got}")
        for name, kind, build, note in RAISING:
            try:
                write(build(kind(Boom("conversion failed"))))
                out.append(f"{road}, {name}: nothing raised")
            except Boom as e:
                notes = getattr(e, "__notes__", [])
                if notes != [note]:
                    out.append(f"{road}, {name}: notes {notes}")
            except Exception as e:  # noqa: BLE001
                out.append(f"{road}, {name}: {type(e).__name__}: {e}")
        for name, build in SWALLOWED:
            try:
                _call(write, build())
                out.append(f"{road}, {name}: nothing raised")
            except Boom:
                pass
            except Exception as e:  # noqa: BLE001
                out.append(f"{road}, {name}: {type(e).__name__}: {e}")
    return out
