// Compound-file container parse, walked in the order the format builds on itself: header,
// DIFAT (a visited set ends cycles), FAT, directory chain, mini FAT and the mini stream's
// chain. Chains are followed by follow_sector_chain, whose length bound (the file's sector
// count) ends cycles and caps allocation; stream bytes are copied only on request.
#include "package/crypto/cfb_streams.hpp"

#include "package/crypto/cfb_sectors.hpp"

#include <algorithm>

#include "base/strcat.hpp"
#include "base/text.hpp"
#include "package/zip_format.hpp"

namespace belvo::package {

namespace {

constexpr std::uint64_t kHeaderSize = 512;
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::uint64_t kHeaderDifatOffset = 76;
constexpr std::uint8_t kStreamObject = 2;
constexpr std::uint8_t kRootObject = 5;

std::unexpected<PackageError> broken(std::string_view what) {
    return std::unexpected(PackageError::format(cat("damaged compound file: ", what)));
}

// Appends `count` u32 values of sector n to `out`.
bool append_sector_values(std::string_view file, std::uint64_t sector_size, std::uint64_t n,
                          std::uint64_t count, std::vector<std::uint32_t>& out) {
    const auto offset = cfb_sector_offset(file, sector_size, n);
    if (!offset) return false;
    for (std::uint64_t i = 0; i < count; ++i)
        out.push_back(read_u32_le(file, *offset + 4 * i));
    return true;
}

}  // namespace

PackageResult<CompoundFile> CompoundFile::open(std::string_view file) {
    if (!has_cfb_signature(file)) {
        return std::unexpected(PackageError::format("not a compound file (invalid signature)"));
    }
    if (file.size() < kHeaderSize) return broken("shorter than its header");
    const std::uint16_t major = read_u16_le(file, 26);
    const std::uint16_t shift = read_u16_le(file, 30);
    const std::uint16_t mini_shift = read_u16_le(file, 32);
    if (major != 3 && major != 4) return broken("unknown major version");
    if (shift < 9 || shift > 24 || mini_shift > 24) return broken("impossible sector size");

    CompoundFile cf;
    cf.file_ = file;
    cf.sector_size_ = std::uint64_t{1} << shift;
    cf.sector_count_ = file.size() >> shift;
    cf.mini_sector_size_ = std::uint64_t{1} << mini_shift;
    cf.mini_cutoff_ = read_u32_le(file, 56);
    if (cf.sector_count_ == 0) return broken("no whole sector");
    const std::uint64_t values_per_sector = cf.sector_size_ / 4;

    // DIFAT: the header's entries, then a chain of sectors each ending in the next link.
    std::vector<std::uint32_t> difat;
    for (std::size_t i = 0; i < kHeaderDifatEntries; ++i)
        difat.push_back(read_u32_le(file, kHeaderDifatOffset + 4 * i));
    std::vector<bool> visited(cf.sector_count_, false);
    for (std::uint32_t next = read_u32_le(file, 68); next < kCfbFirstMarker;) {
        if (next >= cf.sector_count_ || visited[next]) return broken("DIFAT chain");
        visited[next] = true;
        if (!append_sector_values(file, cf.sector_size_, next, values_per_sector - 1, difat)) {
            return broken("DIFAT sector outside the file");
        }
        next = read_u32_le(file,
                           *cfb_sector_offset(file, cf.sector_size_, next) + cf.sector_size_ - 4);
    }

    std::uint64_t fat_sectors = 0;
    for (const std::uint32_t sector : difat) {
        if (sector >= kCfbFirstMarker) continue;
        if (sector >= cf.sector_count_ || fat_sectors >= cf.sector_count_ ||
            !append_sector_values(file, cf.sector_size_, sector, values_per_sector, cf.fat_)) {
            return broken("FAT sector outside the file");
        }
        ++fat_sectors;
    }

    const std::uint32_t first_dir = read_u32_le(file, 48);
    if (first_dir >= kCfbFirstMarker) return broken("no directory");
    const auto dir_chain = follow_sector_chain(cf.fat_, first_dir, cf.sector_count_);
    if (!dir_chain) return broken("directory chain");
    const auto directory = read_sector_chain(file, cf.sector_size_, *dir_chain);
    if (!directory) return broken("directory outside the file");

    const CfbDirEntry* root = nullptr;
    for (std::uint64_t at = 0; at + kCfbDirEntrySize <= directory->size(); at += kCfbDirEntrySize) {
        if (auto entry = read_dir_entry(*directory, at)) cf.entries_.push_back(std::move(*entry));
    }
    for (const auto& entry : cf.entries_) {
        if (entry.object_type == kRootObject) root = &entry;
    }

    if (root && root->stream_size > 0 && root->start_sector < kCfbFirstMarker) {
        auto chain = follow_sector_chain(cf.fat_, root->start_sector, cf.sector_count_);
        if (!chain) return broken("mini stream chain");
        for (const std::uint32_t sector : *chain) {
            if (!cfb_sector_offset(file, cf.sector_size_, sector)) {
                return broken("mini stream outside the file");
            }
        }
        cf.mini_stream_size_ =
            std::min<std::uint64_t>(root->stream_size, chain->size() * cf.sector_size_);
        cf.mini_stream_chain_ = std::move(*chain);
    }

    const std::uint32_t first_mini_fat = read_u32_le(file, 60);
    if (first_mini_fat < kCfbFirstMarker) {
        const auto chain = follow_sector_chain(cf.fat_, first_mini_fat, cf.sector_count_);
        if (!chain) return broken("mini FAT chain");
        for (const std::uint32_t sector : *chain) {
            if (!append_sector_values(file, cf.sector_size_, sector, values_per_sector,
                                      cf.mini_fat_)) {
                return broken("mini FAT outside the file");
            }
        }
    }
    return cf;
}

const CfbDirEntry* CompoundFile::find_stream(std::string_view name) const {
    for (const auto& entry : entries_) {
        if (entry.object_type == kStreamObject && equals_ignoring_ascii_case(entry.name, name)) {
            return &entry;
        }
    }
    return nullptr;
}

PackageResult<std::string> CompoundFile::read_stream(const CfbDirEntry& entry) const {
    const std::uint64_t size = entry.stream_size;
    if (size == 0) return std::string();
    if (size >= mini_cutoff_) {
        const auto chain = follow_sector_chain(fat_, entry.start_sector, sector_count_);
        if (!chain) return broken(cat("chain of stream ", entry.name));
        if (chain->size() * sector_size_ < size)
            return broken(cat("stream ", entry.name, " is truncated"));
        auto bytes = read_sector_chain(file_, sector_size_, *chain);
        if (!bytes) return broken(cat("stream ", entry.name, " lies outside the file"));
        bytes->resize(size);
        return std::move(*bytes);
    }

    // A small stream: a chain of mini sectors in the mini FAT, each inside the mini stream.
    const std::uint64_t mini_count = mini_stream_size_ / mini_sector_size_;
    const auto chain = follow_sector_chain(mini_fat_, entry.start_sector, mini_count);
    if (!chain) return broken(cat("mini chain of stream ", entry.name));
    if (chain->size() * mini_sector_size_ < size) {
        return broken(cat("stream ", entry.name, " is truncated"));
    }
    std::string bytes;
    bytes.reserve(size);
    for (const std::uint32_t mini : *chain) {
        if (bytes.size() >= size) break;
        // The mini sector's place in the mini stream, then in the file.
        const std::uint64_t pos = std::uint64_t{mini} * mini_sector_size_;
        const std::uint64_t in_sector = pos % sector_size_;
        const std::uint64_t sector_index = pos / sector_size_;
        if (sector_index >= mini_stream_chain_.size()) return broken("mini stream");
        const auto offset =
            cfb_sector_offset(file_, sector_size_, mini_stream_chain_[sector_index]);
        if (!offset) return broken("mini stream");
        const std::uint64_t take = std::min(mini_sector_size_, size - bytes.size());
        // A mini sector never straddles regular sectors: both sizes are powers of two and the
        // mini sector is the smaller (checked on open when it is not).
        if (in_sector + take > sector_size_) return broken("mini sector larger than a sector");
        bytes.append(file_.substr(*offset + in_sector, take));
    }
    return bytes;
}

}  // namespace belvo::package
