// Compound-file probe: it opens the container and answers false on any inconsistency,
// including a stream declared larger than the bytes that could hold it.
#include "package/crypto/cfb.hpp"

#include "base/text.hpp"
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

}  // namespace belvo::package
