"""A package and its twins read alike on every road. A twin is the package with its XML parts
written again with other syntax for the same infoset (twin_support: quotes, white space in
tags, empty tags, character references, CDATA sections, comments and processing instructions,
namespace prefixes, ignorable foreign markup, attribute order, UTF-16, Markup Compatibility
alternatives around items and whole lists with decoys in the branches readers skip, foreign
markup inside text; each alone and mixed); every road (read_excel, the fast path with its values
and with every feature, the editor's reads, three edits saved and read back with their values
and every feature, validation, repair, the inventories, sparklines, the dependency query, diff)
must answer for the twin what it answers for the package, a refusal included. A record batch
is read column by column, each distinct value once (twin_roads.batch_reading), so that judging
a workbook costs about what reading it does.

The packages: the fixtures (twin_fixtures), the XLSX and XLSM files of the corpus beside the
checkout (../shared/corpus) where it is present, and every XLSX and XLSM file whose entries
Python's zipfile reads under the folders BELVO_TWIN_CORPUS lists (separated as PATH is; searched recursively).
A file's twins are compared with the file repacked (the same entries, the same bytes): a twin is
repacked too, and a container only a rewrite repairs says nothing about XML.

The seeds are fixed. Each fixture has one twin of each transform and a few of the mixture; each
file one of the mixture and one of "alternate" or "foreign_text" (the files take turns).
BELVO_TWIN_ROUNDS (default 1) multiplies the twins of each package: `make fuzz-long` sets it
high and lists every folder of workbooks beside the checkout. `python tests/twins/shrink.py`
finds, for a failing case, the few choices of the rewriter a difference needs and prints the
parts they change."""

import functools
import io
import os
import pathlib
import re
import tracemalloc
import zipfile
import zlib

import pyarrow as pa
import pytest

import twin_support
from corpus_support import CORPUS, corpus_files
from twin_fixtures import FIXTURES
from twin_roads import ROADS, Refusal, batch_reading, difference, plan, readings, readings_apart

ROUNDS = int(os.environ.get("BELVO_TWIN_ROUNDS", "1"))
# A mixture draws on every transform; its twins are the likeliest to find what the single
# transforms miss, so each round gives it a few seeds.
MIXTURE = "mixture"
MIXTURE_SEEDS = 4
# The transforms a file's second twin of a round takes in turn.
MARKUP_TRANSFORMS = ("alternate", "foreign_text")


def readable_zip(path):
    """Whether Python's zipfile reads every entry of `path` whole: a twin is written from what it
    reads, and a damaged container (a short size, a wrong method or offset) says nothing about
    XML."""
    try:
        with zipfile.ZipFile(path) as z:
            return z.testzip() is None
    except (zipfile.BadZipFile, OSError, ValueError, EOFError, NotImplementedError, zlib.error):
        return False


def packages_under(folders):
    """{name: path} of the XLSX and XLSM files under `folders` whose entries zipfile reads, named
    by their path from each folder's parent; files of the corpus left out (they are read
    already)."""
    out = {}
    corpus = {(CORPUS / name).resolve() for name in corpus_files("*/*.xlsx") + corpus_files("*/*.xlsm")}
    for folder in folders:
        folder = pathlib.Path(folder).resolve()
        for path in sorted(folder.rglob("*")):
            if path.suffix.lower() not in (".xlsx", ".xlsm") or not path.is_file() or path.resolve() in corpus:
                continue
            if not readable_zip(path):
                continue
            out.setdefault(path.relative_to(folder.parent).as_posix(), path)
    return out


EXTRA = packages_under(f for f in os.environ.get("BELVO_TWIN_CORPUS", "").split(os.pathsep) if f)
FILES = {name: CORPUS / name for name in corpus_files("*/*.xlsx") + corpus_files("*/*.xlsm")} | EXTRA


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


def suffix(source):
    return ".xlsx" if source in FIXTURES else FILES[source].suffix.lower()


