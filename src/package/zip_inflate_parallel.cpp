// Pieces are found and decoded in one parallel step, each up to the first block boundary at
// or after the next cut, keeping only a sliding window of their output. A sequential walk
// then chains them: a piece that stopped short of its successor's start (the boundary it
// reached began a stored or fixed block, or the successor found nothing in its range) is
// decoded on until it reaches it; landing past it means the successor's start was false.
// Resolving the windows costs 32 KiB per piece in order. A second parallel step decodes
// every piece again, now with its window, straight into its place in the output: the first
// step's output is never kept, so memory stays at the output's size plus a few MiB a piece.
#include "package/zip_inflate_parallel.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "base/memory.hpp"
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
        inflate::start_without_history(piece.run, payload, c, max_output, true);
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

// The window after `run`, whose window was `window`. A placeholder for a byte before the
// stream's start stays unknown here; the decode that meets it refuses.
void advance_tail(Tail& next, const Run& run, const Tail& window) {
    const std::uint64_t n = run.decoded();
    next.valid = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, window.valid + n));
    if (!run.symbolic) {
        // Every byte held is output: a clean window taken over, or output from the start.
        const std::size_t held = std::min(run.bytes.size(), kWindow);
        const std::size_t keep = kWindow - held;
        std::memcpy(next.bytes.data(), window.bytes.data() + held, keep);
        std::memcpy(next.bytes.data() + keep, run.bytes.data() + run.bytes.size() - held, held);
        return;
    }
    const std::uint16_t* sym = run.symbols.data() + run.symbols.size() - kWindow;
    const std::size_t first_valid = kWindow - window.valid;
    for (std::size_t i = 0; i < kWindow; ++i) {
        const std::uint16_t s = sym[i];
        if (s < 256) {
            next.bytes[i] = static_cast<std::uint8_t>(s);
        } else {
            const std::size_t j = s - 256u;
            next.bytes[i] = j < first_valid ? 0 : window.bytes[j];
        }
    }
}

std::optional<std::string> inflate_pieces(std::string_view payload, std::uint64_t max_output,
                                          std::size_t n) {
    const std::uint64_t bits = std::uint64_t{payload.size()} * 8;
    auto cut = [&](std::size_t i) { return bits / n * i + bits % n * i / n; };
    if (n == 1) {
        // Nothing to confirm: one decode, kept whole.
        Run run;
        inflate::start_with_history(run, payload, max_output);
        if (!run_to(run, bits + 1) || !run.final_seen) return std::nullopt;
        std::string out;
        const std::size_t size = run.bytes.size();
        // The library may hand over more room than asked for.
        out.resize_and_overwrite(size, [&](char* buf, std::size_t) {
            prefer_huge_pages(buf, size);
            std::memcpy(buf, run.bytes.data(), size);
            return size;
        });
        return out;
    }
    std::vector<Piece> pieces(n);
    parallel_for(n, [&](std::size_t i) {
        Piece& piece = pieces[i];
        if (i == 0) {
            inflate::start_with_history(piece.run, payload, max_output, true);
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

    struct Range {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    std::vector<Range> ranges(chain.size());
    std::uint64_t total = 0;
    for (std::size_t m = 0; m < chain.size(); ++m) {
        const Piece& piece = pieces[chain[m]];
        ranges[m] = {piece.start, piece.run.bit, total, piece.run.decoded()};
        total += ranges[m].length;
    }
    if (total > max_output) return std::nullopt;

    std::vector<Tail> windows(chain.size());
    for (std::size_t m = 0; m + 1 < chain.size(); ++m)
        advance_tail(windows[m + 1], pieces[chain[m]].run, windows[m]);
    pieces.clear();

    // Each range decodes again, now with its window, straight into its place.
    std::atomic<bool> refused{false};
    std::string out;
    const auto size = static_cast<std::size_t>(total);
    // The library may hand over more room than asked for.
    out.resize_and_overwrite(size + inflate::kRangeSlack, [&](char* buf, std::size_t) {
        prefer_huge_pages(buf, size);
        parallel_for(chain.size(), [&](std::size_t m) {
            const Range& r = ranges[m];
            const Tail& w = windows[m];
            auto* at = reinterpret_cast<std::uint8_t*>(buf) + r.offset;
            if (!inflate::decode_range(payload, r.start, r.end,
                                       w.bytes.data() + (kWindow - w.valid), w.valid, at,
                                       static_cast<std::size_t>(r.length))) {
                refused = true;
            }
        });
        return size;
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
