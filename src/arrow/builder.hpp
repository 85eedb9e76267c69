// Builders: reserve, append, finish. Each keeps its buffers as std::vectors and finish()
// adopts them into the array without a copy. The validity bitmap is made only when the
// first null arrives, so a column without nulls never has one. finish() leaves the
// builder empty and ready for the next array.
//
// Appending cannot fail for fixed-width values. Text can: utf8 offsets are 32-bit, so a
// builder whose text passes 2^31 - 1 bytes stops accepting values and its finish()
// returns the error (status() tells earlier). Hot loops stay free of checks, and no
// failure goes unreported.
//
// The sparse builders below serve arrays whose length is known before their values and
// most of whose rows are null: they write each value at its row into ZeroedBytes, where a
// zero validity bit already means null, so only the pages that receive a value or its
// validity bit are ever committed and rows without a value cost no work at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "arrow/array.hpp"
#include "arrow/error.hpp"

namespace belvo::arrow {

// The validity half of every builder: absent until the first null.
class ValidityBuilder {
  public:
    void reserve(std::int64_t n) { expected_length_ = n; }

    void append_valid() {
        if (has_nulls_) set_next(true);
        ++length_;
    }
    void append_null() {
        if (!has_nulls_) materialize();
        set_next(false);
        ++length_;
        ++null_count_;
    }

    std::int64_t length() const { return length_; }
    std::int64_t null_count() const { return null_count_; }
    // The bitmap, or an empty buffer when nothing was null. Leaves the builder empty.
    Buffer finish();

  private:
    void materialize();
    void set_next(bool valid);

    std::vector<std::uint8_t> bits_;
    std::int64_t length_ = 0;
    std::int64_t null_count_ = 0;
    std::int64_t expected_length_ = 0;
    bool has_nulls_ = false;
};

// Builders of fixed-width values: int32, uint32, int64, float64 and the temporal types,
// whose values are int64 milliseconds (timestamp, duration) or int32 days (date32).
template <class T, TypeId Id>
class PrimitiveBuilder {
  public:
    using value_type = T;

    void reserve(std::int64_t n) {
        values_.reserve(static_cast<std::size_t>(n));
        validity_.reserve(n);
    }
    void append(T value) {
        values_.push_back(value);
        validity_.append_valid();
    }
    void append_null() {
        values_.push_back(T{});
        validity_.append_null();
    }
    void append(std::optional<T> value) { value ? append(*value) : append_null(); }

    std::int64_t length() const { return validity_.length(); }
    Result<ArrayPtr> finish();

  private:
    std::vector<T> values_;
    ValidityBuilder validity_;
};

extern template class PrimitiveBuilder<std::int32_t, TypeId::Int32>;
extern template class PrimitiveBuilder<std::uint32_t, TypeId::UInt32>;
extern template class PrimitiveBuilder<std::int64_t, TypeId::Int64>;
extern template class PrimitiveBuilder<double, TypeId::Float64>;
extern template class PrimitiveBuilder<std::int64_t, TypeId::TimestampMs>;
extern template class PrimitiveBuilder<std::int32_t, TypeId::Date32>;
extern template class PrimitiveBuilder<std::int64_t, TypeId::DurationMs>;

using Int32Builder = PrimitiveBuilder<std::int32_t, TypeId::Int32>;
using UInt32Builder = PrimitiveBuilder<std::uint32_t, TypeId::UInt32>;
using Int64Builder = PrimitiveBuilder<std::int64_t, TypeId::Int64>;
using Float64Builder = PrimitiveBuilder<double, TypeId::Float64>;
using TimestampMsBuilder = PrimitiveBuilder<std::int64_t, TypeId::TimestampMs>;
using Date32Builder = PrimitiveBuilder<std::int32_t, TypeId::Date32>;
using DurationMsBuilder = PrimitiveBuilder<std::int64_t, TypeId::DurationMs>;

class BooleanBuilder {
  public:
    void reserve(std::int64_t n) {
        bits_.reserve(static_cast<std::size_t>(bits::bytes_for(n)));
        validity_.reserve(n);
    }
    void append(bool value) {
        push(value);
        validity_.append_valid();
    }
    void append_null() {
        push(false);
        validity_.append_null();
    }
    void append(std::optional<bool> value) { value ? append(*value) : append_null(); }

    std::int64_t length() const { return validity_.length(); }
    Result<ArrayPtr> finish();

  private:
    void push(bool value) {
        std::int64_t i = validity_.length();
        if ((i & 7) == 0) bits_.push_back(0);
        if (value) bits::set(bits_.data(), i);
    }

    std::vector<std::uint8_t> bits_;
    ValidityBuilder validity_;
};

class Utf8Builder {
  public:
    Utf8Builder() { offsets_.push_back(0); }

    void reserve(std::int64_t n, std::int64_t bytes) {
        offsets_.reserve(static_cast<std::size_t>(n) + 1);
        data_.reserve(static_cast<std::size_t>(bytes));
        validity_.reserve(n);
    }
    // Appends `text` as it is: the caller hands UTF-8.
    void append(std::string_view text);
    void append_null();

