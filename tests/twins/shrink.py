"""Shrink twins that read otherwise to the few rewriter choices each difference needs.

    .venv/bin/python tests/twins/shrink.py SOURCE TRANSFORM SEED [ROAD ...]
    .venv/bin/python tests/twins/shrink.py --sweep SOURCE TRANSFORM [SEEDS]

SOURCE is a fixture's name (twin_fixtures.FIXTURES), a corpus file ("sheetjs/x.xlsx") or a
path; TRANSFORM one of twin_support.TRANSFORMS or "mixture"; ROAD the roads to look at
(default: all). Each XML part is rewritten alone; for each road that then reads otherwise, the
smallest set of choices found by delta debugging is printed (in words, with the part's text
around it and the road's two answers), its choices are set aside, and the search goes on until
the road agrees or a few causes are found.

With --sweep, every choice the transform can make is made (density 1) but only at elements of
one name at a time, part by part, for each seed (default 0): one line per element name whose
choices make a road read otherwise, naming the roads.
"""

import difflib
import io
import pathlib
import re
import sys
import tempfile
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(HERE), str(HERE.parent)]

import twin_support  # noqa: E402
from corpus_support import CORPUS  # noqa: E402
from twin_fixtures import FIXTURES  # noqa: E402
from twin_roads import ROADS, difference, plan, readings, readings_apart  # noqa: E402

CAUSES_PER_ROAD = 4


def ddmin(items, fails):
    """A 1-minimal subset of `items` for which `fails` holds (it holds for all of them)."""
    if fails([]):
        return []
    n = 2
    while len(items) >= 2:
        chunk = -(-len(items) // n)
        subsets = [items[i:i + chunk] for i in range(0, len(items), chunk)]
        for s in subsets:
            if fails(s):
                items, n = s, 2
                break
        else:
            for s in subsets:
                rest = [x for x in items if x not in s]
                if fails(rest):
                    items, n = rest, max(n - 1, 2)
                    break
            else:
                if n >= len(items):
                    break
                n = min(len(items), n * 2)
    return items


def text_of(data):
    if data[:2] in (b"\xff\xfe", b"\xfe\xff"):
        return data.decode("utf-16")
    return data.decode("utf-8", "replace")


def shown(data):
    """The part's text with a line break after each tag, for a readable diff."""
    return text_of(data).replace(">", ">\n").splitlines()


class Case:
    def __init__(self, source):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="shrink-"))
        if source in FIXTURES:
            self.path = self.folder / f"{source}.xlsx"
            self.path.write_bytes(FIXTURES[source]())
        else:
            # Twins are repacked; so is the package they are compared with.
            given = pathlib.Path(source) if pathlib.Path(source).is_file() else CORPUS / source
            self.path = self.folder / f"package{given.suffix.lower()}"
            self.path.write_bytes(twin_support.repacked(given.read_bytes()))
        self.data = self.path.read_bytes()
        self.plan = plan(self.path)
        self.expected = readings(self.path, self.plan, self.path, self.folder)
        self.count = 0

    def read(self, body, roads):
        self.count += 1
        twin = self.folder / f"t{self.count}.xlsx"
        twin.write_bytes(body)
        return readings_apart(twin, self.plan, self.path, self.folder, roads=roads)

    def part(self, body, name):
        with zipfile.ZipFile(io.BytesIO(body)) as z:
            return z.read(name)


def explore(case, transforms, seed, roads, out=print):
    for part in twin_support.xml_parts(case.data):
        full, hits = twin_support.twin(case.data, transforms, seed=seed, parts={part})
        got = case.read(full, roads)
        for road in [r for r in roads if got[r] != case.expected[r]]:
            def differs(mask):
                body, _ = twin_support.twin(case.data, transforms, seed=seed, mask=set(mask), parts={part})
                return case.read(body, (road,))[road] != case.expected[road]

            left = list(hits)
            for _ in range(CAUSES_PER_ROAD):
                if not differs(left):
                    break
                least = ddmin(left, differs)
                show(case, transforms, seed, part, road, least, out)
                if not least:
                    break
                left = [h for h in left if h not in least]


def show(case, transforms, seed, part, road, least, out):
    body, _ = twin_support.twin(case.data, transforms, seed=seed, mask=set(least), parts={part})
    answer = case.read(body, (road,))[road]
    stored = case.part(case.data, part)
    words = [twin_support.describe(stored, key) for _, key in least] or ["the part written back plainly"]
    out(f"\n== {road} | {part} | {' '.join(sorted(transforms)) if len(transforms) < 3 else 'mixture'}")
    for w in words:
        out(f"   choice: {w}")
    for line in difference(case.expected[road], answer, limit=3):
        out(f"   package != twin: {line}")
    plain, _ = twin_support.twin(case.data, (), seed=seed, parts={part})
    after = case.part(body, part)
    wide = " (the twin in UTF-16)" if after[:2] in (b"\xff\xfe", b"\xfe\xff") else ""
    lines = list(difflib.unified_diff(shown(case.part(plain, part)), shown(after), lineterm="", n=1))[2:]
    out(f"   part, plain -> twin{wide}:")
    for line in lines[:14]:
        out("     " + line[:240])
    if len(lines) > 14:
        out(f"     … {len(lines) - 14} more lines")


def element_of(key):
    """The index of the element a choice's key concerns, or None."""
    m = re.match(r"(?:q|s|e|r|rt|d|c|m|n|fa|f|o|w|x)(\d+)", key)
    return int(m.group(1)) if m else None


def sweep(case, transforms, seeds, out=print):
    every = {k: 1.0 for k in twin_support.DENSITY}
    for part in twin_support.xml_parts(case.data):
        elements = twin_support.element_names(case.part(case.data, part))
        for seed in seeds:
            _, hits = twin_support.twin(case.data, transforms, seed=seed, parts={part}, density=every)
            by_name = {}
            for h in hits:
                i = element_of(h[1])
                by_name.setdefault(elements[i] if i is not None else "(document)", set()).add(h)
            for name, mask in sorted(by_name.items()):
                body, _ = twin_support.twin(case.data, transforms, seed=seed, mask=mask, parts={part},
                                            density=every)
                got = case.read(body, ROADS)
                bad = [r for r in ROADS if got[r] != case.expected[r]]
                if bad:
                    first = difference(case.expected[bad[0]], got[bad[0]], limit=1)
                    out(f"{part} <{name}> seed {seed}: {' '.join(bad)}\n    {bad[0]}{first[0][:200] if first else ''}")


def main(argv):
    if argv[0] == "--sweep":
        source, transform, *seeds = argv[1:]
        transforms = twin_support.TRANSFORMS if transform == "mixture" else (transform,)
        print(f"# sweep {source} {transform}")
        sweep(Case(source), transforms, [int(s) for s in (seeds[0].split(",") if seeds else ["0"])])
        return
    source, transform, seed, *roads = argv
    transforms = twin_support.TRANSFORMS if transform == "mixture" else (transform,)
    case = Case(source)
    print(f"# {source} {transform} seed {seed}")
    explore(case, transforms, int(seed), tuple(roads) or ROADS)


if __name__ == "__main__":
    main(sys.argv[1:])
