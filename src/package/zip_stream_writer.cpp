// Streaming ZIP writer over a POSIX file descriptor. Each local header is composed in a
// small buffer and written with one call; the patches at the end of an entry are three
// seek-and-write steps into that header (method, the 32-bit CRC and sizes, the Zip64 extra).
#include "package/zip_stream_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "package/zip_format.hpp"

namespace belvo::package {

namespace {

// Offsets inside a local header of the fields patched when an entry is finished.
constexpr std::uint64_t kLocalMethodAt = 8;
// The CRC-32 at 14, the compressed size at 18 and the uncompressed size at 22 lie side by side, so
// one 12-byte write patches all three.
constexpr std::uint64_t kLocalCrcAt = 14;
// The Zip64 extra's values follow the name and the extra's 4-byte id and length.
constexpr std::uint64_t kLocalExtraValuesAfterName = kLocalHeaderSize + 4;

// Reads `errno`, so it must run straight after the failing call, before anything else can change
// it.
std::unexpected<PackageError> os_error() {
    return std::unexpected(PackageError::io(std::error_code(errno, std::system_category())));
}

// 0xFFFFFFFE is still stored as itself; 0xFFFFFFFF and above become the sentinel, and the Zip64
// extra holds the real value.
std::uint32_t field32(std::uint64_t v) {
    return v > kMaxField32 ? kSentinel32 : static_cast<std::uint32_t>(v);
}

}  // namespace

PackageResult<SeekableFile> SeekableFile::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return os_error();
    return SeekableFile(fd);
}

