// Formula values and the coercions: error literals, shared blocks, the meter of what is made,
// broadcasting element access, number text, text to number, the order of values and wildcard
// matching.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/internal_error.hpp"
#include "calc/coerce.hpp"
#include "calc/value.hpp"
#include "calc/wildcard.hpp"

using namespace belvo::calc;

namespace {

Value num(double v) {
    return Value::number(v);
}
Value txt(std::string_view s) {
    return Value::text(s);
}
Value arr(std::uint32_t rows, std::uint32_t cols, std::vector<Value> values) {
    return make_array_value(array_from_values(rows, cols, std::move(values)));
}

}  // namespace

TEST(CalcValue, ErrorLiterals) {
    const std::pair<std::string_view, std::optional<ErrorKind>> cases[] = {
        {"=#n/a", ErrorKind::NA},
        {"  #VALUE!\t", ErrorKind::Value},
        {"\xC2\xA0#REF!\xE3\x80\x80", ErrorKind::Ref},  // NBSP and ideographic space trim
        {"#getting_data", ErrorKind::GettingData},
        {"#DIV/0!", ErrorKind::Div0},
        {"= #N/A", std::nullopt},
        {"==#N/A", std::nullopt},
        {"#N/A!", std::nullopt},
        {"#DIV/0", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (auto [text, kind] : cases)
        EXPECT_EQ(parse_error_literal(text), kind) << text;
    for (std::size_t code = 0; code < kErrorKindCount; ++code) {
        const auto kind = static_cast<ErrorKind>(code);
        EXPECT_EQ(parse_error_literal(error_text(kind)), kind);
    }
}

TEST(CalcValue, SharedTextAndArrayBlocks) {
    static_assert(sizeof(Value) == 16);
    Value original = txt("shared text");
    Value copy = original;
    EXPECT_EQ(copy.shared_block(), original.shared_block());
    original = num(1);
    EXPECT_EQ(copy.as_text(), "shared text");

    // An array whose element is an array, nested deeply: dropping it must not recurse.
    Value nested = num(0);
    for (int i = 0; i < 200000; ++i)
        nested = arr(1, 1, {nested});
    Value keep = nested;
    nested = Value();
    EXPECT_TRUE(keep.is_array());
    keep = Value();

    // Copies dropped on many threads at once: the count is atomic.
    Value text = txt("x");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                Value c = text;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(text.as_text(), "x");
}

TEST(CalcValue, AMeterCountsWhatIsMadeOnce) {
    const Value before = txt("made before");
    MadeMeter meter;
    const Value square = arr(2, 2, {num(1), num(2), num(3), num(4)});
    // h, e acute and an emoji: four UTF-16 units in seven bytes. A text weighs its units and
    // its block, an empty one included.
    const Value text = txt("h\xC3\xA9\xF0\x9F\x98\x80");
    const std::vector<Value> copies = {square, text, before, square};
    const std::uint64_t made = 4 + (kTextBlockWeight + 4);
    EXPECT_EQ(meter.count(), made);
    {
        MadeMeter inner;
        (void)txt("abc");
        EXPECT_EQ(inner.count(), kTextBlockWeight + 3);
    }
    (void)txt("");
    EXPECT_EQ(meter.count(), made + (kTextBlockWeight + 3) + kTextBlockWeight);
}

TEST(CalcValue, ATextKeepsItsLengthInUtf16Units) {
    std::string emoji;
    for (int i = 0; i < 8192; ++i)
        emoji += "\xF0\x9F\x98\x80";
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {std::string(40000, 'x'), 40000},
        {std::string(16383, 'x') + "\xC3\xA9", 16384},
        {"\xE4\xB8\xAD" + std::string(100, 'x'), 101},  // the ASCII after a character
        {emoji, 16384},
    };
    for (const auto& [text, units] : cases) {
        EXPECT_EQ(Value::text(text).text_units(), units) << text.size();
        EXPECT_EQ(Value::cell_text(text).text_units(), units) << text.size();
    }
    // A text joined from two keeps the units its maker gives, and a copy shares them.
    const Value joined = Value::joined_text("a\xE4\xB8\xAD", "\xF0\x9F\x98\x80", 4);
    EXPECT_EQ(joined.as_text(), "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_TRUE(joined.is_made_text());
    const Value copy = joined;
    EXPECT_EQ(copy.text_units(), 4u);
}

TEST(CalcValue, ATextKnowsWhetherAFormulaMadeIt) {
    const Value made = Value::text("abc");
    const Value cell = Value::cell_text("abc");
    EXPECT_TRUE(made.is_made_text());
    EXPECT_FALSE(cell.is_made_text());
    // Copies and moves keep it: a text handed on stays what it was.
    Value copy = cell;
    const Value moved = std::move(copy);
    EXPECT_FALSE(moved.is_made_text());
    EXPECT_TRUE(Value(made).is_made_text());
    EXPECT_EQ(cell.as_text(), made.as_text());
    EXPECT_FALSE(num(1).is_made_text());
}

TEST(CalcValue, ArrayElementBroadcasts) {
    const Value one = arr(1, 1, {num(7)});
    EXPECT_EQ(array_element_at(one.as_array(), 7, 9)->as_number(), 7);
    const Value row = arr(1, 3, {num(1), num(2), num(3)});
    EXPECT_EQ(array_element_at(row.as_array(), 5, 2)->as_number(), 3);
    const Value col = arr(3, 1, {num(1), num(2), num(3)});
    EXPECT_EQ(array_element_at(col.as_array(), 5, 0).error(), ErrorKind::Value);
    const Value square = arr(2, 2, {num(1), num(2), num(3), num(4)});
    EXPECT_EQ(array_element_at(square.as_array(), 1, 2).error(), ErrorKind::Value);
    EXPECT_EQ(array_element_at(square.as_array(), 1, 0)->as_number(), 3);
}

TEST(CalcValue, AccessorOfTheWrongTagThrowsTheInternalError) {
    EXPECT_THROW((void)num(1).as_text(), belvo::InternalError);
    EXPECT_THROW((void)num(1).text_units(), belvo::InternalError);
}

TEST(CalcCoerce, NumberText) {
    const std::pair<double, std::string_view> cases[] = {
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {0.1 + 0.2, "0.3"},
        {123.45, "123.45"},
        {100, "100"},
        {99999999999, "99999999999"},
        // Positional up to 15 digits before the point and 18 after it; exponents of two
        // digits at least (the application's rendering of these numbers).
        {1e11, "100000000000"},
        {123456789012, "123456789012"},
        {123456789012345, "123456789012345"},
        {1e15, "1E+15"},
        {1234567890123456, "1.23456789012346E+15"},
        {12345678901234.567, "12345678901234.6"},
        {1e-9, "0.000000001"},
        {1.5e-10, "0.00000000015"},
        {9007199254740992.0, "9.00719925474099E+15"},
        {999999999999999.9, "1E+15"},
        {-2.5e-12, "-0.0000000000025"},
        {-0.0, "0"},
        {1e20, "1E+20"},
        {-1234.5, "-1234.5"},
        {0.000123, "0.000123"},
        {1e308, "1E+308"},
        {5e-324, "5E-324"},
        {1.2345678901234567e-4, "0.000123456789012346"},
        {1.2345678901234568e-5, "1.23456789012346E-05"},
        {1.23456789e-5, "0.0000123456789"},
        {5.6789012345e-8, "0.000000056789012345"},
        {5.67890123456e-8, "5.67890123456E-08"},
        {9.999999999999123e-98, "9.99999999999912E-98"},
        {2e-50, "2E-50"},
        {std::numeric_limits<double>::infinity(), "#NUM!"},
    };
    for (auto [x, text] : cases)
        EXPECT_EQ(number_to_text(x), text) << x;
}

TEST(CalcCoerce, TextToNumber) {
    const std::pair<std::string_view, double> numbers[] = {
        {"12", 12},
        {" 12 ", 12},
        {"\t12", 12},
        {"+5", 5},
        {"1E+3", 1000},
        {".5", 0.5},
        {"5.", 5},
        {"50%", 0.5},
        {"50 %", 0.5},
        {"50%%", 0.005},
        {"1e-400", 0},
        {"-3.25", -3.25},
        {"\xE2\x80\x83"
         "7\xC2\xA0",
         7},
    };
    for (auto [text, x] : numbers)
        EXPECT_EQ(text_to_number(text), x) << text;
    EXPECT_TRUE(std::signbit(*text_to_number("-0")));

    const std::pair<std::string_view, ErrorKind> failures[] = {
        {"%", ErrorKind::Value},      {"", ErrorKind::Value},        {"   ", ErrorKind::Value},
        {"1,000", ErrorKind::Value},  {"$5", ErrorKind::Value},      {"1 000", ErrorKind::Value},
        {"0x10", ErrorKind::Value},   {"TRUE", ErrorKind::Value},    {"1e", ErrorKind::Value},
        {"nan(1)", ErrorKind::Value}, {"1..2", ErrorKind::Value},    {"--1", ErrorKind::Value},
        {"inf", ErrorKind::Num},      {"-Infinity", ErrorKind::Num}, {"NaN", ErrorKind::Num},
        {"1e400", ErrorKind::Num},    {"inf%", ErrorKind::Num},
    };
    for (auto [text, kind] : failures)
        EXPECT_EQ(text_to_number(text).error(), kind) << text;

    // Many '%' signs cost no stack and keep dividing.
    EXPECT_EQ(text_to_number("1" + std::string(200000, '%')), 0.0);
}

TEST(CalcCoerce, ValueToNumberAndText) {
    EXPECT_EQ(value_to_number(Value::boolean(true)), 1.0);
    EXPECT_EQ(value_to_number(Value()), 0.0);
    EXPECT_EQ(value_to_number(txt(" 2e1 ")), 20.0);
    EXPECT_EQ(value_to_number(arr(1, 1, {num(1)})).error(), ErrorKind::Value);
    EXPECT_EQ(value_to_number(Value::error(ErrorKind::NA)).error(), ErrorKind::NA);
    EXPECT_EQ(value_to_number(num(INFINITY)).error(), ErrorKind::Num);
    EXPECT_EQ(value_to_number(num(NAN)).error(), ErrorKind::Num);

    EXPECT_EQ(value_to_text(num(1)), "1");
    EXPECT_EQ(value_to_text(Value::boolean(false)), "FALSE");
    EXPECT_EQ(value_to_text(Value()), "");
    EXPECT_EQ(value_to_text(num(1e20)), "1E+20");
    EXPECT_EQ(value_to_text(Value::error(ErrorKind::Div0)).error(), ErrorKind::Div0);
    EXPECT_EQ(value_to_text(arr(1, 1, {num(1)})).error(), ErrorKind::Value);
}

TEST(CalcCoerce, CompareValues) {
    const Value t = Value::boolean(true), f = Value::boolean(false), e = Value();
    struct Case {
        Value a, b;
        Order order;
    };
    const Case cases[] = {
        {num(1), txt("1"), Order::Less},
        {txt("zzz"), f, Order::Less},
        {t, num(1), Order::Greater},
        {e, num(-1), Order::Greater},
        {e, txt(""), Order::Equal},
        {e, f, Order::Equal},
        {e, e, Order::Equal},
        {txt("ABC"), txt("abc"), Order::Equal},
        {txt("a"), txt("ab"), Order::Less},
        {txt("B"), txt("a"), Order::Greater},
        {txt("\xC3\x89"), txt("\xC3\xA9"), Order::Less},  // É against é: not folded
        {num(NAN), num(5), Order::Equal},
        {num(-0.0), num(0), Order::Equal},
        {f, t, Order::Less},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compare_values(c.a, c.b), c.order);

    // Not transitive where empty values meet other types.
    EXPECT_EQ(compare_values(e, num(5)), Order::Less);
    EXPECT_EQ(compare_values(num(5), f), Order::Less);

    EXPECT_EQ(compare_values(arr(1, 1, {num(1)}), Value::error(ErrorKind::NA)).error(),
              ErrorKind::NA);
    EXPECT_EQ(compare_values(Value::error(ErrorKind::Ref), Value::error(ErrorKind::NA)).error(),
              ErrorKind::Ref);
    EXPECT_EQ(compare_values(num(1), arr(1, 1, {num(1)})).error(), ErrorKind::Value);
}

TEST(CalcCoerce, WildcardMatch) {
    struct Case {
        std::string_view pattern, candidate;
        bool match;
    };
    const Case cases[] = {
        {"a*c", "ABXC", true},
        {"a?c", "ac", false},
        {"*a", "bba", true},
        {"a**b", "ab", true},
        {"*", "", true},
        {"", "", true},
        {"?", "", false},
        {"~*", "*", true},
        {"~*", "a", false},
        {"*~?", "why?", true},
        {"*~?", "why", false},
        {"~a", "a", true},
        {"~a", "~a", true},
        {"?", "\xC3\xA9", true},
        {"??", "\xC3\xA9", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"abc", "abcd", false},
        {"", "x", false},
        {"*x*", "aaxaa", true},
        {"~?", "?", true},
        // Without a '*', a text of more than three bytes a unit is refused before the walk.
        {"?", "\xE4\xB8\xAD", true},
        {"???", "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD", true},
        {"??", "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD", false},
        {"?",
         "\xE4\xB8\xAD"
         "a",
         false},
        {"??", "\xF0\x9F\x98\x80", true},  // two UTF-16 units in four bytes
        {"?", "\xF0\x9F\x98\x80", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardPattern(c.pattern).matches(c.candidate), c.match)
            << c.pattern << " / " << c.candidate;
}
