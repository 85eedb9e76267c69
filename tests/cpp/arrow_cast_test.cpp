// Casts of the Arrow layer: the values each supported cast gives, the values it refuses
// (safe casts never change a value silently), the casts it does not offer, and the
// struct cast that serves a consumer's requested schema.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "arrow/builder.hpp"
#include "arrow/cast.hpp"

namespace belvo::arrow {
namespace {

using Rows = std::vector<std::optional<std::string>>;

template <class Builder, class T>
ArrayPtr make(std::vector<std::optional<T>> values) {
    Builder b;
    for (const auto& v : values)
        v ? b.append(*v) : b.append_null();
    auto r = b.finish();
    EXPECT_TRUE(r.has_value());
    return *r;
}

ArrayPtr texts(std::vector<std::optional<std::string>> values) {
    Utf8Builder b;
    for (const auto& v : values)
        v ? b.append(*v) : b.append_null();
    return *b.finish();
}

ArrayPtr floats(std::vector<std::optional<double>> v) {
    return make<Float64Builder>(v);
}
ArrayPtr int64s(std::vector<std::optional<std::int64_t>> v) {
    return make<Int64Builder>(v);
}

// Each row as the test reads it, independent of the cast code.
Rows rows(const Array& a) {
    Rows out;
    for (std::int64_t i = 0; i < a.length(); ++i) {
        if (a.is_null(i)) {
            out.push_back(std::nullopt);
            continue;
        }
        switch (a.id()) {
            case TypeId::Boolean:
                out.push_back(a.bool_value(i) ? "true" : "false");
                break;
            case TypeId::Int32:
            case TypeId::Date32:
                out.push_back(std::to_string(a.values<std::int32_t>()[i]));
                break;
            case TypeId::UInt32:
                out.push_back(std::to_string(a.values<std::uint32_t>()[i]));
                break;
            case TypeId::Int64:
            case TypeId::TimestampMs:
            case TypeId::DurationMs:
                out.push_back(std::to_string(a.values<std::int64_t>()[i]));
                break;
            case TypeId::Float64: {
                double v = a.values<double>()[i];
                out.push_back(std::isnan(v) ? "nan" : std::to_string(v));
                break;
            }
            case TypeId::Utf8:
                out.push_back(std::string(a.string_value(i)));
                break;
            default:
                ADD_FAILURE() << "no rows for " << to_string(a.type());
        }
    }
    return out;
}

struct ValueCase {
    const char* what;
    ArrayPtr from;
    DataType to;
    Rows expect;
};

TEST(ArrowCast, ValuesOfEachSupportedCast) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<ValueCase> cases{
        {"float to text",
         floats({1.5, std::nullopt, 3.0, 0.1 + 0.2, 1e21, 1e20, 1e-7, 1e-6, -0.0, nan, -inf,
                 123456789012.0, -2.5e-10}),
         TypeId::Utf8,
         {"1.5", std::nullopt, "3", "0.30000000000000004", "1e+21", "100000000000000000000", "1e-7",
          "0.000001", "-0", "nan", "-inf", "123456789012", "-2.5e-10"}},
        {"int to text",
         int64s({-5, 0, std::numeric_limits<std::int64_t>::min()}),
         TypeId::Utf8,
         {"-5", "0", "-9223372036854775808"}},
        {"bool to text",
         make<BooleanBuilder, bool>({true, false, std::nullopt}),
         TypeId::Utf8,
         {"true", "false", std::nullopt}},
        {"timestamp to text",
         make<TimestampMsBuilder, std::int64_t>(
             {0, 1'678'860'000'000, -1, -2'208'988'800'000, 1'678'860'000'250}),
         TypeId::Utf8,
         {"1970-01-01 00:00:00.000", "2023-03-15 06:00:00.000", "1969-12-31 23:59:59.999",
          "1900-01-01 00:00:00.000", "2023-03-15 06:00:00.250"}},
        {"date to text",
         make<Date32Builder, std::int32_t>({0, -1, 19'431, 2'932'896}),
         TypeId::Utf8,
         {"1970-01-01", "1969-12-31", "2023-03-15", "9999-12-31"}},
        {"duration to text",
         make<DurationMsBuilder, std::int64_t>({5'400'000}),
         TypeId::Utf8,
         {"5400000"}},
        {"int to float",
         int64s({std::int64_t{1} << 53, -(std::int64_t{1} << 53), 7}),
         TypeId::Float64,
         {"9007199254740992.000000", "-9007199254740992.000000", "7.000000"}},
        {"float to int",
         floats({3.0, -0.0, -9.2e18, std::nullopt}),
         TypeId::Int64,
         {"3", "0", "-9200000000000000000", std::nullopt}},
        {"float to bool",
         floats({0.0, 2.0, nan, -0.0}),
         TypeId::Boolean,
         {"false", "true", "true", "false"}},
        {"bool to int", make<BooleanBuilder, bool>({true, false}), TypeId::Int64, {"1", "0"}},
        {"int to int32",
         int64s({-2'147'483'648, 2'147'483'647}),
         TypeId::Int32,
         {"-2147483648", "2147483647"}},
        {"int to uint32", int64s({0, 4'294'967'295}), TypeId::UInt32, {"0", "4294967295"}},
        {"text to int",
         texts({"12", "-3", "+4", std::nullopt}),
         TypeId::Int64,
         {"12", "-3", "4", std::nullopt}},
        {"text to float",
         texts({"1.5", "nan", "-inf", "1e3", "+2"}),
         TypeId::Float64,
         {"1.500000", "nan", std::to_string(-inf), "1000.000000", "2.000000"}},
        {"text to bool",
         texts({"TRUE", "false", "1", "0"}),
         TypeId::Boolean,
         {"true", "false", "true", "false"}},
        {"text to timestamp",
         texts({"2023-03-15T06:00:00", "2023-03-15 06:00:00.5", "2023-03-15", "2023-03-15T06:30Z",
                "1969-12-31T23:59:59.999"}),
         TypeId::TimestampMs,
         {"1678860000000", "1678860000500", "1678838400000", "1678861800000", "-1"}},
        {"text to date",
         texts({"2023-03-15", "1900-02-28", "2024-02-29"}),
         TypeId::Date32,
         {"19431", "-25509", "19782"}},
        {"timestamp to date",
         make<TimestampMsBuilder, std::int64_t>({0, -86'400'000}),
         TypeId::Date32,
         {"0", "-1"}},
        {"date to timestamp",
         make<Date32Builder, std::int32_t>({1, -1}),
         TypeId::TimestampMs,
         {"86400000", "-86400000"}},
    };
    for (const ValueCase& c : cases) {
        auto r = cast(c.from, c.to);
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message;
        EXPECT_EQ((*r)->type(), c.to) << c.what;
        EXPECT_EQ(rows(**r), c.expect) << c.what;
    }
}

TEST(ArrowCast, DictionaryToText) {
    StringDictionaryBuilder b;
    b.append("x");
    b.append_null();
    b.append("y");
    b.append("x");
    auto r = cast(*b.finish(), TypeId::Utf8);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(rows(**r), (Rows{"x", std::nullopt, "y", "x"}));
}

struct ErrorCase {
    const char* what;
    ArrayPtr from;
    DataType to;
    const char* message;
};

TEST(ArrowCast, RefusesValuesTheTargetCannotHoldExactly) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<ErrorCase> cases{
        {"truncation", floats({1.0, 3.7}), TypeId::Int64,
         "cannot cast double value 3.7 at row 1 to int64 exactly"},
        {"nan to int", floats({nan}), TypeId::Int64,
         "cannot cast double value nan at row 0 to int64 exactly"},
        {"float beyond int64", floats({9.3e18}), TypeId::Int64,
         "cannot cast double value 9300000000000000000 at row 0 to int64 exactly"},
        {"int beyond float precision", int64s({(std::int64_t{1} << 53) + 1}), TypeId::Float64,
         "cannot cast int64 value 9007199254740993 at row 0 to double exactly"},
        {"int beyond int32", int64s({std::int64_t{1} << 40}), TypeId::Int32,
         "cannot cast int64 value 1099511627776 at row 0 to int32 exactly"},
        {"negative to uint32", int64s({-1}), TypeId::UInt32,
         "cannot cast int64 value -1 at row 0 to uint32 exactly"},
        {"text not a number", texts({"12", "x"}), TypeId::Int64,
         "cannot cast string value 'x' at row 1 to int64 exactly"},
        {"text with a fraction", texts({"1.5"}), TypeId::Int64,
         "cannot cast string value '1.5' at row 0 to int64 exactly"},
        {"text with blanks", texts({" 1"}), TypeId::Int64,
         "cannot cast string value ' 1' at row 0 to int64 exactly"},
        {"text beyond int64", texts({"9223372036854775808"}), TypeId::Int64,
         "cannot cast string value '9223372036854775808' at row 0 to int64 exactly"},
        {"text beyond int32", texts({"2147483648"}), TypeId::Int32,
         "cannot cast string value '2147483648' at row 0 to int32 exactly"},
        {"text beyond float", texts({"1e400"}), TypeId::Float64,
         "cannot cast string value '1e400' at row 0 to double exactly"},
        {"text not a float", texts({"abc"}), TypeId::Float64,
         "cannot cast string value 'abc' at row 0 to double exactly"},
        {"text not a bool", texts({"yes"}), TypeId::Boolean,
         "cannot cast string value 'yes' at row 0 to bool exactly"},
        {"no such day", texts({"2023-02-29"}), TypeId::Date32,
         "cannot cast string value '2023-02-29' at row 0 to date32[day] exactly"},
        {"short date", texts({"2023-3-15"}), TypeId::Date32,
         "cannot cast string value '2023-3-15' at row 0 to date32[day] exactly"},
        {"hour 24", texts({"2023-03-15T24:00"}), TypeId::TimestampMs,
         "cannot cast string value '2023-03-15T24:00' at row 0 to timestamp[ms] exactly"},
        {"sub-millisecond", texts({"2023-03-15T06:00:00.1234"}), TypeId::TimestampMs,
         "cannot cast string value '2023-03-15T06:00:00.1234' at row 0 to timestamp[ms] exactly"},
        {"time of day lost", make<TimestampMsBuilder, std::int64_t>({21'600'000}), TypeId::Date32,
         "cannot cast timestamp[ms] value 1970-01-01 06:00:00.000 at row 0 to date32[day] exactly"},
    };
    for (const ErrorCase& c : cases) {
        auto r = cast(c.from, c.to);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error().message, c.message) << c.what;
    }
}

TEST(ArrowCast, UnsupportedPairsAreErrors) {
    auto one_struct = *struct_array({{"a", TypeId::Int64}}, {int64s({1})}, 1);
    std::vector<ErrorCase> cases{
        {"bool to timestamp", make<BooleanBuilder, bool>({true}), TypeId::TimestampMs,
         "unsupported cast from bool to timestamp[ms]"},
        {"text to duration", texts({"PT1H"}), TypeId::DurationMs,
         "unsupported cast from string to duration[ms]"},
        {"struct to int", one_struct, TypeId::Int64,
         "unsupported cast from struct<a: int64> to int64"},
        {"struct to text", one_struct, TypeId::Utf8,
         "unsupported cast from struct<a: int64> to string"},
        {"int to struct", int64s({1}), struct_type({{"a", TypeId::Int64}}),
         "unsupported cast from int64 to struct<a: int64>"},
        {"text to dictionary", texts({"a"}), TypeId::Dictionary,
         "unsupported cast from string to dictionary<values=string, indices=int32, ordered=0>"},
    };
    for (const ErrorCase& c : cases) {
        auto r = cast(c.from, c.to);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error().message, c.message) << c.what;
    }
}

TEST(ArrowCast, IdentityAndReinterpretationShareTheArray) {
    ArrayPtr ints = int64s({1, std::nullopt});
    EXPECT_EQ(*cast(ints, TypeId::Int64), ints);

    auto stamps = cast(ints, TypeId::TimestampMs);
    ASSERT_TRUE(stamps.has_value());
    EXPECT_EQ((*stamps)->id(), TypeId::TimestampMs);
    EXPECT_EQ((*stamps)->values<std::int64_t>(), ints->values<std::int64_t>());
    EXPECT_EQ((*stamps)->null_count(), 1);
}

TEST(ArrowCast, NullBecomesAllNullOfAnyType) {
    ArrayPtr nulls = null_array(3);
    DataType nested = struct_type({{"a", TypeId::Utf8}, {"k", TypeId::Dictionary}});
    for (const DataType& to :
         {DataType(TypeId::Int64), DataType(TypeId::Utf8), DataType(TypeId::Boolean), nested}) {
        auto r = cast(nulls, to);
        ASSERT_TRUE(r.has_value()) << to_string(to);
        EXPECT_EQ((*r)->type(), to);
        EXPECT_EQ((*r)->length(), 3);
        EXPECT_EQ((*r)->null_count(), 3) << to_string(to);
    }
    // Every all-null result reads its bytes from the one shared zero block.
    EXPECT_EQ((*cast(nulls, TypeId::Int64))->buffers()[1].data(),
              (*cast(nulls, TypeId::Float64))->buffers()[0].data());
}

TEST(ArrowCast, StructCastsFieldByField) {
    ArrayPtr a = floats({1.5, std::nullopt});
    ArrayPtr b = null_array(2);
    ArrayPtr s =
        *struct_array({{"a", TypeId::Float64, true}, {"b", TypeId::Null, true}}, {a, b}, 2);

    DataType wanted = struct_type({{"a", TypeId::Utf8, true}, {"b", TypeId::Int64, true}});
    auto r = cast(s, wanted);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ((*r)->type(), wanted);
    EXPECT_EQ(rows(*(*r)->children()[0]), (Rows{"1.5", std::nullopt}));
    EXPECT_EQ((*r)->children()[1]->null_count(), 2);

    // Same names and types with other nullability: a new type, the same children.
    DataType relaxed = struct_type({{"a", TypeId::Float64, true}, {"b", TypeId::Null, true}});
    EXPECT_EQ((*cast(s, relaxed))->children()[0], a);

    auto renamed = cast(s, struct_type({{"x", TypeId::Utf8}, {"b", TypeId::Int64}}));
    ASSERT_FALSE(renamed.has_value());
    EXPECT_EQ(renamed.error().message,
              "cannot cast struct<a: double, b: null> to struct<x: string, b: int64>: the field "
              "names differ");

    auto strict = cast(s, struct_type({{"a", TypeId::Float64, false}, {"b", TypeId::Null}}));
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error().message, "field 'a' is requested not nullable but holds 1 nulls");

    auto lossy = cast(s, struct_type({{"a", TypeId::Int64}, {"b", TypeId::Null}}));
    ASSERT_FALSE(lossy.has_value());
    EXPECT_EQ(lossy.error().message,
              "field 'a': cannot cast double value 1.5 at row 0 to int64 exactly");
}

}  // namespace
}  // namespace belvo::arrow
