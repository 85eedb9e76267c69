// A few entries of a ZIP file read without reading the file whole. Listing a large
// workbook's sheets needs its central directory and three small parts, not the tens of
// megabytes of worksheets beside them.
//
// The view is as long as the file; only the ranges read so far hold its bytes (the rest is
// untouched zero pages of an anonymous mapping), so `find_entry`/`read_entry` run on it
// unchanged and see exactly the bytes they would see in the whole file. Whatever this road
// cannot place (a Zip64 end record, a damaged directory, a short read) is reported as
// `nullopt` by `fetch_entry`, and the caller reads the file whole instead, so every error
// stays the whole-file road's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "package/error.hpp"

namespace belvo::package {

class ZipFileParts {
  public:
    // Opens a regular file, failing as `read_regular_file` does.
    [[nodiscard]] static PackageResult<ZipFileParts> open(const std::string& path);

    ZipFileParts(ZipFileParts&& other) noexcept;
    ZipFileParts& operator=(ZipFileParts&&) = delete;
    ZipFileParts(const ZipFileParts&) = delete;
    ~ZipFileParts();

    // The first bytes of the file (for container probes); false on a short read.
    [[nodiscard]] bool fetch_head(std::size_t bytes);
    // Reads what `read_entry(view(), name)` looks at for `name`: the end record, the central
    // directory, and the entry's local header and payload. False when they cannot be placed.
    [[nodiscard]] bool fetch_entry(std::string_view name);
    std::string_view view() const { return {data_, size_}; }

  private:
    ZipFileParts(int fd, char* data, std::uint64_t size) : fd_(fd), data_(data), size_(size) {}
    bool fill(std::uint64_t offset, std::uint64_t length);

    int fd_ = -1;
    char* data_ = nullptr;
    std::uint64_t size_ = 0;
    bool directory_ = false;  // the end record and the central directory are read
};

}  // namespace belvo::package
