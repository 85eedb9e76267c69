"""Twins of a package: each XML part written again with other syntax for the same XML infoset.

A part is read with expat, namespaces off, so that prefixes, declarations, comments and
processing instructions are seen as written; it is then written back by hand, each way of
writing it switched on by its own transform:

- "none": written back plainly (double quotes, one space, `<a/>`), which is itself a twin;
- "quotes": attribute values (and the declaration's) in single quotes;
- "tag_space": white space (space, tab, LF, CR LF) between attributes, around `=`, before `>`
  and `/>`, and before `>` in end tags;
- "empty_tags": an element without children written `<a></a>`;
- "char_refs": characters of text and attribute values as decimal or hex references;
- "cdata": text split by a CDATA section;
- "comments": comments and processing instructions between elements, inside text, before and
  after the root;
- "prefixes": namespace prefixes renamed, the default namespace given a prefix, a prefix made
  the default, declarations hoisted to the root or moved down to the elements that use them;
- "foreign": an ignorable namespace declared on the root (`mc:Ignorable`) and elements and
  attributes of it inserted at every depth, some of them ghosts of their neighbours;
- "attr_order": attributes in another order;
- "utf16": the part in UTF-16 (LE or BE), with a byte-order mark and a declaration saying so;
- "alternate": elements that carry meaning (`sheetData`, rows, cells, their values and formulas,
  columns, merges, hyperlinks, validations, formatting rules, `xf`s and the other style
  records, names, `calcPr`, sheets, shared strings, comments, chart series and references,
  drawing anchors) and whole lists of them (the dimension, `cols`, `mergeCells`, `hyperlinks`,
  `dataValidations`, conditional formats, page breaks, the style lists, `sheets`, a table's
  columns, a pivot's fields), alone or a run of siblings, wrapped in `mc:AlternateContent`: the
  branch a reader following Markup Compatibility takes holds the original, every other branch
  a decoy (the same with other numbers and texts, one sibling fewer or one more) that a reader
  taking the wrong branch, or every branch, reads. The forms: a Choice whose `Requires` names a
  namespace the readers know, one that names a namespace no reader knows (the original in the
  Fallback), the one before the other, two understood Choices, alternatives nested, a lone
  Fallback, a lone understood Choice; Markup Compatibility declared on the root or on the
  wrapper;
- "foreign_text": elements of the ignorable foreign namespace, empty or with content, inside
  the character data of elements that hold text (`t`, `v`, `f`, a name, a header, a chart's
  reference, …), splitting it.

Every choice is drawn from a hash of (seed, part, place in the part), not from a running random
stream, so a twin can be rebuilt with any subset of its choices (`mask`): the shrinker finds the
few choices a difference needs. Every part written is parsed again, namespaces on, and its
infoset compared with the original's (comments, processing instructions and the inserted
foreign markup aside; where the part was given alternatives, both read as Markup Compatibility
reads them, each alternative replaced by the content of the branch taken); a rewrite that would
change it raises RewriterError. Parts that are
not namespace-well-formed XML (legacy VML often is not), carry a DOCTYPE, or are not XML at all
are carried as they are.
"""

import hashlib
import io
import random
import re
import zipfile
import xml.parsers.expat as expat

from zip_support import rewrite_zip

TRANSFORMS = ("none", "quotes", "tag_space", "empty_tags", "char_refs", "cdata", "comments",
              "prefixes", "foreign", "attr_order", "utf16", "alternate", "foreign_text")

MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
XML_NS = "http://www.w3.org/XML/1998/namespace"
XSI = "http://www.w3.org/2001/XMLSchema-instance"
# Namespaces of the rewriter's own: what it inserts in FOREIGN is left out when a twin is
# compared, and a package's own foreign markup is not (unless it names FOREIGN itself, as the
# crafted fault packages do: then it is left out of both sides).
FOREIGN = "urn:belvo-twins:foreign"
# A namespace the readers know, named in the `Requires` of the branches they take, and one no
# reader knows, named in the branches they skip.
UNDERSTOOD = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
UNKNOWN = "urn:belvo-twins:unknown"

# Attributes whose values name namespace prefixes: a prefix named there keeps its name and its
# declaration's place.
_MC_PREFIX_LISTS = {"Ignorable", "ProcessContent", "PreserveElements", "PreserveAttributes",
                    "MustUnderstand"}

# How likely each kind of choice is at each place it could be made.
DENSITY = {
    "quotes": 0.5, "tag_space": 0.3, "empty_tags": 0.5, "char_refs": 0.25, "cdata": 0.25,
    "comments": 0.15, "prefixes": 0.7, "foreign": 0.12, "foreign_attr": 0.08, "attr_order": 0.5,
    "alternate": 0.12, "foreign_text": 0.15,
}

_SPACES = (" ", "\t", "\n", "\r\n", " \n\t ", "  ")
_EQUALS = (" =", "= ", " = ", "\n=\t", "\t= ")
_COMMENTS = ("", " x11 ", '<c r="A1"><v>9</v></c>', "</sheetData>", "<si><t>ghost</t></si>",
             '<row r="1"/>', " > & < ")
_PIS = ("", 'row r="1"', "<v>9</v>", "x")
_NAMES = ("x", "ns0", "s", "main", "a", "r", "x14", "xr", "mc", "v", "o", "c", "ss", "p")
# Package-level parts are outside Markup Compatibility; legacy and custom parts are not ours to
# extend.
_NO_FOREIGN_SUFFIXES = (".rels", ".vml")
_NO_FOREIGN_NAMES = ("[Content_Types].xml",)
_NO_FOREIGN_PREFIXES = ("docProps/", "customXml/")


class RewriterError(AssertionError):
    """A rewrite that would change the part's infoset: a fault of the rewriter, not the road."""


class NotXml(Exception):
    pass


