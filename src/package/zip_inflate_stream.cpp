// The streaming driver of the DEFLATE core: blocks decode into a buffer of history plus a
// span; every 64 KiB the new bytes go to the sink, and once the span is full the last 32 KiB
// slide to the front. A stream that ends early, names a code its block does not define or
// reaches back before its start is "BadData", one that gives more than allowed
// "InsufficientSpace", as libdeflate calls them.
#include "package/zip_inflate_stream.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "base/strcat.hpp"
#include "package/deflate/decode.hpp"
#include "package/inflate_budget.hpp"
#include "package/zip_format.hpp"

namespace belvo::package {

namespace {

using deflate::Status;

constexpr std::size_t kHistory = deflate::kWindow;
constexpr std::size_t kPiece = 65536;
constexpr std::size_t kSpan = 4 * kPiece;

// The core's output: [history][span][one step of slack]. Invariants between calls: the
// bytes before `sent_` have gone to the sink, `o_` is where the next block writes, and
// `dropped_` bytes of output slid off the front.
class Window {
  public:
    using Elem = std::uint8_t;
    static constexpr bool kWrites = true;

    Window(std::uint64_t limit, const std::function<void(std::string_view)>& sink)
        : buffer_(new std::uint8_t[kHistory + kSpan + deflate::kStep]),
          o_(buffer_.get()),
          sent_(o_),
          limit_(limit),
          sink_(sink) {}

    Elem* cursor() { return o_; }
    std::uint64_t at(const Elem* o) const {
        return dropped_ + static_cast<std::uint64_t>(o - buffer_.get());
    }
    std::uint64_t limit() const { return limit_; }
    void finish(Elem* o) { o_ = o; }

    std::pair<Elem*, Elem*> make_room(Elem* o) {
        if (o - sent_ >= static_cast<std::ptrdiff_t>(kPiece)) flush(o);
        if (o >= span_end()) o = slide(o);
        std::size_t room = std::min(static_cast<std::size_t>(span_end() - o),
                                    kPiece - static_cast<std::size_t>(o - sent_));
        const std::uint64_t left = limit_ - at(o);
        if (left < room + deflate::kStep) {
            room = left > deflate::kStep ? static_cast<std::size_t>(left - deflate::kStep) : 0;
        }
        return {o, o + room};
    }

    // A decoder reading byte by byte stops at whichever comes first: the end of the input
    // or the limit (the input is read before each byte is stored).
    Status put_stored(const unsigned char* input, const deflate::StoredBlock& block) {
        const std::uint64_t room = limit_ - at(o_);
        if (block.length > block.available || block.length > room) {
            return room < block.length && room < block.available ? Status::too_much
                                                                 : Status::bad_data;
        }
        const unsigned char* from = input + block.data;
        std::size_t left = block.length;
        while (left > 0) {
            o_ = make_room(o_).first;
            const std::size_t n = std::min({left, static_cast<std::size_t>(span_end() - o_),
                                            kPiece - static_cast<std::size_t>(o_ - sent_)});
            std::memcpy(o_, from, n);
            o_ += n;
            from += n;
            left -= n;
        }
        return Status::ok;
    }

    void flush() { flush(o_); }

  private:
    Elem* span_end() const { return buffer_.get() + kHistory + kSpan; }

    void flush(Elem* o) {
        if (o > sent_) sink_(std::string_view(reinterpret_cast<const char*>(sent_), o - sent_));
        sent_ = o;
    }

    // Returns where `o` is after the slide.
    Elem* slide(Elem* o) {
        flush(o);
        std::memmove(buffer_.get(), o - kHistory, kHistory);
        dropped_ += static_cast<std::uint64_t>(o - buffer_.get()) - kHistory;
        sent_ = buffer_.get() + kHistory;
        return sent_;
    }

    std::unique_ptr<std::uint8_t[]> buffer_;
    Elem* o_;
    Elem* sent_;
    std::uint64_t dropped_ = 0;
    std::uint64_t limit_;
    const std::function<void(std::string_view)>& sink_;
};

}  // namespace

PackageResult<void> inflate_entry_to(std::uint16_t method, std::string_view payload,
                                     std::uint64_t uncompressed_size, std::string_view entry_name,
                                     const std::function<void(std::string_view)>& sink) {
    if (method == kMethodStored) {
        if (!payload.empty()) sink(payload);
        return {};
    }
    if (method != kMethodDeflate)
        return std::unexpected(
            PackageError::inflate(cat("unsupported compression method ", method)));
    const std::uint64_t compressed = payload.size();
    BELVO_CHECK(check_declared_size(compressed, uncompressed_size, entry_name));
    // A declared size of 0 means "not recorded", and the output may then grow to a bound set
    // by the payload; a recorded size is never exceeded (a shorter output is taken, as
    // `inflate_entry` takes it).
    const std::uint64_t limit =
        uncompressed_size != 0 ? uncompressed_size : undeclared_size_limit(compressed);
    BELVO_CHECK(inflate_stream_to(payload, limit, sink));
    return {};
}

PackageResult<std::uint64_t> inflate_stream_to(std::string_view input, std::uint64_t limit,
                                               const std::function<void(std::string_view)>& sink) {
    Window out(limit, sink);
    deflate::BitReader in(input, 0);
    // A dynamic block's tables; not zero-filled.
    auto scratch = std::make_unique_for_overwrite<deflate::Tables>();
    for (;;) {
        const deflate::BlockHeader header = deflate::read_block_header(in);
        const Status step =
            deflate::decode_block<deflate::Accept::as_libdeflate>(in, header, *scratch, out);
        if (step == Status::bad_data) return std::unexpected(PackageError::inflate("BadData"));
        if (step == Status::too_much)
            return std::unexpected(PackageError::inflate("InsufficientSpace"));
        if (header.final) break;
    }
    out.flush();
    // A block that decodes ends within the input; the stream ends with the byte its last bit
    // lies in.
    return (in.position() + 7) / 8;
}

}  // namespace belvo::package
