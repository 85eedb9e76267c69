"""What the house tests share: the circles of a dependency graph, the sources of a tree read
as code, and a small tree of source files to show that a check finds what it names."""

import pathlib
import re
from typing import NamedTuple


def circles(graph: dict[str, set[str]]) -> list[str]:
    """Each circle of the graph ("a -> b -> a"), written from its least node."""
    found = set()
    done: set[str] = set()
    for start in sorted(graph):
        # Depth-first with an explicit stack: a node met again while on the path closes a circle.
        path, on_path = [start], {start}
        stack = [(start, iter(sorted(graph.get(start, ()))))]
        while stack:
            node, children = stack[-1]
            child = next(children, None)
            if child is None:
                stack.pop()
                path.pop()
                on_path.discard(node)
                done.add(node)
                continue
            if child in on_path:
                loop = path[path.index(child):]
                first = loop.index(min(loop))
                loop = loop[first:] + loop[:first]
                found.add(" -> ".join(loop + [loop[0]]))
            elif child not in done:
                path.append(child)
                on_path.add(child)
                stack.append((child, iter(sorted(graph.get(child, ())))))
    return sorted(found)


def write_tree(root: pathlib.Path, folder: str, files: dict[str, str]) -> pathlib.Path:
    """`files` (relative name: text) written under root/folder, which is returned."""
    for name, text in files.items():
        path = root / folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return root / folder


SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".inc"}

# A string or character literal, kept; or a comment, blanked.
_LITERAL_OR_COMMENT = re.compile(
    r'R"(?P<d>[^(\s]*)\(.*?\)(?P=d)"|"(?:\\.|[^"\\\n])*"|'
    r"'(?:\\.|[^'\\\n])*'|(?P<comment>//[^\n]*|/\*.*?\*/)",
    re.DOTALL)


def without_comments(text: str) -> str:
    """`text` with its comments blanked, each line where it was (a '//' inside a literal is
    no comment)."""
    return _LITERAL_OR_COMMENT.sub(
        lambda m: re.sub(r"[^\n]", " ", m.group(0)) if m.group("comment") else m.group(0), text)


def sources(root: pathlib.Path):
    """(name relative to root, text) of each C++ source under root, in order."""
    for path in sorted(root.rglob("*")):
        if path.suffix in SOURCE_SUFFIXES:
            text = path.read_text(encoding="utf-8", errors="replace")
            yield path.relative_to(root).as_posix(), text


def named_outside(src: pathlib.Path, home: str, pattern: re.Pattern) -> dict[str, list[str]]:
    """The files under src outside the folder `home` that name what `pattern` finds, each with
    the names found, comments included: a comment that points a road at a name is a road that
    reaches for it."""
    return {name: sorted(set(pattern.findall(text))) for name, text in sources(src)
            if not name.startswith(home) and pattern.search(text)}


# A row of a function family's table: `{"NAME", min, max, &handler, ...}` up to the next row.
ROW = re.compile(r'\{\s*"([A-Z][A-Z0-9._]*)"\s*,(.*?)(?=\{\s*"[A-Z]|\};)', re.DOTALL)


def function_rows(calc: pathlib.Path) -> dict[str, set[str]]:
    """Each function the families' rows list, with the handlers its row names."""
    rows = {}
    for path in sorted((calc / "functions").rglob("rows.cpp")):
        for name, row in ROW.findall(without_comments(path.read_text(encoding="utf-8"))):
            rows[name] = set(re.findall(r"&(\w+)", row))
    return rows


# Comments, literals (raw ones included) and preprocessor lines: nothing in them declares,
# defines or calls.
NOISE = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"(?P<d>[^(\s]*)\(.*?\)(?P=d)"|"(?:\\.|[^"\\\n])*"|'
    r"'(?:\\.|[^'\\\n])*'|^\s*#[^\n]*",
    re.DOTALL | re.MULTILINE)
ATTRIBUTE = re.compile(r"\[\[.*?\]\]", re.DOTALL)
NAMESPACE = re.compile(r"\bnamespace\s*([\w:]*)\s*$")
NOT_A_FUNCTION = re.compile(r"^\s*(?:using|typedef|struct|class|union|enum|friend|static_assert)\b")
NAME_BEFORE_PAREN = re.compile(r"(::\s*)?(~?\b[A-Za-z_]\w*)\s*$")


def code_of(text: str) -> str:
    return NOISE.sub(" ", text)


def function_name_at(statement: str) -> tuple[str, int, bool] | None:
    """The function a namespace-level statement declares or defines, with where its name
    starts and whether it is qualified (`S::member`), or None: the name before its first '('
    outside template arguments, with no '=' before it."""
    statement = ATTRIBUTE.sub(lambda m: " " * len(m.group(0)), statement)
    if NOT_A_FUNCTION.match(statement) or "operator" in statement:
        return None
    angle = 0
    for i, c in enumerate(statement):
        if c == "<":
            angle += 1
        elif c == ">":
            angle -= 1
        elif c in "={;":
            return None
        elif c == "(" and angle == 0:
            found = NAME_BEFORE_PAREN.search(statement[:i])
            if not found:
                return None
            return found.group(2), found.start(2), bool(found.group(1))
    return None


class FunctionSite(NamedTuple):
    name: str
    defined: bool  # a body follows; else a declaration
    anonymous: bool  # inside an anonymous namespace
    qualified: bool  # named with its class or namespace (`S::member`)
    at: int  # where the name stands in the code


def namespace_function_sites(code: str) -> list[FunctionSite]:
    """Each function declared or defined at namespace scope of code with its noise removed."""
    sites = []
    anonymous: list[bool] = []  # per open namespace
    statement, starts = [], []  # the statement's characters and where each stands
    i, n = 0, len(code)

    def site(defined: bool) -> None:
        found = function_name_at("".join(statement))
        if found:
            name, at, qualified = found
            sites.append(FunctionSite(name, defined, any(anonymous), qualified, starts[at]))

    while i < n:
        c = code[i]
        if c == "}":
            if anonymous:
                anonymous.pop()
            statement, starts = [], []
        elif c == ";":
            site(False)
            statement, starts = [], []
        elif c == "{":
            space = NAMESPACE.search("".join(statement))
            if space:
                anonymous.append(not space.group(1))
                statement, starts = [], []
            else:
                site(True)
                # A body or an initialiser: skipped whole, its braces counted. A ';' after it
                # ends the statement it belongs to (a type, a table); else it was a body.
                depth = 1
                i += 1
                while i < n and depth:
                    depth += {"{": 1, "}": -1}.get(code[i], 0)
                    i += 1
                if not code[i:].lstrip().startswith(";"):
                    statement, starts = [], []
                continue
        else:
            statement.append(c)
            starts.append(i)
        i += 1
    return sites


def namespace_functions(code: str) -> tuple[set[str], set[str]]:
    """(declared, defined): the functions declared and the functions defined at namespace
    scope, unqualified and outside anonymous namespaces, of code with its noise removed."""
    sites = [s for s in namespace_function_sites(code) if not (s.anonymous or s.qualified)]
    return ({s.name for s in sites if not s.defined}, {s.name for s in sites if s.defined})