class Element:
    __slots__ = ("name", "attrs", "children", "idx")

    def __init__(self, name, attrs, idx):
        self.name, self.attrs, self.children, self.idx = name, attrs, [], idx


class Comment:
    __slots__ = ("text",)

    def __init__(self, text):
        self.text = text


class PI:
    __slots__ = ("target", "data")

    def __init__(self, target, data):
        self.target, self.data = target, data


class Doc:
    def __init__(self):
        self.decl = None  # (version, encoding, standalone)
        self.before, self.root, self.after = [], None, []


# ---- reading ----------------------------------------------------------------------------------


def parse(data):
    """The document of `data` with prefixes, declarations, comments and PIs as written."""
    doc, stack, count = Doc(), [], [0]
    p = expat.ParserCreate()
    p.ordered_attributes = True
    p.buffer_text = True

    def add(node):
        if stack:
            stack[-1].children.append(node)
        elif isinstance(node, Element):
            doc.root = node
        elif not isinstance(node, str):
            (doc.after if doc.root is not None else doc.before).append(node)

    def start(name, attrs):
        el = Element(name, [[attrs[i], attrs[i + 1]] for i in range(0, len(attrs), 2)], count[0])
        count[0] += 1
        add(el)
        stack.append(el)

    def text(t):
        if not stack:
            return
        kids = stack[-1].children
        if kids and isinstance(kids[-1], str):
            kids[-1] += t
        else:
            kids.append(t)

    def doctype(*_):
        raise NotXml("DOCTYPE")

    p.XmlDeclHandler = lambda v, e, s: setattr(doc, "decl", (v, e, s))
    p.StartElementHandler = start
    p.EndElementHandler = lambda name: stack.pop()
    p.CharacterDataHandler = text
    p.CommentHandler = lambda t: add(Comment(t))
    p.ProcessingInstructionHandler = lambda t, d: add(PI(t, d))
    p.StartDoctypeDeclHandler = doctype
    try:
        p.Parse(data, True)
    except expat.ExpatError as e:
        raise NotXml(str(e)) from None
    return doc


def infoset(data, foreign_prefix=None, resolve=False):
    """The part's infoset as nested tuples: each element's expanded name, its attributes (sorted)
    and its children, adjacent character data joined; comments, processing instructions and
    namespace declarations left out. With `foreign_prefix`, the foreign markup a rewrite inserted
    is left out too, and that prefix taken off the root's mc:Ignorable. With `resolve`, the part
    as a reader following Markup Compatibility sees it: each mc:AlternateContent replaced by the
    content of its first mc:Choice whose `Requires` names only namespaces other than FOREIGN
    and UNKNOWN, else of its mc:Fallback, else by nothing. With `resolve="other"`, as a reader
    taking a branch those readers pass over sees it: the first mc:Choice naming such a
    namespace, else the mc:Fallback after a Choice they take."""
    p = expat.ParserCreate(namespace_separator=" ")
    p.ordered_attributes = True
    p.buffer_text = True
    top = ["doc", (), []]
    # A taken branch pushes the element its content passes into once more; an alternative
    # pushes an _Alternative, which keeps no text.
    stack, skip, bound = [top], [0], {}
    foreign = FOREIGN + " "

    def understood(requires):
        if requires is None:
            return False
        uris = [(bound.get(prefix) or [None])[-1] for prefix in requires.split()]
        return all(u is not None and u not in (FOREIGN, UNKNOWN) for u in uris)

    def start(name, attrs):
        if skip[0] or (foreign_prefix and name.startswith(foreign)):
            skip[0] += 1
            return
        pairs = [(attrs[i], attrs[i + 1]) for i in range(0, len(attrs), 2)]
        if resolve and name == MC + " AlternateContent":
            stack.append(_Alternative())
            return
        if isinstance(stack[-1], _Alternative):
            alternative = stack[-1]
            known = name == MC + " Choice" and understood(dict(pairs).get("Requires"))
            if resolve == "other":
                alternative.readers = alternative.readers or known
                taken = not alternative.taken and (
                    (name == MC + " Choice" and not known) or (name == MC + " Fallback" and alternative.readers))
            else:
                taken = not alternative.taken and (name == MC + " Fallback" or known)
            if taken:
                stack[-1].taken = True
                stack.append(stack[-2])
            else:
                skip[0] += 1
            return
        if foreign_prefix:
            pairs = [(k, v) for k, v in pairs if not k.startswith(foreign)]
            if len(stack) == 1:
                pairs = [(k, _without_token(v, foreign_prefix) if k == MC + " Ignorable" else v)
                         for k, v in pairs]
                pairs = [(k, v) for k, v in pairs if not (k == MC + " Ignorable" and v == "")]
        el = [name, tuple(sorted(pairs)), []]
        stack[-1][2].append(el)
        stack.append(el)

    def end(name):
        if skip[0]:
            skip[0] -= 1
        else:
            stack.pop()

    def text(t):
        if skip[0] or len(stack) == 1 or isinstance(stack[-1], _Alternative):
            return
        kids = stack[-1][2]
        if kids and isinstance(kids[-1], str):
            kids[-1] += t
        else:
            kids.append(t)

    p.StartElementHandler, p.EndElementHandler, p.CharacterDataHandler = start, end, text
    p.StartNamespaceDeclHandler = lambda prefix, uri: bound.setdefault(prefix or "", []).append(uri)
    p.EndNamespaceDeclHandler = lambda prefix: bound[prefix or ""].pop()
    try:
        p.Parse(data, True)
    except expat.ExpatError as e:
        raise NotXml(str(e)) from None

    def freeze(el):
        return (el[0], el[1], tuple(freeze(c) if isinstance(c, list) else c for c in el[2]))

    return freeze(top)


