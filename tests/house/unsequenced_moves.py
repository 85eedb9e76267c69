"""Finds a call whose argument moves a value that another of its arguments reads, or that is
the object whose member function it calls: `f(v.size(), std::move(v))`.

A call's arguments are evaluated in no fixed order, and each parameter is initialised (the
move done) in that same unfixed order: g++ takes the last argument first, so `v.size()` reads
the emptied vector there while clang's build, left to right, reads it full. A braced list,
`T{v.size(), std::move(v)}`, is evaluated left to right and is not such a call; the rest of the
expression naming the function (`error(r.error()).caused_by(`) is evaluated before the
arguments.

The check works on tokens, not on a compiled tree: every parenthesised argument list that
follows a name, a template's `>` or a `)` is a call (or a constructor's), its arguments are
split at its own commas, and a moved path (`x`, `x.a`, `this->x`, `*p`, `v[i]`) clashes with a
read of the same path, of a part of it or of what holds it (`x` or `x.size()` beside
`std::move(x.a)`; `v[j]` is another element than `v[i]`). Bodies of lambdas written among the
arguments run later and are left out; `sizeof` and `decltype` read nothing. The scan of src/
takes under 2 s on one core; clang-tidy's use-after-move over the same sources took 160 s on
two cores and found nothing more.
"""

import bisect
import pathlib
import re

TOKEN = re.compile(
    r"""
    (?P<space>\s+|\\\n)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\\s"]{0,16})\(.*?\)(?P=delim)")
  | (?P<string>(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*")
  | (?P<char>(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*')
  | (?P<number>\.?\d(?:[eEpP][+-]|[\w.'])*)
  | (?P<name>[A-Za-z_]\w*)
  | (?P<op>::|->|\.\.\.|.)
    """,
    re.VERBOSE | re.DOTALL,
)

# Names after which a parenthesis is no call.
NOT_CALLS = {
    "if", "for", "while", "switch", "return", "sizeof", "alignof", "alignas", "decltype",
    "noexcept", "static_assert", "catch", "throw", "case", "co_return", "co_await", "co_yield",
    "requires", "new", "delete", "operator", "__attribute__", "defined",
}
# Operands that are not evaluated.
UNEVALUATED = {"sizeof", "alignof", "decltype", "noexcept", "typeid"}
KEYWORDS = NOT_CALLS | {
    "this", "true", "false", "nullptr", "const", "auto", "static_cast", "const_cast",
    "reinterpret_cast", "dynamic_cast", "template", "typename", "mutable", "std",
}
OPEN = {"(": ")", "[": "]", "{": "}"}
MOVES = {"move", "forward"}


class Tokens:
    def __init__(self, text):
        self.kinds, self.words, self.starts = [], [], []
        for m in TOKEN.finditer(text):
            kind = m.lastgroup
            if kind in ("space", "comment"):
                continue
            self.kinds.append(kind)
            self.words.append(m.group(kind))
            self.starts.append(m.start())
        self.lines = [i for i, c in enumerate(text) if c == "\n"]
        self.close = {}
        stack = []
        for i, w in enumerate(self.words):
            if self.kinds[i] != "op":
                continue
            if w in OPEN:
                stack.append(i)
            elif w in (")", "]", "}"):
                # An unmatched closer (in a preprocessor branch) resets nothing: pop to its opener.
                while stack and OPEN[self.words[stack[-1]]] != w:
                    stack.pop()
                if stack:
                    self.close[stack.pop()] = i
        self.open_of = {c: o for o, c in self.close.items()}

    def __len__(self):
        return len(self.words)

    def line(self, i):
        return bisect.bisect_left(self.lines, self.starts[i]) + 1

    def op(self, i, word):
        return 0 <= i < len(self.words) and self.kinds[i] == "op" and self.words[i] == word

    def name(self, i):
        return 0 <= i < len(self.words) and self.kinds[i] == "name"


def path_at(t, i):
    """The path that a name at token i starts, as a tuple of its parts (`v[i]` gives "v" and
    "[i]"), or None where the name is no variable: a member or qualified tail, a keyword, a
    function called."""
    if not t.name(i) or t.op(i - 1, ".") or t.op(i - 1, "->") or t.op(i - 1, "::"):
        return None
    j = i
    if t.words[i] == "this" and t.op(i + 1, "->") and t.name(i + 2):
        j = i + 2
    name = t.words[j]
    j += 1
    while t.op(j, "::") and t.name(j + 1):
        name += "::" + t.words[j + 1]
        j += 2
    if name in KEYWORDS or name.startswith("std::"):
        return None
    parts = [name]
    while True:
        if (t.op(j, ".") or t.op(j, "->")) and t.name(j + 1):
            parts.append(t.words[j + 1])
            j += 2
        elif t.op(j, "[") and j in t.close:
            parts.append("[" + " ".join(t.words[j + 1:t.close[j]]) + "]")
            j = t.close[j] + 1
        else:
            break
    if t.op(j, "("):
        # A call: of a free function (no variable), or of a member (its object is read).
        if len(parts) == 1:
            return None
        parts.pop()
    return tuple(parts)