    std::int64_t length() const { return validity_.length(); }
    // Text of entry i appended so far (empty for a null).
    std::string_view value(std::int64_t i) const {
        return {data_.data() + offsets_[i],
                static_cast<std::size_t>(offsets_[i + 1] - offsets_[i])};
    }
    // Fails once the text has passed what 32-bit offsets address.
    Status status() const;
    Result<ArrayPtr> finish();

  private:
    std::vector<std::int32_t> offsets_;
    std::vector<char> data_;
    ValidityBuilder validity_;
    bool overflowed_ = false;
};

// Dictionary-encoded text: each distinct text gets the next int32 key in order of first
// appearance and is stored once in the utf8 dictionary; rows hold keys.
class StringDictionaryBuilder {
  public:
    void reserve(std::int64_t n) { indices_.reserve(n); }
    void append(std::string_view text);
    void append_null() { indices_.append_null(); }

    std::int64_t length() const { return indices_.length(); }
    std::int64_t distinct_count() const { return values_.length(); }
    Status status() const;
    Result<ArrayPtr> finish();

  private:
    void rehash(std::size_t slot_count);

    Int32Builder indices_;
    Utf8Builder values_;
    // Open addressing over keys into values_; -1 marks a free slot. Kept at most half full.
    std::vector<std::int32_t> slots_;
    bool overflowed_ = false;
};

namespace detail {

// One zeroed block: `value_bytes` of values, then the validity bitmap of `length` rows at
// a 64-byte boundary. Throws std::bad_alloc when the memory cannot be had.
class SparseBlock {
  public:
    SparseBlock(std::int64_t length, std::int64_t value_bytes);

    std::uint8_t* values() const { return bytes_.data(); }
    void set_valid(std::int64_t i) { bits::set(bytes_.data() + validity_offset_, i); }
    std::int64_t length() const { return length_; }
    // The array of `id` over the block's validity and values (no other buffer).
    Result<ArrayPtr> finish(TypeId id) const;
    Buffer validity() const { return bytes_.slice(validity_offset_, bits::bytes_for(length_)); }
    Buffer values_buffer() const { return bytes_.slice(0, value_bytes_); }

  private:
    std::int64_t length_;
    std::int64_t value_bytes_;
    std::int64_t validity_offset_;
    ZeroedBytes bytes_;
};

}  // namespace detail

// Fixed-width values of an array of `length` rows, each row set at most once, in any
// order; rows never set are null. Nothing is set after finish(), which shares the block.
template <class T, TypeId Id>
class SparsePrimitiveBuilder {
  public:
    explicit SparsePrimitiveBuilder(std::int64_t length)
        : block_(length, length * static_cast<std::int64_t>(sizeof(T))) {}

    void set(std::int64_t i, T value) {
        reinterpret_cast<T*>(block_.values())[i] = value;
        block_.set_valid(i);
    }

    std::int64_t length() const { return block_.length(); }
    Result<ArrayPtr> finish() const { return block_.finish(Id); }

  private:
    detail::SparseBlock block_;
};

using SparseInt64Builder = SparsePrimitiveBuilder<std::int64_t, TypeId::Int64>;
using SparseFloat64Builder = SparsePrimitiveBuilder<double, TypeId::Float64>;
using SparseTimestampMsBuilder = SparsePrimitiveBuilder<std::int64_t, TypeId::TimestampMs>;
using SparseDate32Builder = SparsePrimitiveBuilder<std::int32_t, TypeId::Date32>;
using SparseDurationMsBuilder = SparsePrimitiveBuilder<std::int64_t, TypeId::DurationMs>;

class SparseBooleanBuilder {
  public:
    explicit SparseBooleanBuilder(std::int64_t length)
        : block_(length, bits::bytes_for(length)) {}

    void set(std::int64_t i, bool value) {
        if (value) bits::set(block_.values(), i);
        block_.set_valid(i);
    }

    std::int64_t length() const { return block_.length(); }
    Result<ArrayPtr> finish() const { return block_.finish(TypeId::Boolean); }

  private:
    detail::SparseBlock block_;
};

// Text of an array of `length` rows, set in ascending row order, each row at most once.
// Utf8 offsets cannot stay zero past the first text (they never fall), so the offsets from
// the first text on are written; the offsets before it and the bits of null rows cost
// nothing.
// Fails at finish() like Utf8Builder once the text passes 2^31 - 1 bytes.
class SparseUtf8Builder {
  public:
    explicit SparseUtf8Builder(std::int64_t length)
        : block_(length, (length + 1) * static_cast<std::int64_t>(sizeof(std::int32_t))) {}

    void set(std::int64_t i, std::string_view text);

    std::int64_t length() const { return block_.length(); }
    Result<ArrayPtr> finish();

  private:
    std::int32_t* offsets() const { return reinterpret_cast<std::int32_t*>(block_.values()); }
    // Gives offsets (filled_, end] the current end of the text.
    void fill_offsets(std::int64_t end);

    detail::SparseBlock block_;
    std::vector<char> data_;
    std::int64_t filled_ = 0;  // offsets [0, filled_] hold their final values
    bool overflowed_ = false;
};

// Counts rows of a Null-typed column.
class NullBuilder {
  public:
    void reserve(std::int64_t) {}
    void append_null() { ++length_; }
    std::int64_t length() const { return length_; }
    Result<ArrayPtr> finish();

  private:
    std::int64_t length_ = 0;
};

}  // namespace belvo::arrow