def _uses_foreign(data):
    """Whether a part names the rewriter's foreign namespace itself, in UTF-8 or UTF-16."""
    return any(FOREIGN.encode(codec) in data for codec in ("utf-8", "utf-16-le", "utf-16-be"))


class _Alternative:
    __slots__ = ("taken", "readers")

    def __init__(self):
        self.taken = False
        self.readers = False  # readers take a branch met so far


def _without_token(value, token):
    if value == token:
        return ""
    return value[: -len(token) - 1] if value.endswith(" " + token) else value


# ---- names and scopes -------------------------------------------------------------------------


def _prefix(qname):
    return qname.split(":", 1)[0] if ":" in qname else None


def _local(qname):
    return qname.split(":", 1)[1] if ":" in qname else qname


def _declared(el):
    """{prefix or '' for the default: uri} declared on `el`."""
    out = {}
    for k, v in el.attrs:
        if k == "xmlns":
            out[""] = v
        elif k.startswith("xmlns:"):
            out[k[6:]] = v
    return out


def _decl_name(prefix):
    return "xmlns" if prefix == "" else "xmlns:" + prefix


def _walk(el):
    yield el
    for c in el.children:
        if isinstance(c, Element):
            yield from _walk(c)


def _uses(el, prefix):
    """Whether `el`'s own name or one of its attributes is written with `prefix`."""
    if prefix == "":
        return ":" not in el.name
    return _prefix(el.name) == prefix or any(
        _prefix(k) == prefix for k, _ in el.attrs if not k.startswith("xmlns"))


def _scope(el, prefix, start=True):
    """The elements in the scope of `el`'s declaration of `prefix`: `el` and its descendants up
    to (not into) an element that declares `prefix` again."""
    if not start and prefix in _declared(el):
        return
    yield el
    for c in el.children:
        if isinstance(c, Element):
            yield from _scope(c, prefix, False)


def _pinned(root):
    """Prefixes named inside attribute values (mc:Ignorable and its kin, mc:Choice's Requires,
    xsi:type): they keep their names and places."""
    out = {"xml", "xmlns"}

    def visit(el, scope):
        scope = {**scope, **_declared(el)}
        for k, v in el.attrs:
            p = _prefix(k)
            uri = scope.get(p) if p else None
            if (uri == MC and _local(k) in _MC_PREFIX_LISTS) or (
                    p is None and k == "Requires" and scope.get(_prefix(el.name) or "") == MC):
                out.update(tok.split(":", 1)[0] for tok in v.split())
            elif uri == XSI and _local(k) == "type":
                out.add(_prefix(v.strip()) or "")
        for c in el.children:
            if isinstance(c, Element):
                visit(c, scope)

    visit(root, {"xml": XML_NS})
    return out


def _all_prefixes(root):
    out = set()
    for el in _walk(root):
        out.update(p for p in [_prefix(el.name)] if p)
        for k, _ in el.attrs:
            out.add(k[6:] if k.startswith("xmlns:") else _prefix(k) or "")
    return out


# ---- the rewriter -----------------------------------------------------------------------------


