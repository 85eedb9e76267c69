"""No two classes of the formula engine are one class under two names: a class with behaviour
(a body that declares a function) whose body, read with every name but its own type's and the
standard library's renamed in order of appearance, is another's. Two such copies drift apart
when one is fixed (the meters of what a call reads and of what it makes were one such pair); a
template over a tag type is the one class they both are."""

import pathlib
import re

from house_support import sources, without_comments, write_tree

ROOT = pathlib.Path(__file__).resolve().parents[2]
CALC = ROOT / "src" / "calc"

HEAD = re.compile(r"\b(enum\s+)?(?:class|struct)\s+(\w+)\s*(?:final\s*)?(?::\s*([^{;()]*))?\{")
TOKEN = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|[A-Za-z_]\w*|\d[\w.\']*|::|->|\S')
KEYWORDS = set("""
    alignas alignof auto bool break case catch char char8_t char16_t char32_t class const consteval
    constexpr constinit const_cast continue decltype default delete do double dynamic_cast else
    enum explicit extern false final float for friend goto if inline int long mutable namespace
    new noexcept nullptr operator override private protected public return short signed sizeof
    static static_assert static_cast struct switch template this thread_local throw true try
    typedef typeid typename union unsigned using virtual void volatile while""".split())
# Smaller bodies say too little to be one class twice.
MIN_TOKENS = 20


def classes(code: str):
    """(name, base clause, body) of each class or struct defined in `code`, nested ones too."""
    for m in HEAD.finditer(code):
        if m.group(1):
            continue
        depth, i = 1, m.end()
        while i < len(code) and depth:
            depth += {"{": 1, "}": -1}.get(code[i], 0)
            i += 1
        yield m.group(2), m.group(3) or "", code[m.end():i - 1]


def shape(name: str, base: str, body: str) -> tuple[str, ...]:
    """The class as tokens, its own name as "Self", every other name but a keyword or a name
    of std renamed by first appearance, every literal one token."""
    names = {name: "Self"}
    tokens = TOKEN.findall(base + " { " + body)
    out = []
    for k, t in enumerate(tokens):
        if t[0] in "\"'":
            t = "literal"
        elif t[0].isdigit():
            t = "0"
        elif t[0].isalpha() or t[0] == "_":
            if t not in KEYWORDS and tokens[k - 2:k] != ["std", "::"]:
                t = names.setdefault(t, f"n{len(names)}")
        out.append(t)
    return tuple(out)


def twins(root: pathlib.Path) -> list[list[str]]:
    """Each set of classes under `root` that are one class under other names ("file:Name")."""
    by_shape: dict[tuple[str, ...], list[str]] = {}
    for name, text in sources(root):
        for cls, base, body in classes(without_comments(text)):
            s = shape(cls, base, body)
            if "(" in body and len(s) >= MIN_TOKENS:
                by_shape.setdefault(s, []).append(f"{name}:{cls}")
    return sorted(found for found in by_shape.values() if len(found) > 1)


METER = """
namespace belvo::calc {{
// A meter of {what}; meters nest.
class {name} {{
  public:
    {name}() noexcept;
    ~{name}();
    {name}(const {name}&) = delete;
    {name}& operator=(const {name}&) = delete;
    std::uint64_t {what}() const noexcept {{ return {what}_; }}

  private:
    std::uint64_t {what}_ = 0;
    std::uint64_t* outer_;
}};
}}
"""


def test_two_classes_with_one_body_are_found(tmp_path):
    tree = write_tree(tmp_path, "calc", {
        "eval.hpp": METER.format(name="ReadMeter", what="read"),
        "value.hpp": METER.format(name="MadeMeter", what="made")
                     + "enum class Kind : int { A, B };\nenum class Tag : int { C, D };\n",
        # Records of the same shape hold other things: no behaviour, no twins.
        "refs.hpp": "struct Cell { std::uint32_t row; std::uint32_t col; };\n"
                    "struct Span { std::uint32_t begin; std::uint32_t end; };\n",
        # The same members with other types, or one more member, are other classes.
        "other.hpp": METER.format(name="Wide", what="wide").replace("std::uint64_t w", "double w"),
        "more.hpp": METER.format(name="More", what="more").replace("outer_;", "outer_;\n int n;"),
    })
    assert twins(tree) == [["eval.hpp:ReadMeter", "value.hpp:MadeMeter"]]


def test_no_two_classes_of_the_engine_are_one():
    found = twins(CALC)
    assert found == [], "make them one class (a template over a tag type): " + repr(found)
