"""A failure travels up through `BELVO_TRY` / `BELVO_CHECK` of base/expected.hpp, not by hand.

The hand-written form (`if (!r) return std::unexpected(r.error());`, with or without braces,
with either `std::move` spelling, with the result declared inside the `if` (its initialiser
may hold a lambda) or a member's result) says what the pair says in more words, and each
copy is a place where a variant that quietly does a little more can grow. A form that converts the failure, adds to it or returns something else is not
this form and stays as written.
"""

import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src"

# Folders of src/ whose propagation is still written by hand (none now).
NOT_YET: list[str] = []

_ERROR = r"(?:std::move\(\s*(?P=r)\s*\)\.error\(\)|std::move\(\s*(?P=r)\.error\(\)\s*\)|(?P=r)\.error\(\))"
_RETURN = r"return\s+(?:::)?std::unexpected\s*[({]\s*" + _ERROR + r"\s*[)}]\s*;"
# Text inside brackets nested up to four deep: an initialiser may pass a lambda whose body
# holds statements of its own.
_NESTED = r"[^(){}]*"
for _ in range(4):
    _NESTED = r"(?:[^(){}]|\(" + _NESTED + r"\)|\{" + _NESTED + r"\})*"
_INITIALISER = r"(?:[^;(){}]|\(" + _NESTED + r"\)|\{" + _NESTED + r"\})*;"
HAND_WRITTEN = re.compile(
    r"(?<![\w])if\s*\(\s*"
    r"(?:(?:const\s+)?auto\s*&{0,2}\s*(?P<d>\w+)\s*=" + _INITIALISER + r"\s*)?"
    r"!\s*(?P<r>\w+(?:(?:\.|->)\w+)*)(?:\.has_value\(\))?\s*\)\s*\{?\s*" + _RETURN
)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.DOTALL)


def hand_written(text: str) -> list[int]:
    """Line numbers where the hand-written form starts."""
    code = COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group()), text)
    return [code.count("\n", 0, m.start()) + 1 for m in HAND_WRITTEN.finditer(code)]


def test_no_layer_propagates_by_hand():
    found = []
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in {".cpp", ".hpp", ".h"}:
            continue
        rel = path.relative_to(SRC)
        if rel.parts[0] in NOT_YET:
            continue
        found += [f"{rel}:{line}" for line in hand_written(path.read_text(encoding="utf-8"))]
    assert found == [], "use BELVO_TRY / BELVO_CHECK of base/expected.hpp"


@pytest.mark.parametrize(
    "code",
    [
        "if (!r) return std::unexpected(r.error());",
        "if (!r) return std::unexpected(std::move(r).error());",
        "if (!r) return std::unexpected(std::move(r.error()));",
        "if (!r)\n        return ::std::unexpected{r.error()};",
        "if (!r) {\n    return std::unexpected(r.error());\n}",
        "if (!r.has_value()) return std::unexpected(r.error());",
        "if (auto r = open(path); !r) return std::unexpected(r.error());",
        "if (const auto r = f(a, b);\n    !r)\n    return std::unexpected(std::move(r).error());",
        # an initialiser that passes a lambda with statements of its own
        "if (auto r = parts.rewrite(part,\n        [&](std::string_view bytes) {\n"
        "            return unit.apply(bytes, target, scope);\n        });\n    !r)\n"
        "    return std::unexpected(std::move(r.error()));",
        # a member's result
        "if (!c.end) return std::unexpected(std::move(c.end.error()));",
        "if (!chunk->end) return std::unexpected(chunk->end.error());",
    ],
)
def test_the_hand_written_form_is_seen(code):
    assert hand_written(f"int f() {{\n    {code}\n}}\n") == [2]


@pytest.mark.parametrize(
    "code",
    [
        # converting, adding context, or returning something else is not plain propagation
        "if (!r) return std::unexpected(from_platform(r.error()));",
        "if (!r) return std::unexpected(Error::wrap(r.error(), path));",
        "if (!r) return {std::unexpected(r.error())};",
        "if (!r) {\n    log(r);\n    return std::unexpected(r.error());\n}",
        "if (!a) return std::unexpected(b.error());",
        "if (!c.end) return std::unexpected(c.begin.error());",
        "// if (!r) return std::unexpected(r.error());",
        "BELVO_CHECK(r);",
    ],
)
def test_other_forms_pass(code):
    assert hand_written(f"int f() {{\n    {code}\n}}\n") == []