class Rewriter:
    """Writes one part again under `transforms`; `mask`, when given, is the set of (part, key)
    choices allowed to take effect, every other choice falling back to the plain writing.
    `hits` collects the choices that took effect."""

    def __init__(self, transforms, seed=0, mask=None, density=None):
        unknown = set(transforms) - set(TRANSFORMS)
        assert not unknown, unknown
        self.t = set(transforms)
        self.seed, self.mask = seed, mask
        self.density = {**DENSITY, **(density or {})}
        self.hits = []
        self.part = ""

    # Each choice: whether it is made at `key`, and which of `n` ways.
    def draw(self, key, kind, n=1):
        h = hashlib.blake2b(f"{self.seed}|{self.part}|{key}".encode(), digest_size=8).digest()
        v = int.from_bytes(h, "little")
        if (v & 0xFFFFFFFF) / 2**32 >= self.density.get(kind, 1.0):
            return None
        if self.mask is not None and (self.part, key) not in self.mask:
            return None
        self.hits.append((self.part, key))
        return (v >> 32) % n

    def rng(self, key):
        return random.Random(f"{self.seed}|{self.part}|{key}")

    def part_bytes(self, name, data):
        """The part written again, or `data` itself when it is not rewritable XML."""
        self.part = name
        try:
            doc = parse(data)
            before = infoset(data)
        except NotXml:
            return data
        if doc.root is None:
            return data
        foreign_prefix, resolve = None, False
        extensible = not (name.endswith(_NO_FOREIGN_SUFFIXES) or name in _NO_FOREIGN_NAMES
                          or name.startswith(_NO_FOREIGN_PREFIXES))
        if "foreign" in self.t and extensible:
            foreign_prefix = self.insert_foreign(doc.root)
        if "alternate" in self.t and extensible:
            resolve = self.insert_alternates(doc.root)
        if "foreign_text" in self.t and extensible:
            foreign_prefix = self.insert_foreign_text(doc.root, foreign_prefix)
        if "prefixes" in self.t:
            self.rename_prefixes(doc.root)
        out = self.serialize(doc)
        # A package's own markup in the rewriter's foreign namespace (a crafted package may
        # use it) is left out of both sides where the rewrite leaves its own out.
        own_foreign = foreign_prefix if foreign_prefix and _uses_foreign(data) else None
        if resolve or own_foreign:
            before = infoset(data, own_foreign, resolve)
        try:
            after = infoset(out, foreign_prefix, resolve)
        except NotXml as e:
            raise RewriterError(f"{name}: the twin is not well-formed: {e}") from None
        if after != before:
            raise RewriterError(f"{name}: the twin's infoset differs")
        return out

    # ---- foreign markup ----

    def declare_foreign(self, root):
        """The prefix of the foreign namespace, declared on the root and made ignorable."""
        used = _all_prefixes(root) | _pinned(root)
        fp = next(n for n in ("x11", "x11a", "x11b", "x11c") if n not in used)
        decls = _declared(root)
        mcp = next((p for p, u in decls.items() if u == MC and p), None)
        if mcp is None:
            mcp = next(n for n in ("mc", "mc0", "mc1", "mcx") if n not in used and n != fp)
            root.attrs.append([f"xmlns:{mcp}", MC])
        root.attrs.append([f"xmlns:{fp}", FOREIGN])
        ignorable = next((a for a in root.attrs if _prefix(a[0]) == mcp and _local(a[0]) == "Ignorable"), None)
        if ignorable is None:
            root.attrs.append([f"{mcp}:Ignorable", fp])
        else:
            ignorable[1] = f"{ignorable[1]} {fp}" if ignorable[1] else fp
        return fp

    def insert_foreign(self, root):
        originals = list(_walk(root))
        fp = self.declare_foreign(root)
        for el in originals:
            if self.draw(f"fa{el.idx}", "foreign_attr") is not None:
                el.attrs.append([f"{fp}:{_local(el.name)}", ("1", "A1", "s", "")[el.idx % 4]])
            if any(isinstance(c, str) and c.strip() for c in el.children):
                continue
            kids = [c for c in el.children if isinstance(c, Element)]
            how = self.draw(f"f{el.idx}", "foreign", 3 * (len(kids) + 1))
            if how is None:
                continue
            where, kind = divmod(how, 3)
            at = el.children.index(kids[where]) if where < len(kids) else len(el.children)
            near = kids[min(where, len(kids) - 1)] if kids else None
            if kind == 0 and near is not None:
                node = self.ghost(near, fp)
            elif kind == 1:
                node = Element(f"{fp}:{_local(near.name) if near is not None else 'e'}", [], None)
            else:
                node = Element(f"{fp}:{_local(el.name)}", [["r", "A1"], [f"{fp}:t", "s"]], None)
                inner = Element(f"{fp}:v", [], None)
                inner.children.append("7")
                node.children += ["ghost", inner]
            el.children.insert(at, node)
        return fp

    def insert_foreign_text(self, root, fp):
        """Foreign elements inside the text of elements that hold only text; returns the foreign
        prefix (`fp` when the part has one already), None when nothing was inserted."""
        chosen = []
        for el in _walk(root):
            if not isinstance(el.idx, int) or not all(isinstance(c, str) for c in el.children):
                continue
            text = "".join(el.children)
            if text and self.draw(f"x{el.idx}", "foreign_text") is not None:
                chosen.append((el, text))
        if not chosen:
            return fp
        fp = fp or self.declare_foreign(root)
        for el, text in chosen:
            rng = self.rng(f"x{el.idx}")
            at = rng.randrange(1, len(text)) if len(text) > 1 else rng.randrange(2)
            kind = rng.randrange(5)
            if kind == 0:
                node = Element(f"{fp}:e", [], None)
            elif kind == 1:
                node = Element(f"{fp}:e", [], None)
                node.children.append("zz")
            elif kind == 2:
                node = Element(f"{fp}:{_local(el.name)}", [], None)
                node.children.append(text[at:] or text)
            elif kind == 3:
                node = Element(f"{fp}:v", [["r", "A1"]], None)
                node.children.append("7")
            else:
                node = Element(f"{fp}:r", [], None)
                inner = Element(f"{fp}:t", [[f"{fp}:space", "preserve"]], None)
                inner.children.append(" ghost ")
                node.children += ["1", inner]
            el.children[:] = [t for t in (text[:at], node, text[at:]) if t != ""]
        return fp

    # ---- alternatives ----

    def insert_alternates(self, root):
        """Elements that carry meaning wrapped in mc:AlternateContent whose branch readers take
        holds them and whose other branches hold decoys; whether any was."""
        bindings = {}
        for el in _walk(root):
            for prefix, uri in _declared(el).items():
                bindings.setdefault(prefix, set()).add(uri)
        used = _all_prefixes(root) | _pinned(root)

        def free(names, uri):
            for n in names:
                if n not in used or bindings.get(n, set()) == {uri}:
                    used.add(n)
                    return n
            n = 0
            while f"{names[0]}{n}" in used:
                n += 1
            used.add(f"{names[0]}{n}")
            return f"{names[0]}{n}"

        on_root = next((p for p, u in _declared(root).items() if u == MC and p), None)
        mcp = on_root or free(("mc", "mc0"), MC)
        # Where the declarations stand: 0 all on the root, 1 each on the wrapper or branch that
        # needs it, 2 Markup Compatibility's on the root and the branches' own on each branch.
        place = self.rng("alt.decl").randrange(3)
        w = _Wrapping(mcp, free(("x14",), UNDERSTOOD), free(("q14",), UNDERSTOOD), free(("zz",), UNKNOWN),
                      declare_mc=place == 1 and on_root is None, declare_branch=place != 0)
        count = [0]
        self.wrap_within(root, {"xml": XML_NS}, w, count)
        if not count[0]:
            return False
        if place != 1 and on_root is None:
            root.attrs.append([f"xmlns:{mcp}", MC])
        if place == 0:
            root.attrs += [[f"xmlns:{p}", uri] for p, uri in ((w.known, UNDERSTOOD), (w.also_known, UNDERSTOOD),
                                                              (w.unknown, UNKNOWN)) if p not in _declared(root)]
        return True

    def wrap_within(self, el, scope, w, count):
        scope = {**scope, **_declared(el)}
        i = 0
        while i < len(el.children):
            child = el.children[i]
            i += 1
            if not isinstance(child, Element) or not isinstance(child.idx, int):
                continue
            uri = scope.get(_prefix(child.name) or "")
            how = None
            if _local(child.name) in _WRAPPED.get(uri, ()):
                how = self.draw(f"w{child.idx}", "alternate")
            if how is None:
                self.wrap_within(child, scope, w, count)
                continue
            rng = self.rng(f"w{child.idx}")
            # The run: this element and up to two siblings of its name, with the text between.
            start, end, n = i - 1, i, rng.choice((1, 1, 1, 2, 3))
            while n > 1 and end < len(el.children):
                nxt = el.children[end]
                if isinstance(nxt, str) and not nxt.strip():
                    end += 1
                elif isinstance(nxt, Element) and nxt.name == child.name and isinstance(nxt.idx, int):
                    end, n = end + 1, n - 1
                else:
                    break
            while isinstance(el.children[end - 1], str):
                end -= 1
            run = el.children[start:end]
            decoys = [_decoy(run, rng) for _ in range(2)]
            for x in run:
                if isinstance(x, Element):
                    self.wrap_within(x, scope, w, count)
            el.children[start:end] = [w.alternative(run, decoys, rng, child.idx)]
            i = start + 1
            count[0] += 1

    def ghost(self, el, fp, budget=None):
        """`el` and its content again, every element in the foreign namespace, every text
        changed: a reader that takes it for its original reads something else."""
        budget = budget if budget is not None else [50]
        budget[0] -= 1
        g = Element(f"{fp}:{_local(el.name)}", [list(a) for a in el.attrs if not a[0].startswith("xmlns")], None)
        for c in el.children:
            if isinstance(c, Element):
                if budget[0] > 0:
                    g.children.append(self.ghost(c, fp, budget))
            elif isinstance(c, str):
                g.children.append(str(int(c) + 1) if re.fullmatch(r"\s*[0-9]+\s*", c)
                                  else (c + "ghost" if c.strip() else c))
        # Attributes written with a prefix declared on `el` itself need the declaration too.
        g.attrs += [list(a) for a in el.attrs if a[0].startswith("xmlns:")]
        return g

    # ---- prefixes ----

    def rename_prefixes(self, root):
        pinned = _pinned(root)
        taken = _all_prefixes(root) | pinned

        def fresh(key):
            start = self.rng(key).randrange(len(_NAMES))
            for i in range(len(_NAMES)):
                name = _NAMES[(start + i) % len(_NAMES)]
                if name not in taken:
                    taken.add(name)
                    return name
            n = len(taken)
            while f"ns{n}" in taken:
                n += 1
            taken.add(f"ns{n}")
            return f"ns{n}"

        bound = {}
        for el in _walk(root):
            for prefix, uri in _declared(el).items():
                bound.setdefault(prefix, set()).add(uri)
        for el in list(_walk(root)):
            if el.idx is None:
                continue
            for prefix, uri in list(_declared(el).items()):
                if prefix in pinned or uri == "" or _decl_name(prefix) not in (a[0] for a in el.attrs):
                    continue
                ways = self.prefix_ways(root, el, prefix, uri, pinned, bound)
                if not ways:
                    continue
                choice = self.draw(f"n{el.idx}.{prefix}", "prefixes", len(ways))
                if choice is not None:
                    ways[choice](root, el, prefix, uri, lambda: fresh(f"n{el.idx}.{prefix}"))

    def prefix_ways(self, root, el, prefix, uri, pinned, bound):
        if not any(_uses(x, prefix) for x in _scope(el, prefix)):
            return []
        if prefix == "":
            return [_default_to_prefix]
        ways = [_rename_prefix]
        subtree = list(_walk(el))
        if "" not in pinned and all(":" in x.name and "xmlns" not in (a[0] for a in x.attrs)
                                    for x in subtree):
            ways.append(_prefix_to_default)
        if el is not root:
            if bound[prefix] == {uri} and prefix not in _declared(root):
                ways.append(_hoist)
        elif not _uses(root, prefix):
            ways.append(_push_down)
        return ways

    # ---- writing ----

    def serialize(self, doc):
        out = []
        q = "'" if "quotes" in self.t and self.draw("decl.q", "quotes") is not None else '"'
        eq = self.eq("decl") if "tag_space" in self.t else "="
        utf16 = "utf16" in self.t
        if doc.decl is not None or utf16:
            version, encoding, standalone = doc.decl or ("1.0", None, -1)
            out.append(f"<?xml version{eq}{q}{version or '1.0'}{q}")
            if utf16 or encoding:
                out.append(f" encoding{eq}{q}{'UTF-16' if utf16 else 'UTF-8'}{q}")
            if standalone in (0, 1):
                out.append(f" standalone{eq}{q}{'yes' if standalone else 'no'}{q}")
            out.append((self.space("decl.end") or "") + "?>")
        for i, node in enumerate(doc.before):
            self.misc("pro", i, out)
            self.node(node, out)
        self.misc("pro", len(doc.before), out)
        self.element(doc.root, out)
        for i, node in enumerate(doc.after):
            self.misc("epi", i, out)
            self.node(node, out)
        self.misc("epi", len(doc.after), out)
        text = "".join(out)
        if utf16:
            big = self.rng("utf16").random() < 0.5
            return ("\ufeff" + text).encode("utf-16-be" if big else "utf-16-le")
        return text.encode("utf-8")

    def space(self, key):
        if "tag_space" not in self.t:
            return None
        i = self.draw(key, "tag_space", len(_SPACES))
        return None if i is None else _SPACES[i]

    def eq(self, key):
        i = self.draw(key + ".eq", "tag_space", len(_EQUALS))
        return "=" if i is None else _EQUALS[i]

    def misc(self, where, i, out):
        """A comment or processing instruction at a place between nodes, when chosen."""
        if "comments" not in self.t:
            return
        how = self.draw(f"m{where}.{i}", "comments", len(_COMMENTS) + len(_PIS))
        if how is None:
            return
        if how < len(_COMMENTS):
            out.append(f"<!--{_COMMENTS[how]}-->")
        else:
            data = _PIS[how - len(_COMMENTS)]
            out.append(f"<?x11-pi {data}?>" if data else "<?x11-pi?>")

    def node(self, node, out):
        if isinstance(node, Comment):
            out.append(f"<!--{node.text}-->")
        elif isinstance(node, PI):
            out.append(f"<?{node.target} {node.data}?>" if node.data else f"<?{node.target}?>")

    def element(self, el, out):
        if el.idx is None:
            return self.plain(el, out)
        idx = el.idx
        attrs = el.attrs
        if "attr_order" in self.t and len(attrs) > 1 and self.draw(f"o{idx}", "attr_order") is not None:
            attrs = list(attrs)
            self.rng(f"o{idx}").shuffle(attrs)
        out.append("<" + el.name)
        for i, (k, v) in enumerate(attrs):
            out.append(self.space(f"s{idx}.{i}") or " ")
            out.append(k)
            out.append(self.eq(f"s{idx}.{i}") if "tag_space" in self.t else "=")
            q = "'" if "quotes" in self.t and self.draw(f"q{idx}.{i}", "quotes") is not None else '"'
            out.append(q + self.attr_text(v, q, f"r{idx}.{i}") + q)
        tail = self.space(f"s{idx}.end") or ""
        if not el.children:
            inside = []
            self.misc(f"{idx}", 0, inside)
            if inside or ("empty_tags" in self.t and self.draw(f"e{idx}", "empty_tags") is not None):
                out.append(f"{tail}>{''.join(inside)}</{el.name}{self.space(f's{idx}.close') or ''}>")
            else:
                out.append(tail + "/>")
            return
        out.append(tail + ">")
        for i, c in enumerate(el.children):
            self.misc(f"{idx}", i, out)
            if isinstance(c, Element):
                self.element(c, out)
            elif isinstance(c, str):
                self.text(c, f"{idx}.{i}", out)
            else:
                self.node(c, out)
        self.misc(f"{idx}", len(el.children), out)
        out.append(f"</{el.name}{self.space(f's{idx}.close') or ''}>")

    def plain(self, el, out):
        out.append("<" + el.name + "".join(f' {k}="{_escape_attr(v, chr(34))}"' for k, v in el.attrs))
        if not el.children:
            out.append("/>")
            return
        out.append(">")
        for c in el.children:
            if isinstance(c, Element):
                self.plain(c, out)
            else:
                out.append(_escape_text(c))
        out.append(f"</{el.name}>")

    def refs(self, text, key):
        """The positions of `text` written as character references, and whether each is hex."""
        if "char_refs" not in self.t or not text:
            return {}
        if self.draw(key, "char_refs") is None:
            return {}
        rng = self.rng(key)
        n = min(len(text), rng.choice((1, 1, 2, 3, len(text))))
        return {i: rng.random() < 0.5 for i in rng.sample(range(len(text)), n)}

    def attr_text(self, v, q, key):
        refs = self.refs(v, key)
        return "".join(_ref(ch, refs[i]) if i in refs else _escape_attr(ch, q) for i, ch in enumerate(v))

    def text(self, t, key, out):
        refs = self.refs(t, "rt" + key)
        cdata = None
        if "cdata" in self.t and t and self.draw("d" + key, "cdata") is not None:
            rng = self.rng("d" + key)
            a = rng.randrange(len(t)) if rng.random() < 0.5 else 0
            b = rng.randrange(a, len(t) + 1) if rng.random() < 0.5 else len(t)
            cdata = (a, b)
        comment = None
        if "comments" in self.t and len(t) > 1 and self.draw("c" + key, "comments") is not None:
            rng = self.rng("c" + key)
            comment = (rng.randrange(1, len(t)), rng.randrange(len(_COMMENTS) + len(_PIS)))
        inside = False
        for i, ch in enumerate(t):
            if comment and i == comment[0]:
                if inside:
                    out.append("]]>")
                how = comment[1]
                out.append(f"<!--{_COMMENTS[how]}-->" if how < len(_COMMENTS)
                           else f"<?x11-pi {_PIS[how - len(_COMMENTS)]}?>")
                if inside:
                    out.append("<![CDATA[")
            if cdata and i == cdata[0]:
                out.append("<![CDATA[")
                inside = True
            if cdata and i == cdata[1] and inside:
                out.append("]]>")
                inside = False
            if inside:
                if ch == "\r":
                    out.append("]]>&#13;<![CDATA[")
                elif ch == ">" and out[-1:] == ["]"] and out[-2:-1] == ["]"]:
                    out.append("]]>&gt;<![CDATA[")
                else:
                    out.append(ch)
            elif i in refs:
                out.append(_ref(ch, refs[i]))
            else:
                out.append(_escape_text(ch))
        if inside:
            out.append("]]>")


