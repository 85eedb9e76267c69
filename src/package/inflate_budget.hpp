// What an entry, and one road from one package in all, may inflate. Each entry is bounded on
// its own by what DEFLATE can produce from its payload (`max_inflated_size`), but central
// records may point at the same bytes: two thousand records sharing one 64 MiB entry would
// have a road inflate 128 GiB out of a quarter of a megabyte. The budget holds the whole
// package to the rule each entry follows, 1032 times its size and one MiB of slack, and counts
// every read, an entry read twice or shared by two records included (zipmin.hpp's reads
// charge it). A package whose entries do not overlap never reaches it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "package/error.hpp"

namespace belvo::package {

// DEFLATE's best ratio is 1032:1 (a 258-byte match costs at least 2 bits); one MiB of slack
// covers tiny payloads and block overhead. A declared size above this is a lie.
inline constexpr std::uint64_t kMaxDeflateRatio = 1032;
inline constexpr std::uint64_t kDeflateSlack = std::uint64_t{1} << 20;
// The most an entry of `compressed` bytes may inflate to, saturating at the type's limit.
inline constexpr std::uint64_t max_inflated_size(std::uint64_t compressed) {
    if (compressed > (UINT64_MAX - kDeflateSlack) / kMaxDeflateRatio) return UINT64_MAX;
    return compressed * kMaxDeflateRatio + kDeflateSlack;
}

// The output allowed an entry that declares no size at all: this many times its payload, and
// at least kMinRetryBuffer.
inline constexpr std::uint64_t kMinRetryBuffer = 65536;
inline constexpr std::uint64_t kRetryFactor = 8;
inline constexpr std::uint64_t undeclared_size_limit(std::uint64_t compressed) {
    if (compressed > UINT64_MAX / kRetryFactor) return UINT64_MAX;
    return std::max(compressed * kRetryFactor, kMinRetryBuffer);
}

// "entry {name}", or "entry" for no name: how the inflation messages name an entry.
[[nodiscard]] std::string entry_label(std::string_view name);

// Refuses, naming the entry, a declared uncompressed size above what `compressed` bytes of
// DEFLATE can give (max_inflated_size): every inflation asks before it sizes anything.
[[nodiscard]] PackageResult<void> check_declared_size(std::uint64_t compressed,
                                                      std::uint64_t declared,
                                                      std::string_view entry_name);

class InflateBudget {
  public:
    explicit InflateBudget(std::string_view archive);

    // Charges `bytes` inflated from `entry`; fails once the reads pass the limit.
    PackageResult<void> charge(std::uint64_t bytes, std::string_view entry);
    std::uint64_t limit() const { return limit_; }
    std::uint64_t used() const { return used_; }
    // A charge has failed: a road that steps over damaged parts stops here instead.
    bool refused() const { return refused_; }

  private:
    std::uint64_t archive_size_ = 0;
    std::uint64_t limit_ = 0;
    std::uint64_t used_ = 0;
    bool refused_ = false;
};

// What reading an entry is charged before anything is inflated: a stored entry its payload,
// another what it declares, never more than its payload can give (a declaration past that is
// refused by the inflation itself).
std::uint64_t declared_reads(std::uint16_t method, std::uint64_t compressed,
                             std::uint64_t uncompressed);

}  // namespace belvo::package
