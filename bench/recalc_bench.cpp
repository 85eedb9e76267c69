// Where a recalculation's time goes, per formula, on the workloads of recalculate_bench.py:
// independent formulas (=A{i}*2+1), a chain (=B{i}+1) and SUMs over one range. For each, the
// best of REPEATS runs of: the sheet store built alone, the store and the dependency graph,
// the whole recalculation, and the writer's bytes of the recalculated workbook less those of
// the same workbook before it (the cached values' text and its compression). BELVO_NUM_THREADS
// picks the workers.
//
// Run: cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBELVO_BENCH=ON
//      -DBELVO_EXTENSION=OFF && cmake --build build/bench --target bench_recalc
//      && build/bench/bench_recalc [formulas] [repeats] [workload] [recalc|plain|cached]
// (`recalc` times the whole recalculation alone, `plain` and `cached` the writer of the
// workbook before it and after it alone, for a profiler.)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "calc/graph/dependency_graph.hpp"
#include "calc/recalc/recalculate.hpp"
#include "calc/store/sheet_store.hpp"
#include "write/writer/workbook_writer.hpp"

using namespace belvo;

namespace {

write::WorkbookSpec workbook(std::size_t n, const std::function<double(std::size_t)>& value,
                             const std::function<std::string(std::size_t)>& formula,
                             std::size_t values) {
    write::WorkbookSpec spec = write::default_workbook_spec();
    auto& rows = spec.sheets[0].rows;
    rows.reserve(std::max(n, values));
    for (std::size_t i = 0; i < std::max(n, values); ++i) {
        write::RowSpec row;
        row.row = static_cast<std::uint32_t>(i + 1);
        if (i < values) {
            write::SheetCell cell;
            cell.value = write::cell::Number{value(i)};
            cell.col = 1;
            row.cells.push_back(std::move(cell));
        }
        if (i < n) {
            write::SheetCell cell;
            cell.value = write::cell::BoxedFormula(write::cell::Formula{formula(i), {}, {}});
            cell.col = 2;
            row.cells.push_back(std::move(cell));
        }
        rows.push_back(std::move(row));
    }
    write::derive_write_features(spec);
    return spec;
}

template <class F>
double best_of(int repeats, const write::WorkbookSpec& spec, F&& f) {
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        write::WorkbookSpec copy = spec;
        const auto start = std::chrono::steady_clock::now();
        f(copy);
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(end - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::string only = argc > 3 ? argv[3] : "";
    const std::string alone = argc > 4 ? argv[4] : "";
    struct Workload {
        const char* name;
        write::WorkbookSpec spec;
        std::size_t formulas;
    };
    const auto index = [](std::size_t i) { return static_cast<double>(i); };
    const std::string sum = "=SUM(A1:A" + std::to_string(n) + ")";
    Workload workloads[] = {
        {"independent",
         workbook(
             n, index, [](std::size_t i) { return "=A" + std::to_string(i + 1) + "*2+1"; }, n),
         n},
        {"chain",
         workbook(
             n, index,
             [](std::size_t i) {
                 return i == 0 ? std::string("=A1") : "=B" + std::to_string(i) + "+1";
             },
             1),
         n},
        {"sums",
         workbook(
             n / 10, index, [&](std::size_t) { return sum; }, n),
         n / 10},
    };
    std::printf("%-12s %9s %9s %9s %9s %9s  (ns per formula)\n", "workload", "store", "+graph",
                "recalc", "write+", "total");
    for (Workload& w : workloads) {
        if (!only.empty() && only != w.name) continue;
        if (alone == "recalc") {
            const double recalc = best_of(repeats, w.spec, [](write::WorkbookSpec& s) {
                (void)calc::recalculate_workbook(s, {});
            });
            std::printf("%-12s %9s %9s %9.0f\n", w.name, "", "",
                        recalc * 1e9 / static_cast<double>(w.formulas));
            continue;
        }
        if (alone == "plain" || alone == "cached") {
            write::WorkbookSpec spec = w.spec;
            if (alone == "cached") (void)calc::recalculate_workbook(spec, {});
            const double write = best_of(repeats, spec, [](write::WorkbookSpec& s) {
                (void)write::write_workbook_to_bytes(std::move(s));
            });
            std::printf("%-12s %9s %9s %9s %9.0f  (the write alone)\n", w.name, "", "", "",
                        write * 1e9 / static_cast<double>(w.formulas));
            continue;
        }
        // As the recalculation builds them: the store lists the formula cells as it reads
        // them, and the graph takes that list instead of walking the rows again.
        const double store = best_of(repeats, w.spec, [](write::WorkbookSpec& s) {
            std::vector<std::vector<calc::FormulaCell>> formulas;
            const calc::SheetStore built(s, true, true, &formulas);
        });
        const double graph = best_of(repeats, w.spec, [](write::WorkbookSpec& s) {
            std::vector<std::vector<calc::FormulaCell>> formulas;
            const calc::SheetStore built(s, true, true, &formulas);
            const calc::DependencyGraph g = calc::build_dependency_graph(s, built, {}, &formulas);
        });
        const double recalc = best_of(repeats, w.spec, [](write::WorkbookSpec& s) {
            (void)calc::recalculate_workbook(s, {});
        });
        write::WorkbookSpec computed = w.spec;
        (void)calc::recalculate_workbook(computed, {});
        const double plain = best_of(repeats, w.spec, [](write::WorkbookSpec& s) {
            (void)write::write_workbook_to_bytes(std::move(s));
        });
        const double cached = best_of(repeats, computed, [](write::WorkbookSpec& s) {
            (void)write::write_workbook_to_bytes(std::move(s));
        });
        const double per = 1e9 / static_cast<double>(w.formulas);
        const double write = std::max(0.0, cached - plain);
        std::printf("%-12s %9.0f %9.0f %9.0f %9.0f %9.0f\n", w.name, store * per, graph * per,
                    recalc * per, write * per, (recalc + write) * per);
    }
    return 0;
}