def _ref(ch, hexa):
    return f"&#x{ord(ch):X};" if hexa else f"&#{ord(ch)};"


_ATTR_ESCAPES = {"&": "&amp;", "<": "&lt;", "\t": "&#9;", "\n": "&#10;", "\r": "&#13;"}
_TEXT_ESCAPES = {"&": "&amp;", "<": "&lt;", ">": "&gt;", "\r": "&#13;"}


def _escape_attr(v, q):
    out = "".join(_ATTR_ESCAPES.get(ch, ch) for ch in v)
    return out.replace(q, "&quot;" if q == '"' else "&apos;")


def _escape_text(t):
    return "".join(_TEXT_ESCAPES.get(ch, ch) for ch in t)


# The ways a declaration of `prefix` on `el` can be written otherwise; each keeps every name's
# namespace.

def _rename_prefix(root, el, prefix, uri, fresh):
    new = fresh()
    for x in list(_scope(el, prefix)):
        if _prefix(x.name) == prefix:
            x.name = f"{new}:{_local(x.name)}"
        for a in x.attrs:
            if (x is el and a[0] == "xmlns:" + prefix) or _prefix(a[0]) == prefix:
                a[0] = f"xmlns:{new}" if a[0] == "xmlns:" + prefix else f"{new}:{_local(a[0])}"


