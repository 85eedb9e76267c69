"""A package and its twins read alike on every road. A twin is the package with its XML parts
written again with other syntax for the same infoset (twin_support: quotes, white space in
tags, empty tags, character references, CDATA sections, comments and processing instructions,
namespace prefixes, ignorable foreign markup, attribute order, UTF-16; each alone and mixed);
every road (read_excel, the fast path with its values and with every feature, the editor's
reads, three edits saved and read back, validation, repair, the inventories, sparklines, the
dependency query, diff) must answer for the twin what it answers for the package, a refusal
included.

The seeds are fixed. BELVO_TWIN_ROUNDS (default 1) multiplies the twins of each package:
`make fuzz-long` sets it high. `python tests/twins/shrink.py` finds, for a failing case, the few
choices of the rewriter a difference needs and prints the parts they change."""

import functools
import io
import os
import re
import zipfile

import pytest

import twin_support
from corpus_support import CORPUS, corpus_files
from twin_fixtures import FIXTURES
from twin_roads import ROADS, Refusal, difference, plan, readings

ROUNDS = int(os.environ.get("BELVO_TWIN_ROUNDS", "1"))
# A mixture draws on every transform; its twins are the likeliest to find what the single
# transforms miss, so each round gives it a few seeds.
MIXTURE = "mixture"
MIXTURE_SEEDS = 4
CORPUS_FILES = corpus_files("*/*.xlsx") + corpus_files("*/*.xlsm")


def transforms_of(name):
    return twin_support.TRANSFORMS if name == MIXTURE else (name,)


def cases():
    for transform in (*twin_support.TRANSFORMS, MIXTURE):
        seeds = ROUNDS * (MIXTURE_SEEDS if transform == MIXTURE else 1)
        for seed in range(seeds):
            yield transform, seed


@pytest.fixture(scope="module")
def scratch(tmp_path_factory):
    return tmp_path_factory.mktemp("twins")


@functools.cache
def fixture_bytes(name):
    return FIXTURES[name]()


@functools.cache
def original(source, folder):
    """(path, plan, readings) of a package, read once per session."""
    if source in FIXTURES:
        path = folder / f"{source}.xlsx"
        path.write_bytes(fixture_bytes(source))
    else:
        path = CORPUS / source
    asked = plan(path)
    return path, asked, readings(path, asked, path, folder)


def disagreements(source, transform, seed, folder):
    """{road: first differences} where the twin's answer is not the package's."""
    path, asked, expected = original(source, folder)
    data, hits = twin_support.twin(path.read_bytes(), transforms_of(transform), seed=seed)
    twin = folder / f"twin-{source.replace('/', '-')}-{transform}-{seed}.xlsx"
    twin.write_bytes(data)
    got = readings(twin, asked, path, folder)
    out = {}
    for road in ROADS:
        if got[road] != expected[road]:
            out[road] = difference(expected[road], got[road])
    return out, len(hits)


def verdict(source, transform, seed, folder):
    out, hits = disagreements(source, transform, seed, folder)
    assert not out, (f"{source}: the twin of {transform} (seed {seed}, {hits} choices) reads otherwise on "
                     f"{len(out)} road(s) (package != twin):\n" +
                     "\n".join(f"  {road}:\n" + "\n".join("    " + d for d in diffs) for road, diffs in out.items()) +
                     f"\nshrink it: .venv/bin/python tests/twins/shrink.py {source} {transform} {seed}")


@pytest.mark.parametrize("transform, seed", list(cases()))
@pytest.mark.parametrize("source", list(FIXTURES))
def test_twin_of_a_fixture_reads_as_the_fixture(source, transform, seed, scratch):
    verdict(source, transform, seed, scratch)


@pytest.mark.skipif(not CORPUS_FILES, reason="corpus not present")
@pytest.mark.parametrize("seed", range(ROUNDS))
@pytest.mark.parametrize("name", CORPUS_FILES)
def test_twin_of_a_corpus_file_reads_as_the_file(name, seed, scratch):
    verdict(name, MIXTURE, 100 + seed, scratch)


# What each transform, made wherever it can be (density 1), must leave in the literal fixture's
# worksheet part: the harness stays a harness only while its transforms still do something.
MARKS = {
    "none": lambda t: t.startswith('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet '),
    "quotes": lambda t: "r='A1'" in t,
    "tag_space": lambda t: re.search(r"</c\s+>", t) and re.search(r"<c\s+r\s*=\s*", t),
    "empty_tags": lambda t: '<dimension ref="A1:D6"></dimension>' in t,
    "char_refs": lambda t: re.search(r"&#x?[0-9A-F]+;", t),
    "cdata": lambda t: "<![CDATA[" in t,
    "comments": lambda t: "<!--" in t and "<?x11-pi" in t,
    "prefixes": lambda t: re.search(r"<\w+:worksheet ", t),
    "foreign": lambda t: "<x11:" in t and re.search(r'mc:Ignorable="x14ac x11"', t),
    "attr_order": lambda t: re.search(r'<c t="\w+" r="', t),
    "utf16": lambda t: 'encoding="UTF-16"' in t,
}


@pytest.mark.parametrize("transform", twin_support.TRANSFORMS)
def test_each_transform_writes_other_syntax_for_the_same_infoset(transform):
    data = fixture_bytes("literal")
    every = {kind: 1.0 for kind in twin_support.DENSITY}
    out, hits = twin_support.twin(data, (transform,), seed=0, density=every)
    before, after = zipfile.ZipFile(io.BytesIO(data)), zipfile.ZipFile(io.BytesIO(out))
    assert after.namelist() == before.namelist()
    sheet = after.read("xl/worksheets/sheet1.xml")
    text = sheet.decode("utf-16") if transform == "utf16" else sheet.decode()
    assert MARKS[transform](text), text[:2000]
    # The rewriter compares each part's infoset with the original's itself; so does this test,
    # with a parser of its own (comments, processing instructions and foreign markup aside).
    for name in before.namelist():
        assert twin_support.infoset(after.read(name), "x11" if transform == "foreign" else None) == \
            twin_support.infoset(before.read(name)), name


def test_the_infoset_is_what_a_namespace_aware_parser_reads():
    infoset = twin_support.infoset
    assert infoset(b'<a xmlns="u" b="1"><c/></a>') == infoset(b"<p:a xmlns:p='u' b='1'><p:c></p:c></p:a >")
    assert infoset(b"<a>x<![CDATA[<y>]]><!--z-->&#x31;</a>") == infoset(b"<a>x&lt;y&gt;1</a>")
    assert infoset(b'<a b="1\t2"/>') == infoset(b'<a b="1 2"/>') != infoset(b'<a b="1&#9;2"/>')
    assert infoset(b'<a xmlns="u"/>') != infoset(b'<a xmlns="v"/>')
    with pytest.raises(twin_support.NotXml):
        infoset(b"<a><b></a>")
    assert Refusal(ValueError("a")) == Refusal(ValueError("b")) != Refusal(KeyError("a"))