@functools.cache
def original(source, folder):
    """(path, plan, readings) of a package, read once per session."""
    path = folder / f"{source.replace('/', '-')}{suffix(source)}"
    if source in FIXTURES:
        path.write_bytes(fixture_bytes(source))
    else:
        path.write_bytes(twin_support.repacked(FILES[source].read_bytes()))
    asked = plan(path)
    return path, asked, readings(path, asked, path, folder)


def disagreements(source, transform, seed, folder):
    """{road: first differences} where the twin's answer is not the package's."""
    path, asked, expected = original(source, folder)
    data, hits = twin_support.twin(path.read_bytes(), transforms_of(transform), seed=seed)
    twin = folder / f"twin-{source.replace('/', '-')}-{transform}-{seed}{suffix(source)}"
    twin.write_bytes(data)
    got = readings_apart(twin, asked, path, folder)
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
                     f"\nshrink it: .venv/bin/python tests/twins/shrink.py {shrink_name(source)} {transform} {seed}")


def shrink_name(source):
    return str(EXTRA[source]) if source in EXTRA else source


@pytest.mark.parametrize("transform, seed", list(cases()))
@pytest.mark.parametrize("source", list(FIXTURES))
def test_twin_of_a_fixture_reads_as_the_fixture(source, transform, seed, scratch):
    verdict(source, transform, seed, scratch)


def file_cases():
    for i, name in enumerate(FILES):
        for r in range(ROUNDS):
            yield name, MIXTURE, 100 + r
            yield name, MARKUP_TRANSFORMS[(i + r) % len(MARKUP_TRANSFORMS)], 100 + r


@pytest.mark.skipif(not FILES, reason="corpus not present")
@pytest.mark.parametrize("name, transform, seed", list(file_cases()))
def test_twin_of_a_corpus_file_reads_as_the_file(name, transform, seed, scratch):
    verdict(name, transform, seed, scratch)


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
    "alternate": lambda t: re.search(r'<mc:Choice Requires="zz[ "]', t) and "<mc:Fallback><row " in t,
    "foreign_text": lambda t: re.search(r"<v>[^<]*<x11:\w+", t) and 'mc:Ignorable="x14ac x11"' in t,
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
    # with a parser of its own (comments, processing instructions and foreign markup aside,
    # alternatives resolved).
    foreign = "x11" if transform in ("foreign", "foreign_text") else None
    resolve = transform == "alternate"
    for name in before.namelist():
        assert twin_support.infoset(after.read(name), foreign, resolve) == \
            twin_support.infoset(before.read(name), resolve=resolve), name


def test_the_infoset_is_what_a_namespace_aware_parser_reads():
    infoset = twin_support.infoset
    assert infoset(b'<a xmlns="u" b="1"><c/></a>') == infoset(b"<p:a xmlns:p='u' b='1'><p:c></p:c></p:a >")
    assert infoset(b"<a>x<![CDATA[<y>]]><!--z-->&#x31;</a>") == infoset(b"<a>x&lt;y&gt;1</a>")
    assert infoset(b'<a b="1\t2"/>') == infoset(b'<a b="1 2"/>') != infoset(b'<a b="1&#9;2"/>')
    assert infoset(b'<a xmlns="u"/>') != infoset(b'<a xmlns="v"/>')
    with pytest.raises(twin_support.NotXml):
        infoset(b"<a><b></a>")
    assert Refusal(ValueError("a")) == Refusal(ValueError("b")) != Refusal(KeyError("a"))


MC_DECL = f'xmlns:mc="{twin_support.MC}" xmlns:x14="{twin_support.UNDERSTOOD}" xmlns:zz="{twin_support.UNKNOWN}"'