def _default_to_prefix(root, el, prefix, uri, fresh):
    new = fresh()
    for x in list(_scope(el, "")):
        if ":" not in x.name:
            x.name = f"{new}:{x.name}"
    for a in el.attrs:
        if a[0] == "xmlns":
            a[0] = f"xmlns:{new}"


def _prefix_to_default(root, el, prefix, uri, fresh):
    scope = list(_scope(el, prefix))
    keep = any(_prefix(k) == prefix for x in scope for k, _ in x.attrs)
    for x in scope:
        if _prefix(x.name) == prefix:
            x.name = _local(x.name)
    i = next(i for i, a in enumerate(el.attrs) if a[0] == "xmlns:" + prefix)
    if keep:
        el.attrs.insert(i, ["xmlns", uri])
    else:
        el.attrs[i] = ["xmlns", uri]


def _hoist(root, el, prefix, uri, fresh):
    el.attrs = [a for a in el.attrs if a[0] != "xmlns:" + prefix]
    root.attrs.append(["xmlns:" + prefix, uri])


def _push_down(root, el, prefix, uri, fresh):
    root.attrs = [a for a in root.attrs if a[0] != "xmlns:" + prefix]

    def visit(x, covered):
        if prefix in _declared(x):
            return
        if not covered and _uses(x, prefix):
            x.attrs.insert(0, ["xmlns:" + prefix, uri])
            covered = True
        for c in x.children:
            if isinstance(c, Element):
                visit(c, covered)

    for c in root.children:
        if isinstance(c, Element):
            visit(c, False)


