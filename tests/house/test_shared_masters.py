"""Which cell is a shared formula's master is decided in one place, by one name: the first cell
of a group, in document order, that offers to be its master wins, and SharedGroupNumbers
(package/scan/shared_group_key) alone keeps that rule. Every other road offers its cells there
and asks it for the master. A road that keeps "the first one wins" by itself (a map of masters
by index that keeps the first, a flag per index, "if there is no master yet, this one") reads
a group its own way once the rule gains a case, as the index LibreOffice reads as 0 did. And
a master is called a master: the fast path's "anchor" for it read as another thing."""

import pathlib
import re

from house_support import sources, without_comments, write_tree

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"
HOME = {"package/scan/shared_group_key.hpp", "package/scan/shared_group_key.cpp"}

# A claim for a group: a keyed insert that keeps the first (try_emplace, emplace, insert), a
# question whether the group was met (contains, count), a slot per group set, or a flag per
# group tested as a whole condition; keyed by what names a group.
GROUP = r"(?:\w+(?:\.|->))*(?:si|group|key|number)"
CLAIM = re.compile(
    rf"\.(?:try_emplace|emplace|insert|insert_or_assign|contains|count)\s*\(\s*{GROUP}\s*[,)]"
    rf"|\[\s*{GROUP}\s*\]\s*=(?!=)|\(\s*!?\s*\w+\s*\[\s*{GROUP}\s*\]\s*\)")
# What names a master: a word holding "master" or "anchor" that is no call (a call asks).
MASTER = re.compile(r"\b\w*(?:master|anchor)\w*\b(?!\s*\()", re.IGNORECASE)
# "If there is no master yet, this one is": a master tested absent, then set.
FIRST_TAKEN = re.compile(
    r"!\s*(?P<m>(?:\w+(?:\.|->))*\w*master\w*)\b[^;{}]*\)\s*\{?[^;}]*?(?P=m)\s*=(?!=)",
    re.IGNORECASE)

# A file that speaks of shared formulas, and a word that calls something an anchor; a line
# about an array formula's or a spill's anchor speaks of another thing.
SHARED = re.compile(
    r"shared[ -]formula|Shared(?:Group|Formula|Anchor|Master)|FormulaKind::Shared|"
    r"offers?_master|\bsi\b", re.IGNORECASE)
ANCHOR = re.compile(r"\b\w*anchor(?!ed)\w*", re.IGNORECASE)
OTHER_ANCHOR = re.compile(r"\barray\b|\bspill", re.IGNORECASE)


def master_claims(text: str) -> list[str]:
    """Each place `text` decides a group's master: a claim for a group whose line, or the line
    that opens the block holding it (what a loop walks), names a master; and each master
    taken where none is yet."""
    code = without_comments(text)
    lines = code.splitlines()
    found = []
    for i, line in enumerate(lines):
        if not CLAIM.search(line):
            continue
        opener = next((lines[j] for j in range(i - 1, max(-1, i - 4), -1)
                       if lines[j].rstrip().endswith("{")), "")
        if MASTER.search(line) or MASTER.search(opener):
            found.append(line.strip())
    found += [" ".join(m.group(0).split()) for m in FIRST_TAKEN.finditer(code)]
    return found


def anchors_of_masters(text: str) -> list[str]:
    """The words of `text`, a file that speaks of shared formulas, that call something an
    anchor, outside lines about an array formula's or a spill's."""
    if not SHARED.search(text):
        return []
    return [m.group(0) for line in text.splitlines() if not OTHER_ANCHOR.search(line)
            for m in ANCHOR.finditer(line)]


def findings(src: pathlib.Path) -> dict[str, list[str]]:
    found = {}
    for name, text in sources(src):
        hits = anchors_of_masters(text)
        if name not in HOME:
            hits += master_claims(text)
        if hits:
            found[name] = hits
    return found


def test_the_checks_find_the_shapes_they_name(tmp_path):
    # The five ways the roads kept the rule before it had one home, and the fast path's name.
    tree = write_tree(tmp_path, "src", {
        "scan/groups.cpp": "void add(G& g, const F& f, C cell) {\n"
                           "    if (f.offers_master() && !g.master) {\n"
                           "        g.master = cell;\n    }\n}\n",
        "scan/texts.cpp": "bool offer(std::uint32_t group, std::string text) {\n"
                          "    return masters_.try_emplace(group, Master{text}).second;\n}\n",
        "turbo/chunks.cpp": "void keep(FormulaSet& formulas) {\n"
                            "    std::erase_if(formulas.firsts, [&](const SharedAnchor& a) {\n"
                            "        if (led[a.si]) return true;\n"
                            "        led[a.si] = true;\n        return false;\n    });\n}\n",
        "turbo/cells.cpp": "void index(const FormulaSet& formulas) {\n"
                           "    for (const auto& a : formulas.masters) {\n"
                           "        if (index.contains(a.si)) continue;\n"
                           "        index.emplace(a.si, a.text);\n    }\n}\n",
        "validate/check.cpp": "void report(std::span<const SharedMaster> masters) {\n"
                              "    for (const SharedMaster& m : masters) {\n"
                              "        const auto [it, added] = first.try_emplace(m.key, &m);\n"
                              "    }\n}\n",
        "package/translate.hpp": "// as a shared formula's anchor text is moved onto its cells\n",
    })
    assert findings(tree) == {
        "package/translate.hpp": ["anchor"],
        "scan/groups.cpp": ["!g.master) { g.master ="],
        "scan/texts.cpp": ["return masters_.try_emplace(group, Master{text}).second;"],
        "turbo/cells.cpp": ["if (index.contains(a.si)) continue;", "index.emplace(a.si, a.text);"],
        "turbo/chunks.cpp": ["SharedAnchor", "if (led[a.si]) return true;", "led[a.si] = true;"],
        "validate/check.cpp": ["const auto [it, added] = first.try_emplace(m.key, &m);"],
    }


def test_the_checks_pass_what_asks_the_one_home():
    asks = """
        void add(G& g, const F& f, C cell) {
            if (f.offers_master()) {
                if (numbers_.offer_master(number, number)) {
                    g.master = cell;
                }
            }
        }
        void list(const Cells& shared) {
            for (const auto& c : shared.cells) {
                const auto* master = shared.texts.master(c.group);
                auto [reach, fresh] = reaches.try_emplace(c.group);
                if (group && group->master) return shared(c, *group, fates_[group->number]);
                if (!g.master || !replaced.contains(g.master->lt)) continue;
            }
        }
    """
    assert master_claims(asks) == []
    others = ("// The shared formula's group.\n// A rectangle an array formula fills, with its "
              "anchor.\n// parts not anchored by '$'\nvoid spill(FormulaId anchor);  // its spill")
    assert anchors_of_masters(others) == []
    assert anchors_of_masters("// The drawing's two-cell anchor\nstruct DrawingAnchor;") == []


def test_a_groups_master_is_decided_in_one_place_and_called_a_master():
    assert findings(SRC) == {}, (
        "offer masters to package::SharedGroupNumbers and call them masters: "
        + repr(findings(SRC)))
