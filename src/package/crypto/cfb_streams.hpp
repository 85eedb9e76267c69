// An opened compound file (MS-CFB): its directory and the bytes of any stream in it. Legacy
// workbooks (XLS) keep their records in a stream of such a file, and encrypted OOXML
// packages hide in one, so what such a file holds is told from this one parse (cfb.hpp).
//
// Everything read from the file is untrusted. Opening validates the structure the format
// builds on itself (header, DIFAT, FAT, directory, mini FAT, mini stream chain); a stream's
// bytes are read only on request. A chain holds at most one entry per sector of the file and
// every sector read lies wholly inside it, so memory stays within the file's size and cyclic
// chains end as errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package/crypto/cfb_sectors.hpp"
#include "package/error.hpp"

namespace belvo::package {

class CompoundFile {
  public:
    // Refuses (format error) anything that is not a consistent compound file.
    static PackageResult<CompoundFile> open(std::string_view file);

    // The allocated directory entries, in directory order.
    const std::vector<CfbDirEntry>& entries() const { return entries_; }
    // The first stream (object type 2) named `name`, ASCII case ignored; nullptr when none.
    const CfbDirEntry* find_stream(std::string_view name) const;
    // The stream's bytes, `stream_size` of them; a format error when its chain is broken,
    // cyclic or shorter than the declared size.
    PackageResult<std::string> read_stream(const CfbDirEntry& entry) const;

    // Streams smaller than this live in the mini stream.
    std::uint32_t mini_cutoff() const { return mini_cutoff_; }
    // Bytes of the mini stream that its chain really holds.
    std::uint64_t mini_stream_size() const { return mini_stream_size_; }

  private:
    CompoundFile() = default;

    std::string_view file_;
    std::uint64_t sector_size_ = 512;
    std::uint64_t sector_count_ = 0;
    std::uint64_t mini_sector_size_ = 64;
    std::uint32_t mini_cutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> mini_fat_;
    std::vector<std::uint32_t> mini_stream_chain_;
    std::uint64_t mini_stream_size_ = 0;
    std::vector<CfbDirEntry> entries_;
};

}  // namespace belvo::package