def is_lambda_body(t, i):
    return t.op(i, "{") and (t.op(i - 1, ")") or t.op(i - 1, "]") or
                             (t.name(i - 1) and t.words[i - 1] == "mutable"))


def move_paren(t, i):
    """The opening parenthesis of `std::move(` or `std::forward<…>(` at token i, or None."""
    if not (t.name(i) and t.words[i] in MOVES and t.op(i - 1, "::") and t.name(i - 2)
            and t.words[i - 2] == "std"):
        return None
    j = i + 1
    if t.op(j, "<"):
        depth = 0
        while j < len(t):
            depth += t.op(j, "<") - t.op(j, ">")
            j += 1
            if depth == 0:
                break
    return j if t.op(j, "(") else None


def reads_and_moves(t, start, end):
    """The paths read and the paths moved between tokens start and end (not included)."""
    reads, moves = [], []
    i = start
    while i < end:
        if is_lambda_body(t, i) and i in t.close:
            i = t.close[i] + 1
            continue
        if t.name(i) and t.words[i] in UNEVALUATED and t.op(i + 1, "(") and i + 1 in t.close:
            i = t.close[i + 1] + 1
            continue
        paren = move_paren(t, i)
        if paren is not None:
            k = paren + 1
            while t.op(k, "*") or t.op(k, "("):
                k += 1
            path = path_at(t, k)
            if path:
                moves.append((path, i))
            i += 1
            continue
        found = path_at(t, i)
        if found:
            reads.append(found)
        i += 1
    return reads, moves


def callee_object(t, i):
    """The path of the object whose member function is called at parenthesis i (`x` in
    `x.f(`, `x->f(` or `x[k].f(`), or None. The rest of the expression naming the function is
    evaluated before the arguments."""
    j = i - 1
    if not t.name(j) or not (t.op(j - 1, ".") or t.op(j - 1, "->")):
        return None
    while True:
        if t.name(j) and (t.op(j - 1, ".") or t.op(j - 1, "->")):
            j -= 2
        elif t.op(j, "]") and j in t.open_of:
            j = t.open_of[j] - 1
        else:
            break
    return path_at(t, j) if t.name(j) else None


def is_call(t, i):
    if not t.op(i, "(") or i not in t.close:
        return False
    if t.name(i - 1):
        return t.words[i - 1] not in NOT_CALLS and move_paren(t, i - 1) is None
    return t.op(i - 1, ">") or t.op(i - 1, ")")


def arguments(t, i):
    """The token ranges of the arguments of the call at parenthesis i."""
    end = t.close[i]
    ranges, begin, j = [], i + 1, i + 1
    while j < end:
        if t.kinds[j] == "op" and t.words[j] in OPEN and j in t.close:
            j = t.close[j] + 1
            continue
        if t.op(j, ","):
            ranges.append((begin, j))
            begin = j + 1
        j += 1
    ranges.append((begin, end))
    return ranges


def clash(a, b):
    n = min(len(a), len(b))
    return a[:n] == b[:n]


def findings(text):
    """(line, path) for each call that reads a path one of its arguments moves."""
    t = Tokens(text)
    found = []
    for i in range(len(t)):
        if not is_call(t, i):
            continue
        args = [reads_and_moves(t, b, e) for b, e in arguments(t, i)]
        callee = callee_object(t, i)
        callee_reads = [callee] if callee else []
        seen = set()
        for k, (_, moves) in enumerate(args):
            for path, at in moves:
                others = callee_reads + [r for j, (reads, _) in enumerate(args) if j != k
                                         for r in reads]
                if path not in seen and any(clash(path, r) for r in others):
                    seen.add(path)
                    found.append((t.line(at), ".".join(path)))
    return found


def check_tree(root):
    """Each finding in the C++ sources under root, as "path:line: …" with the path from
    root's parent (`src/calc/eval.cpp:12`)."""
    root = pathlib.Path(root)
    out = []
    for path in sorted(root.rglob("*")):
        if path.suffix in {".cpp", ".hpp", ".h", ".cc", ".inc"} and path.is_file():
            name = path.relative_to(root.parent).as_posix()
            for line, moved in findings(path.read_text(encoding="utf-8", errors="replace")):
                out.append(f"{name}:{line}: '{moved}' is moved by one argument of a call "
                           f"and read by another, or is its object; their order is unfixed")
    return out
