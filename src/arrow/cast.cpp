// Cast bodies. A cast reads the source row by row into a vector of the target's values
// and adopts it as the target's buffer, next to the source's own validity bitmap (nulls
// stay where they were, so the bitmap is shared, not rebuilt); reinterpreting casts
// (timestamp to int64 and the like) share every buffer. Dates and time stamps go through
// the system's one calendar (base/calendar).
#include "arrow/cast.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/calendar.hpp"
#include "base/number_text.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"

namespace belvo::arrow {

namespace {

using calendar::kSecondsPerDay;

// Calls f with a value of the C++ type of the integer type `id`.
template <class F>
decltype(auto) visit_integer(TypeId id, F&& f) {
    switch (id) {
        case TypeId::Int8:
            return f(std::int8_t{});
        case TypeId::Int16:
            return f(std::int16_t{});
        case TypeId::Int32:
            return f(std::int32_t{});
        case TypeId::Int64:
            return f(std::int64_t{});
        case TypeId::UInt8:
            return f(std::uint8_t{});
        case TypeId::UInt16:
            return f(std::uint16_t{});
        case TypeId::UInt32:
            return f(std::uint32_t{});
        case TypeId::UInt64:
            return f(std::uint64_t{});
        default:
            internal_failure("arrow: integer cast of a non-integer type");
    }
}

bool is_text(TypeId id) {
    return id == TypeId::Utf8 || id == TypeId::LargeUtf8;
}

// ---- text of values

void append_value_text(std::string& out, const Array& a, std::int64_t r) {
    switch (a.id()) {
        case TypeId::Boolean:
            out.append(a.bool_value(r) ? "true" : "false");
            break;
        case TypeId::UInt64:
            append(out, a.values<std::uint64_t>()[r]);
            break;
        case TypeId::Int8:
        case TypeId::Int16:
        case TypeId::Int32:
        case TypeId::Int64:
        case TypeId::UInt8:
        case TypeId::UInt16:
        case TypeId::UInt32:
            append(out, a.integer_value(r));
            break;
        case TypeId::DurationMs:
            append(out, a.values<std::int64_t>()[r]);
            break;
        case TypeId::Float32:
            append_ecmascript(out, a.values<float>()[r]);
            break;
        case TypeId::Float64:
            append_ecmascript(out, a.values<double>()[r]);
            break;
        case TypeId::Utf8:
        case TypeId::LargeUtf8:
            out.append(a.string_value(r));
            break;
        case TypeId::Timestamp:
            calendar::append_iso_timestamp(out, a.values<std::int64_t>()[r],
                                           fraction_digits(a.type().unit));
            // The instant in UTC, marked as such: error texts name the value exactly.
            if (!a.type().timezone.empty()) out.push_back('Z');
            break;
        case TypeId::Date32:
            calendar::append_iso_date(out, a.values<std::int32_t>()[r]);
            break;
        case TypeId::Dictionary:
            out.append(a.dictionary()->string_value(a.integer_value(r)));
            break;
        default:
            internal_failure("arrow: no text form for " + to_string(a.type()));
    }
}

std::unexpected<ArrowError> value_error(const Array& from, std::int64_t r, const DataType& to) {
    std::string text;
    append_value_text(text, from, r);
    if (is_text(from.id()) || from.id() == TypeId::Dictionary) text = cat("'", text, "'");
    return fail(cat("cannot cast ", to_string(from.type()), " value ", text, " at row ", r, " to ",
                    to_string(to), " exactly"));
}

std::unexpected<ArrowError> unsupported(const Array& from, const DataType& to) {
    return fail(cat("unsupported cast from ", to_string(from.type()), " to ", to_string(to)));
}

// ---- building results

// Runs `value_at(r)` (an optional T) over every non-null row into a buffer of T beside
// the source's validity; a row without a value fails the cast.
// A column of nulls only becomes nulls of the target, read from the shared zero block:
// memory follows the data, and a sparse sheet has many such columns.
bool all_null(const Array& from) {
    return from.null_count() == from.length();
}

template <class T, class ValueAt>
Result<ArrayPtr> convert(const Array& from, const DataType& to, ValueAt value_at) {
    if (all_null(from)) return all_null_array(to, from.length());
    std::vector<T> values(static_cast<std::size_t>(from.length()));
    for (std::int64_t r = 0; r < from.length(); ++r) {
        if (from.is_null(r)) continue;
        std::optional<T> v = value_at(r);
        if (!v) return value_error(from, r, to);
        values[r] = *v;
    }
    return Array::make(to, from.length(), {from.buffers()[0], Buffer::adopt(std::move(values))});
}

template <class ValueAt>
Result<ArrayPtr> convert_bool(const Array& from, const DataType& to, ValueAt value_at) {
    if (all_null(from)) return all_null_array(to, from.length());
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(bits::bytes_for(from.length())));
    for (std::int64_t r = 0; r < from.length(); ++r) {
        if (from.is_null(r)) continue;
        std::optional<bool> v = value_at(r);
        if (!v) return value_error(from, r, to);
        if (*v) bits::set(bits.data(), r);
    }
    return Array::make(to, from.length(), {from.buffers()[0], Buffer::adopt(std::move(bits))});
}

// Text values with 64-bit offsets, narrowed at the end when the target is utf8.
struct TextColumn {
    std::vector<char> data;
    std::vector<std::int64_t> offsets{0};

