// Opening a regular file and reading it whole with pread, closing it on every road.
#include "base/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace belvo::detail {

namespace {

FileError from_errno(int err) {
    return {std::error_code(err, std::generic_category())};
}

}  // namespace

Expected<int, FileError> open_regular_file(const std::string& path, std::uint64_t& size) {
    // Non-blocking, so that opening a FIFO does not wait for a writer to appear.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(from_errno(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(from_errno(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) return std::unexpected(from_errno(EISDIR));
        return std::unexpected(FileError{});
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

Expected<void, FileError> read_at(int fd, char* dest, std::uint64_t size, std::uint64_t offset) {
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, dest + done, size - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(from_errno(errno));
        }
        // The file shrank after it was measured.
        if (n == 0) return std::unexpected(from_errno(EIO));
        done += static_cast<std::uint64_t>(n);
    }
    return {};
}

void close_file(int fd) {
    ::close(fd);
}

Expected<void, FileError> read_and_close(int fd, char* dest, std::uint64_t size) {
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    return read_at(fd, dest, size, 0);
}

}  // namespace belvo::detail

namespace belvo {

Expected<void, FileError> take_owner_and_mode(int fd, std::uint32_t owner, std::uint32_t group,
                                              std::uint32_t mode) {
    // EPERM: the process may not give the file away; EINVAL: the ids have no meaning in its
    // user namespace. The file then stays the process's own, as any new file would.
    if (::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0 && errno != EPERM &&
        errno != EINVAL)
        return std::unexpected(detail::from_errno(errno));
    if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0)
        return std::unexpected(detail::from_errno(errno));
    return {};
}

}  // namespace belvo
