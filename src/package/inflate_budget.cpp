// The package-wide limit on inflated bytes, and the entry reads that charge it.
#include "package/inflate_budget.hpp"

#include <algorithm>

#include "base/strcat.hpp"

namespace belvo::package {

namespace {

// Charges what the entry declares (a stored entry: its payload) before inflating it, and
// what it really gave beyond that after; the output of an entry that declares no size is
// charged only then. A declaration no payload can meet is left to inflate_entry's own error.
PackageResult<std::string> charged_inflate(const RawEntry& entry, InflateBudget& budget) {
    const std::uint64_t declared =
        declared_reads(entry.method, entry.payload.size(), entry.uncompressed_size);
    BELVO_CHECK(budget.charge(declared, entry.name));
    auto out = inflate_entry(entry);
    if (!out) return out;
    if (out->size() > declared) {
        BELVO_CHECK(budget.charge(out->size() - declared, entry.name));
    }
    return out;
}

}  // namespace

std::uint64_t declared_reads(std::uint16_t method, std::uint64_t compressed,
                             std::uint64_t uncompressed) {
    return method == 0 ? compressed : std::min(uncompressed, max_inflated_size(compressed));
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

PackageResult<std::string> inflate_entry(const RawEntry& entry, InflateBudget& budget) {
    return charged_inflate(entry, budget);
}

PackageResult<std::optional<std::string>> read_entry(std::string_view archive,
                                                     std::string_view name,
                                                     InflateBudget& budget) {
    auto raw = BELVO_TRY(find_entry(archive, name));
    if (!raw) return std::optional<std::string>{};
    auto part = BELVO_TRY(charged_inflate(*raw, budget));
    return std::optional<std::string>(std::move(part));
}

PackageResult<std::string> read_indexed_entry(std::string_view archive, const ZipEntry& entry,
                                              InflateBudget& budget) {
    const std::uint64_t end = entry.data_offset + entry.compressed_size;
    if (end < entry.data_offset || end > archive.size())
        return read_indexed_entry(archive, entry);  // its own overrun error
    const RawEntry raw{archive.substr(entry.data_offset, entry.compressed_size), entry.method,
                       entry.uncompressed_size, entry.name};
    return charged_inflate(raw, budget);
}

}  // namespace belvo::package
