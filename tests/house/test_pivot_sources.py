"""A pivot cache's source is resolved in one place, calc's WorkbookReach (calc/name_reach.cpp):
its `ref` on its `sheet`, or its `name`, a defined name of the source's sheet before the
workbook's, else a table, to the one area it spans and to the cells it may read. The editor
once resolved the name a second time for its field fix-up, and the two answers parted where an
area has no sheet: one took a `ref` naming its own sheet as the source, the other nothing. So,
outside that home, a name looked up as a source names it (the sheet's own, else the
workbook's) fails here, and so does code that reads a cache's source and then resolves names
or references itself."""

import pathlib
import re

from house_support import sources, without_comments, write_tree

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
HOME = "calc/name_reach.cpp"
# Where the lookup a source name takes is defined.
LOOKUP_HOME = {"calc/defined_names.cpp", "calc/defined_names.hpp"}

SOURCE_LOOKUP = re.compile(r"\bresolve_for_sheet\s*\(")
# A cache's source read: the reader called, or what it gives named.
READS_SOURCE = re.compile(r"\bread_cache_source\s*\(|\b(?:Worksheet|Cache)Source\b")
# Names or references resolved: a defined name looked up for a sheet, a formula or a reference
# parsed.
RESOLVES = re.compile(
    r"\b(?:resolve|resolve_for_sheet|sheet_scope|parse_formula|parse_reference)\s*\(")


def resolutions(code: str) -> list[str]:
    """What in `code` (without comments) resolves a cache's source by hand."""
    found = [m.group(0) for m in SOURCE_LOOKUP.finditer(code)]
    if READS_SOURCE.search(code):
        found += [m.group(0) for m in RESOLVES.finditer(code) if m.group(0) not in found]
    return found


def findings(root: pathlib.Path) -> dict[str, list[str]]:
    found = {}
    for name, text in sources(root):
        if name == HOME or name in LOOKUP_HOME:
            continue
        hits = resolutions(without_comments(text))
        if hits:
            found[name] = hits
    return found


def test_the_check_finds_the_resolutions_it_names(tmp_path):
    tree = write_tree(tmp_path, "src", {
        # The field fix-up's own resolution of a source before calc held the one.
        "edit/fixup/pivots.cpp":
            "std::optional<package::WorksheetSource> local_source(std::string_view cache);\n"
            "const auto* found = names->resolve_for_sheet(name, sheet);\n"
            "const auto tree = calc::parse_formula(trim_white_space(found->value));\n"
            "const calc::ReferenceParse parsed = calc::parse_reference(*source->ref);\n",
        # A name looked up as a source names it, wherever the source was read.
        "features/pivots.cpp": "auto* d = book.names().resolve_for_sheet(info.name, info.sheet);\n",
        # A sheet's own name looked up by hand for a source read there.
        "validate/pivots.cpp":
            "const package::CacheSource source = package::read_cache_source(part);\n"
            "if (const auto own = names.sheet_scope(*source.worksheet->sheet)) {}\n",
        HOME: "const auto* found = names->resolve_for_sheet(*source->name, sheet);\n",
        "calc/defined_names.cpp": "const WorkbookDefinedName* WorkbookNames::resolve_for_sheet(\n",
    })
    assert findings(tree) == {
        "edit/fixup/pivots.cpp": ["resolve_for_sheet(", "parse_formula(", "parse_reference("],
        "features/pivots.cpp": ["resolve_for_sheet("],
        "validate/pivots.cpp": ["sheet_scope("],
    }


def test_the_check_passes_what_asks_calc_or_reads_no_source():
    asks = """
        // A source resolved by hand (resolve_for_sheet, parse_reference) is a second answer.
        const package::CacheSource read = package::read_cache_source(cache);
        const auto area = reach_.source_area(read);
        const calc::CellReach cells = reach_.source_cells(read);
    """
    assert resolutions(without_comments(asks)) == []
    # Formulas parsed where no cache source is read resolve no source.
    assert resolutions("const auto tree = calc::parse_formula(text);\n") == []


def test_a_cache_source_is_resolved_in_calc_alone():
    assert findings(SRC) == {}, ("ask calc::WorkbookReach::source_area or source_cells: "
                                 + repr(findings(SRC)))
