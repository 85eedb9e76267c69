// Builder bodies that are not hot enough to inline, and the explicit instantiations of
// the fixed-width builders (kept here so users do not instantiate them again).
#include "arrow/builder.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

namespace belvo::arrow {

namespace {

constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

}  // namespace

void ValidityBuilder::materialize() {
    has_nulls_ = true;
    bits_.reserve(
        static_cast<std::size_t>(bits::bytes_for(std::max(expected_length_, length_ + 1))));
    bits_.assign(static_cast<std::size_t>(length_ / 8), 0xFF);
    if (length_ % 8) bits_.push_back(static_cast<std::uint8_t>((1u << (length_ % 8)) - 1));
}

void ValidityBuilder::set_next(bool valid) {
    if ((length_ & 7) == 0) bits_.push_back(0);
    auto& byte = bits_[static_cast<std::size_t>(length_ >> 3)];
    auto mask = static_cast<std::uint8_t>(1u << (length_ & 7));
    byte = valid ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
}

Buffer ValidityBuilder::finish() {
    Buffer out = has_nulls_ ? Buffer::adopt(std::move(bits_)) : Buffer();
    *this = ValidityBuilder();
    return out;
}

template <class T, TypeId Id>
Result<ArrayPtr> PrimitiveBuilder<T, Id>::finish() {
    std::int64_t length = validity_.length();
    Buffer validity = validity_.finish();
    Buffer values = Buffer::adopt(std::move(values_));
    values_ = {};
    return Array::make(Id, length, {std::move(validity), std::move(values)});
}

template class PrimitiveBuilder<std::int32_t, TypeId::Int32>;
template class PrimitiveBuilder<std::uint32_t, TypeId::UInt32>;
template class PrimitiveBuilder<std::int64_t, TypeId::Int64>;
template class PrimitiveBuilder<double, TypeId::Float64>;
template class PrimitiveBuilder<std::int64_t, TypeId::TimestampMs>;
template class PrimitiveBuilder<std::int32_t, TypeId::Date32>;
template class PrimitiveBuilder<std::int64_t, TypeId::DurationMs>;

Result<ArrayPtr> BooleanBuilder::finish() {
    std::int64_t length = validity_.length();
    Buffer validity = validity_.finish();
    Buffer values = Buffer::adopt(std::move(bits_));
    bits_ = {};
    return Array::make(TypeId::Boolean, length, {std::move(validity), std::move(values)});
}

void Utf8Builder::append(std::string_view text) {
    if (overflowed_) return;
    if (static_cast<std::int64_t>(data_.size() + text.size()) > kMaxOffset) {
        overflowed_ = true;
        return;
    }
    data_.insert(data_.end(), text.begin(), text.end());
    offsets_.push_back(static_cast<std::int32_t>(data_.size()));
    validity_.append_valid();
}

void Utf8Builder::append_null() {
    if (overflowed_) return;
    offsets_.push_back(offsets_.back());
    validity_.append_null();
}

Status Utf8Builder::status() const {
    if (overflowed_) return fail("byte array offset overflow");
    return {};
}

Result<ArrayPtr> Utf8Builder::finish() {
    if (overflowed_) {
        *this = Utf8Builder();
        return fail("byte array offset overflow");
    }
    std::int64_t length = validity_.length();
    Buffer validity = validity_.finish();
    Buffer offsets = Buffer::adopt(std::move(offsets_));
    Buffer data = Buffer::adopt(std::move(data_));
    *this = Utf8Builder();
    return Array::make(TypeId::Utf8, length,
                       {std::move(validity), std::move(offsets), std::move(data)});
}

void StringDictionaryBuilder::append(std::string_view text) {
    if (overflowed_) return;
    if (slots_.empty()) rehash(64);
    std::size_t mask = slots_.size() - 1;
    std::size_t slot = std::hash<std::string_view>{}(text)&mask;
    while (slots_[slot] >= 0) {
        if (values_.value(slots_[slot]) == text) {
            indices_.append(slots_[slot]);
            return;
        }
        slot = (slot + 1) & mask;
    }
    std::int64_t key = values_.length();
    values_.append(text);
    if (key == kMaxOffset || !values_.status()) {
        overflowed_ = true;
        return;
    }
    slots_[slot] = static_cast<std::int32_t>(key);
    indices_.append(static_cast<std::int32_t>(key));
    if (static_cast<std::size_t>(key + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
}

void StringDictionaryBuilder::rehash(std::size_t slot_count) {
    slots_.assign(slot_count, -1);
    std::size_t mask = slot_count - 1;
    for (std::int64_t key = 0; key < values_.length(); ++key) {
        std::size_t slot = std::hash<std::string_view>{}(values_.value(key)) & mask;
        while (slots_[slot] >= 0)
            slot = (slot + 1) & mask;
        slots_[slot] = static_cast<std::int32_t>(key);
    }
}

Status StringDictionaryBuilder::status() const {
    if (!overflowed_) return {};
    if (auto s = values_.status(); !s) return s;
    return fail("dictionary key overflow");
}

Result<ArrayPtr> StringDictionaryBuilder::finish() {
    Status state = status();
    auto values = values_.finish();
    auto indices = indices_.finish();
    *this = StringDictionaryBuilder();
    BELVO_CHECK(state);
    BELVO_CHECK(values);
    BELVO_CHECK(indices);
    return dictionary_array(*indices, std::move(*values));
}

namespace detail {

SparseBlock::SparseBlock(std::int64_t length, std::int64_t value_bytes)
    : length_(length),
      value_bytes_(value_bytes),
      validity_offset_((value_bytes + 63) / 64 * 64),
      bytes_(validity_offset_ + bits::bytes_for(length)) {}

Result<ArrayPtr> SparseBlock::finish(TypeId id) const {
    return Array::make(id, length_, {validity(), values_buffer()});
}

}  // namespace detail

void SparseUtf8Builder::set(std::int64_t i, std::string_view text) {
    if (overflowed_) return;
    if (static_cast<std::int64_t>(data_.size() + text.size()) > kMaxOffset) {
        overflowed_ = true;
        return;
    }
    fill_offsets(i);
    data_.insert(data_.end(), text.begin(), text.end());
    offsets()[i + 1] = static_cast<std::int32_t>(data_.size());
    filled_ = i + 1;
    block_.set_valid(i);
}

void SparseUtf8Builder::fill_offsets(std::int64_t end) {
    // Before the first text the offsets are the block's zeros and stay unwritten.
    if (end <= filled_) return;
    if (!data_.empty())
        std::fill(offsets() + filled_ + 1, offsets() + end + 1,
                  static_cast<std::int32_t>(data_.size()));
    filled_ = end;
}

Result<ArrayPtr> SparseUtf8Builder::finish() {
    if (overflowed_) return fail("byte array offset overflow");
    fill_offsets(block_.length());
    Buffer data = Buffer::adopt(std::move(data_));
    return Array::make(TypeId::Utf8, block_.length(),
                       {block_.validity(), block_.values_buffer(), std::move(data)});
}

Result<ArrayPtr> NullBuilder::finish() {
    return null_array(std::exchange(length_, 0));
}

}  // namespace belvo::arrow
