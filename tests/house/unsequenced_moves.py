"""Finds a call whose argument moves a value that another of its arguments reads, or that is
the object whose member function it calls: `f(v.size(), std::move(v))`; and a binary operator
one of whose operands moves what the other reads: `count(v) + consume(std::move(v))`.

A call's arguments are evaluated in no fixed order, and each parameter is initialised (the
move done) in that same unfixed order: g++ takes the last argument first, so `v.size()` reads
the emptied vector there while clang's build, left to right, reads it full. A braced list,
`T{v.size(), std::move(v)}`, is evaluated left to right and is not such a call; the rest of the
expression naming the function (`error(r.error()).caused_by(`) is evaluated before the
arguments. The operands of `+`, `==`, `|` and the other arithmetic, comparison and bitwise
operators are evaluated in no fixed order either; those of `&&`, `||`, `,`, `?:`, `<<`, `>>`
and the assignments are sequenced.

The check works on tokens, not on a compiled tree: every parenthesised argument list that
follows a name, a template's `>` or a `)` is a call (or a constructor's), its arguments are
split at its own commas; an operator's operands reach out from it, past the operators that bind
tighter, to the first that binds as loosely or more (a `<` after a name that a `>` closes opens
a template's arguments); and a moved path (`x`, `x.a`, `this->x`, `*p`, `v[i]`) clashes with a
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


# Binary operators by how loosely they bind (C++'s precedence table, tightest first), and those
# whose operands are evaluated in no fixed order. `.*` and `->*` bind tighter than any of them
# and stay inside their operands.
BINDING = {
    "*": 5, "/": 5, "%": 5, "+": 6, "-": 6, "<<": 7, ">>": 7, "<=>": 8,
    "<": 9, "<=": 9, ">": 9, ">=": 9, "==": 10, "!=": 10, "&": 11, "^": 12, "|": 13,
    "&&": 14, "||": 15, "?": 16, ":": 16, "=": 16, "+=": 16, "-=": 16, "*=": 16, "/=": 16,
    "%=": 16, "&=": 16, "|=": 16, "^=": 16, "<<=": 16, ">>=": 16, ",": 17, ";": 18,
}
UNSEQUENCED = {"*", "/", "%", "+", "-", "<=>", "<", "<=", ">", ">=", "==", "!=", "&", "^", "|"}
# Signs spelled with more than one token that are no binary operator.
OTHER_SIGNS = {"++", "--", ".*", "->*"}
# Names after which an operator sign is a unary one or a declarator's.
NO_OPERAND = {
    "return", "operator", "case", "throw", "co_return", "co_yield", "co_await", "else", "do",
    "new", "delete", "const", "constexpr", "auto", "typename", "template", "goto",
}


def operator_at(t, i):
    """The sign spelled by the operator token i and those right after it with nothing between
    (`<=`, `&&`, `<<=`), and how many tokens it takes."""
    word, k = t.words[i], i + 1
    while (k < len(t) and t.kinds[k] == "op" and t.starts[k] == t.starts[k - 1] + 1
           and (word + t.words[k] in BINDING or word + t.words[k] in OTHER_SIGNS)):
        word += t.words[k]
        k += 1
    return word, k - i


def ends_operand(t, i):
    """Whether token i ends an operand, so that a sign after it is a binary operator."""
    if i < 0:
        return False
    if t.kinds[i] in ("number", "string", "char", "raw"):
        return True
    if t.kinds[i] == "name":
        return t.words[i] not in NO_OPERAND
    return t.words[i] in (")", "]", "}", "++", "--")


def template_close(t, i, end):
    """The `>` closing the template arguments a `<` at token i opens, or None where the `<`
    compares."""
    if not t.name(i - 1) or t.words[i - 1] in NO_OPERAND:
        return None
    depth, j = 0, i
    while j < end:
        if t.kinds[j] == "op":
            w = t.words[j]
            if w in OPEN and j in t.close:
                j = t.close[j] + 1
                continue
            if w in (";", "{", "}", ")", "]", "?") or operator_at(t, j)[0] in ("&&", "||"):
                return None
            depth += (w == "<") - (w == ">")
            if depth == 0:
                after = j + 1
                if after >= end or t.name(after) or t.words[after] in (
                        "(", "{", "::", ">", ",", ")", ";", "&", "*", "..."):
                    return j
                return None
        j += 1
    return None


def segment_items(t, begin, end):
    """The top-level items between tokens begin and end: ("atom", first, stop) for the pieces
    of operands (names, literals, bracket groups, template arguments, unary signs) and
    ("op", first, stop, sign) for binary operators. A statement block ends what comes before
    it (`if (c) { … } x = a + b`): a closing brace followed by a name or a brace counts as `;`."""
    items, i = [], begin
    while i < end:
        w = t.words[i]
        if t.kinds[i] != "op":
            items.append(("atom", i, i + 1))
            i += 1
            continue
        if w in OPEN and i in t.close:
            close = t.close[i]
            items.append(("atom", i, close + 1))
            if w == "{" and close + 1 < end and (t.name(close + 1) or t.op(close + 1, "{")):
                items.append(("op", close + 1, close + 1, ";"))
            i = close + 1
            continue
        word, n = operator_at(t, i)
        if word == "<":
            close = template_close(t, i, end)
            if close is not None:
                items.append(("atom", i, close + 1))
                i = close + 1
                continue
        if word in BINDING and (word in (",", ";", "?", ":") or ends_operand(t, i - 1)):
            items.append(("op", i, i + n, word))
        else:
            items.append(("atom", i, i + n))
        i += n
    return items


def operand_clashes(t, begin, end):
    """(move token, path) for each operand of an unsequenced binary operator between tokens
    begin and end that moves a path the other operand reads."""
    items = segment_items(t, begin, end)

    def stops(k, binding):
        return items[k][0] == "op" and BINDING[items[k][3]] >= binding

    found = []
    for k, item in enumerate(items):
        if item[0] != "op" or item[3] not in UNSEQUENCED:
            continue
        binding = BINDING[item[3]]
        left = k
        while left > 0 and not stops(left - 1, binding):
            left -= 1
        right = k + 1
        while right < len(items) and not stops(right, binding):
            right += 1
        if left == k or right == k + 1:
            continue
        sides = [reads_and_moves(t, items[left][1], item[1]),
                 reads_and_moves(t, item[2], items[right - 1][2])]
        for one, other in ((0, 1), (1, 0)):
            for path, at in sides[one][1]:
                if any(clash(path, r) for r in sides[other][0]):
                    found.append((at, path))
    return found


def findings(text):
    """(line, path) for each call that reads a path one of its arguments moves, and each
    binary operator that reads a path one of its operands moves."""
    t = Tokens(text)
    found = []
    reported = set()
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
                    reported.add(at)
                    found.append((t.line(at), ".".join(path)))
    # The whole text and each bracket group's content, each for its own top-level operators;
    # only those holding a move can clash.
    moved = [i for i in range(len(t)) if move_paren(t, i) is not None]
    for begin, end in [(0, len(t))] + [(o + 1, c) for o, c in t.close.items()]:
        first = bisect.bisect_left(moved, begin)
        if first == len(moved) or moved[first] >= end:
            continue
        for at, path in operand_clashes(t, begin, end):
            if at not in reported:
                reported.add(at)
                found.append((t.line(at), ".".join(path)))
    return sorted(found)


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
                           f"or operand of an operator and read by another (or is the call's "
                           f"object); their order is unfixed")
    return out
