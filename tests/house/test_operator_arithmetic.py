"""Each arithmetic operator of the formula engine ('+', '-', '*', '/', '^', unary minus, '%')
is computed in one place, calc/number_operators.hpp, which the evaluator and the
recalculation's arithmetic steps both call. The recalculation once held a copy of the
evaluator's operators, and a differential test had to hold the two together; a copy drifts
the day one side learns an answer the other does not (a division by zero, a result that is not
finite, POWER's answers beside '^').

A copy shows as a branch chosen by an operator, a `case Kind::Add:` or a `kind == Op::Divide`,
whose code computes: a binary '+', '-', '*' or '/' (spaced, as formatted code writes one), its
compound assignment, or a power. A branch chosen by a token of the formula's text or a node of
its tree is a walk over its syntax, not arithmetic."""

import pathlib
import re

from house_support import sources, without_comments, write_tree

ROOT = pathlib.Path(__file__).resolve().parents[2]
CALC = ROOT / "src" / "calc"
HOME = "number_operators.hpp"

OPERATOR = r"(?<!TokenKind)(?<!ExprKind)::(?:Add|Subtract|Multiply|Divide|Power|Minus|Negate|Percent)\b"
LABEL = re.compile(r"\bcase\s+[\w:]*" + OPERATOR + r"\s*:(?!:)")
COMPARED = re.compile(r"[!=]=\s*[\w:]*" + OPERATOR + r"|[\w:]*" + OPERATOR + r"\s*[!=]=")
# Any further labels (and a fall-through) before a label's code.
MORE_LABELS = re.compile(r"(?:\s*(?:case\s+[\w:]+\s*:(?!:)|default\s*:|\[\[fallthrough\]\];))*")
NEXT_LABEL = re.compile(r"\bcase\b|\bdefault\s*:")
# Subscripts are positions, not the operators' arithmetic (`stack[top - 1]`).
SUBSCRIPT = re.compile(r"\[[^\[\]]*\]")
COMPUTES = re.compile(r"\s[-+*/]=?\s|\bpow\s*\(")


def block_end(code: str, at: int, stop_at_statement: bool) -> int:
    """Where the code from `at` leaves its block: at a closing brace below its depth, at the
    next label of its own switch, or (for a statement) after its ';' or its closing block."""
    depth = 0
    i = at
    while i < len(code):
        c = code[i]
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
            if depth < 0:
                return i
            if c == "}" and depth == 0 and stop_at_statement:
                return i + 1
        elif c == ";" and depth == 0 and stop_at_statement:
            return i + 1
        elif depth == 0 and not stop_at_statement and NEXT_LABEL.match(code, i):
            if i == 0 or not (code[i - 1].isalnum() or code[i - 1] == "_"):
                return i
        i += 1
    return i


def branches(code: str):
    """The code of each branch that an arithmetic operator chooses."""
    body = 0
    for m in LABEL.finditer(code):
        if m.start() < body:
            continue  # a later label of a group already read
        body = MORE_LABELS.match(code, m.end()).end()
        yield code[m.start():block_end(code, body, stop_at_statement=False)]
    for m in COMPARED.finditer(code):
        begin = max(code.rfind(c, 0, m.start()) for c in ";{}") + 1
        yield code[begin:block_end(code, begin, stop_at_statement=True)]


def copies(text: str) -> list[str]:
    found = []
    for branch in branches(without_comments(text)):
        if COMPUTES.search(SUBSCRIPT.sub("[]", branch)):
            found.append(" ".join(branch.split()))
    return found


def copies_in(root: pathlib.Path) -> dict[str, list[str]]:
    found = {}
    for name, text in sources(root):
        if name != HOME and (hits := copies(text)):
            found[name] = hits
    return found


def test_the_pattern_catches_the_shapes_it_names(tmp_path):
    caught = [
        "switch (op) {\n case BinaryOp::Add:\n return finite_number(x + y);\n}",
        "switch (step.kind) {\n case Kind::Subtract:\n x = a - b;\n break;\n}",
        "switch (op) {\n case Op::Divide: {\n if (y == 0) return fail();\n"
        " return x / y;\n}\n}",
        "switch (op) {\n case BinaryOp::Multiply:\n case BinaryOp::Power:\n"
        " return std::pow(x, y);\n}",
        "if (op == BinaryOp::Multiply) r *= y;",
        "if (BinaryOp::Add == op) {\n r = x + y;\n}",
        "o.number /= step.kind == Kind::Negate ? -1.0 : 100.0;",
    ]
    assert all(copies(s) for s in caught), [s for s in caught if not copies(s)]
    passed = [
        # The one operation called.
        "switch (op) {\n case BinaryOp::Add:\n case BinaryOp::Power:\n"
        " return Value::number(BELVO_TRY(arithmetic(op, x, y)));\n"
        " case BinaryOp::Concat:\n return join(a + b);\n}",
        "case Kind::Negate: {\n Operand& o = stack[top - 1];\n o.number = negated(o.number);\n"
        " continue;\n}",
        # Operators read, printed or ordered: no arithmetic.
        "case BinaryOp::Add:\n return Infix{BinaryOp::Add, 30};",
        "minus += tokens_[i_++].kind == TokenKind::Minus;",
        "return tree.unary_op(n) == UnaryOp::Minus ? -*value : *value;",
        "case ExprKind::Percent:\n push({tree.operand(n), task.depth + 1});",
        "// case BinaryOp::Add: x = a + b;\nx = 1;",
    ]
    assert not any(copies(s) for s in passed), [s for s in passed if copies(s)]
    tree = write_tree(tmp_path, "calc", {
        HOME: "switch (op) {\n case BinaryOp::Add:\n r = x + y;\n}",
        "recalc/arithmetic.cpp": "switch (kind) {\n case Kind::Add:\n x = a + b;\n}",
    })
    assert list(copies_in(tree)) == ["recalc/arithmetic.cpp"]


def test_the_operators_are_computed_in_one_place():
    found = copies_in(CALC)
    assert found == {}, f"call the operators of calc/{HOME}: " + repr(found)
