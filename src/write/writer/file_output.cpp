// The steps of replacing a file, made on a descriptor of its directory opened once, so that
// every name the write makes, links or removes lies in that directory whatever happens to
// the path meanwhile.
#include "write/writer/file_output.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/file.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"

namespace belvo::write {

namespace {

// As many symbolic links as the system itself follows in one path.
constexpr int kMaxLinkHops = 40;
// Temporary names tried before giving up; each is taken only by a write still running.
constexpr std::uint64_t kMaxNameTries = 1 << 16;
constexpr std::string_view kProcessFds = "/proc/self/fd/";

std::unexpected<WriteError> os_error(int code) {
    return std::unexpected(WriteError::io(std::error_code(code, std::system_category())));
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// The file a target names once its symbolic links are followed, with its status when it
// exists. A link whose file does not exist names the file to create.
struct Followed {
    std::filesystem::path path;
    std::optional<struct stat> status;
};

WriteResult<Followed> follow_links(std::filesystem::path path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno == ENOENT) return Followed{std::move(path), std::nullopt};
            return os_error(errno);
        }
        if (!S_ISLNK(status.st_mode)) return Followed{std::move(path), status};
        std::error_code ec;
        std::filesystem::path link = std::filesystem::read_symlink(path, ec);
        if (ec) return std::unexpected(WriteError::io(ec));
        path = link.is_absolute() ? std::move(link) : path.parent_path() / link;
    }
    return os_error(ELOOP);
}

std::string temporary_name(std::string_view target_name, std::uint64_t n) {
    return cat(".", target_name, ".belvo-", ::getpid(), "-", n, ".tmp");
}

bool all_digits(std::string_view text) {
    if (text.empty() || text.size() > 18) return false;
    for (char c : text)
        if (!is_ascii_digit(c)) return false;
    return true;
}

// The process that made a temporary of our naming, ".NAME.belvo-PID-N.tmp".
std::optional<pid_t> temporary_owner(std::string_view name) {
    constexpr std::string_view kMarker = ".belvo-";
    if (!name.starts_with('.') || !name.ends_with(".tmp")) return std::nullopt;
    name.remove_suffix(4);
    const std::size_t marker = name.rfind(kMarker);
    if (marker == std::string_view::npos || marker == 0) return std::nullopt;
    const std::string_view numbers = name.substr(marker + kMarker.size());
    const std::size_t dash = numbers.find('-');
    if (dash == std::string_view::npos || !all_digits(numbers.substr(0, dash)) ||
        !all_digits(numbers.substr(dash + 1)))
        return std::nullopt;
    std::uint64_t pid = 0;
    for (char c : numbers.substr(0, dash))
        pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
    if (pid == 0 || pid > 0x7FFFFFFF) return std::nullopt;
    return static_cast<pid_t>(pid);
}

// Temporaries of our naming whose process no longer runs were left by a write that was
// killed; a process that runs may still be writing its own.
void remove_stale_temporaries(int directory) {
    const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const auto owner = temporary_owner(entry->d_name);
        if (!owner || ::kill(*owner, 0) == 0 || errno != ESRCH) continue;
        struct stat status {};
        if (::fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode))
            continue;
        (void)::unlinkat(directory, entry->d_name, 0);
    }
    ::closedir(listing);
}

// An open temporary file; `name` is empty while it has none.
struct Temporary {
    int fd = -1;
    std::string name;
};

WriteResult<Temporary> open_unnamed(int directory) {
#ifdef O_TMPFILE
    const int fd = ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return os_error(errno);
    return Temporary{fd, {}};
#else
    (void)directory;
    return os_error(EOPNOTSUPP);
#endif
}

WriteResult<Temporary> open_named(int directory, std::string_view target_name) {
    for (std::uint64_t n = 0; n < kMaxNameTries; ++n) {
        std::string name = temporary_name(target_name, n);
        const int fd = ::openat(directory, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return Temporary{fd, std::move(name)};
        if (errno != EEXIST) return os_error(errno);
    }
    return os_error(EEXIST);
}

// Gives a complete unnamed temporary a name of our naming, through the process's view of
// its descriptors (which needs no privilege, unlike linking the descriptor itself).
WriteResult<std::string> link_unnamed(int fd, int directory, std::string_view target_name) {
    const std::string source = cat(kProcessFds, fd);
    for (std::uint64_t n = 0; n < kMaxNameTries; ++n) {
        std::string name = temporary_name(target_name, n);
        if (::linkat(AT_FDCWD, source.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return name;
        if (errno != EEXIST) return os_error(errno);
    }
    return os_error(EEXIST);
}

bool unnamed_files_possible() {
    return ::access(std::string(kProcessFds).c_str(), F_OK) == 0;
}

}  // namespace

WriteResult<void> replace_file(const std::filesystem::path& target, const FileFill& fill) {
    return replace_file(target, fill,
                        unnamed_files_possible() ? TemporaryFile::Unnamed : TemporaryFile::Named);
}

WriteResult<void> replace_file(const std::filesystem::path& target, const FileFill& fill,
                               TemporaryFile kind) {
    auto followed = BELVO_TRY(follow_links(target));
    if (followed.status && !S_ISREG(followed.status->st_mode))
        return std::unexpected(WriteError::refused(
            cat("cannot write '", target.string(), "': it exists and is not a regular file")));
    const std::string name = followed.path.filename().string();
    if (name.empty()) return os_error(EISDIR);
    const std::filesystem::path parent = followed.path.parent_path();
    const Descriptor directory(
        ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) return os_error(errno);
    remove_stale_temporaries(directory.get());

    auto opened = kind == TemporaryFile::Unnamed ? open_unnamed(directory.get())
                                                 : open_named(directory.get(), name);
    // File systems without unnamed files refuse them in one of these ways.
    if (!opened && kind == TemporaryFile::Unnamed &&
        (opened.error().io_code.value() == EOPNOTSUPP || opened.error().io_code.value() == EISDIR ||
         opened.error().io_code.value() == EINVAL))
        opened = open_named(directory.get(), name);
    BELVO_CHECK(opened);
    std::string temporary = std::move(opened->name);
    auto discard = [&](WriteError error) -> WriteResult<void> {
        if (!temporary.empty()) (void)::unlinkat(directory.get(), temporary.c_str(), 0);
        return std::unexpected(std::move(error));
    };
    package::SeekableFile file = package::SeekableFile::adopt(opened->fd);
    if (followed.status) {
        const struct stat& was = *followed.status;
        if (auto kept = take_owner_and_mode(file.descriptor(), was.st_uid, was.st_gid, was.st_mode);
            !kept)
            return discard(WriteError::io(kept.error().code));
    }

    auto filled = fill(std::move(file));
    if (!filled) return discard(filled.error());
    if (auto synced = filled->sync(); !synced) return discard(synced.error());
    if (temporary.empty()) {
        auto linked = link_unnamed(filled->descriptor(), directory.get(), name);
        if (!linked) return discard(linked.error());
        temporary = std::move(*linked);
    }
    if (auto closed = filled->close(); !closed) return discard(closed.error());
    if (::renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0)
        return discard(os_error(errno).error());
    // The rename is durable once the directory is; some file systems cannot flush one.
    if (::fsync(directory.get()) != 0 && errno != EINVAL) return os_error(errno);
    return {};
}

}  // namespace belvo::write
