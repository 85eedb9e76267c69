// The package-wide limit on inflated bytes.
#include "package/inflate_budget.hpp"

#include <algorithm>

#include "base/strcat.hpp"

namespace belvo::package {

std::uint64_t declared_reads(std::uint16_t method, std::uint64_t compressed,
                             std::uint64_t uncompressed) {
    return method == 0 ? compressed : std::min(uncompressed, max_inflated_size(compressed));
}

std::string entry_label(std::string_view name) {
    return name.empty() ? std::string("entry") : cat("entry ", name);
}

PackageResult<void> check_declared_size(std::uint64_t compressed, std::uint64_t declared,
                                        std::string_view entry_name) {
    if (declared <= max_inflated_size(compressed)) return {};
    return std::unexpected(PackageError::inflate(cat(entry_label(entry_name), " declares ",
                                                     declared, " uncompressed bytes, more than ",
                                                     compressed, " compressed bytes can hold")));
}

InflateBudget::InflateBudget(std::string_view archive)
    : archive_size_(archive.size()), limit_(max_inflated_size(archive.size())) {}

PackageResult<void> InflateBudget::charge(std::uint64_t bytes, std::string_view entry) {
    if (bytes > limit_ - used_) {
        refused_ = true;
        return std::unexpected(PackageError::inflate(
            cat("reading ", entry.empty() ? std::string_view("an entry") : entry, " inflates ",
                "the package past ", limit_, " bytes in all, more than its ", archive_size_,
                " bytes can hold: its entries overlap")));
    }
    used_ += bytes;
    return {};
}

}  // namespace belvo::package
