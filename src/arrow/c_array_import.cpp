// Adopting and reading input arrays of the Arrow C data interface. Every size, offset and
// index the producer gives is checked in `check` before the first value is read, so `at`
// is a plain load. Data buffers have no declared size in the interface: a text's bytes
// are trusted to reach its last offset, as every consumer of the interface must.
#include "arrow/c_array_import.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "base/calendar.hpp"
#include "base/strcat.hpp"
#include "base/utf8.hpp"

namespace belvo::arrow {

namespace {

using calendar::kSecondsPerDay;

// Maps a format string to its kind by exact match. A timestamp format carries its time zone after
// the colon, so only timestamps without a zone are found: "tss:" matches, "tss:UTC" does not. On
// nullopt, `check` tries the string as a decimal before refusing it.
std::optional<InputKind> fixed_kind(std::string_view f) {
    static constexpr std::pair<std::string_view, InputKind> kFormats[] = {
        {"c", InputKind::Int8},           {"s", InputKind::Int16},
        {"i", InputKind::Int32},          {"l", InputKind::Int64},
        {"C", InputKind::UInt8},          {"S", InputKind::UInt16},
        {"I", InputKind::UInt32},         {"L", InputKind::UInt64},
        {"e", InputKind::Float16},        {"f", InputKind::Float32},
        {"g", InputKind::Float64},        {"b", InputKind::Bool},
        {"u", InputKind::Utf8},           {"U", InputKind::LargeUtf8},
        {"tdD", InputKind::Date32},       {"tdm", InputKind::Date64},
        {"tss:", InputKind::TimestampS},  {"tsm:", InputKind::TimestampMs},
        {"tsu:", InputKind::TimestampUs}, {"tsn:", InputKind::TimestampNs},
    };
    for (const auto& [text, kind] : kFormats)
        if (f == text) return kind;
    return std::nullopt;
}

// Holds only while the integer kinds come first in InputKind and UInt64 is the last of them; a new
// kind placed before UInt64 would be accepted as a dictionary index.
bool is_index_kind(InputKind k) {
    return k <= InputKind::UInt64;
}

// "d:precision,scale" or "d:precision,scale,128"; the scale of a 128-bit decimal.
std::optional<int> decimal128_scale(std::string_view f) {
    // The precision is skipped unread. "d:10,2" gives 2, "d:10,-3,128" gives -3, and "d:10,2,256"
    // gives nullopt because its values are wider than the 16 bytes decimal128_value reads.
    if (!f.starts_with("d:")) return std::nullopt;
    f.remove_prefix(2);
    const std::size_t comma = f.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view rest = f.substr(comma + 1);
    const std::size_t width = rest.find(',');
    if (width != std::string_view::npos) {
        if (rest.substr(width + 1) != "128") return std::nullopt;
        rest = rest.substr(0, width);
    }
    bool negative = !rest.empty() && rest.front() == '-';
    if (negative) rest.remove_prefix(1);
    // At most three digits, so the int accumulated below cannot overflow.
    if (rest.empty() || rest.size() > 3) return std::nullopt;
    int scale = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        scale = scale * 10 + (c - '0');
    }
    return negative ? -scale : scale;
}

// Bitmaps are least significant bit first: row 10 is bit 2 of byte 1. The index counts from the
// start of the buffer, so callers add the array's offset beforehand.
bool bit_set(const std::uint8_t* bits, std::int64_t i) {
    return (bits[i >> 3] >> (i & 7)) & 1;
}

// Copies the bytes instead of dereferencing a cast pointer, so a producer's buffer needs no
// particular alignment. `i` counts elements of T, not bytes.
template <class T>
T load(const void* values, std::int64_t i) {
    T v;
    std::memcpy(&v, static_cast<const char*>(values) + i * static_cast<std::int64_t>(sizeof(T)),
                sizeof(T));
    return v;
}

// Widens an IEEE half float. Exponent 0 covers zero and the subnormals, which have no implicit
// leading bit; exponent 31 covers infinity and NaN; the rest add the implicit bit 0x400. For
// 0x3C00 the exponent is 15 and the mantissa 0, giving 1024 * 2^-10 = 1. The sign goes on last, so
// negative zero and negative infinity come out right.
double half_to_double(std::uint16_t h) {
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    double v;
    if (exponent == 0)
        v = std::ldexp(mantissa, -24);
    else if (exponent == 31)
        v = mantissa ? std::numeric_limits<double>::quiet_NaN()
                     : std::numeric_limits<double>::infinity();
    else
        v = std::ldexp(mantissa | 0x400, exponent - 25);
    return (h & 0x8000) ? -v : v;
}

// Reads element i as two 64-bit words, low word first, and returns the nearest thing a double can
// hold: digits beyond its precision are lost. An unscaled -250 with scale 2 gives -2.5; a negative
// scale multiplies, so 7 with scale -3 gives about 7000.
double decimal128_value(const void* values, std::int64_t i, int scale) {
    const auto lo = load<std::uint64_t>(values, 2 * i);
    const auto hi = load<std::int64_t>(values, 2 * i + 1);
    const bool negative = hi < 0;
    // Magnitude as two 64-bit halves, so the most negative value has no special case.
    std::uint64_t mlo = lo, mhi = static_cast<std::uint64_t>(hi);
    if (negative) {
        // Two's complement negation over both halves: invert, add one to the low half, and carry
        // into the high half only if the low half wrapped to zero. For -1 both halves are all
        // ones, which gives mlo = 1 and mhi = 0.
        mlo = ~mlo + 1;
        mhi = ~mhi + (mlo == 0 ? 1 : 0);
    }
    const double magnitude = std::ldexp(static_cast<double>(mhi), 64) + static_cast<double>(mlo);
    const double v = magnitude / std::pow(10.0, scale);
    return negative ? -v : v;
}

// Splits a tick count into whole days and the fraction of the day left over, whatever the unit. At
// 86400 ticks per day, 129600 ticks become day 1 with number 0.5.
InputValue days_value(std::int64_t ticks, std::int64_t ticks_per_day) {
    const auto split = calendar::split_days(ticks, ticks_per_day);
    InputValue v{InputValue::Tag::Days};
    v.days = split.days;
    v.number = static_cast<double>(split.ticks_of_day) / static_cast<double>(ticks_per_day);
    return v;
}

// Checks the offsets of texts at [offset, offset + length] and that the bytes between the
// first and last are UTF-8.
template <class Offset>
Status check_texts(const void* offsets, const char* data, std::int64_t offset,
                   std::int64_t length) {
    if (offsets == nullptr) return fail("a text array has no offsets buffer");
    Offset previous = load<Offset>(offsets, offset);
    // The first offset may be above zero, as in a slice of a longer array, so the text range
    // starts here and not at the start of the data.
    const Offset first = previous;
    if (first < 0) return fail("a text array has a negative offset");
    for (std::int64_t i = 1; i <= length; ++i) {
        const Offset next = load<Offset>(offsets, offset + i);
        // Offsets that never fall give every text a length of zero or more, which text_at relies
        // on when it casts the difference to an unsigned size.
        if (next < previous) return fail("a text array has decreasing offsets");
        previous = next;
    }
    // A missing data buffer is accepted when all texts are empty, since no byte is then read.
    if (previous > first && data == nullptr) return fail("a text array has no data buffer");
    if (previous > first &&
        !is_utf8(std::string_view(data + first, static_cast<std::size_t>(previous - first))))
        return fail("a text array holds invalid UTF-8");
    return {};
}

std::string_view text_at(const void* offsets, const char* data, std::int64_t j, bool large) {
    std::int64_t start, end;
    if (large) {
        start = load<std::int64_t>(offsets, j);
        end = load<std::int64_t>(offsets, j + 1);
    } else {
        start = load<std::int32_t>(offsets, j);
        end = load<std::int32_t>(offsets, j + 1);
    }
    // Returns before doing arithmetic on `data`, which may be null when every text is empty.
    if (end == start) return {};
    return std::string_view(data + start, static_cast<std::size_t>(end - start));
}

// Widens a dictionary index of any integer kind to int64. The result is not checked against the
// dictionary here; `check` does that once for each non-null row, and `at` then relies on it.
std::int64_t index_at(InputKind kind, const void* values, std::int64_t j) {
    switch (kind) {
        case InputKind::Int8:
            return load<std::int8_t>(values, j);
        case InputKind::Int16:
            return load<std::int16_t>(values, j);
        case InputKind::Int32:
            return load<std::int32_t>(values, j);
        case InputKind::Int64:
            return load<std::int64_t>(values, j);
        case InputKind::UInt8:
            return load<std::uint8_t>(values, j);
        case InputKind::UInt16:
            return load<std::uint16_t>(values, j);
        case InputKind::UInt32:
            return load<std::uint32_t>(values, j);
        case InputKind::UInt64: {
            // A value above the int64 maximum becomes -1, so the range test in `check` refuses it
            // instead of seeing a wrapped number.
            const auto v = load<std::uint64_t>(values, j);
            return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                       ? -1
                       : static_cast<std::int64_t>(v);
        }
        default:
            internal_failure("dictionary index of a non-integer kind");
    }
}

Status check_bounds(const ArrowArray& a) {
    if (a.length < 0 || a.offset < 0 || a.null_count < -1)
        return fail("an array has a negative length, offset or null count");
    // Keeps offset + length within a sixteenth of the int64 range, so the byte position of any
    // element up to 16 bytes wide, the size of a decimal128, cannot overflow. Subtracting the
    // offset on the right avoids overflowing in the test itself.
    if (a.length > std::numeric_limits<std::int64_t>::max() / 16 - a.offset)
        return fail("an array is longer than memory can hold");
    if (a.n_buffers > 0 && a.buffers == nullptr) return fail("an array has no buffer list");
    return {};
}

}  // namespace

