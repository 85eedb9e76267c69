"""What the house tests share: the circles of a dependency graph, the sources of a tree read
as code, and a small tree of source files to show that a check finds what it names."""

import pathlib
import re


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
