// A few entries of a ZIP file read from its end records, without reading the file whole.
#include "package/zip_file_parts.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <utility>

#include "base/file.hpp"
#include "package/file_read.hpp"
#include "package/zip_format.hpp"
#include "package/zipmin.hpp"
#include "package/zipmin_readings.hpp"

namespace belvo::package {

namespace {

// The end record (22 bytes), the longest comment after it, and a Zip64 locator before it.
constexpr std::uint64_t kTailBytes = 22 + 65535 + 20;
// A data descriptor with its signature and Zip64 sizes.
constexpr std::uint64_t kLongestDescriptor = 24;

}  // namespace

PackageResult<ZipFileParts> ZipFileParts::open(const std::string& path) {
    std::uint64_t size = 0;
    const auto fd = detail::open_regular_file(path, size);
    if (!fd) return std::unexpected(file_error(path, fd.error()));
    char* data = nullptr;
    if (size > 0) {
        // Untouched pages of a private anonymous mapping cost no memory: only what is read in
        // is ever backed.
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            detail::close_file(*fd);
            return std::unexpected(
                PackageError::io(std::make_error_code(std::errc::not_enough_memory)));
        }
        data = static_cast<char*>(p);
    }
    return ZipFileParts(*fd, data, size);
}

ZipFileParts::ZipFileParts(ZipFileParts&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      directory_(other.directory_) {}

ZipFileParts::~ZipFileParts() {
    if (data_ != nullptr) ::munmap(data_, size_);
    if (fd_ >= 0) detail::close_file(fd_);
}

bool ZipFileParts::fill(std::uint64_t offset, std::uint64_t length) {
    if (offset > size_ || length > size_ - offset) return false;
    return detail::read_at(fd_, data_ + offset, length, offset).has_value();
}

bool ZipFileParts::fetch_head(std::size_t bytes) {
    return fill(0, std::min<std::uint64_t>(bytes, size_));
}

bool ZipFileParts::fetch_entry(std::string_view name) {
    if (!directory_) {
        const std::uint64_t tail = std::min(size_, kTailBytes);
        if (!fill(size_ - tail, tail)) return false;
        const auto end = read_end_record(view());
        if (!end) return false;
        const CentralDirectory& cd = end->directory;
        if (!fill(cd.cd_offset, cd.cd_size)) return false;
        // A directory that is not where the end record states it is looked for in the whole
        // file.
        if (cd.entry_count != 0 && !read_central_record(view(), cd.cd_offset)) return false;
        directory_ = true;
    }
    auto record = find_central_record(view(), name);
    if (!record) return false;
    // An absent entry needs nothing more: read_entry finds the same nothing.
    if (!*record) return true;
    const Zip64Sizes& sizes = (*record)->sizes;
    const std::uint64_t header = sizes.local_header_offset;
    if (!fill(header, kLocalHeaderSize)) return false;
    // A header without its signature is left to the whole-file road, which refuses it alike.
    const auto local = read_local_header(view(), header);
    if (!local) return false;
    if (!fill(header + kLocalHeaderSize, local->data_offset - header - kLocalHeaderSize) ||
        !fill(local->data_offset, sizes.compressed_size))
        return false;
    // The descriptor after the data, which the entry's sizes are compared with.
    if ((local->flags & kFlagDataDescriptor) != 0) {
        const std::uint64_t after = local->data_offset + sizes.compressed_size;
        if (!fill(after, std::min(kLongestDescriptor, size_ - after))) return false;
    }
    // An entry whose sides disagree is read where all its data can be seen.
    return sides_agree(view(), *local,
                       {(*record)->method, sizes.compressed_size, sizes.uncompressed_size});
}

}  // namespace belvo::package
