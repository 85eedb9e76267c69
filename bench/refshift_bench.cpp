// Throughput of the formula-reference rewriter over a million formulas of a typical mix:
// shared-formula translation (the turbo reader's and the sheet scanner's road) and the
// editor's sheet-aware row and column shifts.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "edit/refshift.hpp"
#include "package/formula/translate.hpp"

namespace {

std::vector<std::string> formula_mix(std::size_t count) {
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string r = std::to_string(i % 100000 + 2);
        switch (i % 8) {
            case 0:
                out.push_back("SUM(A" + r + ":F" + r + ")");
                break;
            case 1:
                out.push_back("A" + r + "*2+B$3-$C" + r);
                break;
            case 2:
                out.push_back("IF(Sheet2!B" + r + ">0,'My Sheet'!$C$3,\"none in A" + r + "\")");
                break;
            case 3:
                out.push_back("VLOOKUP(A" + r + ",Sheet3!$A:$D,4,FALSE)");
                break;
            case 4:
                out.push_back("Table1[@Qty]*C" + r);
                break;
            case 5:
                out.push_back("ROUND(AVERAGE(B" + r + ":F" + r + "),2)");
                break;
            case 6:
                out.push_back("A" + r + "&\" \"&B" + r);
                break;
            default:
                out.push_back("INDEX($B$2:$B$500,MATCH(H" + r + ",$A$2:$A$500,0))+1.5E+3");
                break;
        }
    }
    return out;
}

template <class F>
double best_seconds(int repeats, F&& run) {
    double best = 1e300;
    for (int k = 0; k < repeats; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        if (d.count() < best) best = d.count();
    }
    return best;
}

void report(const char* what, double seconds, std::size_t count, std::size_t bytes,
            std::size_t out_bytes) {
    std::printf("%-44s %8.1f ms  %7.2f M formulas/s  %7.1f MB/s  (%zu bytes out)\n", what,
                seconds * 1e3, count / seconds / 1e6, bytes / seconds / 1e6, out_bytes);
}

}  // namespace

int main() {
    constexpr std::size_t kCount = 1000000;
    const std::vector<std::string> formulas = formula_mix(kCount);
    std::size_t bytes = 0;
    for (const auto& f : formulas)
        bytes += f.size();

    std::size_t out_bytes = 0;
    std::string out;
    const double translate = best_seconds(5, [&] {
        out_bytes = 0;
        for (const auto& f : formulas) {
            out.clear();
            belvo::package::translate_formula_into(out, f, 1, 1);
            out_bytes += out.size();
        }
    });
    report("translate_formula_into (1, 1)", translate, kCount, bytes, out_bytes);

    // The formulas live on Sheet1; Sheet2 is edited too, so that references to it move.
    const auto shift = [&](const char* what, std::string_view edited,
                           const belvo::edit::AxisEdit& edit) {
        std::size_t rewritten = 0;
        const double seconds = best_seconds(5, [&] {
            out_bytes = 0;
            rewritten = 0;
            for (const auto& f : formulas) {
                auto shifted = belvo::edit::shift_formula_refs(f, "Sheet1", edited, edit);
                if (shifted && *shifted) {
                    out_bytes += (*shifted)->size();
                    ++rewritten;
                }
            }
        });
        report(what, seconds, kCount, bytes, out_bytes);
        std::printf("%44s %zu formulas rewritten\n", "", rewritten);
    };
    shift("shift_formula_refs: insert_rows(2) Sheet1", "Sheet1", {false, 2, 1});
    shift("shift_formula_refs: delete_rows(50000, 10)", "Sheet1", {false, 50000, -10});
    shift("shift_formula_refs: insert_cols(3) Sheet1", "Sheet1", {true, 3, 1});
    shift("shift_formula_refs: insert_rows(2) Sheet2", "Sheet2", {false, 2, 1});
    return 0;
}
