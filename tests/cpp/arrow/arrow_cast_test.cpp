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
#include "arrow/c_export.hpp"
#include "arrow/c_import.hpp"
#include "arrow/cast.hpp"

namespace belvo::arrow {
namespace {

using Rows = std::vector<std::optional<std::string>>;

// Gives a column with one row per value, where nullopt becomes a null row. T can be deduced when
// the caller passes a vector variable, as floats does, but not from a braced list, so calls with a
// list written in place name both parameters, as in make<BooleanBuilder, bool>({true}).
template <class Builder, class T>
ArrayPtr make(std::vector<std::optional<T>> values) {
    Builder b;
    for (const auto& v : values)
        v ? b.append(*v) : b.append_null();
    auto r = b.finish();
    // EXPECT rather than ASSERT, because ASSERT leaves the function with a plain return and so
    // does not compile in one that returns a value.
    EXPECT_TRUE(r.has_value());
    return *r;
}

// An empty string and nullopt stay apart here: "" is a valid row of length zero, nullopt is a null
// row.
ArrayPtr texts(std::vector<std::optional<std::string>> values) {
    Utf8Builder b;
    for (const auto& v : values)
        v ? b.append(*v) : b.append_null();
    return *b.finish();
}

// Lets a test write floats({1.5, std::nullopt}) with no template arguments. The vector parameter
// fixes the element type, and make deduces T from it.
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
        // Nulls are settled before any value is read, so whatever bytes lie in a null row's slot
        // cannot affect a comparison.
        if (a.is_null(i)) {
            out.push_back(std::nullopt);
            continue;
        }
        switch (a.id()) {
            case TypeId::Boolean:
                out.push_back(a.bool_value(i) ? "true" : "false");
                break;
            case TypeId::Int8:
                // std::to_string has no overload for an 8-bit integer, so the value is promoted to
                // int and printed as a number: -128 gives "-128", not a character.
                out.push_back(std::to_string(a.values<std::int8_t>()[i]));
                break;
            case TypeId::Int16:
                out.push_back(std::to_string(a.values<std::int16_t>()[i]));
                break;
            case TypeId::UInt8:
                out.push_back(std::to_string(a.values<std::uint8_t>()[i]));
                break;
            case TypeId::UInt16:
                out.push_back(std::to_string(a.values<std::uint16_t>()[i]));
                break;
            case TypeId::UInt64:
                out.push_back(std::to_string(a.values<std::uint64_t>()[i]));
                break;
            case TypeId::Float32:
                // Printed as a double with six decimals, so 1.5 reads as "1.500000" and an
                // overflowed value as "inf". Expected rows for float columns are written in this
                // form, unlike the short form the cast to text gives.
                out.push_back(std::to_string(a.values<float>()[i]));
                break;
            case TypeId::LargeUtf8: {
                // Large text has 64-bit offsets in buffer 1 and its characters in buffer 2. Row i
                // covers the bytes from offsets[i] up to offsets[i + 1]: for "ab", "c" the offsets
                // are 0, 2, 3, so row 1 is the one byte at position 2.
                const auto* offsets = a.buffers()[1].as<std::int64_t>();
                out.push_back(std::string(reinterpret_cast<const char*>(a.buffers()[2].data()) +
                                              offsets[i],
                                          offsets[i + 1] - offsets[i]));
                break;
            }
            case TypeId::Int32:
            // Dates read as their stored day count from 1970-01-01, not as a calendar date:
            // 2023-03-15 is "19431".
            case TypeId::Date32:
                out.push_back(std::to_string(a.values<std::int32_t>()[i]));
                break;
            case TypeId::UInt32:
                out.push_back(std::to_string(a.values<std::uint32_t>()[i]));
                break;
            case TypeId::Int64:
            // Time stamps of every unit and zone arrive under this one id, so the row is the bare
            // stored count. One second in seconds reads "1" and in milliseconds "1000"; the unit
            // and zone are checked by comparing types, not rows.
            case TypeId::TimestampMs:
            case TypeId::DurationMs:
                out.push_back(std::to_string(a.values<std::int64_t>()[i]));
                break;
            case TypeId::Float64: {
                double v = a.values<double>()[i];
                // NaN gets a fixed spelling because the standard formatting may print its sign.
                // Infinities go through std::to_string, which is why an expected row for one is
                // built with the same function.
                out.push_back(std::isnan(v) ? "nan" : std::to_string(v));
                break;
            }
            case TypeId::Utf8:
                out.push_back(std::string(a.string_value(i)));
                break;
            default:
                // Adds no row, so the output is also shorter than the array. Structs and
                // dictionaries end up here; tests read their children or dictionary values
                // instead, or cast them to text first.
                ADD_FAILURE() << "no rows for " << to_string(a.type());
        }
    }
    return out;
}

