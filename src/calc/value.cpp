// Shared blocks: a text block is one allocation (value.hpp); an array block holds the
// ArrayValue. The last release frees the block; a deeply nested array is freed level by level
// through an explicit stack, never recursively. A block made while a meter is open on the
// thread adds its elements, or its text's weight, to that meter.
#include "calc/value.hpp"

#include <cstring>
#include <new>
#include <utility>

#include "base/internal_error.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "calc/unicode.hpp"

namespace belvo::calc {

namespace {

struct ArrayBlock : Value::Block {
    ArrayValue array;
    ArrayBlock* next_dying = nullptr;  // the release stack, used only once the count is 0
};

}  // namespace

std::string_view error_text(ErrorKind kind) {
    ensure(static_cast<std::size_t>(kind) < kErrorKindCount, "error kind out of range");
    return cell_error_literal(kind);
}

std::optional<ErrorKind> parse_error_literal(std::string_view text) {
    text = trim_white_space(text);
    if (!text.empty() && text.front() == '=') text.remove_prefix(1);
    return parse_cell_error_literal_ignoring_case(text);
}

Value Value::text(std::string_view s) {
    return text_block(s, {}, utf16_length(s), true);
}

Value Value::cell_text(std::string_view s) {
    return text_block(s, {}, utf16_length(s), false);
}

Value Value::joined_text(std::string_view a, std::string_view b, std::size_t units) {
    return text_block(a, b, units, true);
}

Value Value::text_block(std::string_view a, std::string_view b, std::size_t units, bool made) {
    const std::size_t size = a.size() + b.size();
    void* raw = ::operator new(sizeof(TextBlock) + size);
    auto* block = new (raw) TextBlock;
    block->size = size;
    block->units = units;
    if (!a.empty()) std::memcpy(block->data(), a.data(), a.size());
    if (!b.empty()) std::memcpy(block->data() + a.size(), b.data(), b.size());
    count_made_text(units);
    Value out;
    out.tag_ = ValueTag::Text;
    out.small_ = made ? 1 : 0;
    out.block_ = block;
    return out;
}

void Value::free_block(Block* block, ValueTag tag) noexcept {
    if (tag == ValueTag::Text) {
        auto* text = static_cast<TextBlock*>(block);
        text->~TextBlock();
        ::operator delete(text);
        return;
    }
    // Arrays of arrays are freed through a stack threaded through the dying blocks
    // themselves: each freed array hands its nested arrays (last references only) to the
    // stack instead of freeing them recursively, and nothing is allocated on the way.
    auto* pending = static_cast<ArrayBlock*>(block);
    while (pending) {
        ArrayBlock* current = pending;
        pending = current->next_dying;
        for (Value& element : current->array.values) {
            if (element.tag_ != ValueTag::Array) continue;
            auto* nested = static_cast<ArrayBlock*>(element.block_);
            element.tag_ = ValueTag::Empty;
            if (nested->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                nested->next_dying = pending;
                pending = nested;
            }
        }
        delete current;
    }
}

bool Value::as_bool() const {
    ensure(tag_ == ValueTag::Bool, "value is not a boolean");
    return small_ != 0;
}

ErrorKind Value::as_error() const {
    ensure(tag_ == ValueTag::Error, "value is not an error");
    return static_cast<ErrorKind>(small_);
}

const ArrayValue& Value::as_array() const {
    ensure(tag_ == ValueTag::Array, "value is not an array");
    return static_cast<const ArrayBlock*>(block_)->array;
}

const void* Value::shared_block() const noexcept {
    return tag_ == ValueTag::Text || tag_ == ValueTag::Array ? block_ : nullptr;
}

ArrayValue array_from_values(std::uint32_t rows, std::uint32_t cols, std::vector<Value> values) {
    values.shrink_to_fit();
    return ArrayValue{std::move(values), rows, cols};
}

Value make_array_value(ArrayValue array) {
    auto* block = new ArrayBlock;
    block->array = std::move(array);
    count_made(block->array.values.size());
    Value out;
    out.tag_ = ValueTag::Array;
    out.block_ = block;
    return out;
}

const Value* broadcast_element(const Value& v, std::uint32_t row, std::uint32_t col) {
    if (!v.is_array()) return &v;
    const ArrayValue& a = v.as_array();
    const std::uint32_t r = a.rows == 1 ? 0 : row;
    const std::uint32_t c = a.cols == 1 ? 0 : col;
    if (r >= a.rows || c >= a.cols) return nullptr;
    return &a.values[static_cast<std::size_t>(r) * a.cols + c];
}

EvalResult array_element_at(const ArrayValue& array, std::uint32_t row, std::uint32_t col) {
    const std::uint32_t r = array.rows == 1 ? 0 : row;
    const std::uint32_t c = array.cols == 1 ? 0 : col;
    if (r >= array.rows || c >= array.cols) return std::unexpected(ErrorKind::Value);
    return array.values[static_cast<std::size_t>(r) * array.cols + c];
}

}  // namespace belvo::calc
