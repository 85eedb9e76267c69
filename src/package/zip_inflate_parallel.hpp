// Inflating one raw DEFLATE stream on many cores.
//
// The compressed bytes are cut into pieces of equal size. The first piece decodes from the
// stream's start; every other one looks, bit by bit from its cut, for the start of a dynamic
// block whose header and whole first block decode, and decodes from there without knowing
// the 32 KiB before it (see inflate_decoder.hpp). Each piece stops at the first block
// boundary at or after the next cut. A piece is confirmed when the one before it stops
// exactly where it started; the windows are then resolved in order and the pieces decoded
// again, with their windows, into place in parallel.
//
// Anything not confirmed (a start that was not a real block start, a piece that met the
// final block too early, a code this decoder refuses, more output than allowed) gives no
// result, and the caller inflates the stream on one core instead: a result, when there is
// one, is exactly what a one-core inflate of the stream gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace belvo::package {

// Compressed payloads from this size up are worth inflating on many cores.
inline constexpr std::uint64_t kParallelInflateMinBytes = std::uint64_t{4} << 20;
// No piece is cut smaller than this in the automatic split.
inline constexpr std::uint64_t kParallelInflatePieceBytes = std::uint64_t{1} << 20;

// `payload` inflated in `pieces` pieces (0: twice the pool's threads, none smaller than
// kParallelInflatePieceBytes) when every piece is confirmed and the output holds at most
// `max_output` bytes; nullopt otherwise.
[[nodiscard]] std::optional<std::string> inflate_parallel(std::string_view payload,
                                                          std::uint64_t max_output,
                                                          std::size_t pieces = 0);

}  // namespace belvo::package
