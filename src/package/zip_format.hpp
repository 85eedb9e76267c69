// Record signatures, fixed sizes, sentinels and little-endian field readers and writers of
// the ZIP format (PKWARE's application note, Zip64 included). The reader and the two writers
// share this one home so that a record's layout is spelt once; the compound-file reader, whose
// fields are little-endian too, reads them here rather than through the ZIP reader, which
// asks it whether a file is an encrypted package.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace belvo::package {

inline constexpr std::uint32_t kLocalSignature = 0x04034B50;
inline constexpr std::uint32_t kCentralSignature = 0x02014B50;
inline constexpr std::uint32_t kEocdSignature = 0x06054B50;
inline constexpr std::uint32_t kZip64EocdSignature = 0x06064B50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
// The optional signature of a data descriptor.
inline constexpr std::uint32_t kDescriptorSignature = 0x08074B50;

inline constexpr std::uint64_t kLocalHeaderSize = 30;
inline constexpr std::uint64_t kCentralHeaderSize = 46;
inline constexpr std::uint64_t kEocdSize = 22;
inline constexpr std::uint64_t kZip64EocdSize = 56;
inline constexpr std::uint64_t kZip64LocatorSize = 20;
// "Size of the rest of the record" in a Zip64 end record: its 56 bytes less the 12 of
// signature and size field.
inline constexpr std::uint64_t kZip64EocdRestSize = kZip64EocdSize - 12;

// The Zip64 extended-information extra field: its id, and its total length (4 header
// bytes plus the values) in a local header (two sizes) and a central record (two sizes
// and the local header offset).
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
inline constexpr std::uint16_t kZip64LocalExtraSize = 20;
inline constexpr std::uint16_t kZip64CentralExtraSize = 28;

// A 32-bit size or offset field holding this defers to the Zip64 record; so does a 16-bit
// entry count holding 0xFFFF.
inline constexpr std::uint32_t kSentinel32 = 0xFFFFFFFF;
inline constexpr std::uint16_t kSentinel16 = 0xFFFF;

// "Version needed to extract": 2.0 for deflate, 4.5 once Zip64 records are involved.
inline constexpr std::uint16_t kVersionDeflate = 20;
inline constexpr std::uint16_t kVersionZip64 = 45;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;

inline void append_u16_le(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

inline void append_u32_le(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>(v >> shift));
}

inline void append_u64_le(std::string& out, std::uint64_t v) {
    for (int shift = 0; shift < 64; shift += 8)
        out.push_back(static_cast<char>(v >> shift));
}

// A value above this does not fit a 32-bit size or offset field and moves to the Zip64
// extra (0xFFFFFFFF itself is the sentinel); more entries than `kMaxEntries16` move the
// count to the Zip64 end record.
inline constexpr std::uint64_t kMaxField32 = 0xFFFFFFFE;
inline constexpr std::uint64_t kMaxEntries16 = 0xFFFE;

// What both writers know of an entry once its data is written.
struct CentralRecordFields {
    std::string_view name;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;  // general-purpose bits; 0x0800 marks a UTF-8 name
};

// Bit 11 of the general-purpose flags: the name is UTF-8.
inline constexpr std::uint16_t kFlagUtf8Name = 0x0800;
// Bit 3: the sizes and CRC-32 follow the data in a descriptor, not in the local header.
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;

// The byte length of a part name as its 16-bit field; a longer name is an internal error
// (part names are made by the writer and short).
std::uint16_t zip_name_length(std::string_view name);

bool central_record_needs_zip64(const CentralRecordFields& entry);

// One local file header. With `zip64` both 32-bit sizes are the sentinel and the 20-byte
// Zip64 extra carries them.
void append_local_header(std::string& out, std::string_view name, std::uint16_t method,
                         std::uint32_t crc32, std::uint64_t compressed_size,
                         std::uint64_t uncompressed_size, bool zip64, std::uint16_t flags = 0);

// One central-directory record, with the 28-byte Zip64 extra (and all three 32-bit fields
// set to the sentinel) when a size or the offset does not fit.
void append_central_record(std::string& out, const CentralRecordFields& entry);

// The Zip64 end record and locator when `zip64`, then the end record. `out_offset` is the
// archive offset of `out`'s first byte, so the locator can point at the Zip64 record.
void append_end_records(std::string& out, std::uint64_t out_offset, std::uint64_t entry_count,
                        std::uint64_t cd_offset, std::uint64_t cd_size, bool zip64);

// Little-endian field readers; the caller has checked that the field lies inside `bytes`.
inline std::uint16_t read_u16_le(std::string_view bytes, std::uint64_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t read_u32_le(std::string_view bytes, std::uint64_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

inline std::uint64_t read_u64_le(std::string_view bytes, std::uint64_t offset) {
    return std::uint64_t{read_u32_le(bytes, offset)} |
           (std::uint64_t{read_u32_le(bytes, offset + 4)} << 32);
}

}  // namespace belvo::package
