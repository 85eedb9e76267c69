// The parallel inflate's runs and ranges over the DEFLATE core, and the growable buffers
// they write into.
#include "package/inflate_decoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "base/memory.hpp"
#include "package/deflate/decode.hpp"

namespace belvo::package::inflate {

namespace {

// Buffers from this size on are mappings of their own, grown in place by the kernel.
constexpr std::size_t kMapFrom = std::size_t{4} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t round_to_huge(std::size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

template <class T>
Buffer<T>::~Buffer() {
    release();
}

template <class T>
void Buffer<T>::reserve(std::size_t n) {
    if (n <= capacity_) return;
    if (!owned_) throw std::bad_alloc();
    if (n > SIZE_MAX / sizeof(T) / 2) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
#if defined(__linux__)
    if (bytes >= kMapFrom) {
        const std::size_t want = round_to_huge(bytes);
        void* grown = MAP_FAILED;
        if (mapped_bytes_ != 0) {
            grown = mremap(data_, mapped_bytes_, want, MREMAP_MAYMOVE);
        } else {
            grown = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (grown != MAP_FAILED && data_ != nullptr) {
                std::memcpy(grown, data_, size_ * sizeof(T));
                std::free(data_);
            }
        }
        if (grown == MAP_FAILED) throw std::bad_alloc();
        prefer_huge_pages(grown, want);
        data_ = static_cast<T*>(grown);
        mapped_bytes_ = want;
        capacity_ = want / sizeof(T);
        return;
    }
#endif
    void* grown = std::realloc(data_, bytes);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = n;
}

template <class T>
void Buffer<T>::release() {
    if (!owned_) {
        data_ = nullptr;
        size_ = capacity_ = 0;
        owned_ = true;
        return;
    }
#if defined(__linux__)
    if (mapped_bytes_ != 0) {
        munmap(data_, mapped_bytes_);
    } else {
        std::free(data_);
    }
#else
    std::free(data_);
#endif
    data_ = nullptr;
    size_ = capacity_ = mapped_bytes_ = 0;
}

template <class T>
void Buffer<T>::swap(Buffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(mapped_bytes_, other.mapped_bytes_);
    std::swap(owned_, other.owned_);
}

template class Buffer<std::uint8_t>;
template class Buffer<std::uint16_t>;

std::uint64_t Run::decoded() const {
    return symbol_count() + byte_count();
}

namespace {

using deflate::Accept;
using deflate::BitReader;
using deflate::Status;

// Room past the output a growing buffer keeps: one step of the decode loop and then some.
constexpr std::size_t kSlack = kRangeSlack - 1;
static_assert(kSlack >= deflate::kStep);

// The core's output over a Buffer: it grows (when owned) up to `limit` elements. A buffer
// over memory of another owner has room for kSlack past the limit.
template <class T>
class BufferOut {
  public:
    using Elem = T;
    static constexpr bool kWrites = true;

    BufferOut(Buffer<T>& buf, std::size_t limit) : buf_(buf), limit_(limit) {}

    T* cursor() { return buf_.data() + buf_.size(); }
    std::uint64_t at(const T* o) const { return static_cast<std::uint64_t>(o - buf_.data()); }
    std::uint64_t limit() const { return limit_; }
    void finish(T* o) { buf_.set_size(static_cast<std::size_t>(o - buf_.data())); }

    std::pair<T*, T*> make_room(T* o) {
        const auto at = static_cast<std::size_t>(o - buf_.data());
        buf_.set_size(at);
        grow(at + kSlack + 1);
        o = buf_.data() + at;
        const std::size_t cap = buf_.capacity();
        const std::size_t room = cap > at + deflate::kStep ? cap - at - deflate::kStep : 0;
        const std::size_t ahead = limit_ > at + deflate::kStep ? limit_ - at - deflate::kStep : 0;
        return {o, o + std::min(room, ahead)};
    }

    Status put_stored(const unsigned char* input, const deflate::StoredBlock& block) {
        if (block.available < block.length) return Status::bad_data;
        const std::size_t size = buf_.size();
        if (size + block.length > limit_) return Status::too_much;
        grow(size + block.length + kSlack);
        T* o = buf_.data() + size;
        const unsigned char* from = input + block.data;
        for (std::uint32_t i = 0; i < block.length; ++i)
            o[i] = from[i];
        buf_.set_size(size + block.length);
        return Status::ok;
    }

  private:
    void grow(std::size_t need) {
        if (buf_.capacity() >= need || !buf_.owned()) return;
        buf_.reserve(
            std::max({need, std::min(buf_.capacity() * 2, limit_ + kSlack), std::size_t{1} << 16}));
    }

    Buffer<T>& buf_;
    std::size_t limit_;
};

// Decodes the block at `bit` into `out`, whose size may grow to `limit`; moves `bit` past it.
template <class T>
bool next_block(std::string_view input, std::uint64_t& bit, bool& final_seen, Buffer<T>& out,
                std::size_t limit) {
    BitReader r(input, bit);
    if (!r.within()) return false;
    const deflate::BlockHeader h = deflate::read_block_header(r);
    deflate::Tables scratch;
    BufferOut<T> to(out, limit);
    if (deflate::decode_block<Accept::strict>(r, h, scratch, to) != Status::ok) return false;
    final_seen = h.final;
    bit = r.position();
    return true;
}

// Index of the last placeholder among the last kWindow symbols, or none.
std::ptrdiff_t last_placeholder(const std::uint16_t* end) {
    const std::uint16_t* p = end;
    const std::uint16_t* const stop = end - kWindow;
    while (p > stop) {
        const std::uint16_t* block = p - 64;
        std::uint16_t any = 0;
        for (int i = 0; i < 64; ++i)
            any |= block[i];
        if (any >= 256) {
            for (const std::uint16_t* q = p; q > block;)
                if (*--q >= 256) return q - stop;
        }
        p = block;
    }
    return -1;
}

// A sliding run's buffer holds this many elements past its window before it slides.
constexpr std::size_t kSlideAt = std::size_t{1} << 20;

// Keeps only the last kWindow elements of `buf` (which has `prefix` elements before its
// output) at its front; returns how many elements of output were dropped.
template <class T>
std::uint64_t slide(Buffer<T>& buf, std::size_t prefix) {
    const std::size_t size = buf.size();
    std::memmove(buf.data(), buf.data() + size - kWindow, kWindow * sizeof(T));
    buf.set_size(kWindow);
    return size - prefix;
}

// After a block of a run without history: once the last kWindow symbols are all bytes, the
// run continues in bytes with them as its window.
void maybe_go_bytes(Run& run) {
    const auto decoded = static_cast<std::size_t>(run.symbol_count());
    if (decoded < run.next_clean_check) return;
    const std::uint16_t* end = run.symbols.data() + run.symbols.size();
    const std::ptrdiff_t dirty = last_placeholder(end);
    if (dirty >= 0) {
        run.next_clean_check = decoded + static_cast<std::size_t>(dirty) + 1;
        return;
    }
    run.bytes.reserve(run.sliding ? kWindow * 4 : std::max<std::size_t>(kWindow * 4, decoded * 2));
    const std::uint16_t* window = end - kWindow;
    for (std::size_t i = 0; i < kWindow; ++i)
        run.bytes.data()[i] = static_cast<std::uint8_t>(window[i]);
    run.bytes.set_size(kWindow);
    run.byte_prefix = kWindow;
    run.bytes_dropped = 0;
    run.symbolic = false;
}

std::uint64_t initial_room(std::string_view input, std::uint64_t max_decoded, bool sliding) {
    const std::uint64_t room = std::min<std::uint64_t>(max_decoded, input.size() * 4);
    return (sliding ? std::min<std::uint64_t>(room, 4 * kWindow) : room) + kSlack + 1;
}

}  // namespace

void start_with_history(Run& run, std::string_view input, std::uint64_t max_decoded, bool sliding) {
    run = Run{};
    run.input = input;
    run.max_decoded = max_decoded;
    run.sliding = sliding;
    run.bytes.reserve(initial_room(input, max_decoded, sliding));
}

void start_without_history(Run& run, std::string_view input, std::uint64_t bit,
                           std::uint64_t max_decoded, bool sliding) {
    // A run restarted at another candidate keeps its buffers; the placeholders of the window
    // are only written over by a slide.
    const bool window_ready = run.symbols.size() >= kWindow && run.symbols_dropped == 0;
    run.input = input;
    run.bit = bit;
    run.final_seen = false;
    run.symbolic = true;
    run.max_decoded = max_decoded;
    run.next_clean_check = kWindow;
    run.sliding = sliding;
    run.symbols_dropped = 0;
    run.bytes_dropped = 0;
    run.bytes.set_size(0);
    run.byte_prefix = 0;
    if (!window_ready) {
        run.symbols.reserve(kWindow + initial_room(input, max_decoded, sliding) / 8);
        for (std::size_t j = 0; j < kWindow; ++j)
            run.symbols.data()[j] = static_cast<std::uint16_t>(256 + j);
    }
    run.symbols.set_size(kWindow);
}

bool decode_block(Run& run) {
    if (run.final_seen) return false;
    bool ok = false;
    if (run.symbolic) {
        const std::size_t limit =
            kWindow + static_cast<std::size_t>(run.max_decoded - run.symbols_dropped);
        ok = next_block(run.input, run.bit, run.final_seen, run.symbols, limit);
    } else {
        const std::size_t limit =
            run.byte_prefix +
            static_cast<std::size_t>(run.max_decoded - run.symbol_count() - run.bytes_dropped);
        ok = next_block(run.input, run.bit, run.final_seen, run.bytes, limit);
    }
    if (!ok || run.decoded() > run.max_decoded) return false;
    if (run.symbolic) maybe_go_bytes(run);
    if (run.sliding) {
        if (run.symbolic && run.symbols.size() > kWindow + kSlideAt) {
            run.symbols_dropped += slide(run.symbols, kWindow);
        } else if (!run.symbolic && run.bytes.size() > kWindow + kSlideAt) {
            run.bytes_dropped += slide(run.bytes, run.byte_prefix);
            run.byte_prefix = kWindow;
        }
    }
    return true;
}

bool decode_range(std::string_view input, std::uint64_t bit, std::uint64_t end_bit,
                  const std::uint8_t* window, std::size_t window_size, std::uint8_t* out,
                  std::size_t length) {
    // Until kWindow bytes are decoded, matches may reach into the window: those blocks go to
    // a buffer after it. From there on every match lies within `out`.
    Buffer<std::uint8_t> head;
    head.reserve(window_size + std::min(length, 4 * kWindow) + kSlack + 1);
    if (window_size > 0) std::memcpy(head.data(), window, window_size);
    head.set_size(window_size);
    bool final_seen = false;
    while (!final_seen && bit < end_bit && head.size() - window_size < kWindow) {
        if (!next_block(input, bit, final_seen, head, window_size + length)) return false;
    }
    const std::size_t done = head.size() - window_size;
    if (done > 0) std::memcpy(out, head.data() + window_size, done);
    head.release();
    Buffer<std::uint8_t> in_place = Buffer<std::uint8_t>::over(out, done, length + kSlack + 1);
    while (!final_seen && bit < end_bit) {
        if (!next_block(input, bit, final_seen, in_place, length)) return false;
    }
    return bit == end_bit && in_place.size() == length;
}

bool may_start_dynamic_block(std::string_view input, std::uint64_t bit) {
    const std::uint64_t size = input.size();
    if ((bit >> 3) + 16 > size) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(input.data()) + (bit >> 3);
    const unsigned shift = static_cast<unsigned>(bit & 7);
    std::uint64_t head = deflate::load_le64(p) >> shift;
    // final bit 0, type 2, HLIT <= 29, HDIST <= 29
    if ((head & 7) != 4) return false;
    if (((head >> 3) & 31) > 29 || ((head >> 8) & 31) > 29) return false;
    const unsigned hclen = static_cast<unsigned>((head >> 13) & 15) + 4;
    // The code-length lengths start 17 bits in: the first 18 come from one load 2 bytes on,
    // the 19th (71 bits in) from one 8 bytes on.
    std::uint64_t lens = deflate::load_le64(p + 2) >> (shift + 1);
    unsigned kraft = 0;
    for (unsigned i = 0; i < std::min(hclen, 18u); ++i) {
        const unsigned len = static_cast<unsigned>(lens & 7);
        lens >>= 3;
        if (len != 0) kraft += 128u >> len;
    }
    if (hclen == 19) {
        const unsigned len = static_cast<unsigned>((deflate::load_le64(p + 8) >> (shift + 7)) & 7);
        if (len != 0) kraft += 128u >> len;
    }
    return kraft == 128;
}

}  // namespace belvo::package::inflate
