// The record reader of the ZIP format: the fields of a central record or a local header, read
// in place once the record is shown to lie inside the archive with its signature. Every road
// that walks the records reads them through it, so a record's layout is read in one place;
// it is the floor both the directory walks (zipmin) and the settling of an entry's reading
// (zipmin_readings) stand on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "package/error.hpp"

namespace belvo::package {

// Whether `width` bytes starting at `offset` lie inside `bytes`, in arithmetic that cannot wrap.
[[nodiscard]] bool lies_within(std::string_view bytes, std::uint64_t offset, std::uint64_t width);

// Whether the fixed part of a central record lies at `offset`, with its signature.
[[nodiscard]] bool central_record_at(std::string_view archive, std::uint64_t offset);

// A central-directory record's fixed fields and stored name.
struct CentralRecordHead {
    std::uint64_t offset = 0;  // where the record begins
    std::uint16_t flags = 0;   // general-purpose bits
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    // The 32-bit fields as stored; the sentinel defers to the Zip64 extra (read_zip64_sizes).
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint32_t local_header_offset = 0;
    std::string_view name;  // the stored name bytes
    std::uint16_t extra_length = 0;
    std::uint64_t next = 0;  // where the record after it begins, not yet checked
};

// The central record at `offset`; fails where none lies there ("Corrupt central directory
// record") or its name runs past the archive ("Truncated filename in central directory").
PackageResult<CentralRecordHead> read_central_record(std::string_view archive,
                                                     std::uint64_t offset);

// A local file header's fields.
struct LocalHeader {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    // The 32-bit sizes as stored; the sentinel defers to the Zip64 extra.
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::optional<std::string_view> name;  // the stored name bytes; none past the archive
    std::uint64_t extra_offset = 0;        // where its extra field begins
    std::uint16_t extra_length = 0;
    std::uint64_t data_offset = 0;  // where its payload begins, not yet checked
};

// The local header at `offset`; none when it lies outside the archive or lacks its
// signature.
std::optional<LocalHeader> read_local_header(std::string_view archive, std::uint64_t offset);

// Whether `bytes` begin with the signature of a local header, a central record or the end
// record.
bool starts_with_zip_record(std::string_view bytes);

// The sizes the local header at `header_offset` states (through its Zip64 extra where a
// field is the sentinel); none when the header lies outside the archive, lacks its signature,
// defers its sizes to a data descriptor or holds a sentinel its extra does not resolve.
struct LocalSizes {
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
};
std::optional<LocalSizes> local_sizes(std::string_view archive, std::uint64_t header_offset);
std::optional<LocalSizes> local_sizes(std::string_view archive, const LocalHeader& local);

// A field the local side of an entry states otherwise than its central record, each value
// as the messages show it.
struct HeaderDisagreement {
    std::string_view field;  // "compression method", "CRC-32", "compressed size", ...
    std::string central;
    std::string local;
    std::string_view where = "local header";  // or "data descriptor"
};

// "the {field} of {name} is {central} in the central directory and {local} in its {where}"
std::string disagreement_message(const HeaderDisagreement& d, std::string_view entry_name);

}  // namespace belvo::package
