"""A cell's `<f>` is read one way: the formula head (package/scan/formula_head) says where its
text lies, whether the element closes, closes itself or is left open, and every road takes the
text from what it hands out (FormulaHead::text, formula_element). Code that finds an `f` element
by hand, or takes the raw text the sheet walk met, reads it by a rule of its own: a range move
that did so read an `<f>` left open as holding nothing and wrote its text untranslated. So any
such read in src/ outside that home fails here."""

import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
HOME = {"package/scan/formula_head.hpp", "package/scan/formula_head.cpp"}

NAME = r'"(?:</?)?f[ >]?"'
# An element named `f` looked for by hand: a markup finder given the name ("f", "<f", "</f>"),
# or a tag's name compared with it; and the walk's raw text of a cell's `<f>`.
READS = re.compile(
    r"\b(?:child_element|child_element_text|element_content|element_at|find_start_tag|"
    r"find_whole_tag|find_close_tag|find_tag|for_each_element|find_bytes|find|rfind|memmem)"
    rf"\s*\([^;{{}}]*?{NAME}"
    rf"|\b\w*(?:local|name)\s*==\s*{NAME}"
    r"|(?:\.|->)\s*formula_text\b")

# Reads that are no cell's formula read by a rule of its own, each with the number of its uses.
KNOWN = {
    # The general walk meets each cell's `<f>` and keeps the span of its text for the formula
    # head, and the span sink hands that span on.
    "package/scan/sheet_xml.hpp": 2,
    "package/scan/sheet_spans.hpp": 2,
    # Elements named `f` that are no cell's formula: the reference lists of a worksheet's
    # extension lists, a sparkline's data range and a chart series' source.
    "edit/mutate/sheet_outside.cpp": 1,
    "features/sparklines/sparklines.cpp": 1,
    "package/structural/chart_part.cpp": 2,
}


def formula_reads(text):
    return [m.group(0) for m in READS.finditer(text)]


def test_the_pattern_catches_the_shapes_it_names():
    caught = ['child_element(x, gt + 1, x.size(), "f")', 'package::find_start_tag(cell, c.tag_end, "f")',
              'part.find("<f", at)', 'find_bytes(part, lt, "</f>")', 'if (tag.local == "f")',
              "reads->add_formula(c.formula_text)", "walked->formula_text"]
    assert all(formula_reads(s) for s in caught)
    passed = ['text_element(out, "f", text)', 'if (kind == "f")', "c.formula_head().text",
              'find_start_tag(part, 0, "formula1")', "const std::string_view formula_text = x;"]
    assert not any(formula_reads(s) for s in passed)


def test_a_cells_formula_text_is_read_only_through_the_formula_head():
    found = {}
    for path in sorted(SRC.rglob("*")):
        name = path.relative_to(SRC).as_posix()
        if path.suffix not in {".cpp", ".hpp", ".h", ".inc"} or name in HOME:
            continue
        hits = formula_reads(path.read_text(encoding="utf-8", errors="replace"))
        if hits:
            found[name] = hits
    unexpected = {p: hits for p, hits in found.items() if len(hits) != KNOWN.get(p, 0)}
    assert unexpected == {}, "read <f> through package/scan/formula_head: " + repr(unexpected)
