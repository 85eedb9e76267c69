// The record reader: central records and local headers read in place, and the message
// that names a field their two sides state otherwise.
#include "package/zipmin_records.hpp"

#include "base/strcat.hpp"
#include "package/zip_format.hpp"

namespace belvo::package {

bool lies_within(std::string_view bytes, std::uint64_t offset, std::uint64_t width) {
    return offset <= bytes.size() && width <= bytes.size() - offset;
}

bool central_record_at(std::string_view archive, std::uint64_t offset) {
    return lies_within(archive, offset, kCentralHeaderSize) &&
           read_u32_le(archive, offset) == kCentralSignature;
}

PackageResult<CentralRecordHead> read_central_record(std::string_view archive,
                                                     std::uint64_t offset) {
    const std::uint64_t p = offset;
    if (!central_record_at(archive, p))
        return std::unexpected(PackageError::format("Corrupt central directory record"));
    const std::uint16_t name_length = read_u16_le(archive, p + 28);
    if (!lies_within(archive, p + kCentralHeaderSize, name_length))
        return std::unexpected(PackageError::format("Truncated filename in central directory"));
    const std::uint16_t extra_length = read_u16_le(archive, p + 30);
    const std::uint16_t comment_length = read_u16_le(archive, p + 32);
    return CentralRecordHead{
        .offset = p,
        .flags = read_u16_le(archive, p + 8),
        .method = read_u16_le(archive, p + 10),
        .crc32 = read_u32_le(archive, p + 16),
        .compressed_size = read_u32_le(archive, p + 20),
        .uncompressed_size = read_u32_le(archive, p + 24),
        .local_header_offset = read_u32_le(archive, p + 42),
        .name = archive.substr(p + kCentralHeaderSize, name_length),
        .extra_length = extra_length,
        .next = p + kCentralHeaderSize + name_length + extra_length + comment_length,
    };
}

std::optional<LocalHeader> read_local_header(std::string_view archive, std::uint64_t offset) {
    const std::uint64_t h = offset;
    if (!lies_within(archive, h, kLocalHeaderSize) || read_u32_le(archive, h) != kLocalSignature)
        return std::nullopt;
    const std::uint16_t name_length = read_u16_le(archive, h + 26);
    const std::uint16_t extra_length = read_u16_le(archive, h + 28);
    const std::uint64_t name_offset = h + kLocalHeaderSize;
    LocalHeader local{
        .flags = read_u16_le(archive, h + 6),
        .method = read_u16_le(archive, h + 8),
        .crc32 = read_u32_le(archive, h + 14),
        .compressed_size = read_u32_le(archive, h + 18),
        .uncompressed_size = read_u32_le(archive, h + 22),
        .extra_offset = name_offset + name_length,
        .extra_length = extra_length,
        .data_offset = name_offset + name_length + extra_length,
    };
    if (lies_within(archive, name_offset, name_length))
        local.name = archive.substr(name_offset, name_length);
    return local;
}

bool starts_with_zip_record(std::string_view bytes) {
    if (bytes.size() < 4) return false;
    const std::uint32_t signature = read_u32_le(bytes, 0);
    return signature == kLocalSignature || signature == kEocdSignature ||
           signature == kCentralSignature;
}

std::optional<LocalSizes> local_sizes(std::string_view archive, std::uint64_t h) {
    const auto local = read_local_header(archive, h);
    if (!local) return std::nullopt;
    return local_sizes(archive, *local);
}

std::optional<LocalSizes> local_sizes(std::string_view archive, const LocalHeader& local) {
    if ((local.flags & kFlagDataDescriptor) != 0) return std::nullopt;
    LocalSizes sizes{local.compressed_size, local.uncompressed_size};
    const bool need_uncompressed = sizes.uncompressed == kSentinel32;
    const bool need_compressed = sizes.compressed == kSentinel32;
    if (!need_uncompressed && !need_compressed) return sizes;
    // The Zip64 extra holds a value for each field that is the sentinel, the uncompressed
    // size first.
    std::uint64_t p = local.extra_offset;
    const std::uint64_t end = p + local.extra_length;
    if (end > archive.size()) return std::nullopt;
    while (p + 4 <= end) {
        const std::uint16_t id = read_u16_le(archive, p);
        const std::uint16_t len = read_u16_le(archive, p + 2);
        if (p + 4 + len > end) return std::nullopt;
        if (id == kZip64ExtraId) {
            const std::uint64_t wanted = 8 * (std::uint64_t{need_uncompressed} + need_compressed);
            if (len < wanted) return std::nullopt;
            std::uint64_t at = p + 4;
            if (need_uncompressed) {
                sizes.uncompressed = read_u64_le(archive, at);
                at += 8;
            }
            if (need_compressed) sizes.compressed = read_u64_le(archive, at);
            return sizes;
        }
        p += 4 + len;
    }
    return std::nullopt;
}

std::string disagreement_message(const HeaderDisagreement& d, std::string_view entry_name) {
    return cat("the ", d.field, " of ", entry_name, " is ", d.central,
               " in the central directory and ", d.local, " in its ", d.where);
}

}  // namespace belvo::package
