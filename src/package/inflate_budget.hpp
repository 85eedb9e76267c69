// What one road may inflate from one package in all. Each entry is bounded on its own by
// what DEFLATE can produce from its payload (zipmin.hpp), but central records may point at
// the same bytes: two thousand records sharing one 64 MiB entry would have a road inflate
// 128 GiB out of a quarter of a megabyte. The budget holds the whole package to the rule each
// entry follows, 1032 times its size and one MiB of slack, and counts every read, an entry
// read twice or shared by two records included. A package whose entries do not overlap never
// reaches it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "package/error.hpp"
#include "package/zipmin.hpp"

namespace belvo::package {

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

// The reads of zipmin.hpp, charged to `budget`: an entry's declared size before anything is
// allocated for it, its actual size once inflated.
PackageResult<std::string> inflate_entry(const RawEntry& entry, InflateBudget& budget);
PackageResult<std::optional<std::string>> read_entry(std::string_view archive,
                                                     std::string_view name, InflateBudget& budget);
PackageResult<std::string> read_indexed_entry(std::string_view archive, const ZipEntry& entry,
                                              InflateBudget& budget);

}  // namespace belvo::package
