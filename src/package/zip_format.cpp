// The central-directory and end records that both ZIP writers lay out the same way.
#include "package/zip_format.hpp"

#include <limits>

#include "base/internal_error.hpp"

namespace belvo::package {

namespace {

std::uint32_t field32(std::uint64_t v) {
    return v > kMaxField32 ? kSentinel32 : static_cast<std::uint32_t>(v);
}

}  // namespace

std::uint16_t zip_name_length(std::string_view name) {
    ensure(name.size() <= std::numeric_limits<std::uint16_t>::max(),
           "ZIP part name longer than 65,535 bytes");
    return static_cast<std::uint16_t>(name.size());
}

bool central_record_needs_zip64(const CentralRecordFields& e) {
    return e.compressed_size > kMaxField32 || e.uncompressed_size > kMaxField32 ||
           e.local_header_offset > kMaxField32;
}

void append_local_header(std::string& out, std::string_view name, std::uint16_t method,
                         std::uint32_t crc32, std::uint64_t compressed_size,
                         std::uint64_t uncompressed_size, bool zip64, std::uint16_t flags) {
    append_u32_le(out, kLocalSignature);
    append_u16_le(out, zip64 ? kVersionZip64 : kVersionDeflate);
    append_u16_le(out, flags);
    append_u16_le(out, method);
    append_u16_le(out, 0);  // time
    append_u16_le(out, 0);  // date
    append_u32_le(out, crc32);
    append_u32_le(out, zip64 ? kSentinel32 : static_cast<std::uint32_t>(compressed_size));
    append_u32_le(out, zip64 ? kSentinel32 : static_cast<std::uint32_t>(uncompressed_size));
    append_u16_le(out, zip_name_length(name));
    append_u16_le(out, zip64 ? kZip64LocalExtraSize : 0);
    out += name;
    if (zip64) {
        append_u16_le(out, kZip64ExtraId);
        append_u16_le(out, kZip64LocalExtraSize - 4);
        append_u64_le(out, uncompressed_size);
        append_u64_le(out, compressed_size);
    }
}

void append_central_record(std::string& out, const CentralRecordFields& e) {
    // With Zip64 all three fields defer to the extra, whichever of them overflowed.
    const bool zip64 = central_record_needs_zip64(e);
    const std::uint16_t version = zip64 ? kVersionZip64 : kVersionDeflate;
    append_u32_le(out, kCentralSignature);
    append_u16_le(out, version);  // made by, host byte 0
    append_u16_le(out, version);  // needed
    append_u16_le(out, e.flags);
    append_u16_le(out, e.method);
    append_u16_le(out, 0);  // time
    append_u16_le(out, 0);  // date
    append_u32_le(out, e.crc32);
    append_u32_le(out, zip64 ? kSentinel32 : static_cast<std::uint32_t>(e.compressed_size));
    append_u32_le(out, zip64 ? kSentinel32 : static_cast<std::uint32_t>(e.uncompressed_size));
    append_u16_le(out, zip_name_length(e.name));
    append_u16_le(out, zip64 ? kZip64CentralExtraSize : 0);
    append_u16_le(out, 0);  // comment length
    append_u16_le(out, 0);  // disk number start
    append_u16_le(out, 0);  // internal attributes
    append_u32_le(out, 0);  // external attributes
    append_u32_le(out, zip64 ? kSentinel32 : static_cast<std::uint32_t>(e.local_header_offset));
    out += e.name;
    if (zip64) {
        append_u16_le(out, kZip64ExtraId);
        append_u16_le(out, kZip64CentralExtraSize - 4);
        append_u64_le(out, e.uncompressed_size);
        append_u64_le(out, e.compressed_size);
        append_u64_le(out, e.local_header_offset);
    }
}

void append_end_records(std::string& out, std::uint64_t out_offset, std::uint64_t entry_count,
                        std::uint64_t cd_offset, std::uint64_t cd_size, bool zip64) {
    if (zip64) {
        const std::uint64_t zip64_offset = out_offset + out.size();
        append_u32_le(out, kZip64EocdSignature);
        append_u64_le(out, kZip64EocdRestSize);
        append_u16_le(out, kVersionZip64);  // made by
        append_u16_le(out, kVersionZip64);  // needed
        append_u32_le(out, 0);              // this disk
        append_u32_le(out, 0);              // disk of the directory
        append_u64_le(out, entry_count);    // on this disk
        append_u64_le(out, entry_count);    // in total
        append_u64_le(out, cd_size);
        append_u64_le(out, cd_offset);

        append_u32_le(out, kZip64LocatorSignature);
        append_u32_le(out, 0);  // disk of the Zip64 end record
        append_u64_le(out, zip64_offset);
        append_u32_le(out, 1);  // total disks
    }
    const std::uint16_t count16 =
        entry_count > kMaxEntries16 ? kSentinel16 : static_cast<std::uint16_t>(entry_count);
    append_u32_le(out, kEocdSignature);
    append_u16_le(out, 0);  // this disk
    append_u16_le(out, 0);  // disk of the directory
    append_u16_le(out, count16);
    append_u16_le(out, count16);
    append_u32_le(out, field32(cd_size));
    append_u32_le(out, field32(cd_offset));
    append_u16_le(out, 0);  // comment length
}

}  // namespace belvo::package