// One successful cast. The expected rows are in the form that rows() prints, so a time stamp or
// date target lists stored counts, while a text target lists the text itself.
struct ValueCase {
    // Names the case in failure messages, since many cases share one loop and one source line.
    const char* what;
    ArrayPtr from;
    DataType to;
    Rows expect;
};

// The float cases fix the text form: the shortest digits that read back to the same double, no
// ".0" on whole numbers, and exponents only for very large or small values. 1e20 is written out
// and 1e21 is not; 1e-6 is written out and 1e-7 is not.
TEST(ArrowCast, ValuesOfEachSupportedCast) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Times before 1970 round down to the day below: -1 ms falls on day -1 at 23:59:59.999, not on
    // day 0. For 1678860000000 ms, 19431 whole days take 1678838400000, and the remaining 21600000
    // ms are 06:00 on 2023-03-15. Integers go to double up to 2^53 in either direction, the range
    // in which a double holds each whole number.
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
    // A failed ASSERT ends the whole test, so later cases do not run after it, while a failed
    // EXPECT lets the loop go on.
    for (const ValueCase& c : cases) {
        auto r = cast(c.from, c.to);
        // The streamed message is evaluated only when the check fails, so error() is not called on
        // a result that holds a value.
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message;
        // Needed beside the row check: Int64, a duration and a time stamp with equal counts print
        // the same rows.
        EXPECT_EQ((*r)->type(), c.to) << c.what;
        EXPECT_EQ(rows(**r), c.expect) << c.what;
    }
}

// Casting to text looks up each row's key, so the repeated "x" comes out twice, in its own places,
// and the null key becomes a null row, not an empty string.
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

// One refused cast. It serves both values that do not fit and pairs of types with no cast at all,
// which differ only in the message.
struct ErrorCase {
    const char* what;
    ArrayPtr from;
    DataType to;
    // Compared as a whole, so the wording, the type names, the printed value and the row number
    // are all fixed by these tests. A change to how a type or value is printed shows up here too.
    const char* message;
};

// One bad row refuses the whole column, and the message gives its zero-based row: in {1.0, 3.7}
// the first value fits, and 3.7 is reported at row 1.
TEST(ArrowCast, RefusesValuesTheTargetCannotHoldExactly) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Several cases sit just past a limit. 2^53 + 1 is 9007199254740993, which a double would
    // round to 9007199254740992. 9223372036854775808 is one more than the int64 maximum. In
    // ".1234" the fourth digit is finer than a millisecond, and 21600000 ms is 06:00, which a date
    // has no room for.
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
        // ASSERT, because the next line reads error(), which is there only when the cast failed.
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error().message, c.message) << c.what;
    }
}