// The source is left at -1, which its destructor skips, so the descriptor has one owner and is
// closed once.
SeekableFile::SeekableFile(SeekableFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SeekableFile& SeekableFile::operator=(SeekableFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// A failed close goes unnoticed here; a caller that must know calls `close()` first.
SeekableFile::~SeekableFile() {
    if (fd_ >= 0) ::close(fd_);
}

// `::write` may take fewer bytes than asked, so the loop goes on from where it stopped. After an
// error, part of `bytes` may already be in the file.
PackageResult<void> SeekableFile::write(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error();
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

PackageResult<std::uint64_t> SeekableFile::position() {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) return os_error();
    return static_cast<std::uint64_t>(at);
}

PackageResult<void> SeekableFile::seek(std::uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return os_error();
    return {};
}

PackageResult<void> SeekableFile::sync() {
    while (::fsync(fd_) != 0)
        if (errno != EINTR) return os_error();
    return {};
}

PackageResult<void> SeekableFile::close() {
    // The descriptor is given up before the result is known: a failed close is not tried again by
    // the destructor, and a second `close()` succeeds without doing anything.
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return os_error();
    return {};
}

StreamingZipWriter::StreamingZipWriter(SeekableFile file, int level)
    : file_(std::move(file)), level_(level) {}

PackageResult<void> StreamingZipWriter::start_stream_entry(std::string_view name,
                                                           std::uint16_t method) {
    // Closing the previous entry also puts the file position back behind its data, which is where
    // the new header belongs.
    if (auto done = finish_stream_entry(); !done) return done;
    auto offset = BELVO_TRY(file_->position());
    // CRC 0 and sizes unknown until the entry ends, so the Zip64 extra is always there.
    std::string header;
    // With the extra reserved now, the header's length never changes, so the sizes can be filled
    // in later without moving the data behind it.
    append_local_header(header, name, method, 0, 0, 0, true);
    if (auto w = file_->write(header); !w) return w;
    // Set only once the header is written: after a failure no entry is open, and
    // `write_stream_entry` refuses.
    current_ = OpenEntry{std::string(name), std::nullopt, offset, 0, 0, 0, 0, method};
    if (method == kMethodDeflate) current_->deflater.emplace(level_);
    return {};
}

PackageResult<void> StreamingZipWriter::write_stream_entry(std::string_view bytes) {
    if (!current_) {
        return std::unexpected(PackageError{PackageError::Kind::Io, "no active entry", {}});
    }
    // The CRC and this size cover the bytes as given, before compression.
    current_->crc = zip_crc32(bytes, current_->crc);
    current_->uncompressed_size += bytes.size();
    if (current_->deflater) {
        PieceDeflater& deflater = *current_->deflater;
        // Taken a batch at a time, so that one large write holds no more than a batch either.
        while (!bytes.empty()) {
            bytes.remove_prefix(deflater.take(bytes));
            // Leaving here drops what remains of `bytes`, so the loop relies on `take` consuming
            // everything unless the batch fills.
            if (!deflater.batch_full()) break;
            const std::string compressed = deflater.compress_batch();
            current_->deflated_written += compressed.size();
            if (auto w = file_->write(compressed); !w) return w;
        }
        return {};
    }
    current_->stored_size += bytes.size();
    return file_->write(bytes);
}

PackageResult<void> StreamingZipWriter::finish_stream_entry() {
    if (!current_) return {};
    // The entry is closed before the first write. If a step below fails, it is not tried again,
    // and the entry never reaches `entries_`.
    OpenEntry entry = std::move(*current_);
    current_.reset();

    std::uint16_t method = kMethodStored;
    std::uint64_t compressed_size = entry.stored_size;
    // The compressed size here is that of `out.bytes` alone, so this branch relies on nothing of
    // the entry's data having been written yet. The method comes from the result and may differ
    // from the one in the header.
    if (entry.deflater && !entry.deflater->started()) {
        DeflateResult out = deflate_part_owned(entry.deflater->take_unstarted(), level_);
        method = out.method;
        compressed_size = out.bytes.size();
        if (auto w = file_->write(out.bytes); !w) return w;
    } else if (entry.deflater) {
        const std::string rest = entry.deflater->finish();
        method = kMethodDeflate;
        compressed_size = entry.deflated_written + rest.size();
        if (auto w = file_->write(rest); !w) return w;
    }
    // Taken before the patches move the position, and restored after them.
    auto end = BELVO_TRY(file_->position());

    // For example, a header written with method 8 whose data came back stored gets its two bytes
    // set to 0.
    if (method != entry.method) {
        std::string patch;
        append_u16_le(patch, method);
        if (auto s = file_->seek(entry.header_offset + kLocalMethodAt); !s) return s;
        if (auto w = file_->write(patch); !w) return w;
    }
    std::string sizes32;
    append_u32_le(sizes32, entry.crc);
    append_u32_le(sizes32, field32(compressed_size));
    append_u32_le(sizes32, field32(entry.uncompressed_size));
    if (auto s = file_->seek(entry.header_offset + kLocalCrcAt); !s) return s;
    if (auto w = file_->write(sizes32); !w) return w;

    // The Zip64 extra holds the uncompressed size first, the reverse of the 32-bit fields above.
    std::string sizes64;
    append_u64_le(sizes64, entry.uncompressed_size);
    append_u64_le(sizes64, compressed_size);
    // For a 10-byte name the values start 30 + 10 + 4 = 44 bytes into the header.
    if (auto s = file_->seek(entry.header_offset + kLocalExtraValuesAfterName + entry.name.size());
        !s) {
        return s;
    }
    if (auto w = file_->write(sizes64); !w) return w;
    // Without this the next header or the directory would overwrite the data that follows the
    // extra.
    if (auto s = file_->seek(end); !s) return s;

    entries_.push_back(FinishedEntry{std::move(entry.name), compressed_size,
                                     entry.uncompressed_size, entry.header_offset, entry.crc,
                                     method});
    return {};
}

PackageResult<void> StreamingZipWriter::write_central_directory() {
    if (auto done = finish_stream_entry(); !done) return done;
    auto cd_offset = BELVO_TRY(file_->position());

    // The directory is small (under 100 bytes an entry), so it is composed whole and written
    // with one call.
    std::string out;
    // 65,535 entries already need Zip64, as that count is the 16-bit sentinel; 65,534 do not.
    bool zip64 = entries_.size() > kMaxEntries16;
    for (const FinishedEntry& e : entries_) {
        const CentralRecordFields fields{e.name,          e.compressed_size, e.uncompressed_size,
                                         e.header_offset, e.crc32,           e.method};
        append_central_record(out, fields);
        // A single entry with a large size or offset is enough to give the archive the Zip64 end
        // records.
        zip64 = zip64 || central_record_needs_zip64(fields);
    }
    // Measured before the end records join the same buffer, since they are not part of the
    // directory's size.
    const std::uint64_t cd_size = out.size();
    zip64 = zip64 || cd_offset > kMaxField32 || cd_size > kMaxField32;
    // The buffer's first byte lands at `cd_offset`, so that value serves as both the buffer's
    // offset and the directory's.
    append_end_records(out, cd_offset, entries_.size(), cd_offset, cd_size, zip64);
    return file_->write(out);
}

// Uses up the writer. On success the caller receives the file still open, neither synced nor
// closed; on failure it is closed and the write's error is returned.
PackageResult<SeekableFile> StreamingZipWriter::finish_stream_archive() && {
    auto written = write_central_directory();
    entries_.clear();
    SeekableFile file = std::move(*file_);
    file_.reset();
    if (!written) {
        (void)file.close();
        return std::unexpected(std::move(written.error()));
    }
    return file;
}

PackageResult<void> StreamingZipWriter::write_stream_part(std::string_view name,
                                                          std::string_view bytes) {
    // Deflate is only the provisional method; finishing the entry may patch it to stored.
    if (auto s = start_stream_entry(name, kMethodDeflate); !s) return s;
    if (auto w = write_stream_entry(bytes); !w) return w;
    return finish_stream_entry();
}

PackageResult<void> StreamingZipWriter::write_stream_part_stored(std::string_view name,
                                                                 std::string_view bytes) {
    // No deflater is made for this method, so the bytes go to the file unchanged and the method
    // needs no patch.
    if (auto s = start_stream_entry(name, kMethodStored); !s) return s;
    if (auto w = write_stream_entry(bytes); !w) return w;
    return finish_stream_entry();
}

}  // namespace belvo::package
