"""A cell's `<f>` is read one way: the formula head (package/scan/formula_head) says where its
text lies, whether the element closes, closes itself or is left open, and every road takes the
text from what it hands out (FormulaHead::text, formula_element). Code that finds an `f` element
by hand, or takes the raw text the sheet walk met, reads it by a rule of its own: a range move
that did so read an `<f>` left open as holding nothing and wrote its text untranslated. So any
such read in src/ outside that home fails here.

And it is written one way: every rewrite of a cell's `<f>` goes through the formula head's
writer (write_formula_element), which keeps the prefix and attributes and closes an element
left open. Markup of an `<f>` spelled anywhere else closes or opens it by a rule of its own,
as the range move once closed an open one by hand; the writer (src/write) writes the cells of
new workbooks from its model with its own element writer and is no rewrite."""

import pathlib
import re

from house_support import without_comments

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
HOME = {"package/scan/formula_head.hpp", "package/scan/formula_head.cpp"}
WRITER = "write/"

NAME = r'"(?:</?)?f[ >]?"'
# An element named `f` looked for by hand: a markup finder given the name ("f", "<f", "</f>"),
# or a tag's name compared with it; and the walk's raw text of a cell's `<f>`.
READS = re.compile(
    r"\b(?:child_element|child_element_text|element_content|element_at|find_start_tag|"
    r"find_whole_tag|find_close_tag|find_tag|for_each_element|find_bytes|find|rfind|memmem)"
    rf"\s*\([^;{{}}]*?{NAME}"
    rf"|\b\w*(?:local|name)\s*==\s*{NAME}"
    rf"|\bis_name\s*\([^;{{}}]*?{NAME}"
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


# Markup of an element named `f` spelled by hand: a literal whose markup opens or closes one
# (any prefix; at its start or after another tag, so prose naming "<f>" is none), the tail a
# prefix is put before ("f>", "f/>"), the name put after a '<' or "</" in one concatenation,
# or the name handed to the writer's element writer.
WRITES = re.compile(
    r'"(?:[^"\n]*>)?</?(?:\w+:)?f(?=[\s>/"])|"f/?>"'
    r"""|(?:'<'|"</?")\s*,[^;{}]*?(?:'f'|"f")"""
    r'|\b(?:val|text|cell_text)_element\s*\([^;{}]*?"f"')


# Elements named `f` written that are no cell's formula, each with the number of its uses: a
# sparkline's data range.
KNOWN_WRITES = {"features/sparklines/sparklines.cpp": 2}


def formula_writes(text):
    return [m.group(0) for m in WRITES.finditer(text)]


def test_the_pattern_catches_the_shapes_it_names():
    caught = ['child_element(x, gt + 1, x.size(), "f")', 'package::find_start_tag(cell, c.tag_end, "f")',
              'part.find("<f", at)', 'find_bytes(part, lt, "</f>")', 'if (tag.local == "f")',
              'if (is_name(tag.local, "f"))',
              "reads->add_formula(c.formula_text)", "walked->formula_text"]
    assert all(formula_reads(s) for s in caught)
    passed = ['text_element(out, "f", text)', 'if (kind == "f")', "c.formula_head().text",
              'find_start_tag(part, 0, "formula1")', "const std::string_view formula_text = x;"]
    assert not any(formula_reads(s) for s in passed)


def test_the_markup_pattern_catches_the_shapes_it_names():
    # The range move's hand-closed element, and the other ways to spell one.
    caught = ['moved += cat("</", prefix_at(x, m.formula), "f>");',
              "std::string e = cat('<', p, 'f');", 'out.append("</f>");', 'out += "<f>";',
              'cat("<x:f t=\\"shared\\"", rest)', 'out += "<f";', 'element += "f/>";',
              'text_element(out, "f", text);', 'out += "<c r=\\"A1\\"><f>";']
    assert all(formula_writes(s) for s in caught)
    passed = ['out.append("</formula>");', 'cat("<fill", rest)', 'text_element(out, "v", text)',
              'cat("</", prefix, "v>")', 'package::write_formula_element(x, m.formula, text, tag)',
              '{"f", "a formula of the extension list"}',
              'for_each_element(tail, edits, "f", a, b,', 'format("its <f> element holds markup")']
    assert not any(formula_writes(s) for s in passed)


def test_a_cells_formula_is_written_only_through_the_formula_head():
    found = {}
    for path in sorted(SRC.rglob("*")):
        name = path.relative_to(SRC).as_posix()
        if (path.suffix not in {".cpp", ".hpp", ".h", ".inc"} or name in HOME
                or name.startswith(WRITER)):
            continue
        hits = formula_writes(without_comments(path.read_text(encoding="utf-8", errors="replace")))
        if hits:
            found[name] = hits
    unexpected = {p: hits for p, hits in found.items() if len(hits) != KNOWN_WRITES.get(p, 0)}
    assert unexpected == {}, "write <f> through package::write_formula_element: " + repr(unexpected)


def test_a_cells_formula_text_is_read_only_through_the_formula_head():
    found = {}
    for path in sorted(SRC.rglob("*")):
        name = path.relative_to(SRC).as_posix()
        if path.suffix not in {".cpp", ".hpp", ".h", ".inc"} or name in HOME:
            continue
        hits = formula_reads(without_comments(path.read_text(encoding="utf-8", errors="replace")))
        if hits:
            found[name] = hits
    unexpected = {p: hits for p, hits in found.items() if len(hits) != KNOWN.get(p, 0)}
    assert unexpected == {}, "read <f> through package/scan/formula_head: " + repr(unexpected)