// The refusal depends on the two types alone, so these messages name no value and no row.
TEST(ArrowCast, UnsupportedPairsAreErrors) {
    // The row count is passed separately and matches the child's single row.
    auto one_struct = *struct_array({{"a", TypeId::Int64}}, {int64s({1})}, 1);
    // A zone's rules are needed for its local dates and clock times.
    auto paris = *cast(int64s({0}), timestamp_type(TimeUnit::Milli, "Europe/Paris"));
    // Plain TypeId::Dictionary stands for string values with int32 keys, as the expected message
    // spells out. Integers are refused for it, while text can become a dictionary. The zoned cases
    // differ from the supported time stamp casts only by their zone.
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
        {"int to dictionary", int64s({1}), TypeId::Dictionary,
         "unsupported cast from int64 to dictionary<values=string, indices=int32, ordered=0>"},
        {"zoned time stamp to text", paris, TypeId::Utf8,
         "unsupported cast from timestamp[ms, tz=Europe/Paris] to string"},
        {"zoned time stamp to date", paris, TypeId::Date32,
         "unsupported cast from timestamp[ms, tz=Europe/Paris] to date32[day]"},
    };
    for (const ErrorCase& c : cases) {
        auto r = cast(c.from, c.to);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error().message, c.message) << c.what;
    }
}

// A cast between types that store the same 64-bit numbers needs no new values. The tests compare
// addresses, so a copy with equal contents would fail them.
TEST(ArrowCast, IdentityAndReinterpretationShareTheArray) {
    ArrayPtr ints = int64s({1, std::nullopt});
    // Same type in and out gives back the very same array, not a new one around the same buffers.
    EXPECT_EQ(*cast(ints, TypeId::Int64), ints);

    auto stamps = cast(ints, TypeId::TimestampMs);
    ASSERT_TRUE(stamps.has_value());
    EXPECT_EQ((*stamps)->id(), TypeId::TimestampMs);
    // The number 1 is kept and now means 1 ms after the epoch; no scaling takes place.
    EXPECT_EQ((*stamps)->values<std::int64_t>(), ints->values<std::int64_t>());
    // Row 1 stays null, so the validity information goes along with the relabelled values.
    EXPECT_EQ((*stamps)->null_count(), 1);
}

// A column of the null type has no values to convert, so it can become any of these targets, even
// pairs that would be refused for other sources, such as a dictionary inside a struct.
TEST(ArrowCast, NullBecomesAllNullOfAnyType) {
    ArrayPtr nulls = null_array(3);
    // The nested target makes the cast build children as well as the outer struct, one of them a
    // dictionary.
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

// Each child goes through its own cast. Here "a" turns from double to text and "b" from the null
// type to an all-null Int64, and the outer type is then exactly the one requested.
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
    // The child is the same pointer that was passed in when the struct was built, so a field whose
    // type stays the same costs no copy.
    EXPECT_EQ((*cast(s, relaxed))->children()[0], a);

    // Fields are matched by name, as Arrow's struct cast matches them: a requested field
    // the source lacks is all null.
    auto renamed = cast(s, struct_type({{"x", TypeId::Utf8}, {"b", TypeId::Int64}}));
    ASSERT_TRUE(renamed.has_value()) << renamed.error().message;
    // The all-null child takes its length from the source struct, here two rows. The source field
    // "a" is not requested under that name and does not appear in the result.
    EXPECT_EQ((*renamed)->children()[0]->null_count(), 2);

    // The type of "a" does not change, yet the cast is refused: its row 1 is null, and a consumer
    // told that a field is not nullable may skip the null check.
    auto strict = cast(s, struct_type({{"a", TypeId::Float64, false}, {"b", TypeId::Null}}));
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error().message, "field 'a' is requested not nullable but holds 1 nulls");

    // An error inside a child gets the field's name in front, so the message shows which column
    // the row number belongs to.
    auto lossy = cast(s, struct_type({{"a", TypeId::Int64}, {"b", TypeId::Null}}));
    ASSERT_FALSE(lossy.has_value());
    EXPECT_EQ(lossy.error().message,
              "field 'a': cannot cast double value 1.5 at row 0 to int64 exactly");
}

