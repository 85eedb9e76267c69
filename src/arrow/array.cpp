// Construction and checking of arrays. Every array goes through Array::make, so an array
// that exists has buffers large enough for its length and offsets and indices that stay
// inside them: exporting or reading it can never run past a buffer.
#include "arrow/array.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "base/strcat.hpp"

namespace belvo::arrow {

namespace {

Status check_size(const DataType& type, int index, const Buffer& buffer, std::int64_t need) {
    if (need == 0 || (!buffer.empty() && buffer.size() >= need)) return {};
    return fail(cat(to_string(type), " array: buffer ", index, " holds ", buffer.size(), " bytes, ",
                    need, " needed"));
}

template <class Offset>
Status check_offsets(const Buffer& offsets_buffer, const Buffer& data, std::int64_t length) {
    const auto* offsets = offsets_buffer.as<Offset>();
    if (length == 0) return {};
    if (offsets[0] < 0) return fail(cat("utf8 offset 0 is negative: ", offsets[0]));
    for (std::int64_t i = 0; i < length; ++i) {
        if (offsets[i + 1] < offsets[i]) {
            return fail(cat("utf8 offsets fall at position ", i + 1, ": ", offsets[i], " then ",
                            offsets[i + 1]));
        }
    }
    if (offsets[length] > data.size()) {
        return fail(cat("utf8 offsets end at ", offsets[length], " beyond ", data.size(),
                        " bytes of data"));
    }
    return {};
}

template <class T>
bool all_keys_below(const T* keys, std::int64_t length, std::int64_t bound) {
    using U = std::make_unsigned_t<T>;
    U top = 0;
    // Unsigned, a negative key is above every bound; the maximum of the raw keys says it all.
    for (std::int64_t i = 0; i < length; ++i)
        top = std::max(top, static_cast<U>(keys[i]));
    return static_cast<std::uint64_t>(top) < static_cast<std::uint64_t>(bound) &&
           (length == 0 || bound > 0);
}

// Calls f with a null pointer of the C type of the integer type `id`; false for any other type.
template <class F>
bool visit_integer_type(TypeId id, F&& f) {
    switch (id) {
        case TypeId::Int8:
            f(static_cast<const std::int8_t*>(nullptr));
            return true;
        case TypeId::Int16:
            f(static_cast<const std::int16_t*>(nullptr));
            return true;
        case TypeId::Int32:
            f(static_cast<const std::int32_t*>(nullptr));
            return true;
        case TypeId::Int64:
            f(static_cast<const std::int64_t*>(nullptr));
            return true;
        case TypeId::UInt8:
            f(static_cast<const std::uint8_t*>(nullptr));
            return true;
        case TypeId::UInt16:
            f(static_cast<const std::uint16_t*>(nullptr));
            return true;
        case TypeId::UInt32:
            f(static_cast<const std::uint32_t*>(nullptr));
            return true;
        case TypeId::UInt64:
            f(static_cast<const std::uint64_t*>(nullptr));
            return true;
        default:
            return false;
    }
}

// Whether every raw key, null slots included, lies in [0, bound).
bool keys_within(TypeId id, const Buffer& values, std::int64_t length, std::int64_t bound) {
    bool within = false;
    return visit_integer_type(id,
                              [&](auto tag) {
                                  using T = std::remove_cvref_t<decltype(*tag)>;
                                  within = all_keys_below(values.as<T>(), length, bound);
                              }) &&
           within;
}

std::int64_t read_integer(TypeId id, const Buffer& values, std::int64_t i) {
    std::int64_t value = 0;
    if (!visit_integer_type(id, [&](auto tag) {
            using T = std::remove_cvref_t<decltype(*tag)>;
            value = static_cast<std::int64_t>(values.as<T>()[i]);
        }))
        internal_failure("arrow: integer value of a non-integer array");
    return value;
}

Status check_layout(const DataType& type, std::int64_t length, const std::vector<Buffer>& buffers,
                    const std::vector<ArrayPtr>& children, const ArrayPtr& dictionary) {
    if (length < 0) return fail(cat("negative array length ", length));
    auto expected_buffers = static_cast<std::size_t>(buffer_count(type.id));
    if (buffers.size() != expected_buffers) {
        return fail(cat(to_string(type), " array: ", expected_buffers, " buffers expected, got ",
                        buffers.size()));
    }
    if (type.id == TypeId::Null) return {};
    if (!buffers[0].empty()) {
        if (auto s = check_size(type, 0, buffers[0], bits::bytes_for(length)); !s) return s;
    }
    if (int width = value_width(type)) {
        if (auto s = check_size(type, 1, buffers[1], length * width); !s) return s;
    }
    switch (type.id) {
        case TypeId::Boolean:
            return check_size(type, 1, buffers[1], bits::bytes_for(length));
        case TypeId::Utf8: {
            if (auto s = check_size(type, 1, buffers[1], (length + 1) * 4); !s) return s;
            return check_offsets<std::int32_t>(buffers[1], buffers[2], length);
        }
        case TypeId::LargeUtf8: {
            if (auto s = check_size(type, 1, buffers[1], (length + 1) * 8); !s) return s;
            return check_offsets<std::int64_t>(buffers[1], buffers[2], length);
        }
        case TypeId::Struct: {
            if (children.size() != type.fields.size()) {
                return fail(cat("struct of ", type.fields.size(), " fields given ", children.size(),
                                " children"));
            }
            for (std::size_t i = 0; i < children.size(); ++i) {
                const Field& f = type.fields[i];
                if (children[i] == nullptr || children[i]->type() != f.type) {
                    return fail(
                        cat("struct field '", f.name, "' of type ", to_string(f.type), " given a ",
                            children[i] ? to_string(children[i]->type()) : "missing", " array"));
                }
                if (children[i]->length() != length) {
                    return fail(cat("struct field '", f.name, "' holds ", children[i]->length(),
                                    " rows, the struct ", length));
                }
            }
            return {};
        }
        case TypeId::Dictionary: {
            if (!is_integer(type.index) || (type.dictionary_values != TypeId::Utf8 &&
                                             type.dictionary_values != TypeId::LargeUtf8)) {
                return fail(cat("unsupported dictionary type ", to_string(type)));
            }
            if (dictionary == nullptr || dictionary->id() != type.dictionary_values) {
                return fail(cat("a dictionary array needs ",
                                to_string(type.dictionary_values), " dictionary values"));
            }
            // Most key columns are in range even in their null slots: one vectorisable pass
            // over the raw keys settles those, and only a column that fails it is walked key
            // by key for the first valid key out of range.
            if (keys_within(type.index, buffers[1], length, dictionary->length())) return {};
            const std::uint8_t* validity = buffers[0].empty() ? nullptr : buffers[0].data();
            for (std::int64_t i = 0; i < length; ++i) {
                if (validity && !bits::get(validity, i)) continue;
                const std::int64_t key = read_integer(type.index, buffers[1], i);
                if (key < 0 || key >= dictionary->length()) {
                    return fail(cat("dictionary index ", key, " at position ", i,
                                    " is outside a dictionary of ", dictionary->length(),
                                    " values"));
                }
            }
            return {};
        }
        default:
            return {};
    }
}

}  // namespace

Result<ArrayPtr> Array::make(DataType type, std::int64_t length, std::vector<Buffer> buffers,
                             std::vector<ArrayPtr> children, ArrayPtr dictionary) {
    BELVO_CHECK(check_layout(type, length, buffers, children, dictionary));
    std::shared_ptr<Array> array(new Array());
    array->length_ = length;
    if (type.id == TypeId::Null) {
        array->null_count_ = length;
    } else if (!buffers[0].empty()) {
        array->null_count_ = length - bits::count_set(buffers[0].data(), length);
        if (array->null_count_ == 0) buffers[0] = Buffer();
    }
    array->type_ = std::move(type);
    array->buffers_ = std::move(buffers);
    array->children_ = std::move(children);
    array->dictionary_ = std::move(dictionary);
    return array;
}

std::int64_t Array::integer_value(std::int64_t i) const {
    return read_integer(type_.id == TypeId::Dictionary ? type_.index : type_.id, buffers_[1], i);
}

ArrayPtr null_array(std::int64_t length) {
    auto array = Array::make(TypeId::Null, length, {});
    ensure_ok(array);
    return *array;
}

ArrayPtr all_null_array(const DataType& type, std::int64_t length) {
    if (type.id == TypeId::Null) return null_array(length);
    std::vector<Buffer> buffers{zero_buffer(bits::bytes_for(length))};
    std::vector<ArrayPtr> children;
    ArrayPtr dictionary;
    switch (type.id) {
        case TypeId::Boolean:
            buffers.push_back(zero_buffer(bits::bytes_for(length)));
            break;
        case TypeId::Utf8:
        case TypeId::LargeUtf8:
            buffers.push_back(zero_buffer((length + 1) * (type.id == TypeId::Utf8 ? 4 : 8)));
            buffers.push_back(zero_buffer(0));
            break;
        case TypeId::Struct:
            for (const Field& f : type.fields)
                children.push_back(all_null_array(f.type, length));
            break;
        case TypeId::Dictionary:
            buffers.push_back(zero_buffer(length * value_width(type)));
            dictionary = all_null_array(type.dictionary_values, 0);
            break;
        default:
            buffers.push_back(zero_buffer(length * value_width(type)));
            break;
    }
    auto array =
        Array::make(type, length, std::move(buffers), std::move(children), std::move(dictionary));
    ensure_ok(array);
    return *array;
}

Result<ArrayPtr> dictionary_array(const ArrayPtr& indices, ArrayPtr values) {
    if (indices->id() != TypeId::Int32) {
        return fail(cat("dictionary indices must be int32, got ", to_string(indices->type())));
    }
    return Array::make(TypeId::Dictionary, indices->length(), indices->buffers(), {},
                       std::move(values));
}

Result<ArrayPtr> struct_array(std::vector<Field> fields, std::vector<ArrayPtr> children,
                              std::int64_t length) {
    return Array::make(struct_type(std::move(fields)), length, {Buffer()}, std::move(children));
}

}  // namespace belvo::arrow