    void append(std::string_view text) {
        data.insert(data.end(), text.begin(), text.end());
        offsets.push_back(static_cast<std::int64_t>(data.size()));
    }
    void append_empty() { offsets.push_back(offsets.back()); }
};

Result<Buffer> offsets_buffer(std::vector<std::int64_t> offsets, TypeId to) {
    if (to == TypeId::LargeUtf8) return Buffer::adopt(std::move(offsets));
    if (offsets.back() > std::numeric_limits<std::int32_t>::max()) {
        return fail(cat("the text takes ", offsets.back(),
                        " bytes, more than string offsets address (large_string does)"));
    }
    std::vector<std::int32_t> narrow(offsets.begin(), offsets.end());
    return Buffer::adopt(std::move(narrow));
}

Result<ArrayPtr> make_text(TextColumn column, const DataType& to, std::int64_t length,
                           Buffer validity) {
    auto offsets = BELVO_TRY(offsets_buffer(std::move(column.offsets), to.id));
    Buffer data = Buffer::adopt(std::move(column.data));
    return Array::make(to, length, {std::move(validity), std::move(offsets), std::move(data)});
}

// ---- parsing of texts

template <class T>
std::optional<T> parse_number(std::string_view text) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    T v;
    // Out-of-range literals come back as errc::result_out_of_range; they are refused.
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<bool> parse_bool(std::string_view text) {
    if (text == "1" || equals_ignoring_ascii_case(text, "true")) return true;
    if (text == "0" || equals_ignoring_ascii_case(text, "false")) return false;
    return std::nullopt;
}

std::optional<std::int64_t> checked_mul(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
    return out;
}

std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
    return out;
}

// A date-time text as a time stamp of the target type. A naive target takes a local
// time, with "Z" allowed; a target with a time zone needs the text's own zone, since the
// layer cannot place a local time in a named zone.
std::optional<std::int64_t> parse_timestamp(std::string_view text, const DataType& to) {
    auto t = calendar::parse_iso_timestamp(text);
    if (!t || t->fraction_digits > fraction_digits(to.unit)) return std::nullopt;
    if (to.timezone.empty() ? t->has_zone && t->zone_minutes != 0 : !t->has_zone) {
        return std::nullopt;
    }
    const std::int64_t per_second = ticks_per_second(to.unit);
    const std::int64_t nanos_per_tick = 1'000'000'000 / per_second;
    auto day_ticks = checked_mul(t->days, kSecondsPerDay * per_second);
    if (!day_ticks) return std::nullopt;
    auto local = checked_add(*day_ticks, t->nanos_of_day / nanos_per_tick);
    if (!local) return std::nullopt;
    return checked_add(*local, -t->zone_minutes * 60 * per_second);
}

// ---- numbers among themselves

struct Number {
    enum Kind { Signed, Unsigned, Float } kind;
    std::int64_t i;
    std::uint64_t u;
    double f;
};