// Takes the counts as they stand in the given unit: 1500 is 1.5 seconds in Milli and 25 minutes in
// Second. It depends on the cast from int64 to a time stamp being a pure relabelling, which is
// checked for milliseconds in the identity test.
ArrayPtr stamps(TimeUnit unit, std::vector<std::optional<std::int64_t>> v,
                std::string zone = {}) {
    auto r = cast(int64s(std::move(v)), timestamp_type(unit, std::move(zone)));
    EXPECT_TRUE(r.has_value());
    return *r;
}

// Values are days from 1970-01-01, with negative days before it, so -1 is 1969-12-31.
ArrayPtr dates(std::vector<std::optional<std::int32_t>> v) {
    return make<Date32Builder>(v);
}

// Text, then cast: how a test makes a column of a type no builder produces.
ArrayPtr parsed(std::vector<std::optional<std::string>> v, const DataType& type) {
    // Reaches values the other helpers cannot: 18446744073709551615 is above the int64 maximum, so
    // it can enter a UInt64 column only as text. A fault in text parsing therefore also shows up
    // in tests of other casts.
    auto r = cast(texts(std::move(v)), type);
    EXPECT_TRUE(r.has_value()) << r.error().message;
    return *r;
}

// Both ends of the integer ranges are used, so a bound that is off by one fails. For float32 the
// exact range ends at 2^24 = 16777216, and 0.1 prints as "0.1" because the digits are chosen for
// float32 precision, not for its wider double value.
TEST(ArrowCast, EveryWidthUnitAndTextKind) {
    // The largest value an int64 source can hold, so it shows that the upper half of the uint64
    // range is not needed here; the text cases cover that half.
    const std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
    const DataType u64 = TypeId::UInt64;
    // An offset in the text is subtracted to reach UTC: 06:00+01:00 is 05:00 UTC, 3600 s less than
    // 1678860000, which gives 1678856400. 06:00-0130 is 07:30 UTC, 5400 s more, which gives
    // 1678865400. Years outside four digits are still printed, with a fifth digit or a minus sign.
    std::vector<ValueCase> cases{
        {"int to int8", int64s({-128, 127, std::nullopt}), TypeId::Int8,
         {"-128", "127", std::nullopt}},
        {"int to int16", int64s({-32768, 32767}), TypeId::Int16, {"-32768", "32767"}},
        {"int to uint8", int64s({0, 255}), TypeId::UInt8, {"0", "255"}},
        {"int to uint16", int64s({65535}), TypeId::UInt16, {"65535"}},
        {"int to uint64", int64s({i64_max}), u64, {"9223372036854775807"}},
        {"bool to int8", make<BooleanBuilder, bool>({true, false}), TypeId::Int8, {"1", "0"}},
        {"uint64 to text", parsed({"18446744073709551615"}, u64), TypeId::Utf8,
         {"18446744073709551615"}},
        {"text to int8", texts({"+127", "-128"}), TypeId::Int8, {"127", "-128"}},
        {"int to float32", int64s({16'777'216, -16'777'216}), TypeId::Float32,
         {"16777216.000000", "-16777216.000000"}},
        // Arrow rounds to the nearest float32 even in a safe cast, infinity included.
        {"double to float32", floats({1.5, 1e300}), TypeId::Float32, {"1.500000", "inf"}},
        {"float32 to text", parsed({"0.1", "3e38"}, TypeId::Float32), TypeId::Utf8,
         {"0.1", "3e+38"}},
        {"float32 to double", parsed({"0.5"}, TypeId::Float32), TypeId::Float64, {"0.500000"}},
        {"text to large text", texts({"a", std::nullopt, ""}), TypeId::LargeUtf8,
         {"a", std::nullopt, ""}},
        {"large text to text", parsed({"é", std::nullopt}, TypeId::LargeUtf8), TypeId::Utf8,
         {"é", std::nullopt}},
        {"float to large text", floats({2.5}), TypeId::LargeUtf8, {"2.5"}},
        {"ms to s", stamps(TimeUnit::Milli, {0, -2000, std::nullopt}),
         timestamp_type(TimeUnit::Second), {"0", "-2", std::nullopt}},
        {"ms to ns in UTC", stamps(TimeUnit::Milli, {1, -1}),
         timestamp_type(TimeUnit::Nano, "UTC"), {"1000000", "-1000000"}},
        {"date to s", dates({1, -1}), timestamp_type(TimeUnit::Second), {"86400", "-86400"}},
        {"date to us with a zone", dates({1}), timestamp_type(TimeUnit::Micro, "Asia/Tokyo"),
         {"86400000000"}},
        {"s to date", stamps(TimeUnit::Second, {86400, -86400}), TypeId::Date32, {"1", "-1"}},
        {"s to text", stamps(TimeUnit::Second, {-1}), TypeId::Utf8, {"1969-12-31 23:59:59"}},
        {"us to text", stamps(TimeUnit::Micro, {1500}), TypeId::Utf8,
         {"1970-01-01 00:00:00.001500"}},
        {"ns to text", stamps(TimeUnit::Nano, {-1}), TypeId::Utf8,
         {"1969-12-31 23:59:59.999999999"}},
        {"dates beyond four-digit years", dates({2'932'897, -719'529}), TypeId::Utf8,
         {"10000-01-01", "-0001-12-31"}},
        {"text to ns", texts({"2023-03-15T06:00:00.123456789", "2023-03-15 06:00:00.5"}),
         timestamp_type(TimeUnit::Nano), {"1678860000123456789", "1678860000500000000"}},
        {"text with zones to UTC",
         texts({"2023-03-15T06:00:00Z", "2023-03-15T06:00:00+01:00", "2023-03-15T06:00:00-0130",
                "2023-03-15T06:00:00+01"}),
         timestamp_type(TimeUnit::Second, "UTC"),
         {"1678860000", "1678856400", "1678865400", "1678856400"}},
    };
    for (const ValueCase& c : cases) {
        auto r = cast(c.from, c.to);
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message;
        // Compares unit, zone and key type as well as the type id, which the printed rows cannot
        // show.
        EXPECT_EQ((*r)->type(), c.to) << c.what;
        EXPECT_EQ(rows(**r), c.expect) << c.what;
    }
}

TEST(ArrowCast, RefusesWhatArrowsSafeCastRefuses) {
    const DataType seconds = timestamp_type(TimeUnit::Second);
    const DataType nanos = timestamp_type(TimeUnit::Nano);
    // Used by the last case only. Its texts are all different, so each one needs a key of its own.
    std::vector<std::optional<std::string>> many;
    // Int8 keys run from 0 to 127 and number 128 texts. The 129th text, "128" at row 128, is the
    // first without a key.
    for (int i = 0; i < 129; ++i)
        many.push_back(std::to_string(i));
    // A finer unit narrows the range: int64 nanoseconds end in the year 2262, so 2300-01-01 does
    // not fit, and 2^62 ms overflows when multiplied by 1000000. A coarser unit needs a zero
    // remainder: 1500 ms leaves 500 ms after one second. Text with a "+01:00" offset is refused
    // for a zoneless target, and text without an offset is refused for a zoned one.
    std::vector<ErrorCase> cases{
        {"int beyond int8", int64s({300}), TypeId::Int8,
         "cannot cast int64 value 300 at row 0 to int8 exactly"},
        {"negative to uint64", int64s({-1}), TypeId::UInt64,
         "cannot cast int64 value -1 at row 0 to uint64 exactly"},
        {"uint64 beyond int64", parsed({"18446744073709551615"}, TypeId::UInt64), TypeId::Int64,
         "cannot cast uint64 value 18446744073709551615 at row 0 to int64 exactly"},
        {"uint64 beyond float precision", parsed({"9007199254740993"}, TypeId::UInt64),
         TypeId::Float64, "cannot cast uint64 value 9007199254740993 at row 0 to double exactly"},
        {"int beyond float32 precision", int64s({16'777'217}), TypeId::Float32,
         "cannot cast int64 value 16777217 at row 0 to float exactly"},
        {"fraction to int16", floats({1.5}), TypeId::Int16,
         "cannot cast double value 1.5 at row 0 to int16 exactly"},
        {"text beyond int8", texts({"128"}), TypeId::Int8,
         "cannot cast string value '128' at row 0 to int8 exactly"},
        {"text beyond uint64", texts({"18446744073709551616"}), TypeId::UInt64,
         "cannot cast string value '18446744073709551616' at row 0 to uint64 exactly"},
        {"fraction finer than the unit", texts({"2023-03-15 06:00:00.5"}), seconds,
         "cannot cast string value '2023-03-15 06:00:00.5' at row 0 to timestamp[s] exactly"},
        {"ten digits of fraction", texts({"2023-03-15T06:00:00.1234567891"}), nanos,
         "cannot cast string value '2023-03-15T06:00:00.1234567891' at row 0 to timestamp[ns] "
         "exactly"},
        {"local time for a zone", texts({"2023-03-15T06:00:00"}),
         timestamp_type(TimeUnit::Second, "UTC"),
         "cannot cast string value '2023-03-15T06:00:00' at row 0 to timestamp[s, tz=UTC] "
         "exactly"},
        {"offset for a local time", texts({"2023-03-15T06:00:00+01:00"}), seconds,
         "cannot cast string value '2023-03-15T06:00:00+01:00' at row 0 to timestamp[s] "
         "exactly"},
        {"text beyond ns", texts({"2300-01-01"}), nanos,
         "cannot cast string value '2300-01-01' at row 0 to timestamp[ns] exactly"},
        {"ms to s loses data", stamps(TimeUnit::Milli, {1000, 1500}), seconds,
         "cannot cast timestamp[ms] value 1970-01-01 00:00:01.500 at row 1 to timestamp[s] "
         "exactly"},
        {"ms beyond ns", stamps(TimeUnit::Milli, {std::int64_t{1} << 62}), nanos,
         "cannot cast timestamp[ms] value 146140482-04-24 15:36:27.904 at row 0 to "
         "timestamp[ns] exactly"},
        {"zoned ms beyond ns", stamps(TimeUnit::Milli, {std::int64_t{1} << 62}, "UTC"), nanos,
         "cannot cast timestamp[ms, tz=UTC] value 146140482-04-24 15:36:27.904Z at row 0 to "
         "timestamp[ns] exactly"},
        {"date beyond ns", dates({1 << 30}), nanos,
         "cannot cast date32[day] value 2941775-04-07 at row 0 to timestamp[ns] exactly"},
        {"time of day to date", stamps(TimeUnit::Second, {86'400, 86'401}), TypeId::Date32,
         "cannot cast timestamp[s] value 1970-01-02 00:00:01 at row 1 to date32[day] exactly"},
        {"more texts than int8 keys", texts(many), dictionary_type(TypeId::Int8, TypeId::Utf8),
         "cannot cast string value '128' at row 128 to dictionary<values=string, indices=int8, "
         "ordered=0> exactly"},
    };
    for (const ErrorCase& c : cases) {
        auto r = cast(c.from, c.to);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error().message, c.message) << c.what;
    }
}

// Keys are given in order of first appearance: "b" gets 0, "a" gets 1, and the second "b" uses 0
// again. Each key width is tried with both text kinds, since the two choices are independent.
TEST(ArrowCast, TextsToDictionariesOfAnyKeys) {
    ArrayPtr source = texts({"b", std::nullopt, "a", "b"});
    for (TypeId index : {TypeId::Int8, TypeId::UInt8, TypeId::Int16, TypeId::Int64}) {
        for (TypeId values : {TypeId::Utf8, TypeId::LargeUtf8}) {
            const DataType to = dictionary_type(index, values);
            auto r = cast(source, to);
            ASSERT_TRUE(r.has_value()) << to_string(to) << ": " << r.error().message;
            // A reference into the array that r owns, so r has to stay alive while it is used.
            const Array& a = **r;
            EXPECT_EQ(a.type(), to);
            // Two entries for four rows: the repeated "b" is stored once, and the null has no
            // entry because it is marked on the row.
            EXPECT_EQ(rows(*a.dictionary()), (Rows{"b", "a"})) << to_string(to);
            // integer_value reads the key whatever its width, so the same checks serve all the key
            // types in the loop.
            EXPECT_EQ(a.integer_value(0), 0);
            EXPECT_EQ(a.integer_value(2), 1);
            EXPECT_EQ(a.integer_value(3), 0);
            EXPECT_TRUE(a.is_null(1));
            // And back to text, through another dictionary type.
            auto again = cast(*r, dictionary_type(TypeId::UInt16, TypeId::Utf8));
            ASSERT_TRUE(again.has_value()) << again.error().message;
            // Flattened to text first because rows() cannot read a dictionary column. The order,
            // the repeat and the null must survive three casts in a row.
            EXPECT_EQ(rows(**cast(*again, TypeId::LargeUtf8)), (Rows{"b", std::nullopt, "a", "b"}));
        }
    }
}

// Sharing is checked by buffer address. Code that writes into a result's buffers would therefore
// change the source column too.
TEST(ArrowCast, ResultsShareWhatTheyDoNotChange) {
    ArrayPtr text = texts({"abc", std::nullopt, "d"});
    ArrayPtr large = *cast(text, TypeId::LargeUtf8);
    // Text and large text differ only in offset width, 32 against 64 bits, so the characters in
    // buffer 2 and the validity bits in buffer 0 can be used as they are.
    EXPECT_EQ(large->buffers()[2].data(), text->buffers()[2].data());
    EXPECT_EQ(large->buffers()[0].data(), text->buffers()[0].data());
    EXPECT_EQ((*cast(large, TypeId::Utf8))->buffers()[2].data(), text->buffers()[2].data());

    ArrayPtr ints = int64s({1, std::nullopt});
    // The values shrink from eight bytes to one and need a new buffer, but which rows are null
    // does not change.
    EXPECT_EQ((*cast(ints, TypeId::Int8))->buffers()[0].data(), ints->buffers()[0].data());

    // A column of nulls stays in the shared zero block, whatever it becomes.
    ArrayPtr empty = all_null_array(TypeId::Utf8, 1000);
    for (const DataType& to :
         {DataType(TypeId::LargeUtf8), DataType(TypeId::Int8), timestamp_type(TimeUnit::Nano),
          dictionary_type(TypeId::Int16, TypeId::LargeUtf8)}) {
        auto r = cast(empty, to);
        ASSERT_TRUE(r.has_value()) << to_string(to);
        EXPECT_EQ((*r)->type(), to);
        EXPECT_EQ((*r)->null_count(), 1000);
        // Buffer 1 holds offsets, values or keys depending on the target. In each case it must be
        // the block that also serves as the source's validity bits, so no memory is taken for the
        // 1000 rows.
        EXPECT_EQ((*r)->buffers()[1].data(), empty->buffers()[0].data()) << to_string(to);
    }

    // A time zone relabels the same instants.
    ArrayPtr ms = stamps(TimeUnit::Milli, {5});
    auto zoned = cast(ms, timestamp_type(TimeUnit::Milli, "UTC"));
    // The count stays 5 at the same address: a zone changes how an instant is shown, not which
    // instant it is.
    EXPECT_EQ((*zoned)->values<std::int64_t>(), ms->values<std::int64_t>());
}

TEST(ArrowCast, StructFieldsMatchByNameAsArrowMatchesThem) {
    // Each requested field takes the first source field of its name not yet taken.
    ArrayPtr s = *struct_array({{"a", TypeId::Int64}, {"b", TypeId::Int64}, {"a", TypeId::Int64}},
                               {int64s({1}), int64s({2}), int64s({3})}, 1);
    // The third "a" has no source left, since the first took the value 1 and the second the value
    // 3. Taking by position, or using the first "a" again, would give other rows.
    DataType wanted = struct_type({{"b", TypeId::Utf8},
                                   {"a", TypeId::Int8},
                                   {"a", TypeId::Float64},
                                   {"a", TypeId::Int64},
                                   {"c", TypeId::Boolean}});
    auto r = cast(s, wanted);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ((*r)->type(), wanted);
    const auto& children = (*r)->children();
    EXPECT_EQ(rows(*children[0]), (Rows{"2"}));
    EXPECT_EQ(rows(*children[1]), (Rows{"1"}));
    EXPECT_EQ(rows(*children[2]), (Rows{"3.000000"}));
    // A used-up name counts as a missing one, so this child is null even though the source does
    // have fields called "a".
    EXPECT_EQ(rows(*children[3]), (Rows{std::nullopt}));
    // Leaving out the nullable flag makes a field nullable, which is what allows a missing field
    // to be filled with nulls.
    EXPECT_EQ(rows(*children[4]), (Rows{std::nullopt}));

    // Source fields not requested are dropped.
    auto fewer = cast(s, struct_type({{"b", TypeId::Int64}}));
    ASSERT_TRUE(fewer.has_value());
    // The kept child is the source's own array, found at index 1 there and placed at index 0 here.
    EXPECT_EQ((*fewer)->children()[0], s->children()[1]);

    // With the flag set to false there is nothing valid to fill the field with, so the cast fails
    // and names the whole source type to show what was on offer.
    auto missing = cast(s, struct_type({{"c", TypeId::Int64, false}}));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message,
              "field 'c' is requested not nullable but struct<a: int64, b: int64, a: int64> has "
              "no such field");
}

