// Pieces are found and decoded in one parallel step, each up to the first block boundary at
// or after the next cut. A sequential walk then chains them: a piece that stopped short of
// its successor's start (the boundary it reached began a stored or fixed block, or the
// successor found nothing in its range) is decoded on until it reaches it; landing past it
// means the successor's start was false. Resolving the windows costs 32 KiB per piece in
// order; the copy into the output is parallel again.
#include "package/zip_inflate_parallel.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "base/pool.hpp"
#include "package/inflate_decoder.hpp"

namespace belvo::package {

namespace {

using inflate::kWindow;
using inflate::Run;

struct Piece {
    Run run;
    std::uint64_t start = 0;
    bool found = false;
    bool failed = false;
};

// Decodes blocks until the run reaches `stop` or its final block; false on a refusal.
bool run_to(Run& run, std::uint64_t stop) {
    while (!run.final_seen && run.bit < stop)
        if (!inflate::decode_block(run)) return false;
    return true;
}

void find_and_decode(Piece& piece, std::string_view payload, std::uint64_t from,
                     std::uint64_t to, std::uint64_t max_output) {
    for (std::uint64_t c = from; c < to; ++c) {
        if (!inflate::may_start_dynamic_block(payload, c)) continue;
        inflate::start_without_history(piece.run, payload, c, max_output);
        if (inflate::decode_block(piece.run) && !piece.run.final_seen) {
            piece.found = true;
            piece.start = c;
            break;
        }
    }
    if (!piece.found) {
        piece.run = Run{};
        return;
    }
    piece.failed = !run_to(piece.run, to);
}

// The last kWindow bytes of the output so far, right-aligned: the first kWindow - valid are
// before the stream's start.
struct Tail {
    std::array<std::uint8_t, kWindow> bytes{};
    std::size_t valid = 0;
};

// Writes `run`'s decoded output, its placeholders taken from `window`, to `out`; false when
// a placeholder lies before the stream's start.
bool resolve(const Run& run, const Tail& window, std::uint64_t from, std::uint64_t to,
             std::uint8_t* out) {
    const std::uint64_t symbols = run.symbol_count();
    const std::uint16_t* sym = symbols > 0 ? run.symbols.data() + kWindow : nullptr;
    const std::size_t first_valid = kWindow - window.valid;
    std::uint64_t i = from;
    if (window.valid == kWindow) {
        // Every placeholder resolves: one table lookup per symbol, no branch.
        std::array<std::uint8_t, 256 + kWindow> byte_of;
        for (unsigned b = 0; b < 256; ++b)
            byte_of[b] = static_cast<std::uint8_t>(b);
        std::memcpy(byte_of.data() + 256, window.bytes.data(), kWindow);
        const std::uint64_t stop = std::min(to, symbols);
        // Runs of 32 plain bytes, the common case, narrow without the table.
        for (; i + 32 <= stop; i += 32, out += 32) {
            std::uint16_t any = 0;
            for (int k = 0; k < 32; ++k)
                any |= sym[i + k];
            if (any < 256) {
                for (int k = 0; k < 32; ++k)
                    out[k] = static_cast<std::uint8_t>(sym[i + k]);
            } else {
                for (int k = 0; k < 32; ++k)
                    out[k] = byte_of[sym[i + k]];
            }
        }
        for (; i < stop; ++i)
            *out++ = byte_of[sym[i]];
    }
    for (; i < std::min(to, symbols); ++i) {
        const std::uint16_t s = sym[i];
        if (s < 256) {
            *out++ = static_cast<std::uint8_t>(s);
        } else {
            const std::size_t j = s - 256u;
            if (j < first_valid) return false;
            *out++ = window.bytes[j];
        }
    }
    if (i < to) {
        const std::uint8_t* bytes = run.bytes.data() + run.byte_prefix + (i - symbols);
        std::memcpy(out, bytes, static_cast<std::size_t>(to - i));
    }
    return true;
}

// The tail after `run`'s output is appended to `tail`.
bool advance_tail(Tail& tail, const Run& run, const Tail& window) {
    const std::uint64_t n = run.decoded();
    if (n >= kWindow) {
        tail.valid = kWindow;
        return resolve(run, window, n - kWindow, n, tail.bytes.data());
    }
    const std::size_t keep = kWindow - static_cast<std::size_t>(n);
    std::memmove(tail.bytes.data(), tail.bytes.data() + n, keep);
    tail.valid = std::min<std::size_t>(kWindow, tail.valid + static_cast<std::size_t>(n));
    return resolve(run, window, 0, n, tail.bytes.data() + keep);
}

std::optional<std::string> inflate_pieces(std::string_view payload, std::uint64_t max_output,
                                          std::size_t n) {
    const std::uint64_t bits = std::uint64_t{payload.size()} * 8;
    auto cut = [&](std::size_t i) { return bits / n * i + bits % n * i / n; };
    std::vector<Piece> pieces(n);
    parallel_for(n, [&](std::size_t i) {
        Piece& piece = pieces[i];
        if (i == 0) {
            inflate::start_with_history(piece.run, payload, max_output);
            piece.found = true;
            piece.failed = !run_to(piece.run, cut(1));
        } else {
            find_and_decode(piece, payload, cut(i), i + 1 < n ? cut(i + 1) : bits, max_output);
        }
    });

    // The chain of confirmed pieces, from the first to the one that decodes the final block.
    std::vector<std::size_t> chain{0};
    if (pieces[0].failed) return std::nullopt;
    for (;;) {
        Run& run = pieces[chain.back()].run;
        if (run.final_seen) break;
        std::size_t next = chain.back() + 1;
        while (next < n && !pieces[next].found)
            ++next;
        const std::uint64_t stop = next < n ? pieces[next].start : bits + 1;
        if (!run_to(run, stop)) return std::nullopt;
        if (run.final_seen) break;
        if (next == n || run.bit != pieces[next].start || pieces[next].failed) return std::nullopt;
        chain.push_back(next);
    }

    std::vector<std::uint64_t> offsets(chain.size() + 1, 0);
    for (std::size_t m = 0; m < chain.size(); ++m)
        offsets[m + 1] = offsets[m] + pieces[chain[m]].run.decoded();
    if (offsets.back() > max_output) return std::nullopt;

    std::vector<Tail> windows(chain.size());
    Tail tail;
    for (std::size_t m = 0; m < chain.size(); ++m) {
        windows[m] = tail;
        if (m + 1 < chain.size() && !advance_tail(tail, pieces[chain[m]].run, windows[m])) {
            return std::nullopt;
        }
    }

    std::atomic<bool> refused{false};
    std::string out;
    const auto total = static_cast<std::size_t>(offsets.back());
    // The library may hand over more room than asked for.
    out.resize_and_overwrite(total, [&](char* buf, std::size_t) {
        inflate::advise_huge_pages(buf, total);
        parallel_for(chain.size(), [&](std::size_t m) {
            Run& run = pieces[chain[m]].run;
            auto* at = reinterpret_cast<std::uint8_t*>(buf) + offsets[m];
            if (!resolve(run, windows[m], 0, run.decoded(), at)) refused = true;
            run.symbols.release();
            run.bytes.release();
        });
        return total;
    });
    if (refused) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> inflate_parallel(std::string_view payload, std::uint64_t max_output,
                                            std::size_t pieces) {
    if (pieces == 0) {
        const std::uint64_t by_size = payload.size() / kParallelInflatePieceBytes;
        pieces = static_cast<std::size_t>(
            std::clamp<std::uint64_t>(by_size, 1, std::uint64_t{2} * pool_size()));
    }
    // A cut every bit at most.
    pieces = static_cast<std::size_t>(
        std::min<std::uint64_t>(pieces, std::max<std::uint64_t>(1, payload.size() * 8)));
    try {
        return inflate_pieces(payload, max_output, pieces);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

}  // namespace belvo::package