# ---- alternatives ------------------------------------------------------------------------------

_SML = ("http://schemas.openxmlformats.org/spreadsheetml/2006/main", "http://purl.oclc.org/ooxml/spreadsheetml/main")
_CHART = ("http://schemas.openxmlformats.org/drawingml/2006/chart", "http://purl.oclc.org/ooxml/drawingml/chart")
_XDR = ("http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
        "http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing")
# The elements "alternate" wraps, by namespace: each means something a reader that took the
# wrong branch, or every branch, would get wrong (a value, a position, an index counted). Whole
# lists as well as their items: a list in a branch is read, and edited, as the list it is.
_WRAPPED = {
    **{u: {"sheetData", "row", "c", "f", "v", "col", "xf", "numFmt", "font", "fill", "border", "dxf",
           "mergeCell", "hyperlink", "dataValidation", "cfRule", "definedNames", "definedName", "calcPr",
           "sheet", "si", "comment",
           # the lists
           "dimension", "cols", "mergeCells", "hyperlinks", "dataValidations", "conditionalFormatting",
           "rowBreaks", "colBreaks", "numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs",
           "dxfs", "sheets", "commentList", "tableColumns", "cacheFields", "pivotFields", "rowFields",
           "colFields", "dataFields"} for u in _SML},
    **{u: {"ser", "f"} for u in _CHART},
    **{u: {"twoCellAnchor", "oneCellAnchor", "absoluteAnchor"} for u in _XDR},
}
# Attributes a decoy keeps as they are: declarations and the lists Markup Compatibility reads.
_KEPT_ATTRS = _MC_PREFIX_LISTS | {"Requires", "xml:space"}
_DECOY_BUDGET = 200


def _copy(node, change, budget):
    """`node` and its content again, written plainly (no choice of the rewriter falls on a copy),
    every number one more and every other text longer when `change`; at most `budget` elements,
    comments and processing instructions left out."""
    if isinstance(node, str):
        return _changed(node) if change else node
    budget[0] -= 1
    attrs = [[k, v if not change or k.startswith("xmlns") or _local(k) in _KEPT_ATTRS or k in _KEPT_ATTRS
              else _bumped(v)] for k, v in node.attrs]
    out = Element(node.name, attrs, None)
    for c in node.children:
        if isinstance(c, str) or (isinstance(c, Element) and budget[0] > 0):
            out.children.append(_copy(c, change, budget))
    return out


def _bumped(text):
    return re.sub(r"[0-9]+", lambda m: str(int(m.group()) + 1), text)


def _changed(text):
    if re.search(r"[0-9]", text):
        return _bumped(text)
    return text + "zz" if text.strip() else text


def _decoy(run, rng):
    """What a branch readers do not take holds in place of `run`: the same changed, the same
    less its last element, or the same and one more changed element."""
    budget = [_DECOY_BUDGET]
    kind = rng.randrange(3)
    if kind == 0:
        return [_copy(x, True, budget) for x in run]
    elements = [i for i, x in enumerate(run) if isinstance(x, Element)]
    if kind == 1:
        return [_copy(x, False, budget) for x in run[:elements[-1]]]
    return [_copy(x, False, budget) for x in run] + [_copy(run[elements[-1]], True, budget)]