Number number_at(const Array& a, std::int64_t r) {
    switch (a.id()) {
        case TypeId::Boolean:
            return {Number::Signed, a.bool_value(r), 0, 0};
        case TypeId::UInt64:
            return {Number::Unsigned, 0, a.values<std::uint64_t>()[r], 0};
        case TypeId::Float32:
            return {Number::Float, 0, 0, a.values<float>()[r]};
        case TypeId::Float64:
            return {Number::Float, 0, 0, a.values<double>()[r]};
        default:
            return {Number::Signed, a.integer_value(r), 0, 0};
    }
}

template <class T>
std::optional<T> exact(Number n) {
    if constexpr (std::is_same_v<T, bool>) {
        return n.kind == Number::Float ? n.f != 0 : (n.i != 0 || n.u != 0);
    } else if constexpr (std::is_floating_point_v<T>) {
        // Arrow rounds a float64 to the nearest float32 even in a safe cast. From
        // FLT_MAX plus half a step on, that is an infinity, which a plain conversion
        // would leave undefined.
        if (n.kind == Number::Float) {
            if constexpr (std::is_same_v<T, float>) {
                constexpr float kInf = std::numeric_limits<float>::infinity();
                if (std::fabs(n.f) >= 0x1.ffffffp127) return std::signbit(n.f) ? -kInf : kInf;
            }
            return static_cast<T>(n.f);
        }
        // Integers up to 2^digits in magnitude are exact in T; beyond, some are not.
        constexpr std::int64_t kExactLimit = std::int64_t{1} << std::numeric_limits<T>::digits;
        if (n.kind == Number::Unsigned) {
            if (n.u > static_cast<std::uint64_t>(kExactLimit)) return std::nullopt;
            return static_cast<T>(n.u);
        }
        if (n.i < -kExactLimit || n.i > kExactLimit) return std::nullopt;
        return static_cast<T>(n.i);
    } else {
        if (n.kind == Number::Signed) {
            if (!std::in_range<T>(n.i)) return std::nullopt;
            return static_cast<T>(n.i);
        }
        if (n.kind == Number::Unsigned) {
            if (!std::in_range<T>(n.u)) return std::nullopt;
            return static_cast<T>(n.u);
        }
        // Below 2^digits and not below the minimum, both exact as doubles.
        double upper = std::ldexp(1.0, std::numeric_limits<T>::digits);
        double lower = static_cast<double>(std::numeric_limits<T>::min());
        if (!(n.f >= lower && n.f < upper) || std::trunc(n.f) != n.f) return std::nullopt;
        return static_cast<T>(n.f);
    }
}

bool is_number(TypeId id) {
    return id == TypeId::Boolean || is_integer(id) || id == TypeId::Float32 ||
           id == TypeId::Float64;
}

template <class T>
Result<ArrayPtr> convert_number(const Array& from, const DataType& to) {
    return convert<T>(from, to, [&](std::int64_t r) { return exact<T>(number_at(from, r)); });
}

Result<ArrayPtr> to_number(const Array& from, const DataType& to) {
    switch (to.id) {
        case TypeId::Boolean:
            return convert_bool(from, to,
                                [&](std::int64_t r) { return exact<bool>(number_at(from, r)); });
        case TypeId::Float32:
            return convert_number<float>(from, to);
        case TypeId::Float64:
            return convert_number<double>(from, to);
        default:
            return visit_integer(to.id, [&]<class T>(T) { return convert_number<T>(from, to); });
    }
}

// ---- from and to text

Result<ArrayPtr> from_text(const Array& from, const DataType& to) {
    auto parse = [&]<class T>(auto parser) {
        return convert<T>(from, to, [&](std::int64_t r) { return parser(from.string_value(r)); });
    };
    switch (to.id) {
        case TypeId::Boolean:
            return convert_bool(from, to,
                                [&](std::int64_t r) { return parse_bool(from.string_value(r)); });
        case TypeId::Float32:
            return parse.template operator()<float>(parse_number<float>);
        case TypeId::Float64:
            return parse.template operator()<double>(parse_number<double>);
        case TypeId::Timestamp:
            return parse.template operator()<std::int64_t>(
                [&](std::string_view text) { return parse_timestamp(text, to); });
        case TypeId::Date32:
            return parse.template operator()<std::int32_t>(
                [](std::string_view text) -> std::optional<std::int32_t> {
                    auto days = calendar::parse_iso_date_days(text);
                    if (!days || !std::in_range<std::int32_t>(*days)) return std::nullopt;
                    return static_cast<std::int32_t>(*days);
                });
        default:
            if (!is_integer(to.id)) return unsupported(from, to);
            return visit_integer(to.id, [&]<class T>(T) {
                return parse.template operator()<T>(parse_number<T>);
            });
    }
}

