"""An item of a list offered in the branches of an mc:AlternateContent reads, on every road, as
the package without the alternative: readers take the first choice whose requirements they
know, else the fallback, and nothing else. Each case wraps one item of our writer's package in
an alternative whose choice requires a namespace no reader knows and holds a ghost of the item
(another reference, format or text), the fallback the item itself; its plain twin is the package
as written. Every road of the twin harness (the readers, the fast path with every feature, the
editor's reads and edits read back, validation, repair, the inventories, diff) must answer for
the one what it answers for the other."""

import functools
import pathlib
import re
import zipfile

import pytest

from twin_fixtures import FIXTURES
from twin_roads import ROADS, difference, plan, readings
from zip_support import rewrite_zip

MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
FAULTS = pathlib.Path(__file__).resolve().parents[3] / "shared" / "faults10"


def alternative(choice, fallback):
    return (f'<mc:AlternateContent xmlns:mc="{MC}" xmlns:zz="urn:zz"><mc:Choice Requires="zz">{choice}'
            f"</mc:Choice><mc:Fallback>{fallback}</mc:Fallback></mc:AlternateContent>")


def ghost_of(old, new):
    return lambda item: item.replace(old, new)


# (part, a pattern matching the item exactly once, its ghost)
CASES = {
    "cell format": ("xl/styles.xml", r'<xf numFmtId="2" [^>]*/>', ghost_of('numFmtId="2"', 'numFmtId="0"')),
    "font": ("xl/styles.xml", r"<font><b val=\"1\" /><color [^>]*/></font>", ghost_of("<b ", "<i ")),
    "differential format": ("xl/styles.xml", r"<dxf>.*?</dxf>", ghost_of("<b ", "<strike ")),
    "merge": ("xl/worksheets/sheet1.xml", r'<mergeCell ref="G1:H2"/>', ghost_of("H2", "H9")),
    "hyperlink": ("xl/worksheets/sheet1.xml", r'<hyperlink ref="A3"[^>]*/>', ghost_of('"A3"', '"A4"')),
    "column": ("xl/worksheets/sheet1.xml", r"<col [^>]*/>", ghost_of('width="14.0"', 'width="30.0"')),
    "conditional format rule": ("xl/worksheets/sheet1.xml", r'<cfRule type="cellIs".*?</cfRule>',
                                ghost_of("<formula>5<", "<formula>7<")),
    "data validation": ("xl/worksheets/sheet1.xml", r"<dataValidation .*?</dataValidation>",
                        ghost_of("<formula1>0<", "<formula1>5<")),
    "defined names": ("xl/workbook.xml", r"<definedNames>.*?</definedNames>", ghost_of("$B$10", "$B$12")),
    "chart series": ("xl/charts/chart1.xml", r"<ser>.*?</ser>", ghost_of("$B$9", "$B$5")),
    "drawing anchor": ("xl/drawings/drawing1.xml", r"<oneCellAnchor>.*?</oneCellAnchor>",
                       ghost_of("<row>14<", "<row>20<")),
    "comment": ("xl/comments/comment1.xml", r"<comment .*?</comment>", ghost_of("a note", "a ghost")),
    "table column": ("xl/tables/table1.xml", r'<tableColumn id="2"[^>]*/>', ghost_of('"v"', '"w"')),
}


def offered(source, target, case):
    part, pattern, ghost = CASES[case]

    def change(name, data):
        if name != part:
            return data
        text = data.decode()
        found = re.findall(pattern, text, re.S)
        assert len(found) == 1, (case, found)
        item = found[0]
        return text.replace(item, alternative(ghost(item), item), 1).encode()

    rewrite_zip(source, change, to=target)
    return target


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    return tmp_path_factory.mktemp("alternatives")


@functools.cache
def plain(folder):
    path = folder / "plain.xlsx"
    path.write_bytes(FIXTURES["ours"]())
    asked = plan(path)
    return path, asked, readings(path, asked, path, folder)


def disagreements(path, asked, expected, original, folder):
    got = readings(path, asked, original, folder)
    return {road: difference(expected[road], got[road]) for road in ROADS if got[road] != expected[road]}


@pytest.mark.parametrize("case", list(CASES))
def test_an_item_offered_in_branches_reads_as_its_plain_twin(case, folder):
    path, asked, expected = plain(folder)
    crafted = offered(path, folder / f"{case.replace(' ', '_')}.xlsx", case)
    assert not disagreements(crafted, asked, expected, path, folder)


@pytest.mark.skipif(not FAULTS.is_dir(), reason="the shared fault packages are not beside the clone")
@pytest.mark.parametrize("name", ["ac_styles_xf_zz", "ac_wb_names_zz", "ac_ch_series_zz"])
def test_a_shared_fault_package_reads_as_its_plain_twin(name, folder):
    twin = FAULTS / f"{name}.plain.xlsx"
    asked = plan(twin)
    expected = readings(twin, asked, twin, folder)
    assert not disagreements(FAULTS / f"{name}.xlsx", asked, expected, twin, folder)


def test_each_case_offers_its_item_in_a_branch(folder):
    """The harness stays one while each case still finds its item and changes the package."""
    path, _, _ = plain(folder)
    for case, (part, _, _) in CASES.items():
        crafted = offered(path, folder / f"check-{case.replace(' ', '_')}.xlsx", case)
        with zipfile.ZipFile(crafted) as z:
            assert z.read(part).count(b"<mc:Choice ") == 1, case
