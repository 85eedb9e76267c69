// Inflating an entry without holding it: the bytes are handed to a sink in pieces while a
// window of history is kept, so checking a large entry (its CRC-32, say) costs a few hundred
// KiB whatever its size. libdeflate only inflates into one whole buffer, hence this driver of
// the package's own DEFLATE core (deflate/core.hpp), which decodes with the same kind of
// tables.
//
// It takes and refuses exactly what `inflate_entry` does, with the same error texts, so a
// caller may use either and report alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "package/error.hpp"

namespace belvo::package {

// Calls `sink` with consecutive pieces of the entry's bytes (stored: the payload itself).
[[nodiscard]] PackageResult<void> inflate_entry_to(
    std::uint16_t method, std::string_view payload, std::uint64_t uncompressed_size,
    std::string_view entry_name, const std::function<void(std::string_view)>& sink);

// Inflates the DEFLATE stream at the start of `input`, giving at most `limit` bytes to `sink`,
// and returns how many bytes of `input` the stream takes up to its final block's end: where
// an entry whose size its headers do not state truly ends.
[[nodiscard]] PackageResult<std::uint64_t> inflate_stream_to(
    std::string_view input, std::uint64_t limit, const std::function<void(std::string_view)>& sink);

}  // namespace belvo::package
