// The formula value: a tag and a payload in 16 bytes, so that values pass by copy through
// the evaluator and the function handlers. Text and arrays live in immutable heap blocks
// shared between copies through an atomic count; copying a value is a count increment and
// never copies the payload, and no lock is needed because a built block never changes. A text
// block keeps the text's length in UTF-16 units, counted once when it is made (every text is
// counted, ASCII or not, unless its maker knows the count), so that the limit of a cell and
// the positions of the text functions cost no further pass over the text: a text with as many
// units as bytes is all ASCII, and its positions are its byte offsets.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "base/cell_error.hpp"
#include "base/expected.hpp"
#include "base/internal_error.hpp"
#include "calc/meters.hpp"

namespace belvo::calc {

// The error kinds of cells and formulas alike; the codes and their order are fixed (TYPE,
// ERROR.TYPE and the conversion to Python switch on them).
using ErrorKind = CellErrorKind;
inline constexpr std::size_t kErrorKindCount = kCellErrorKindCount;

// The error's literal: #NULL!, #DIV/0!, …
std::string_view error_text(ErrorKind kind);

// The error literal a text names, ignoring case, surrounding white space and a leading '='
// (" =#n/a " names #N/A), or none.
std::optional<ErrorKind> parse_error_literal(std::string_view text);

// The variants, in their fixed order.
enum class ValueTag : std::uint8_t { Number, Text, Bool, Empty, Error, Array };

class Value;
struct ArrayValue;

// A failure ends the enclosing operator; an Error value is data. Both kinds stay apart.
using EvalResult = Expected<Value, ErrorKind>;

class Value {
  public:
    Value() noexcept : tag_(ValueTag::Empty) {}
    static Value number(double v) noexcept {
        Value out;
        out.tag_ = ValueTag::Number;
        out.number_ = v;
        return out;
    }
    // A text a formula makes, and a text read from a cell, which may be longer than a formula
    // may make: the evaluator holds only the first to what a cell holds (text_fits_cell), so
    // a function handing on a cell's text it was given hands it on as it is.
    static Value text(std::string_view s);
    static Value cell_text(std::string_view s);
    // The made text a + b, of `units` UTF-16 units (the sum of theirs, which its maker knows).
    static Value joined_text(std::string_view a, std::string_view b, std::size_t units);
    static Value boolean(bool b) noexcept {
        Value out;
        out.tag_ = ValueTag::Bool;
        out.small_ = b ? 1 : 0;
        return out;
    }
    static Value empty() noexcept { return Value(); }
    static Value error(ErrorKind k) noexcept {
        Value out;
        out.tag_ = ValueTag::Error;
        out.small_ = static_cast<std::uint8_t>(k);
        return out;
    }

    // Copies, moves and ends are inline: an array of a million numbers is copied and freed
    // a tag test per element, and only a shared block costs a count update.
    Value(const Value& other) noexcept : tag_(other.tag_), small_(other.small_) {
        if (shares()) {
            block_ = other.block_;
            block_->refs.fetch_add(1, std::memory_order_relaxed);
        } else {
            number_ = other.number_;
        }
    }
    Value(Value&& other) noexcept : tag_(other.tag_), small_(other.small_) {
        if (shares()) {
            block_ = other.block_;
            other.tag_ = ValueTag::Empty;
        } else {
            number_ = other.number_;
        }
    }
    Value& operator=(const Value& other) noexcept {
        if (this != &other) {
            Value copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            release();
            new (this) Value(std::move(other));
        }
        return *this;
    }
    ~Value() { release(); }

    ValueTag tag() const noexcept { return tag_; }
    bool is_number() const noexcept { return tag_ == ValueTag::Number; }
    bool is_text() const noexcept { return tag_ == ValueTag::Text; }
    bool is_bool() const noexcept { return tag_ == ValueTag::Bool; }
    bool is_empty() const noexcept { return tag_ == ValueTag::Empty; }
    bool is_error() const noexcept { return tag_ == ValueTag::Error; }
    bool is_array() const noexcept { return tag_ == ValueTag::Array; }
    bool is_made_text() const noexcept { return tag_ == ValueTag::Text && small_ != 0; }

    // Accessors; each requires the matching tag (checked, an internal failure otherwise).
    double as_number() const {
        ensure(tag_ == ValueTag::Number, "value is not a number");
        return number_;
    }
    std::string_view as_text() const;
    // The text's length in UTF-16 units, as LEN counts it.
    std::size_t text_units() const;
    bool as_bool() const;
    ErrorKind as_error() const;
    const ArrayValue& as_array() const;

    // For tests of sharing: the address of the shared block, null for plain values.
    const void* shared_block() const noexcept;

    struct Block {
        std::atomic<std::uint64_t> refs{1};  // 64 bits: no count of copies can wrap it
    };

  private:
    struct TextBlock;
    friend Value make_array_value(ArrayValue array);
    static Value text_block(std::string_view a, std::string_view b, std::size_t units, bool made);

    bool shares() const noexcept { return tag_ == ValueTag::Text || tag_ == ValueTag::Array; }
    void release() noexcept {
        if (!shares()) return;
        const ValueTag was = tag_;
        tag_ = ValueTag::Empty;
        if (block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) free_block(block_, was);
    }
    // The last reference to a block of the kind `was` is gone.
    static void free_block(Block* block, ValueTag was) noexcept;

    ValueTag tag_;
    std::uint8_t small_ = 0;  // Bool: 0 or 1; Error: the kind; Text: 1 when a formula made it
    union {
        double number_;
        Block* block_;  // Text and Array
    };
};
static_assert(sizeof(Value) == 16);

// A text's block is one allocation: the count, the length in bytes and in UTF-16 units, then
// the bytes. Its accessors are inline: a join reads both of each of thousands of texts.
struct Value::TextBlock : Value::Block {
    std::size_t size;
    std::size_t units;
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }
    char* data() { return reinterpret_cast<char*>(this + 1); }
};

inline std::string_view Value::as_text() const {
    ensure(tag_ == ValueTag::Text, "value is not text");
    const auto* text = static_cast<const TextBlock*>(block_);
    return {text->data(), text->size};
}

inline std::size_t Value::text_units() const {
    ensure(tag_ == ValueTag::Text, "value is not text");
    return static_cast<const TextBlock*>(block_)->units;
}

// A rectangular block of values in row-major order; values.size() == rows * cols is the
// producer's promise, not checked.
struct ArrayValue {
    std::vector<Value> values;
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
};

ArrayValue array_from_values(std::uint32_t rows, std::uint32_t cols, std::vector<Value> values);
Value make_array_value(ArrayValue array);

// The element of `v` at (row, col) of a broadcast: a scalar is everywhere, an array's
// single row or column stretches along it; null where the array does not reach.
const Value* broadcast_element(const Value& v, std::uint32_t row, std::uint32_t col);

// The element implicit intersection and '@' take: a single row or column broadcasts.
EvalResult array_element_at(const ArrayValue& array, std::uint32_t row, std::uint32_t col);

}  // namespace belvo::calc