// Sends a schema out through the Arrow C interface and reads it back, so that an error in either
// direction shows as a difference in the final comparison.
TEST(ArrowImport, RequestedTypesReadBack) {
    // The order matters: the checks below reach into the children by index. Seven plain types take
    // 0 to 6, the four units with two fields each take 7 to 14, and the dictionaries take 15 and
    // 16.
    std::vector<Field> fields;
    for (TypeId id : {TypeId::Int8, TypeId::Int16, TypeId::UInt8, TypeId::UInt16, TypeId::UInt64,
                      TypeId::Float32, TypeId::LargeUtf8}) {
        fields.push_back({to_string(id), id});
    }
    for (TimeUnit unit : {TimeUnit::Second, TimeUnit::Milli, TimeUnit::Micro, TimeUnit::Nano}) {
        // The names "naive" and "zoned" recur for each unit, so the round trip also covers fields
        // that share a name.
        fields.push_back({"naive", timestamp_type(unit)});
        fields.push_back({"zoned", timestamp_type(unit, "America/New_York")});
    }
    fields.push_back({"k8", dictionary_type(TypeId::Int8, TypeId::LargeUtf8)});
    fields.push_back({"ku64", dictionary_type(TypeId::UInt64, TypeId::Utf8)});
    const Schema schema{fields};
    ArrowSchema s = export_schema(schema);
    // Index 7 is the first time stamp, in seconds and without a zone. The format keeps its colon
    // even when no zone follows.
    EXPECT_STREQ(s.children[7]->format, "tss:");
    EXPECT_STREQ(s.children[14]->format, "tsn:America/New_York");
    // In the C interface a dictionary field's own format describes its keys, and the value type
    // sits in the nested dictionary schema; "U" is large text.
    EXPECT_STREQ(s.children[15]->dictionary->format, "U");
    auto back = import_field(s);
    // Released before the assertions, so a failed one that leaves the test does not leak the
    // schema. The imported field is read only after this point, so it must hold its own copies of
    // names and formats.
    s.release(&s);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    // The exported root is a struct with an empty name that is not nullable, and its children are
    // the schema's fields.
    EXPECT_EQ(*back, (Field{"", struct_type(schema), false}));
}

}  // namespace
}  // namespace belvo::arrow