Result<ArrayPtr> to_text(const Array& from, const DataType& to) {
    if (from.id() == TypeId::Timestamp && !from.type().timezone.empty()) {
        return unsupported(from, to);
    }
    if (all_null(from)) return all_null_array(to, from.length());
    if (is_text(from.id())) {
        // Only the offsets change width; the text bytes are shared.
        std::vector<std::int64_t> offsets(static_cast<std::size_t>(from.length()) + 1);
        for (std::int64_t r = 0; r <= from.length(); ++r) {
            offsets[r] = from.id() == TypeId::Utf8 ? from.buffers()[1].as<std::int32_t>()[r]
                                                   : from.buffers()[1].as<std::int64_t>()[r];
        }
        auto narrow = BELVO_TRY(offsets_buffer(std::move(offsets), to.id));
        return Array::make(to, from.length(),
                           {from.buffers()[0], std::move(narrow), from.buffers()[2]});
    }
    TextColumn column;
    column.offsets.reserve(static_cast<std::size_t>(from.length()) + 1);
    std::string text;
    for (std::int64_t r = 0; r < from.length(); ++r) {
        if (from.is_null(r)) {
            column.append_empty();
            continue;
        }
        text.clear();
        append_value_text(text, from, r);
        column.append(text);
    }
    return make_text(std::move(column), to, from.length(), from.buffers()[0]);
}

// Keys in order of first appearance over the distinct texts, in the target's index type;
// a text whose key that type cannot hold fails the cast at its row.
template <class Key, class TextAt>
Result<Buffer> dictionary_keys(const Array& from, const DataType& to, TextAt text_at,
                               TextColumn& values) {
    std::unordered_map<std::string_view, std::int64_t> keys;
    std::vector<Key> out(static_cast<std::size_t>(from.length()));
    for (std::int64_t r = 0; r < from.length(); ++r) {
        if (from.is_null(r)) continue;
        auto [it, added] = keys.try_emplace(text_at(r), static_cast<std::int64_t>(keys.size()));
        if (added) values.append(it->first);
        if (!std::in_range<Key>(it->second)) return value_error(from, r, to);
        out[r] = static_cast<Key>(it->second);
    }
    return Buffer::adopt(std::move(out));
}

Result<ArrayPtr> to_dictionary(const Array& from, const DataType& to) {
    if (all_null(from)) return all_null_array(to, from.length());
    auto text_at = [&](std::int64_t r) {
        return from.id() == TypeId::Dictionary
                   ? from.dictionary()->string_value(from.integer_value(r))
                   : from.string_value(r);
    };
    TextColumn values;
    auto keys = BELVO_TRY(visit_integer(
        to.index, [&]<class Key>(Key) { return dictionary_keys<Key>(from, to, text_at, values); }));
    const auto distinct = static_cast<std::int64_t>(values.offsets.size()) - 1;
    auto dictionary = make_text(std::move(values), to.dictionary_values, distinct, Buffer());
    if (!dictionary) return dictionary;
    return Array::make(to, from.length(), {from.buffers()[0], std::move(keys)}, {},
                       std::move(*dictionary));
}

// ---- time stamps and dates

// The same instants in another unit; the time zone is a label, so only the unit matters.
Result<ArrayPtr> rescale_timestamp(const Array& from, const DataType& to) {
    if (from.type().unit == to.unit) return Array::make(to, from.length(), from.buffers());
    const std::int64_t from_ticks = ticks_per_second(from.type().unit);
    const std::int64_t to_ticks = ticks_per_second(to.unit);
    const auto* values = from.values<std::int64_t>();
    return convert<std::int64_t>(from, to, [&](std::int64_t r) -> std::optional<std::int64_t> {
        if (to_ticks >= from_ticks) return checked_mul(values[r], to_ticks / from_ticks);
        const std::int64_t factor = from_ticks / to_ticks;
        if (values[r] % factor != 0) return std::nullopt;
        return values[r] / factor;
    });
}

