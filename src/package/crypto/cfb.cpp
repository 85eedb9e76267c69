// Compound-file probe: it opens the container and answers false on any inconsistency,
// including a stream declared larger than the bytes that could hold it; and the refusal of
// an encrypted package, which the ZIP reader's first step gives every road.
#include "package/crypto/cfb.hpp"

#include "base/text.hpp"
#include "package/crypto/cfb_sectors.hpp"
#include "package/crypto/cfb_streams.hpp"

namespace belvo::package {

bool probe_cfb_container(std::string_view file) {
    const auto container = CompoundFile::open(file, /*directory_at_sector_0=*/false);
    if (!container) return false;
    bool encrypted = false;
    for (const auto& entry : container->entries()) {
        if (entry.object_type != 2) continue;
        const std::uint64_t limit = entry.stream_size < container->mini_cutoff()
                                        ? container->mini_stream_size()
                                        : file.size();
        if (entry.stream_size > limit) return false;
        if (equals_ignoring_ascii_case(entry.name, "EncryptionInfo")) encrypted = true;
    }
    return encrypted;
}

PackageError encrypted_package_error() {
    return PackageError::format(
        "the workbook is encrypted (an ECMA-376 encrypted package, protected by a password); "
        "encrypted workbooks cannot be read");
}

std::optional<PackageError> encrypted_package_refusal(std::string_view file) {
    if (!has_cfb_signature(file) || !probe_cfb_container(file)) return std::nullopt;
    return encrypted_package_error();
}

}  // namespace belvo::package
