"""The recalculation asks for the writer's records ahead of its walks over them (a row's cells,
a formula record, its cached value) through the helpers beside their types in write/model:
`write::prefetch(row)`, `write::prefetch(formula)`, `write::prefetch(formula.cached)`, each
fetching every line its object spans. Prefetches written by hand in calc named which lines of
the formula record held which field, so a reorder of that record made them stale with nothing
to show it, and one copy fetched only the first line of a row's cells.

So calc issues no prefetch of its own: neither the compiler's builtin nor an intrinsic, nor the
writer's byte-range helper aimed at a record's fields. Calc's walks touch no data of its own
that it prefetches; one that comes to would be listed in OWN with why."""

import pathlib
import re

from house_support import sources, without_comments, write_tree

ROOT = pathlib.Path(__file__).resolve().parents[2]
CALC = ROOT / "src" / "calc"

HAND_PREFETCH = re.compile(r"\b(?:__builtin_prefetch|_mm_prefetch|_m_prefetchw?|"
                           r"(?:write::)?prefetch_bytes)\s*\(")
# Prefetches of calc's own data, by file, each with the number of its uses.
OWN: dict[str, int] = {}


def hand_prefetches(text: str) -> list[str]:
    code = without_comments(text)
    found = []
    for m in HAND_PREFETCH.finditer(code):
        end = code.find(";", m.end())
        found.append(" ".join(code[m.start():end if end != -1 else len(code)].split()))
    return found


def hand_prefetches_in(root: pathlib.Path) -> dict[str, list[str]]:
    found = {}
    for name, text in sources(root):
        hits = hand_prefetches(text)
        if len(hits) != OWN.get(name, 0):
            found[name] = hits
    return found


def test_the_pattern_catches_the_shapes_it_names(tmp_path):
    caught = ["__builtin_prefetch(&f->cached);",
              "if (i + 4 < end) __builtin_prefetch(rows[i + 4].cells.data());",
              "__builtin_prefetch (kind + sizeof(std::string) - 1, 1);",
              "_mm_prefetch(reinterpret_cast<const char*>(&ahead.error), _MM_HINT_T0);",
              "write::prefetch_bytes(&ahead->kind, sizeof(std::string));"]
    assert all(hand_prefetches(s) for s in caught), [s for s in caught if not hand_prefetches(s)]
    passed = ["write::prefetch(rows[i + kAhead]);",
              "if (input + kAhead < end) write::prefetch(graph.records[input + kAhead]->cached);",
              "write::prefetch(*inputs[k].formula);",
              "// unlike __builtin_prefetch(&f->cached), every line\nx = 1;"]
    assert not any(hand_prefetches(s) for s in passed), [s for s in passed if hand_prefetches(s)]
    tree = write_tree(tmp_path, "calc", {
        "store/sheet_store.cpp": "void f(const Formula* f) { __builtin_prefetch(&f->cached); }",
        "recalc/recalculate.cpp": "void g(const Formula& f) { write::prefetch(f.cached); }",
    })
    assert list(hand_prefetches_in(tree)) == ["store/sheet_store.cpp"]


def test_calc_asks_for_the_writers_records_through_their_helpers():
    found = hand_prefetches_in(CALC)
    assert found == {}, "call write::prefetch on the record: " + repr(found)