// Takes ownership of both structs before checking them. The caller's copies are left zeroed, with
// a null release, whether or not the check passes; on failure the chunk's destructor releases what
// was taken, so the caller must not release either again.
Result<std::unique_ptr<InputChunk>> InputChunk::adopt(ArrowSchema& schema, ArrowArray& array) {
    std::unique_ptr<InputChunk> chunk(new InputChunk());
    chunk->schema_ = std::exchange(schema, ArrowSchema{});
    chunk->array_ = std::exchange(array, ArrowArray{});
    BELVO_CHECK(chunk->check());
    return chunk;
}

// A null release marks a struct as already released, which also occurs when `check` refused one.
// The dictionary is not released separately: under the interface the parent's callback takes care
// of it.
InputChunk::~InputChunk() {
    if (array_.release) array_.release(&array_);
    if (schema_.release) schema_.release(&schema_);
}

// Fills the members that `at` reads while it validates them, so a chunk is usable only after this
// succeeds. Bounds come first because the later steps index buffers with the length and offset.
Status InputChunk::check() {
    if (schema_.release == nullptr || array_.release == nullptr)
        return fail("the array or its schema has been released");
    if (schema_.format == nullptr) return fail("the schema has no format");
    const std::string_view format = schema_.format;
    if (auto ok = check_bounds(array_); !ok) return ok;
    length_ = array_.length;
    offset_ = array_.offset;

    // For a dictionary array the outer format describes the indices, while the format of the texts
    // sits in the nested schema. The kind found below is therefore moved to index_kind_ and
    // replaced by Dictionary.
    const bool dictionary = schema_.dictionary != nullptr;
    std::optional<InputKind> kind = fixed_kind(format);
    if (!kind) {
        if (auto scale = decimal128_scale(format)) {
            kind = InputKind::Decimal128;
            decimal_scale_ = *scale;
        }
    }
    if (!kind) return fail(cat("the Arrow format '", format, "' is not read here"));
    if (dictionary) {
        if (!is_index_kind(*kind)) return fail("a dictionary has non-integer indices");
        index_kind_ = *kind;
        kind = InputKind::Dictionary;
    }
    kind_ = *kind;

    // Texts have validity, offsets and data buffers; the other kinds have validity and values. A
    // dictionary array counts as the latter, since its outer buffers hold only indices.
    const std::int64_t buffers =
        (kind_ == InputKind::Utf8 || kind_ == InputKind::LargeUtf8) ? 3 : 2;
    if (array_.n_buffers != buffers)
        return fail(cat("an array of format '", format, "' has ", array_.n_buffers, " buffers"));
    // May be null, which means that no row is null; each reader tests the pointer before the bit.
    validity_ = static_cast<const std::uint8_t*>(array_.buffers[0]);
    values_ = array_.buffers[1];
    if (length_ > 0 && values_ == nullptr) return fail("an array has no values buffer");
    if (kind_ == InputKind::Utf8) {
        data_ = static_cast<const char*>(array_.buffers[2]);
        return check_texts<std::int32_t>(values_, data_, offset_, length_);
    }
    if (kind_ == InputKind::LargeUtf8) {
        data_ = static_cast<const char*>(array_.buffers[2]);
        return check_texts<std::int64_t>(values_, data_, offset_, length_);
    }
    if (kind_ != InputKind::Dictionary) return {};

    const ArrowSchema& value_schema = *schema_.dictionary;
    const ArrowArray* values = array_.dictionary;
    if (values == nullptr) return fail("a dictionary array has no dictionary");
    // A schema without a format is treated as an empty one, which the next test refuses.
    const std::string_view value_format = value_schema.format ? value_schema.format : "";
    if (value_format != "u" && value_format != "U")
        return fail(cat("a dictionary over '", value_format, "' values is not read here"));
    large_values_ = value_format == "U";
    if (auto ok = check_bounds(*values); !ok) return ok;
    if (values->n_buffers != 3) return fail("a dictionary's values have the wrong buffer count");
    dict_offsets_ = values->buffers[1];
    dict_data_ = static_cast<const char*>(values->buffers[2]);
    dict_offset_ = values->offset;
    dict_length_ = values->length;
    auto texts =
        large_values_
            ? check_texts<std::int64_t>(dict_offsets_, dict_data_, dict_offset_, dict_length_)
            : check_texts<std::int32_t>(dict_offsets_, dict_data_, dict_offset_, dict_length_);
    if (!texts) return texts;
    // Every index is range-checked here so that `at` can look texts up unchecked. Null rows are
    // skipped because their index may hold anything and `at` returns before reading it.
    for (std::int64_t i = 0; i < length_; ++i) {
        const std::int64_t j = offset_ + i;
        if (validity_ && !bit_set(validity_, j)) continue;
        const std::int64_t index = index_at(index_kind_, values_, j);
        if (index < 0 || index >= dict_length_)
            return fail(cat("a dictionary index ", index, " is out of range"));
    }
    return {};
}