@pytest.mark.parametrize("written, read", [
    ('<mc:AlternateContent><mc:Choice Requires="x14"><b>1</b></mc:Choice><mc:Fallback><b>2</b></mc:Fallback>'
     '</mc:AlternateContent>', "<b>1</b>"),
    ('<mc:AlternateContent><mc:Choice Requires="zz"><b>2</b></mc:Choice><mc:Fallback><b>1</b></mc:Fallback>'
     '</mc:AlternateContent>', "<b>1</b>"),
    ('<mc:AlternateContent><mc:Choice Requires="x14 zz"><b>2</b></mc:Choice><mc:Choice Requires="x14"><b>1</b>'
     '</mc:Choice><mc:Choice Requires="x14"><b>3</b></mc:Choice><mc:Fallback><b>4</b></mc:Fallback>'
     '</mc:AlternateContent>', "<b>1</b>"),
    ('x<mc:AlternateContent><mc:Choice Requires="zz">2</mc:Choice><mc:Fallback><mc:AlternateContent>'
     '<mc:Choice Requires="x14">y<b/></mc:Choice></mc:AlternateContent></mc:Fallback></mc:AlternateContent>z',
     "xy<b/>z"),
    ('<mc:AlternateContent><mc:Choice Requires="zz"><b/></mc:Choice></mc:AlternateContent>', ""),
    ('<m:AlternateContent xmlns:m="http://schemas.openxmlformats.org/markup-compatibility/2006">'
     '<Choice xmlns="http://schemas.openxmlformats.org/markup-compatibility/2006" Requires="x14"><b xmlns="">1</b>'
     '</Choice></m:AlternateContent>', "<b>1</b>"),
    (f'<mc:AlternateContent><mc:Choice Requires="x14" xmlns:x14="{twin_support.UNKNOWN}"><b>2</b></mc:Choice>'
     '<mc:Fallback><b>1</b></mc:Fallback></mc:AlternateContent>', "<b>1</b>"),
])
def test_alternatives_read_as_markup_compatibility_reads_them(written, read):
    """The harness's own reader of alternatives, which judges every twin "alternate" writes."""
    infoset = twin_support.infoset
    assert infoset(f"<a {MC_DECL}>{written}</a>".encode(), resolve=True) == infoset(f"<a>{read}</a>".encode())
    assert infoset(f"<a {MC_DECL}>{written}</a>".encode()) != infoset(f"<a>{read}</a>".encode())


def test_a_twin_with_the_decoy_taken_is_caught(monkeypatch):
    """Were a decoy in the branch readers take, the rewriter's own check would refuse the twin."""
    real = twin_support._Wrapping.alternative

    def swapped(self, run, decoys, rng, idx):
        return real(self, decoys[0], [run, decoys[1]], rng, idx)

    monkeypatch.setattr(twin_support._Wrapping, "alternative", swapped)
    every = {kind: 1.0 for kind in twin_support.DENSITY}
    with pytest.raises(twin_support.RewriterError):
        twin_support.twin(fixture_bytes("literal"), ("alternate",), density=every)


def test_a_reading_holds_each_distinct_value_of_a_column_once():
    """One 1 MiB text in 4,000 cells (what a shared string keys) is read as the text once and an
    index a row: read row by row it would cost a copy a cell, 4 GiB. Equal columns read alike
    and a changed cell reads otherwise."""
    text = "x" * (1 << 20)

    def batch(last):
        strings = pa.DictionaryArray.from_arrays(pa.array([0] * 3999 + [last], pa.int32()), pa.array([text, "y"]))
        return pa.record_batch([strings, pa.array(range(4000)), pa.array(["a", "b"] * 2000)],
                               names=[text, "n", "plain"])

    tracemalloc.start()
    reading = batch_reading(batch(0))
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    assert peak < 64 << 20
    assert [c["values"] for c in reading["columns"]] == [[text, "y"], list(range(4000)), ["a", "b"]]
    assert reading["columns"][0]["rows"] == [0] * 4000
    assert batch_reading(batch(0)) == reading != batch_reading(batch(1))
