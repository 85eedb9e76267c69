"""No call in src/ moves what another of its arguments, or the object whose member it calls,
reads, and no binary operator moves in one operand what the other reads: g++ evaluates the
arguments right to left and clang left to right, so only one of the builds would see the
moved-from value. The scan (unsequenced_moves.py) finds those shapes and lets the sequenced
ones pass."""

import pathlib

import pytest

from house_support import write_tree
from unsequenced_moves import check_tree, findings

SRC = pathlib.Path(__file__).resolve().parents[2] / "src"

FOUND = [
    # The shape g++ evaluated right to left: FREQUENCY's column said 0 rows.
    "return make(array_from_values(static_cast<std::uint32_t>(column.size()), 1, std::move(column)));",
    "f(v, std::move(v));",
    "f(std::move(v), v.size());",
    "auto a = T(v.size(), std::move(v));",
    "T a(v.size(), std::move(v));",
    "f(x.a, std::move(x));",
    "f(x, std::move(x.a));",
    "f(x.a.size(), std::move(x.a));",
    "f(this->items_.size(), std::move(items_));",
    "f(p->size(), std::move(*p));",
    "f(g(std::move(v)), v.size());",
    "f(T{std::move(v)}, v.size());",
    "make_unique<T>(v.size(), std::move(v));",
    "f(v.size(), std::forward<V>(v));",
    "f(std::move(v), std::move(v));",
    "f(rows[i], std::move(rows[i]));",
    "f(rows.size(), std::move(rows[i]));",
    "f([n] { return n; }, std::move(n));",
    "v.push_back(std::move(v));",
    "x.a.merge(std::move(x.a.b));",
    "q[k].take(std::move(q[k]));",
    "#define MAKE(c) make(c.size(), std::move(c))",
    # The operands of arithmetic, comparison and bitwise operators are unsequenced too.
    "total = count(v) + consume(std::move(v));",
    "return v.size() == sink(std::move(v)).size();",
    "f(v.size() + g(std::move(v)));",
    "return consume(std::move(v)) - v.back();",
    "bool b = n < v.size() * 2 | take(std::move(v));",
    "auto k = v.size() + static_cast<int>(g(std::move(v)));",
    "if (done) { x = 1; } n = v.size() - take(std::move(v));",
    # `<<` binds tighter than `==`: its left side is an operand of `==` whole.
    "ok = out << v.size() == take(std::move(v));",
]

PASSES = [
    # Braced lists are evaluated left to right.
    "return T{v.size(), std::move(v)};",
    "f({v.size(), std::move(v)});",
    "auto a = Array{static_cast<std::uint32_t>(v.size()), 1, std::move(v)};",
    # Statements are sequenced.
    "const auto n = v.size(); f(n, std::move(v));",
    # Other members, other elements, other names.
    "f(x.a, std::move(x.b));",
    "f(std::move(pair.first), std::move(pair.second));",
    "merge(rows[kept - 1], std::move(rows[i]));",
    "f(values.size(), std::move(value));",
    "f(w.v, std::move(v));",
    # The expression naming the function is evaluated first, then the arguments.
    "error(r.error().message).caused_by(std::move(r.error()));",
    "uses[use.id].push_back(std::move(use));",
    # A lambda's body runs later; sizeof reads nothing.
    "pool.run([&] { v.clear(); }, std::move(v));",
    "f(sizeof(v), std::move(v));",
    # Text that only looks like code.
    'f("v.size()", std::move(v)); // f(v.size(), std::move(v))',
    "/* f(v.size(), std::move(v)); */ f(1'000, std::move(v));",
    'auto s = R"(f(v.size(), std::move(v)))";',
    # Control statements are no calls.
    "if (v.empty()) consume(std::move(v));",
    "for (auto& x : v) sink(std::move(x));",
    # Operands of `&&`, `||`, `,`, `?:`, `<<` and an assignment are sequenced.
    "return !v.empty() && consume(std::move(v));",
    "ok = v.empty() || consume(std::move(v));",
    "x = (v.clear(), consume(std::move(v)));",
    "n = v.empty() ? 0 : consume(std::move(v));",
    "out << v.size() << consume(std::move(v));",
    "v = consume(std::move(v)) + 1;",
    "return n < v.size() && take(std::move(v)) > 0;",
    # Operands that read something else, or a template's angle brackets around a read.
    "total = count(w) + consume(std::move(v));",
    "total = x.a.size() + consume(std::move(x.b));",
    "std::vector<int> a = take(std::move(v)); int n = v.size();",
    "auto p = std::make_unique<T>(std::move(v)) == nullptr;",
]


@pytest.mark.parametrize("code", FOUND)
def test_finds(code):
    assert len(findings(code)) == 1, code


@pytest.mark.parametrize("code", PASSES)
def test_passes(code):
    assert findings(code) == [], code


def test_reports_the_line_and_the_path():
    code = "void g() {\n  sink(std::move(v));\n  f(x.items.size(),\n    std::move(x.items));\n}\n"
    assert findings(code) == [(4, "x.items")]



def test_the_tree_scan_names_each_finding_by_path_and_line(tmp_path):
    root = write_tree(tmp_path, "src", {
        "calc/a.cpp": "// head\nvoid g() { f(v.size(), std::move(v)); }\n",
        "calc/b.txt": "f(v.size(), std::move(v));\n",
        "base/c.hpp": "void h() { f({v.size(), std::move(v)}); }\n",
    })
    found = check_tree(root)
    assert [f.split(": ")[0] for f in found] == ["src/calc/a.cpp:2"]


def test_no_call_in_src_reads_what_it_moves():
    found = check_tree(SRC)
    assert found == [], "\n".join(found)