Result<ArrayPtr> date_to_timestamp(const Array& from, const DataType& to) {
    const std::int64_t per_day = kSecondsPerDay * ticks_per_second(to.unit);
    return convert<std::int64_t>(from, to, [&](std::int64_t r) {
        return checked_mul(from.values<std::int32_t>()[r], per_day);
    });
}

Result<ArrayPtr> timestamp_to_date(const Array& from, const DataType& to) {
    if (!from.type().timezone.empty()) return unsupported(from, to);
    const std::int64_t per_day = kSecondsPerDay * ticks_per_second(from.type().unit);
    return convert<std::int32_t>(from, to, [&](std::int64_t r) -> std::optional<std::int32_t> {
        auto split = calendar::split_days(from.values<std::int64_t>()[r], per_day);
        if (split.ticks_of_day != 0 || !std::in_range<std::int32_t>(split.days)) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(split.days);
    });
}

// ---- structs

Result<ArrayPtr> cast_struct(const ArrayPtr& array, const DataType& to) {
    const DataType& from = array->type();
    std::vector<bool> used(from.fields.size(), false);
    std::vector<ArrayPtr> children;
    for (const Field& f : to.fields) {
        std::size_t source = 0;
        while (source < from.fields.size() && (used[source] || from.fields[source].name != f.name))
            ++source;
        ArrayPtr child;
        if (source == from.fields.size()) {
            if (!f.nullable) {
                return fail(cat("field '", f.name, "' is requested not nullable but ",
                                to_string(from), " has no such field"));
            }
            child = all_null_array(f.type, array->length());
        } else {
            used[source] = true;
            auto cast_child = cast(array->children()[source], f.type);
            if (!cast_child) {
                return fail(cat("field '", f.name, "': ", cast_child.error().message));
            }
            child = std::move(*cast_child);
        }
        if (!f.nullable && child->null_count() > 0) {
            return fail(cat("field '", f.name, "' is requested not nullable but holds ",
                            child->null_count(), " nulls"));
        }
        children.push_back(std::move(child));
    }
    return Array::make(to, array->length(), {array->buffers()[0]}, std::move(children));
}

bool reinterpretable(const DataType& from, const DataType& to) {
    auto pair = [&](TypeId a, TypeId b) {
        return (from.id == a && to.id == b) || (from.id == b && to.id == a);
    };
    return pair(TypeId::Timestamp, TypeId::Int64) || pair(TypeId::DurationMs, TypeId::Int64) ||
           pair(TypeId::Date32, TypeId::Int32);
}

}  // namespace

Result<ArrayPtr> cast(const ArrayPtr& array, const DataType& to) {
    const Array& from = *array;
    TypeId f = from.id();
    if (from.type() == to) return array;
    if (f == TypeId::Null) return all_null_array(to, from.length());
    if (f == TypeId::Struct || to.id == TypeId::Struct) {
        if (f == to.id) return cast_struct(array, to);
        return unsupported(from, to);
    }
    if (reinterpretable(from.type(), to)) return Array::make(to, from.length(), from.buffers());
    if (is_number(f) && is_number(to.id)) return to_number(from, to);
    if (is_text(to.id)) return to_text(from, to);
    if (to.id == TypeId::Dictionary && (is_text(f) || f == TypeId::Dictionary)) {
        return to_dictionary(from, to);
    }
    if (is_text(f)) return from_text(from, to);
    if (f == TypeId::Timestamp && to.id == TypeId::Timestamp) return rescale_timestamp(from, to);
    if (f == TypeId::Timestamp && to.id == TypeId::Date32) return timestamp_to_date(from, to);
    if (f == TypeId::Date32 && to.id == TypeId::Timestamp) return date_to_timestamp(from, to);
    return unsupported(from, to);
}

}  // namespace belvo::arrow
