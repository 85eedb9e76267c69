// The signature, sector, chain and directory-entry readers the container parse
// (cfb_streams.cpp) builds on.
#include "package/crypto/cfb_sectors.hpp"

#include "base/utf8.hpp"
#include "package/zip_format.hpp"

namespace belvo::package {

namespace {

constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

std::string utf16le_lossy(const std::vector<std::uint16_t>& units) {
    std::string out;
    append_utf16_lossy(out, units);
    return out;
}

}  // namespace

bool has_cfb_signature(std::string_view file) {
    return file.starts_with(kSignature);
}

std::optional<std::uint64_t> cfb_sector_offset(std::string_view file, std::uint64_t sector_size,
                                               std::uint64_t n) {
    // n < 2^32 and sector_size <= 2^24, so the product fits in 64 bits.
    const std::uint64_t offset = (n + 1) * sector_size;
    if (offset > file.size() || sector_size > file.size() - offset) return std::nullopt;
    return offset;
}

std::optional<std::vector<std::uint32_t>> follow_sector_chain(const std::vector<std::uint32_t>& fat,
                                                              std::uint32_t start,
                                                              std::uint64_t sector_count) {
    std::vector<std::uint32_t> chain;
    for (std::uint32_t current = start; current < kCfbFirstMarker; current = fat[current]) {
        if (current >= sector_count || current >= fat.size() || chain.size() >= sector_count) {
            return std::nullopt;
        }
        chain.push_back(current);
    }
    return chain;
}

std::optional<std::string> read_sector_chain(std::string_view file, std::uint64_t sector_size,
                                             const std::vector<std::uint32_t>& chain) {
    std::string bytes;
    for (const std::uint32_t sector : chain) {
        const auto offset = cfb_sector_offset(file, sector_size, sector);
        if (!offset) return std::nullopt;
        bytes.append(file.substr(*offset, sector_size));
    }
    return bytes;
}

std::optional<CfbDirEntry> read_dir_entry(std::string_view directory, std::uint64_t offset) {
    if (offset > directory.size() || directory.size() - offset < kCfbDirEntrySize) {
        return std::nullopt;
    }
    const auto type = static_cast<std::uint8_t>(directory[offset + 66]);
    const std::uint16_t name_len = read_u16_le(directory, offset + 64);
    if (type == 0 || name_len < 2 || name_len > 64) return std::nullopt;

    std::vector<std::uint16_t> units;
    for (std::uint64_t i = 0; i < name_len / 2; ++i) {
        const std::uint16_t u = read_u16_le(directory, offset + 2 * i);
        if (u == 0) break;
        units.push_back(u);
    }
    return CfbDirEntry{utf16le_lossy(units), read_u64_le(directory, offset + 120),
                       read_u32_le(directory, offset + 116), type};
}

}  // namespace belvo::package
