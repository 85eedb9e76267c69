// The pieces a compound file (MS-CFB) is read with: its signature, where a sector lies, a
// sector chain followed and read, a directory entry. Every sector number and chain is
// untrusted: chains are bounded by the file's sector count and sectors must lie wholly inside
// it, so damaged or cyclic files end as nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace belvo::package {

inline constexpr std::uint64_t kCfbDirEntrySize = 128;
// This sector number and those above end chains; none is a sector.
inline constexpr std::uint32_t kCfbFirstMarker = 0xFFFFFFFA;

struct CfbDirEntry {
    std::string name;  // UTF-8, unpaired surrogates replaced by U+FFFD
    std::uint64_t stream_size = 0;
    std::uint32_t start_sector = 0;
    std::uint8_t object_type = 0;  // 0 unallocated, 1 storage, 2 stream, 5 root storage
};

// Whether `file` starts with the compound-file signature: a file without it is never one.
bool has_cfb_signature(std::string_view file);

// File offset of sector n, or nullopt when the sector does not lie wholly inside the file.
std::optional<std::uint64_t> cfb_sector_offset(std::string_view file, std::uint64_t sector_size,
                                               std::uint64_t n);

// The sector numbers of the chain starting at `start` (empty for an end marker), or
// nullopt when a number is out of range or the chain grows past `sector_count` sectors.
std::optional<std::vector<std::uint32_t>> follow_sector_chain(const std::vector<std::uint32_t>& fat,
                                                              std::uint32_t start,
                                                              std::uint64_t sector_count);

// The concatenated bytes of the chain's sectors, or nullopt when a sector does not lie
// wholly inside the file.
std::optional<std::string> read_sector_chain(std::string_view file, std::uint64_t sector_size,
                                             const std::vector<std::uint32_t>& chain);

// The directory entry at `offset` (a complete 128-byte slot), or nullopt for an
// unallocated slot or an impossible name length.
std::optional<CfbDirEntry> read_dir_entry(std::string_view directory, std::uint64_t offset);

}  // namespace belvo::package
