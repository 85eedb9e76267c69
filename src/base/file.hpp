// Reading a workbook file whole. Only a regular file is read: a directory, a device such as
// /dev/zero, a FIFO or a socket is refused before a byte is read (a FIFO is opened without
// waiting for a writer). Never more than the size the file had when opened is read, so a
// file that grows meanwhile cannot make the read unbounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "base/expected.hpp"

namespace belvo {

struct FileError {
    // The system's error; none when the path names something other than a regular file.
    std::error_code code;

    std::string message() const { return code ? code.message() : "not a regular file"; }
};

namespace detail {
// Opens `path` and checks it is a regular file; the descriptor is closed by `close_file`.
Expected<int, FileError> open_regular_file(const std::string& path, std::uint64_t& size);
// Reads exactly `size` bytes at `offset` into `dest`; `fd` stays open.
Expected<void, FileError> read_at(int fd, char* dest, std::uint64_t size, std::uint64_t offset);
void close_file(int fd);
// Reads exactly `size` bytes into `dest`, then closes `fd`.
Expected<void, FileError> read_and_close(int fd, char* dest, std::uint64_t size);
}  // namespace detail

// Gives the open file `fd` the owner, group and permission bits of a file it is to replace:
// owner and group where the process may set them (root rewriting another user's file keeps it
// theirs; any other process keeps its own where the system refuses), then the permission
// bits, which a change of owner may have cleared.
Expected<void, FileError> take_owner_and_mode(int fd, std::uint32_t owner, std::uint32_t group,
                                              std::uint32_t mode);

// The whole file in a byte container (std::string, std::vector<std::uint8_t>, ...).
template <class Bytes>
Expected<Bytes, FileError> read_regular_file(const std::string& path) {
    std::uint64_t size = 0;
    const auto fd = BELVO_TRY(detail::open_regular_file(path, size));
    Bytes bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (...) {
        (void)detail::read_and_close(fd, nullptr, 0);
        throw;
    }
    BELVO_CHECK(detail::read_and_close(fd, reinterpret_cast<char*>(bytes.data()), size));
    return bytes;
}

}  // namespace belvo
