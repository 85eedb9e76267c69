// The text functions where the Python road cannot reach: VALUE's dates in the 1904 system, the
// exact search against every small needle and text, with the work it counts, and the join
// that holds a made text to what a cell holds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "calc/eval.hpp"
#include "calc/functions/text/exact_search.hpp"
#include "calc/grid_context.hpp"
#include "calc/made_text.hpp"
#include "calc/meters.hpp"
#include "calc/parser.hpp"

using namespace belvo::calc;
using belvo::kMaxCellChars;
using belvo::calc::text::ExactSearch;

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

// Every place the needle starts; `overlapping` false: each past the one before.
std::vector<std::size_t> naive_find_all(std::string_view text, std::string_view needle,
                                        bool overlapping = true) {
    std::vector<std::size_t> at;
    for (std::size_t p = text.find(needle); p != std::string_view::npos;
         p = text.find(needle, p + (overlapping ? 1 : needle.size())))
        at.push_back(p);
    return at;
}

std::vector<std::size_t> found_apart(const ExactSearch& search) {
    std::vector<std::size_t> at;
    search.each_apart([&](std::size_t p) {
        at.push_back(p);
        return true;
    });
    return at;
}

}  // namespace

TEST(CalcTextFunctions, ExactSearchFindsWhatComparingEveryPlaceFinds) {
    // Needles of every shape the critical split distinguishes (periodic or not, the split at
    // either end), in every text up to a length that holds them several times: as they are,
    // compared at every place, and followed by bytes no needle holds, so long that the
    // two-way search runs.
    std::vector<std::string> needles;
    for (std::size_t m = 1; m <= 6; ++m)
        for (const std::string& n : strings_of(m, m <= 4 ? 3 : 2))
            needles.push_back(n);
    std::vector<std::string> texts;
    for (std::size_t n = 0; n <= 9; ++n)
        for (const std::string& t : strings_of(n, n <= 6 ? 3 : 2))
            texts.push_back(t);
    for (const std::string& needle : needles) {
        const std::size_t two_way = ExactSearch::kComparedAtEveryPlace / needle.size() + 1;
        for (const std::string& small : texts) {
            const std::string padded = small + std::string(two_way, 'z');
            for (const std::string& text : {small, padded}) {
                const ExactSearch search(needle, text);
                ASSERT_EQ(search.find_all(), naive_find_all(text, needle))
                    << needle << " in " << text;
                ASSERT_EQ(found_apart(search), naive_find_all(text, needle, false))
                    << needle << " in " << text;
            }
            const ExactSearch two_way(needle, padded);
            for (std::size_t from = 0; from <= small.size() + 1; ++from)
                ASSERT_EQ(two_way.find(from), std::string_view(padded).find(needle, from))
                    << needle << " in " << small << " from " << from;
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
        const ReadMeter meter;
        const ExactSearch search(c.needle, *c.text);
        const std::size_t first = search.find(0);
        const std::vector<std::size_t> all = search.find_all();
        const std::vector<std::size_t> apart = found_apart(search);
        const std::string shown = c.needle.substr(0, 20) + "...";
        EXPECT_EQ(first, std::string_view(*c.text).find(c.needle)) << shown;
        EXPECT_EQ(all, naive_find_all(*c.text, c.needle)) << shown;
        EXPECT_EQ(apart, naive_find_all(*c.text, c.needle, false)) << shown;
        // Reading the needle: two passes of two comparisons a byte at most, and the split's
        // check; each search: two a byte of the text. Every one of them counts, and in these
        // texts a search compares at every other place at least.
        EXPECT_LE(meter.count(), 5 * c.needle.size() + 3 * (2 * n)) << shown;
        EXPECT_GE(meter.count(), n / 2) << shown;
    }
}

TEST(CalcTextFunctions, TextJoinStopsAtTheFirstPiecePastWhatACellHolds) {
    const std::string e = "\xC3\xA9";  // two bytes, one unit
    // Pieces without their units: counted only once their bytes pass the limit.
    TextJoin join;
    for (std::size_t i = 0; i < kMaxCellChars - 1; ++i)
        ASSERT_TRUE(join.append(e));
    EXPECT_TRUE(join.append(e, 1));
    EXPECT_TRUE(join.append(""));
    EXPECT_FALSE(join.append("a"));
    EXPECT_FALSE(join.append(""));  // refused for good
    const EvalResult over = join.take();
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), ErrorKind::Value);

    // Units a text keeps, repeated: exactly the limit, and far past it before anything is made.
    TextJoin at_limit;
    EXPECT_TRUE(at_limit.append(std::string(kMaxCellChars - 2, 'x')));
    EXPECT_TRUE(at_limit.append_repeated(e, 1, 2.9));
    const EvalResult made = at_limit.take();
    ASSERT_TRUE(made && made->is_text());
    EXPECT_EQ(made->text_units(), kMaxCellChars);
    EXPECT_EQ(made->as_text().size(), kMaxCellChars + 2);
    TextJoin huge;
    EXPECT_FALSE(huge.append_repeated("x", 1, 1E300));
    EXPECT_FALSE(huge.take());
}

TEST(CalcTextFunctions, TextJoinCopiesPiecesOfEveryLength) {
    // Short pieces are copied by words of their own; the buffer grows past its first size.
    TextJoin join;
    std::string expected;
    for (std::size_t n = 0; n <= 40; ++n) {
        std::string piece;
        for (std::size_t i = 0; i < n; ++i)
            piece += static_cast<char>('a' + (n + i) % 26);
        ASSERT_TRUE(join.append(piece, n));
        ASSERT_TRUE(join.append(piece));
        expected += piece + piece;
    }
    const EvalResult made = join.take();
    ASSERT_TRUE(made && made->is_text());
    EXPECT_EQ(made->as_text(), expected);
    EXPECT_EQ(made->text_units(), expected.size());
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
