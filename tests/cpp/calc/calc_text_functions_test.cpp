// The text functions where the Python road cannot reach: VALUE's dates in the 1904 system,
// and the exact search against every small needle and text, with the work it counts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "calc/eval.hpp"
#include "calc/functions/text/exact_search.hpp"
#include "calc/grid_context.hpp"
#include "calc/meters.hpp"
#include "calc/parser.hpp"

using namespace belvo::calc;

namespace {

EvalResult eval_1904(std::string_view formula, std::uint8_t date1904) {
    auto tree = parse_formula(formula);
    EXPECT_TRUE(tree) << formula;
    const PythonGridContext grid;
    const EvalFrame frame{grid, 0, 0, 0, date1904};
    return evaluate_formula(*tree, frame);
}

// Every string of `length` bytes over the first `letters` of "abc".
std::vector<std::string> strings_of(std::size_t length, std::size_t letters) {
    std::vector<std::string> out{""};
    for (std::size_t i = 0; i < length; ++i) {
        std::vector<std::string> longer;
        for (const std::string& s : out)
            for (std::size_t c = 0; c < letters; ++c)
                longer.push_back(s + "abc"[c]);
        out = std::move(longer);
    }
    return out;
}

std::vector<std::size_t> naive_find_all(std::string_view text, std::string_view needle) {
    std::vector<std::size_t> at;
    for (std::size_t p = text.find(needle); p != std::string_view::npos;
         p = text.find(needle, p + 1))
        at.push_back(p);
    return at;
}

}  // namespace

TEST(CalcTextFunctions, ExactSearchFindsWhatComparingEveryPlaceFinds) {
    // Needles of every shape the critical split distinguishes (periodic or not, the split at
    // either end), in every text up to a length that holds them several times.
    std::vector<std::string> needles;
    for (std::size_t m = 1; m <= 6; ++m)
        for (const std::string& n : strings_of(m, m <= 4 ? 3 : 2))
            needles.push_back(n);
    std::vector<std::string> texts;
    for (std::size_t n = 0; n <= 9; ++n)
        for (const std::string& t : strings_of(n, n <= 6 ? 3 : 2))
            texts.push_back(t);
    for (const std::string& needle : needles) {
        const belvo::calc::text::ExactSearch search(needle);
        for (const std::string& text : texts) {
            ASSERT_EQ(search.find_all(text), naive_find_all(text, needle))
                << needle << " in " << text;
            for (std::size_t from = 0; from <= text.size() + 1; ++from)
                ASSERT_EQ(search.find(text, from), std::string_view(text).find(needle, from))
                    << needle << " in " << text << " from " << from;
        }
    }
}

TEST(CalcTextFunctions, ExactSearchComparesEachByteAFewTimesWhateverTheNeedle) {
    // Needles that nearly match everywhere in a full cell: comparing every place costs
    // |needle| x |text|. The comparisons, the needle's reading included, are counted, and stay
    // within a few a byte of both.
    const std::size_t n = 32767;
    const std::string as(n, 'a');
    std::string abs;
    while (abs.size() < n)
        abs += "ab";
    struct Case {
        std::string needle;
        const std::string* text;
    };
    const Case cases[] = {
        {std::string(16000, 'a') + "b", &as},
        {"b" + std::string(16000, 'a'), &as},
        {std::string(8000, 'a') + "b" + std::string(8000, 'a'), &as},
        {std::string(16000, 'a'), &as},
        {abs.substr(0, 16001) + "b", &abs},
        {"aab", &abs},
        {"abb", &abs},
    };
    for (const Case& c : cases) {
        const belvo::calc::ReadMeter meter;
        const belvo::calc::text::ExactSearch search(c.needle);
        const std::size_t first = search.find(*c.text, 0);
        const std::vector<std::size_t> all = search.find_all(*c.text);
        const std::string shown = c.needle.substr(0, 20) + "...";
        EXPECT_EQ(first, std::string_view(*c.text).find(c.needle)) << shown;
        EXPECT_EQ(all, naive_find_all(*c.text, c.needle)) << shown;
        // Reading the needle: two passes of two comparisons a byte at most, and the split's
        // check; each search: two a byte of the text. Every one of them counts, and in these
        // texts a search compares at every other place at least.
        EXPECT_LE(meter.count(), 5 * c.needle.size() + 2 * (2 * n)) << shown;
        EXPECT_GE(meter.count(), n / 2) << shown;
    }
}

TEST(CalcTextFunctions, ValueReadsDatesInTheWorkbooksSystem) {
    struct Case {
        const char* formula;
        double in1900;
        double in1904;  // NaN: #VALUE!
    };
    const Case cases[] = {
        {"=VALUE(\"2024-01-15\")", 45306, 45306 - 1462},
        {"=VALUE(\"1904-01-01\")", 1462, 0},
        {"=VALUE(\"1900-03-01 12:00\")", 61.5, 61 - 1462 + 0.5},
        {"=VALUE(\"1900-02-29\")", 60, NAN},  // only the 1900 system counts that day
    };
    for (const Case& c : cases) {
        const EvalResult r1900 = eval_1904(c.formula, 0);
        ASSERT_TRUE(r1900 && r1900->is_number()) << c.formula;
        EXPECT_EQ(r1900->as_number(), c.in1900) << c.formula;
        const EvalResult r1904 = eval_1904(c.formula, 1);
        if (std::isnan(c.in1904)) {
            ASSERT_FALSE(r1904) << c.formula;
            EXPECT_EQ(r1904.error(), ErrorKind::Value);
            continue;
        }
        ASSERT_TRUE(r1904 && r1904->is_number()) << c.formula;
        EXPECT_EQ(r1904->as_number(), c.in1904) << c.formula;
    }
}
