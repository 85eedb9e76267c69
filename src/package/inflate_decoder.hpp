// The parallel inflate's driver of the DEFLATE core (deflate/core.hpp): blocks decoded from
// any block boundary of a stream, with or without the 32 KiB of history before it.
//
// Without history it writes 16-bit symbols: 0-255 are bytes and 256 + j stands for byte j of
// the unknown 32 KiB window that precedes the start, so the output can be resolved once the
// window is known. Once the last 32 KiB written hold no placeholder it switches to plain
// bytes. With history (a decode from the stream's start) it writes bytes throughout. A
// sliding run keeps only the last 32 KiB and the blocks since, enough to find where it ends
// and what its last 32 KiB are; decode_range then writes the bytes with the window known.
//
// It decodes under the core's strict rule, which refuses more than it must: over-subscribed
// and incomplete codes alike, code counts beyond the ones with meaning (286 lengths, 30
// distances), the symbols that never occur, and any read past the end of the input. A
// refusal here only means "not confirmed"; the caller then decodes the stream by other means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "package/deflate/core.hpp"

namespace belvo::package::inflate {

using deflate::kWindow;

// A growable buffer of trivially copyable elements that is never zero-filled.
template <class T>
class Buffer {
  public:
    Buffer() = default;
    // A buffer over memory it does not own, which never grows.
    static Buffer over(T* data, std::size_t size, std::size_t capacity) {
        Buffer b;
        b.data_ = data;
        b.size_ = size;
        b.capacity_ = capacity;
        b.owned_ = false;
        return b;
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer(Buffer&& other) noexcept { swap(other); }
    Buffer& operator=(Buffer&& other) noexcept {
        Buffer moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~Buffer();

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool owned() const { return owned_; }
    void set_size(std::size_t n) { size_ = n; }
    // Room for at least `n` elements; throws std::bad_alloc.
    void reserve(std::size_t n);
    void release();

  private:
    void swap(Buffer& other) noexcept;
    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t mapped_bytes_ = 0;  // non-zero when `data_` is a mapping of its own
    bool owned_ = true;
};

extern template class Buffer<std::uint8_t>;
extern template class Buffer<std::uint16_t>;

// The decoding state of one run of blocks. Between blocks it is only the bit position and
// what was written so far.
struct Run {
    std::string_view input;
    std::uint64_t bit = 0;  // where the next block starts
    bool final_seen = false;
    bool symbolic = false;  // output still goes to `symbols`
    // [kWindow placeholders][decoded symbols]; empty for a run with history.
    Buffer<std::uint16_t> symbols;
    // [prefix][decoded bytes]: the prefix is the clean window taken over from `symbols`, or
    // nothing for a run from the stream's start.
    Buffer<std::uint8_t> bytes;
    std::size_t byte_prefix = 0;
    std::uint64_t max_decoded = 0;  // more output than this is refused
    std::size_t next_clean_check = kWindow;
    // A sliding run drops all but the last kWindow of its buffer after a block; these count
    // what was dropped from each.
    bool sliding = false;
    std::uint64_t symbols_dropped = 0;
    std::uint64_t bytes_dropped = 0;

    std::uint64_t decoded() const;
    std::uint64_t symbol_count() const {
        return symbols.size() > 0 ? symbols.size() - kWindow + symbols_dropped : 0;
    }
    std::uint64_t byte_count() const {
        return bytes.size() > 0 ? bytes.size() - byte_prefix + bytes_dropped : 0;
    }
};

// A run from bit 0 of `input`, writing bytes.
void start_with_history(Run& run, std::string_view input, std::uint64_t max_decoded,
                        bool sliding = false);
// A run from `bit`, writing symbols.
void start_without_history(Run& run, std::string_view input, std::uint64_t bit,
                           std::uint64_t max_decoded, bool sliding = false);

// Decodes the block at `run.bit`. False on anything refused (the run is then unusable).
// Throws std::bad_alloc.
[[nodiscard]] bool decode_block(Run& run);

// Decodes the blocks from `bit` with `window` (up to kWindow bytes) as history into
// out[0, length); true when they end exactly at `end_bit` having written exactly `length`
// bytes. out[length, length + kRangeSlack) must lie in the same allocation; a decode that
// gives no more than `length` bytes leaves it as it was.
inline constexpr std::size_t kRangeSlack = 258 + 16 + 1;
[[nodiscard]] bool decode_range(std::string_view input, std::uint64_t bit, std::uint64_t end_bit,
                                const std::uint8_t* window, std::size_t window_size,
                                std::uint8_t* out, std::size_t length);

// Cheap test of what a non-final dynamic block's header starting at `bit` must look like:
// the block type, the code counts and a complete code-length code.
[[nodiscard]] bool may_start_dynamic_block(std::string_view input, std::uint64_t bit);

}  // namespace belvo::package::inflate