class _Wrapping:
    """How one part's alternatives are written: the prefixes of Markup Compatibility, of a
    namespace the readers know (two spellings) and of one they do not, and where each is
    declared."""

    def __init__(self, mc, known, also_known, unknown, declare_mc, declare_branch):
        self.mc, self.known, self.also_known, self.unknown = mc, known, also_known, unknown
        self.declare_mc, self.declare_branch = declare_mc, declare_branch

    def alternative(self, run, decoys, rng, idx):
        """mc:AlternateContent whose branch readers take holds `run`, its others `decoys`."""
        ids = (f"{idx}w{k or ''}" for k in range(100))
        mc = self.mc
        known = rng.choice((self.known, self.also_known))
        unknown = rng.choice((self.unknown, f"{known} {self.unknown}", f"{self.unknown} {known}"))
        decoy, other = decoys

        def ac(*branches):
            el = Element(f"{mc}:AlternateContent", [[f"xmlns:{mc}", MC]] if self.declare_mc else [], next(ids))
            el.children = list(branches)
            return el

        def choice(requires, content):
            attrs = [["Requires", requires]]
            if self.declare_branch:
                attrs += [[f"xmlns:{p}", UNKNOWN if p == self.unknown else UNDERSTOOD] for p in requires.split()]
            el = Element(f"{mc}:Choice", attrs, next(ids))
            el.children = list(content)
            return el

        def fallback(content):
            el = Element(f"{mc}:Fallback", [], next(ids))
            el.children = list(content)
            return el

        form = rng.randrange(8)
        if form == 0:
            return ac(choice(known, run), fallback(decoy))
        if form == 1:
            return ac(choice(unknown, decoy), fallback(run))
        if form == 2:
            return ac(choice(unknown, decoy), choice(known, run), fallback(other))
        if form == 3:
            return ac(choice(known, run), choice(known, decoy), fallback(other))
        if form == 4:
            return ac(choice(unknown, decoy), fallback([ac(choice(known, run), fallback(other))]))
        if form == 5:
            return ac(choice(known, [ac(choice(unknown, other), fallback(run))]), fallback(decoy))
        if form == 6:
            return ac(fallback(run))
        return ac(choice(known, run))


# ---- packages ---------------------------------------------------------------------------------


def twin(data, transforms, seed=0, mask=None, parts=None, density=None):
    """The package `data` (bytes) with its XML parts written again under `transforms`; every
    other entry as it is. `parts`, when given, limits the rewrite to the parts it names.
    Returns (bytes, the choices that took effect)."""
    rw = Rewriter(transforms, seed, mask, density)

    def change(name, body):
        if parts is not None and name not in parts:
            return body
        return rw.part_bytes(name, body)

    out = io.BytesIO()
    rewrite_zip(io.BytesIO(data), change, to=out, keep_info=True)
    return out.getvalue(), rw.hits


def repacked(data):
    """The package `data` written again entry by entry, each entry's bytes as they are: what a
    twin's container is, without its rewrites."""
    return twin(data, (), parts=set())[0]


def xml_parts(data):
    """The names of the package's entries the rewriter rewrites."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        names = []
        for name in z.namelist():
            try:
                if parse(z.read(name)).root is not None:
                    infoset(z.read(name))
                    names.append(name)
            except NotXml:
                pass
        return names


def element_names(data):
    """The names of a part's elements as written, in document order: a choice's key counts
    elements in this order."""
    return [el.name for el in _walk(parse(data).root)]


def describe(data, key):
    """What the choice `key` of a part (its bytes as stored) changes, in words."""
    names = element_names(data)
    attrs = [el.attrs for el in _walk(parse(data).root)]

    def el(i):
        base, wrapper, _ = i.partition("w")
        if wrapper:
            return f"an element of the mc:AlternateContent around <{names[int(base)]}>"
        return f"<{names[int(i)]}>"

    def attr(i, j):
        if "w" in i:
            return f"attribute {j} of {el(i)}"
        return f"{attrs[int(i)][int(j)][0]}= of {el(i)}"

    # An element's number; an element of a wrapper "alternate" wrote is named after the first
    # element it wraps.
    E = r"(\d+(?:w\d*)?)"
    rules = [
        (r"decl\.q", lambda: "the declaration's values in single quotes"),
        (r"decl\.eq", lambda: "white space around = in the declaration"),
        (r"decl\.end", lambda: "white space before ?> of the declaration"),
        (rf"q{E}\.(\d+)", lambda i, j: f"{attr(i, j)} in single quotes"),
        (rf"s{E}\.(\d+)\.eq", lambda i, j: f"white space around = of {attr(i, j)}"),
        (rf"s{E}\.(\d+)", lambda i, j: f"white space before {attr(i, j)}"),
        (rf"s{E}\.end", lambda i: f"white space before > or /> of the start tag {el(i)}"),
        (rf"s{E}\.close", lambda i: f"white space before > of the end tag of {el(i)}"),
        (rf"e{E}", lambda i: f"{el(i)} written as a start and an end tag"),
        (rf"r{E}\.(\d+)", lambda i, j: f"character references in {attr(i, j)}"),
        (rf"rt{E}\.(\d+)", lambda i, j: f"character references in the text of {el(i)}"),
        (rf"d{E}\.(\d+)", lambda i, j: f"a CDATA section in the text of {el(i)}"),
        (rf"c{E}\.(\d+)", lambda i, j: f"a comment or PI inside the text of {el(i)}"),
        (r"m(pro|epi)\.(\d+)", lambda w, j: f"a comment or PI {'before' if w == 'pro' else 'after'} the root"),
        (rf"m{E}\.(\d+)", lambda i, j: f"a comment or PI in {el(i)} before its child {j}"),
        (rf"n{E}\.(\w*)", lambda i, p: f"the declaration of {'xmlns:' + p if p else 'the default namespace'} "
                                       f"on {el(i)} written otherwise"),
        (rf"fa{E}", lambda i: f"a foreign attribute on {el(i)}"),
        (rf"f{E}", lambda i: f"a foreign element inserted in {el(i)}"),
        (rf"o{E}", lambda i: f"the attributes of {el(i)} in another order"),
        (r"w(\d+)", lambda i: f"{el(i)} (and siblings of its name) inside mc:AlternateContent with decoys"),
        (r"x(\d+)", lambda i: f"a foreign element inside the text of {el(i)}"),
    ]
    for pattern, say in rules:
        m = re.fullmatch(pattern, key)
        if m:
            return say(*m.groups())
    return key
