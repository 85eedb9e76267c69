// Recalculation with work shared between formulas (trees shared by filled formulas, running
// totals, value indexes, dependency levels on the pool) against the evaluation of each formula
// alone, in order, from its own text: over generated workbooks the cached values and spilled
// cells must be the same bytes, and so must the evaluation on one thread and on many.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/grid.hpp"
#include "calc/eval_index.hpp"
#include "calc/parser.hpp"
#include "calc/recalc/arithmetic.hpp"
#include "calc/recalc/recalculate.hpp"
#include "calc/store/sheet_store.hpp"

namespace belvo::calc {
namespace {

using Inputs = std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<write::CellInput>>;

// Only the text is given; the other members start value-initialised, so whatever result is later
// found in such a cell was put there by a recalculation.
write::CellInput formula(std::string text) {
    return write::cell::BoxedFormula(write::cell::Formula{std::move(text), {}, {}});
}

// Column numbers in these tests start at 1 for A, so the first formula column, 7, is G.
std::string col(std::uint32_t c) {  // 1-based
    return column_letters(c);
}

// Rows ascending or shuffled, cells of a row ascending or reversed; repeated positions keep
// their inputs in order.
write::SheetSpec emit(const std::string& name, const Inputs& cells, std::mt19937& rng,
                      bool shuffled) {
    // The rows are built in the map's order, by row and then by column. Comparing with the last
    // row is therefore enough to group cells, and shuffling has to wait until every row is built.
    write::SheetSpec s = write::new_sheet_spec(name);
    for (const auto& [pos, inputs] : cells) {
        if (s.rows.empty() || s.rows.back().row != pos.first) {
            write::RowSpec row;
            row.row = pos.first;
            s.rows.push_back(std::move(row));
        }
        // Several inputs at one position become several cells with the same column in the same
        // row. The recalculation has to take such a row as it comes.
        for (const auto& input : inputs) {
            write::SheetCell cell;
            cell.value = input;
            cell.col = pos.second;
            s.rows.back().cells.push_back(std::move(cell));
        }
    }
    // The generator is drawn from only when shuffling, so a call with false leaves the random
    // sequence where it was.
    if (shuffled) {
        std::ranges::shuffle(s.rows, rng);
        for (auto& row : s.rows)
            if (rng() % 2) std::ranges::reverse(row.cells);
    }
    return s;
}

struct Generated {
    write::WorkbookSpec spec;
    std::string what;  // the seed's choices, for a failure's message
};

// A data block (ids, categories of mixed types, values, lookup keys) and formula columns
// filled down from templates chosen by the seed.
Generated generate(std::uint32_t seed) {
    // The engine's sequence is fixed by the standard and the choices below are plain remainders,
    // so a seed names the same choices on each run. A draw added or moved changes everything drawn
    // after it, for every seed.
    std::mt19937 rng(seed);
    // Between 100 and 499 rows. The fixed rows used further down (2 to 5, and the first 20) rely
    // on this lower bound.
    const std::uint32_t n = 100 + rng() % 400;
    const bool errors = rng() % 2 == 0;
    const bool spills = rng() % 3 == 0;
    const bool cycles = rng() % 3 == 0;
    const bool shuffled = rng() % 4 == 0;
    const bool repeats = rng() % 4 == 0;
    Inputs data;
    // Appends, so a second put at one position adds a repeated cell and does not replace the
    // first. Code that means to replace assigns to data directly.
    auto put = [&](std::uint32_t r, std::uint32_t c, write::CellInput v) {
        data[{r, c}].push_back(std::move(v));
    };
    for (std::uint32_t r = 1; r <= n; ++r) {
        put(r, 1, write::cell::Number{double(r)});
        // Column B mixes types so that keys meet entries equal in value but not in spelling: row 9
        // holds "KEY2", row 12 "Key2" and row 18 "key2". Row 2 is blank and row 7 holds 7 % 7 = 0,
        // which a search for 0 must tell apart by position, since both equal it.
        switch (r % 9) {
            case 0:
                put(r, 2, write::cell::Text{write::CellString(r % 2 ? "KEY2" : "key2")});
                break;
            case 1:
                put(r, 2, write::cell::Bool{static_cast<std::uint8_t>(r % 4 == 1)});
                break;
            case 2:
                break;  // blank
            case 3:
                put(r, 2, write::cell::Text{write::CellString("Key" + std::to_string(r % 5))});
                break;
            default:
                put(r, 2, write::cell::Number{double(r % 7)});
        }
        // The quarters alone would add up exactly in whatever order they were summed. The term
        // 1e-9 * r makes the sums round, so a total added in another order can show in its bits.
        // It also keeps the other numbers off zero (row 6 gives 6e-9), which leaves row 5's -0.0
        // as the one entry equal to 0 for the lookup of 0 in this column.
        if (r % 23 == 0)
            put(r, 3, write::cell::Text{write::CellString("x")});
        else if (r == 5)
            put(r, 3, write::cell::Number{-0.0});
        else
            put(r, 3, write::cell::Number{double(r % 17) / 4 - 1.5 + 1e-9 * r});
        // Keys run from 1 to n + 10 while the ids in column A stop at n, so some exact lookups
        // fail. With n = 100, row 1 asks for 38, which is there, and row 95 asks for 3515 % 110 +
        // 1 = 106, which is not.
        if (r % 31 == 0)
            put(r, 5, write::cell::Text{write::CellString("Key2")});
        else
            put(r, 5, write::cell::Number{double((r * 37) % (n + 10) + 1)});
    }
    // These assign rather than append, so the error takes the place of the cell's value. With n =
    // 100 they fall on B33 and C66, inside the ranges the templates search and sum.
    if (errors) {
        data[{n / 3, 2}] = {write::cell::Error{CellErrorKind::Value}};
        data[{2 * n / 3, 3}] = {write::cell::Error{CellErrorKind::Div0}};
    }
    const std::string N = std::to_string(n);
    const std::string half = std::to_string(n / 2);
    using Template = std::function<std::string(std::uint32_t r, const std::string& self)>;
    // Each template gets the row and the letters of the column being filled. A failure message
    // names templates by their index here, and the seeds pick by that index too, so inserting or
    // reordering entries changes the workbook behind each seed.
    const std::vector<Template> templates = {
        [](auto r, auto&) { return "=A" + std::to_string(r) + "*2+1"; },
        [](auto r, auto&) { return "=SUM(A$1:A" + std::to_string(r) + ")"; },
        [&](auto, auto&) { return "=SUM($C$1:$C$" + N + ")"; },
        [&](auto r, auto&) { return "=SUM(C" + std::to_string(r) + ":C$" + half + ")"; },
        [](auto r, auto&) { return "=sum(a" + std::to_string(r) + ":c" + std::to_string(r) + ")"; },
        [](auto r, auto& self) {
            // A chain down its own column: each row waits for the one above, so it cannot be
            // computed as one level. Where the fill starts later or leaves out a row, the next
            // formula reads a blank cell and the chain begins again.
            return r == 1 ? std::string("=A1") : "=" + self + std::to_string(r - 1) + "+1";
        },
        [&](auto r, auto&) {
            return "=SUMIFS($C$1:$C$" + N + ",$B$1:$B$" + N + ",B" + std::to_string(r) + ")";
        },
        [&](auto r, auto&) {
            // Two conditions over two columns: the key must match in B and the number in C must
            // exceed 1, so an index over B alone does not settle the count.
            return "=COUNTIFS($B$1:$B$" + N + ",B" + std::to_string(r) + ",$C$1:$C$" + N +
                   ",\">1\")";
        },
        [&](auto, auto&) { return "=COUNTIF($B$1:$B$" + N + ",\"key*\")"; },
        [&](auto r, auto&) {
            return "=SUMIF($B$1:$B$" + N + ",B" + std::to_string(r) + ",$C$1:$C$" + N + ")";
        },
        [&](auto r, auto&) {
            return "=AVERAGEIFS($C$1:$C$" + N + ",$B$1:$B$" + N + ",B" + std::to_string(r) + ")";
        },
        [&](auto r, auto&) {
            // Exact lookup on ids that ascend; the next template asks for the same keys without
            // FALSE, which is the approximate search.
            return "=VLOOKUP(E" + std::to_string(r) + ",$A$1:$C$" + N + ",3,FALSE)";
        },
        [&](auto r, auto&) { return "=VLOOKUP(E" + std::to_string(r) + ",$A$1:$C$" + N + ",2)"; },
        [&](auto r, auto&) { return "=MATCH(B" + std::to_string(r) + ",$B$1:$B$" + N + ",0)"; },
        [](auto r, auto&) { return "='Other sheet'!A" + std::to_string(r) + "*3"; },
        [](auto r, auto&) { return "=SUM(A:A)-C" + std::to_string(r); },
        [](auto r, auto&) { return "=SUM(Data)+A" + std::to_string(r); },
        [&](auto r, auto&) { return "=COUNTIF($C$1:$C$" + N + ",C" + std::to_string(r) + ")"; },
        [&](auto, auto&) { return "=SUMIFS($C$1:$C$" + N + ",$B$1:$B$" + N + ",\"KEY2\")"; },
        [&](auto, auto&) { return "=MATCH(TRUE,$B$1:$B$" + N + ",0)"; },
        [&](auto, auto&) { return "=VLOOKUP(0,$C$1:$C$" + N + ",1,FALSE)"; },
        [](auto r, auto&) {
            return "=A" + std::to_string(r) + "+$A$1&\"|\"&B" + std::to_string(r);
        },
        [](auto r, auto&) { return "=INDIRECT(\"A" + std::to_string(r) + "\")+1"; },
        [](auto r, auto&) { return "=A" + std::to_string(r) + " + A$" + std::to_string(r); },
        // A key no entry holds: the search meets the entries' first error, if any.
        [&](auto r, auto&) {
            // Only two keys, "none0" and "none1", so many rows repeat the same failing search over
            // the same range.
            return "=MATCH(\"none" + std::to_string(r % 2) + "\",$B$1:$B$" + N + ",0)";
        },
        // Lookups that a blank entry answers (0, FALSE and "" equal a blank).
        [&](auto r, auto&) {
            // The range starts at one of four rows, so equal keys are asked of different areas and
            // the answer counts from each area's own start. Row 4 gives MATCH(FALSE,$B$1:...): B1
            // is TRUE and B2 is blank, so the answer is 2.
            return std::string("=MATCH(") +
                   (r % 3 == 0   ? "0"
                    : r % 3 == 1 ? "FALSE"
                                 : "\"\"") +
                   ",$B$" + std::to_string(1 + r % 4) + ":$B$" + N + ",0)";
        },
    };
    std::string what = "seed " + std::to_string(seed) + ", rows " + N + ", templates";
    std::vector<std::uint32_t> formula_cols;
    std::uint32_t next_col = 7;  // G onwards
    // From 6 to 11 columns, drawn with repetition, so two columns may hold the same template. The
    // block after the loop needs at least two of them.
    const std::uint32_t picked = 6 + rng() % 6;
    for (std::uint32_t t = 0; t < picked; ++t) {
        const std::size_t which = rng() % templates.size();
        const std::uint32_t c = next_col++;
        formula_cols.push_back(c);
        what += " " + std::to_string(which);
        // The fill starts in row 1, 2 or 3 and about one row in fifty is left out, so a run of
        // filled formulas has holes and need not start at the top.
        const std::uint32_t first = 1 + rng() % 3;
        for (std::uint32_t r = first; r <= n; ++r)
            if (rng() % 50 != 0) put(r, c, formula(templates[which](r, col(c))));
    }
    // Formulas over formulas: a sum of two formula columns, and a running total of one.
    {
        const std::uint32_t c = next_col++;
        const std::string a = col(formula_cols[0]), b = col(formula_cols[1]);
        // Two formula shapes alternate: row 3 gets =N(G3)+N(H3) and row 4 gets =SUM(G$1:G4) when
        // the first two columns are G and H. The running totals are therefore filled on every
        // second row only.
        for (std::uint32_t r = 1; r <= n; ++r) {
            const std::string rs = std::to_string(r);
            put(r, c,
                formula(r % 2 ? "=N(" + a + rs + ")+N(" + b + rs + ")"
                              : "=SUM(" + a + "$1:" + a + rs + ")"));
        }
    }
    if (spills) {
        const std::uint32_t c = next_col++;
        // A spill is at most 3 rows tall and the next one starts 7 rows below, so they do not run
        // into each other, and r + 3 <= n keeps each within the data's rows.
        for (std::uint32_t r = 1; r + 3 <= n; r += 7)
            put(r, c,
                formula("=SEQUENCE(" + std::to_string(1 + r % 3) + ")*A" + std::to_string(r)));
        // Reads cells that hold a value only after the formulas above them have spilled, so it
        // must be ordered after them. In rows 1 to 20 the spills are 1 and 2, then 8, 16 and 24,
        // then 15: a sum of 66.
        put(2, next_col++, formula("=SUM(" + col(c) + "1:" + col(c) + "20)"));
        what += ", spills";
    }
    if (cycles) {
        const std::uint32_t c = next_col++;
        // The first two formulas read each other. The third, one row down, is outside the cycle
        // but reads it.
        put(3, c, formula("=" + col(c + 1) + "3+1"));
        put(3, c + 1, formula("=" + col(c) + "3*2"));
        put(4, c, formula("=" + col(c) + "3+1"));
        next_col += 1;
        what += ", cycles";
    }
    // The second formula at row 2 is valid and the one at row 4 does not parse. Where the fill
    // left that row out, the formula pushed here is the only one at its position.
    if (repeats) {
        data[{2, formula_cols[0]}].push_back(formula("=A2*100"));
        data[{4, formula_cols[0]}].push_back(formula("=1+"));
        what += ", repeats";
    }
    if (shuffled) what += ", shuffled";
    // Thirds are mostly not exact in binary, so the products read from this sheet carry rounding
    // as well.
    Inputs other;
    for (std::uint32_t r = 1; r <= n; ++r)
        other[{r, 1}].push_back(write::cell::Number{double(r) / 3});
    Generated g;
    g.spec.sheets.push_back(emit("Data", data, rng, shuffled));
    g.spec.sheets.push_back(emit("Other sheet", other, rng, false));
    // The name is spelled like the first sheet, so SUM(Data) must find the area and not trip over
    // the sheet. It covers only the upper half of column C.
    g.spec.defined_names.push_back({"Data", "=$C$1:$C$" + half, std::nullopt, std::nullopt});
    g.what = std::move(what);
    return g;
}

// Every cell of every sheet, numbers by their bits, in the spec's own order.
std::string cells_of(const write::WorkbookSpec& spec) {
    std::string out;
    // Comparing bits tells -0.0 from 0.0 (9223372036854775808 against 0) and lets a NaN equal the
    // same NaN, neither of which == on doubles does.
    auto bits = [](double x) { return std::to_string(std::bit_cast<std::uint64_t>(x)); };
    for (const auto& sheet : spec.sheets)
        for (const auto& row : sheet.rows) {
            out += "\n" + std::to_string(row.row) + ":";
            for (const auto& cell : row.cells) {
                out += " " + std::to_string(cell.col) + "=";
                // All the cached fields are written whatever the kind says, so a value left over
                // in a field the kind does not use still counts as a difference.
                if (const auto* f = write::formula_if(&cell.value)) {
                    const auto& c = f->cached;
                    out += "f" + std::to_string(c.kind) + "/" + bits(c.number) + "/" +
                           std::to_string(c.flag) + "/" + c.text + "/" +
                           std::string(cell_error_literal(c.error));
                } else if (const auto* v = std::get_if<write::cell::Number>(&cell.value)) {
                    out += "n" + bits(v->value);
                } else if (const auto* t = std::get_if<write::cell::Text>(&cell.value)) {
                    out += "t" + std::string(t->text.view());
                } else if (const auto* b = std::get_if<write::cell::Bool>(&cell.value)) {
                    out += "b" + std::to_string(b->value);
                } else if (const auto* e = std::get_if<write::cell::Error>(&cell.value)) {
                    out += "e" + std::string(cell_error_literal(e->kind));
                } else {
                    // Other kinds, such as an empty cell, are told apart by their place in the
                    // variant alone; their contents are not compared.
                    out += "?" + std::to_string(cell.value.index());
                }
            }
        }
    return out;
}

struct Outcome {
    std::string cells;
    RecalcSummary summary;
};

// The recalculation writes into the workbook it is given. Working on a copy gives each run the
// same uncomputed input, so no run can pass by finding the results of an earlier one.
Outcome run(const write::WorkbookSpec& spec, const RecalcOptions& options) {
    write::WorkbookSpec copy = spec;
    Outcome o;
    o.summary = recalculate_workbook(copy, options);
    o.cells = cells_of(copy);
    return o;
}

TEST(CalcRecalcSharing, SharedWorkGivesTheBytesOfEachFormulaAlone) {
    for (std::uint32_t seed = 1; seed <= 14; ++seed) {
        const Generated g = generate(seed);
        // The run without sharing is the reference. The one-thread run is compared with the shared
        // run, which ties it to the reference through that comparison.
        const Outcome alone = run(g.spec, {.share_work = false});
        const Outcome shared = run(g.spec, {});
        const Outcome one_thread = run(g.spec, {.parallel = false});
        EXPECT_EQ(shared.cells, alone.cells) << g.what;
        EXPECT_EQ(one_thread.cells, shared.cells) << g.what;
        // The counts are compared apart from the cells because the text of the cells does not
        // contain them.
        EXPECT_EQ(shared.summary.stored, alone.summary.stored) << g.what;
        EXPECT_EQ(shared.summary.cycles, alone.summary.cycles) << g.what;
        // The generated formulas compute, most of them: the comparison is not of two blanks.
        EXPECT_GT(alone.summary.stored, alone.summary.formulas / 2) << g.what;
    }
}

// Arithmetic filled down runs without the evaluator: its operators are the evaluator's, but
// it reads its operands and meets their failures on its own. Over operands of every kind
// (blank, text that reads as a number and text that does not, booleans, errors, numbers that
// are not finite) each formula must give what the evaluator gives, the order of errors
// included.
TEST(CalcRecalcSharing, ArithmeticGivesTheEvaluatorsValues) {
    using namespace write::cell;
    // The last two are formulas, so the operand is an error or a text that must be computed before
    // the arithmetic reads it.
    const std::vector<write::CellInput> kinds = {Number{3},
                                                 Number{0},
                                                 Empty{},
                                                 Text{write::CellString("5")},
                                                 Text{write::CellString("x")},
                                                 Bool{1},
                                                 Error{CellErrorKind::NA},
                                                 Error{CellErrorKind::Div0},
                                                 Number{1e308},
                                                 Number{std::nan("")},
                                                 Number{-0.0},
                                                 formula("=1/0"),
                                                 formula("=\"t\"")};
    // Each # stands for the row. Some templates put an error or an overflow in the formula itself,
    // as 1/0 or 2^1024, on the left or the right of the cell, so it meets the operands' own errors
    // in both orders.
    const std::vector<std::string> templates = {
        "=A#+B#", "=A#-B#*2", "=A#/B#", "=A#^B#", "=-A#", "=A#%", "=A#", "=A#+1/0", "=1/0+A#",
        "=(A#+B#)*(B#-A$1)", "=A#*1e308+B#", "=2^1024-A#", "=-(A#/B#)%", "='Other'!A#*2+B#",
        "=4/(A#-A#)", "=+A#", "=B#&A#", "=A#=B#",
        // 32 steps, the most a program holds, and 33, which the evaluator runs instead.
        "=-A#+B#+1+2+3+4+5+6+7+8+9+10+11+12+13+14", "=A#+B#+1+2+3+4+5+6+7+8+9+10+11+12+13+14+15"};
    Inputs cells;
    // One row for each ordered pair of kinds: 13 * 13 = 169.
    const std::uint32_t n = static_cast<std::uint32_t>(kinds.size() * kinds.size());
    for (std::uint32_t r = 1; r <= n; ++r) {
        // The remainder picks A and the quotient picks B, so each pair occurs once; row 169 wraps
        // round to the pair (0, 0) that a row 0 would have held. Row 85 has #DIV/0! in A and #N/A
        // in B, and row 97 has them swapped, which shows whose error wins.
        cells[{r, 1}].push_back(kinds[r % kinds.size()]);
        cells[{r, 2}].push_back(kinds[(r / kinds.size()) % kinds.size()]);
        for (std::uint32_t t = 0; t < templates.size(); ++t) {
            std::string text = templates[t];
            // Searching again from the start ends because the digits put in contain no #.
            for (std::size_t at = text.find('#'); at != std::string::npos; at = text.find('#'))
                text.replace(at, 1, std::to_string(r));
            cells[{r, 4 + t}].push_back(formula(text));
        }
    }
    Inputs other;
    // 7 and 13 share no factor, so the other sheet also runs through every kind, but out of step
    // with column A: row 1 has kind 1 there and kind 7 here.
    for (std::uint32_t r = 1; r <= n; ++r)
        other[{r, 1}].push_back(kinds[(r * 7) % kinds.size()]);
    // Needed only to call emit, which draws nothing when it does not shuffle.
    std::mt19937 rng(1);
    write::WorkbookSpec spec;
    spec.sheets.push_back(emit("Data", cells, rng, false));
    spec.sheets.push_back(emit("Other", other, rng, false));
    const Outcome alone = run(spec, {.share_work = false});
    const Outcome shared = run(spec, {});
    EXPECT_EQ(shared.cells, alone.cells);
    EXPECT_EQ(shared.summary.stored, alone.summary.stored);
    EXPECT_GT(alone.summary.stored, alone.summary.formulas / 2);
    const SheetStore store(spec);
    // Gives 0 when no program is made of the formula, which no real program's length is mistaken
    // for here.
    const auto steps = [&](std::string_view text) {
        const auto program = arithmetic_program(*parse_formula(text), store);
        return program ? program->steps.size() : 0;
    };
    // Each operand is a step and each operator is a step: A1, the minus, B1 and the first plus
    // make 4, and 14 numbers with their pluses make 28, so 32. The next formula has 3 + 15 * 2 =
    // 33 and gets no program.
    EXPECT_EQ(steps("=-A1+B1+1+2+3+4+5+6+7+8+9+10+11+12+13+14"), 32u);
    EXPECT_EQ(steps("=A1+B1+1+2+3+4+5+6+7+8+9+10+11+12+13+14+15"), 0u);
}

// The positions an index offers for a key: a superset of every equality search's matches,
// blanks included where 0, FALSE or "" equal them; none where NaN makes every number equal.
TEST(CalcValueIndex, OffersEveryPositionAnEqualitySearchCanMatch) {
    // Positions count from 0 in this list. Zero, blank, FALSE and "" each appear, and so do both
    // zeros and two spellings of one text, so each key below has near matches it must leave out.
    std::vector<Value> values = {Value::number(0),    Value(),
                                 Value::text("Key"),  Value::boolean(false),
                                 Value::number(-0.0), Value::error(ErrorKind::NA),
                                 Value::text("KEY"),  Value::text(""),
                                 Value::number(2.5),  Value::boolean(true)};
    const ValueIndex index(make_array_value(array_from_values(10, 1, values)));
    EXPECT_EQ(index.first_error(), 5u);
    // Position 999 lies outside the ten values and marks a refusal to answer. It keeps that case
    // apart from an empty list, which is an answer: nothing matches.
    auto offered = [&](const ValueIndex& ix, const Value& key) {
        std::vector<std::size_t> at;
        if (!ix.visit_candidates(key, [&](std::size_t i) {
                at.push_back(i);
                return true;
            }))
            at.push_back(999);  // cannot answer
        return at;
    };
    using P = std::vector<std::size_t>;
    // Both zeros and the blank, but not the FALSE at 3: a number does not match a boolean.
    EXPECT_EQ(offered(index, Value::number(0)), (P{0, 1, 4}));
    EXPECT_EQ(offered(index, Value::number(2.5)), (P{8}));
    EXPECT_EQ(offered(index, Value::number(7)), (P{}));
    EXPECT_EQ(offered(index, Value::boolean(false)), (P{1, 3}));
    EXPECT_EQ(offered(index, Value::boolean(true)), (P{9}));
    EXPECT_EQ(offered(index, Value::text("key")), (P{2, 6}));
    EXPECT_EQ(offered(index, Value::text("")), (P{1, 7}));
    // A blank or an error as key is refused, so a caller has to search the values itself.
    EXPECT_EQ(offered(index, Value()), (P{999}));
    EXPECT_EQ(offered(index, Value::error(ErrorKind::NA)), (P{999}));
    // A visitor that stops is not called again.
    std::size_t calls = 0;
    // The key has three candidates. The visitor returns true on the first call and false on the
    // second, so a count of 3 would mean that the stop was ignored.
    index.visit_candidates(Value::number(0), [&](std::size_t) { return ++calls < 2; });
    EXPECT_EQ(calls, 2u);
    // One NaN makes the index refuse every number key tried here, even 1, which is not among the
    // values, while text keys are still answered.
    values[8] = Value::number(std::nan(""));
    const ValueIndex with_nan(make_array_value(array_from_values(10, 1, values)));
    EXPECT_EQ(offered(with_nan, Value::number(1)), (P{999}));
    EXPECT_EQ(offered(with_nan, Value::text("key")), (P{2, 6}));
}

}  // namespace
}  // namespace belvo::calc