// `i` is a row of this chunk and must lie in [0, length); it is not checked here. Numbers all
// become double, so integers beyond 2^53 may be rounded. Texts are views into the producer's
// buffers and last only as long as the chunk.
InputValue InputChunk::at(std::int64_t i) const {
    const std::int64_t j = offset_ + i;
    if (validity_ && !bit_set(validity_, j)) return {};
    auto number = [](double d) { return InputValue{InputValue::Tag::Number, d}; };
    switch (kind_) {
        case InputKind::Int8:
            return number(load<std::int8_t>(values_, j));
        case InputKind::Int16:
            return number(load<std::int16_t>(values_, j));
        case InputKind::Int32:
            return number(load<std::int32_t>(values_, j));
        case InputKind::Int64:
            return number(static_cast<double>(load<std::int64_t>(values_, j)));
        case InputKind::UInt8:
            return number(load<std::uint8_t>(values_, j));
        case InputKind::UInt16:
            return number(load<std::uint16_t>(values_, j));
        case InputKind::UInt32:
            return number(load<std::uint32_t>(values_, j));
        case InputKind::UInt64:
            return number(static_cast<double>(load<std::uint64_t>(values_, j)));
        case InputKind::Float16:
            return number(half_to_double(load<std::uint16_t>(values_, j)));
        case InputKind::Float32:
            return number(load<float>(values_, j));
        case InputKind::Float64:
            return number(load<double>(values_, j));
        case InputKind::Decimal128:
            return number(decimal128_value(values_, j, decimal_scale_));
        case InputKind::Bool: {
            InputValue v{InputValue::Tag::Bool};
            v.boolean = bit_set(static_cast<const std::uint8_t*>(values_), j);
            return v;
        }
        case InputKind::Utf8:
        case InputKind::LargeUtf8: {
            InputValue v{InputValue::Tag::Text};
            v.text = text_at(values_, data_, j, kind_ == InputKind::LargeUtf8);
            return v;
        }
        case InputKind::Dictionary: {
            InputValue v{InputValue::Tag::Text};
            // Two offsets apply: the array's own, already in j, selects the index, and the
            // dictionary's is added to the index it finds. With dict_offset_ 4, index 2 reads text
            // 6 of the dictionary's buffers.
            v.text = text_at(dict_offsets_, dict_data_,
                             dict_offset_ + index_at(index_kind_, values_, j), large_values_);
            return v;
        }
        // A date32 already counts days, so one tick is one day.
        case InputKind::Date32:
            return days_value(load<std::int32_t>(values_, j), 1);
        case InputKind::Date64:
            return days_value(load<std::int64_t>(values_, j), calendar::kMsPerDay);
        case InputKind::TimestampS:
            return days_value(load<std::int64_t>(values_, j), kSecondsPerDay);
        case InputKind::TimestampMs:
            return days_value(load<std::int64_t>(values_, j), calendar::kMsPerDay);
        case InputKind::TimestampUs:
            return days_value(load<std::int64_t>(values_, j), calendar::kMsPerDay * 1000);
        case InputKind::TimestampNs:
            return days_value(load<std::int64_t>(values_, j), calendar::kMsPerDay * 1000'000);
    }
    internal_failure("input array of an unknown kind");
}

void InputColumn::add(std::unique_ptr<InputChunk> chunk) {
    length_ += chunk->length();
    chunks_.push_back(std::move(chunk));
}

// Finds the chunk holding column row i by moving a cursor that only goes forward, so rows must be
// asked for in non-decreasing order; a whole pass then steps over each chunk once. With chunks of
// 3 and 5 rows, row 4 moves cursor_start_ to 3 and reads row 1 of the second chunk. Empty chunks
// are stepped over by the same loop.
InputValue InputColumn::next_at(std::int64_t i) {
    while (cursor_ < chunks_.size() && i >= cursor_start_ + chunks_[cursor_]->length()) {
        cursor_start_ += chunks_[cursor_]->length();
        ++cursor_;
    }
    if (cursor_ == chunks_.size()) internal_failure("input column read past its end");
    return chunks_[cursor_]->at(i - cursor_start_);
}

// Drains the stream into a column of owned chunks and releases the stream on every path, success
// included. The chunks outlive it because the interface makes arrays independent of the stream
// that produced them. On an error the chunks gathered so far are released with the column.
Result<InputColumn> adopt_stream(ArrowArrayStream& stream) {
    struct Releaser {
        ArrowArrayStream& s;
        ~Releaser() {
            if (s.release) s.release(&s);
        }
    } releaser{stream};
    if (stream.release == nullptr || stream.get_schema == nullptr || stream.get_next == nullptr)
        return fail("the stream has been released");
    // The text belongs to the stream and lasts only until the next call on it, so it is put into
    // the message at once, before the releaser runs.
    auto last_error = [&](int code) {
        const char* text = stream.get_last_error ? stream.get_last_error(&stream) : nullptr;
        return fail(cat("the stream failed (", code, "): ", text ? text : ""));
    };
    // This schema is only fetched and released, never read; asking for it lets a stream without
    // any arrays still report a schema failure.
    ArrowSchema schema{};
    if (int code = stream.get_schema(&stream, &schema); code != 0) return last_error(code);
    struct SchemaReleaser {
        ArrowSchema& s;
        ~SchemaReleaser() {
            if (s.release) s.release(&s);
        }
    } schema_releaser{schema};
    InputColumn column;
    while (true) {
        ArrowArray array{};
        if (int code = stream.get_next(&stream, &array); code != 0) return last_error(code);
        // Success with a released array is how the interface signals the end of the stream.
        if (array.release == nullptr) break;
        // Each chunk owns a schema of its own; the stream's is copied by re-asking for it.
        ArrowSchema chunk_schema{};
        if (int code = stream.get_schema(&stream, &chunk_schema); code != 0) {
            // No chunk owns the array yet, so it must be released by hand on this path. Once
            // `adopt` is called, ownership has passed and a failure there needs no cleanup here.
            array.release(&array);
            return last_error(code);
        }
        auto chunk = BELVO_TRY(InputChunk::adopt(chunk_schema, array));
        column.add(std::move(chunk));
    }
    return column;
}

}  // namespace belvo::arrow
