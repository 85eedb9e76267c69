// Copies of stored entries, written with the reading their data bears out.
#include "package/zip_carry.hpp"

#include <utility>

#include "base/strcat.hpp"
#include "base/utf8.hpp"
#include "package/zip_format.hpp"
#include "package/zipmin_records.hpp"

namespace belvo::package {

namespace {

PackageError invalid_local_header(const ZipEntry& entry) {
    return PackageError::format(cat("invalid local header for entry ", entry.name));
}

CentralStatement central_statement(const ZipEntry& entry) {
    return {
        {entry.method, entry.compressed_size, entry.uncompressed_size}, entry.crc32, entry.name};
}

}  // namespace

PackageResult<SettledEntry> carried_reading(std::string_view archive, const ZipEntry& entry) {
    const auto local = read_local_header(archive, entry.local_header_offset);
    if (!local) return std::unexpected(invalid_local_header(entry));
    return settled_entry(archive, *local, central_statement(entry));
}

PackageResult<PreparedEntry> carried_entry(std::string_view archive, const ZipEntry& entry) {
    const auto local = read_local_header(archive, entry.local_header_offset);
    if (!local) return std::unexpected(invalid_local_header(entry));
    const SettledEntry settled =
        BELVO_TRY(settled_entry(archive, *local, central_statement(entry)));
    const EntryReading& reading = settled.reading;
    if (!lies_within(archive, local->data_offset, reading.compressed)) {
        return std::unexpected(
            PackageError::format(cat("entry payload for ", entry.name, " overruns ZIP file")));
    }
    std::string name(local->name.value_or(entry.name));
    if (utf8_lossy(name) != entry.name) name = entry.name;
    const auto flags = static_cast<std::uint16_t>(local->flags & ~kFlagDataDescriptor);
    std::string data(archive.substr(local->data_offset, reading.compressed));
    return PreparedEntry{std::move(name), std::move(data), reading.uncompressed,
                         settled.crc32,   reading.method,  flags};
}

}  // namespace belvo::package
