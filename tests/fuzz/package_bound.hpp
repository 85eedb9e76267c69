// The bound of the validation, repair and editor harnesses: a package whose entries would
// inflate more than a MiB in all, as the readers charge them, is not validated whole (nor
// edited, where the edit's oracle is validation). The checks are linear, but under the
// sanitizers they run at about a MB a second, and a few KB of input inflate to tens of MB;
// the bound keeps every input far below the harness's time limit. Included by one file per
// harness.
#pragma once

#include <cstdint>
#include <string_view>

#include "package/inflate_budget.hpp"
#include "package/zipmin.hpp"

namespace belvo::fuzz {

inline constexpr std::uint64_t kMaxInflatedBytes = std::uint64_t{1} << 20;

// Whether the entries of `bytes` are charged at most kMaxInflatedBytes in all before anything
// is inflated (package/inflate_budget.hpp); an input that is no archive is within it.
inline bool inflates_within_bound(std::string_view bytes) {
    const auto index = package::index_entries(bytes);
    if (!index) return true;
    std::uint64_t total = 0;
    for (const package::ZipEntry& entry : index->entries) {
        const std::uint64_t reads = package::declared_reads(entry.method, entry.compressed_size,
                                                            entry.uncompressed_size);
        if (reads > kMaxInflatedBytes - total) return false;
        total += reads;
    }
    return true;
}

}  // namespace belvo::fuzz

// AddressSanitizer checks the whole haystack of every memmem call, where the search itself
// stops at the first match: a part searched tag by tag costs the square of its size there
// alone. The haystacks are views of parts the harness owns.
extern "C" const char* __asan_default_options() {
    return "intercept_memmem=0";
}
