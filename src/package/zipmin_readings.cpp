// The reading of an entry whose sides disagree, settled by its data.
#include "package/zipmin_readings.hpp"

#include <algorithm>

#include "base/strcat.hpp"
#include "package/inflate_budget.hpp"
#include "package/zip_format.hpp"
#include "package/zip_inflate_stream.hpp"
#include "package/zip_writer.hpp"

namespace belvo::package {

namespace {

// The descriptor at `at` stating `compressed` bytes, its sizes `width` bytes wide.
std::optional<DataDescriptor> descriptor_at(std::string_view archive, std::uint64_t at,
                                            std::uint64_t compressed, unsigned width) {
    // Both sizes share one width, so a descriptor takes 12 bytes at width 4 or 20 at width 8, plus
    // 4 when it starts with the signature.
    const auto size_at = [&](std::uint64_t p) -> std::uint64_t {
        return width == 8 ? read_u64_le(archive, p) : read_u32_le(archive, p);
    };
    // The form with the signature is tried first. A CRC-32 that happens to equal the signature
    // still gets its chance below, because the compressed size must match here too.
    if (lies_within(archive, at, 8 + 2 * width) &&
        read_u32_le(archive, at) == kDescriptorSignature && size_at(at + 8) == compressed)
        return DataDescriptor{read_u32_le(archive, at + 4), compressed, size_at(at + 8 + width)};
    if (lies_within(archive, at, 4 + 2 * width) && size_at(at + 4) == compressed)
        return DataDescriptor{read_u32_le(archive, at), compressed, size_at(at + 4 + width)};
    return std::nullopt;
}

bool has_zip64_extra(std::string_view archive, const LocalHeader& local) {
    std::uint64_t p = local.extra_offset;
    if (!lies_within(archive, p, local.extra_length)) return false;
    const std::uint64_t end = p + local.extra_length;
    // p never passes end, so the unsigned subtraction cannot wrap; fewer than 4 bytes left cannot
    // hold another id and length.
    while (end - p >= 4) {
        if (read_u16_le(archive, p) == kZip64ExtraId) return true;
        p += 4 + std::uint64_t{read_u16_le(archive, p + 2)};
        // A field whose length runs past the extra area ends the walk, which keeps the next
        // subtraction valid.
        if (p > end) return false;
    }
    return false;
}

// Stored bytes end at the first descriptor that states their count and CRC-32; the CRC-32 of
// the bytes before each candidate is carried forward, so the walk reads the data once.
std::optional<DataDescriptor> stored_descriptor(std::string_view archive, const LocalHeader& local,
                                                std::uint64_t limit) {
    const std::uint64_t d = local.data_offset;
    const std::uint64_t len = archive.size();
    // Comparing limit with the bytes left avoids a wrapping sum, and needs d to be at most len,
    // which descriptor_by_data checks first. With 1000 bytes and data at 900, a limit of 50 stops
    // at 950 and a limit of 500 at 1000.
    const std::uint64_t last = limit > len - d ? len : d + limit;
    std::uint32_t crc = 0;
    std::uint64_t crc_at = d;
    for (std::uint64_t q = d; q <= last; ++q) {
        for (const unsigned width : {4u, 8u}) {
            const auto found = descriptor_at(archive, q, q - d, width);
            // Stored data has equal sizes, so both must be q - d. This cheap test spares a CRC-32
            // computation at nearly every offset.
            if (!found || found->uncompressed != q - d) continue;
            crc = zip_crc32(archive.substr(crc_at, q - crc_at), crc);
            // Moves on even when the CRC-32 then fails to match: candidates at 10 and 25 bytes
            // checksum bytes 0 to 9, then only 10 to 24.
            crc_at = q;
            if (found->crc32 == crc) return found;
        }
    }
    return std::nullopt;
}

// Whether `reading` of the entry inflates to a CRC-32 one of its sides states.
bool borne_out(std::string_view archive, const LocalHeader& local, const EntryReading& reading,
               const CentralStatement& central, const LocalStatement& stated) {
    // Must come before the substr below, which would silently shorten a payload running past the
    // archive's end.
    if (!lies_within(archive, local.data_offset, reading.compressed)) return false;
    std::uint32_t crc = 0;
    // The output is only checksummed piece by piece, so testing a reading does not collect the
    // inflated entry in memory.
    const auto done = inflate_entry_to(
        reading.method, archive.substr(local.data_offset, reading.compressed), reading.uncompressed,
        central.name, [&](std::string_view piece) { crc = zip_crc32(piece, crc); });
    return done && (crc == central.crc32 || (stated.crc32 && crc == *stated.crc32));
}

}  // namespace

std::optional<DataDescriptor> descriptor_after(std::string_view archive, const LocalHeader& local,
                                               std::uint64_t compressed) {
    // Once the data is known to lie inside the archive, the sum below cannot wrap.
    if (!lies_within(archive, local.data_offset, compressed)) return std::nullopt;
    const std::uint64_t at = local.data_offset + compressed;
    // Zip64 sizes where the header carries the Zip64 extra; writers that widen them without
    // it are met too.
    const unsigned width = has_zip64_extra(archive, local) ? 8 : 4;
    if (auto found = descriptor_at(archive, at, compressed, width)) return found;
    // 12 - width swaps the two widths, 4 for 8 and 8 for 4.
    return descriptor_at(archive, at, compressed, 12 - width);
}

std::optional<DataDescriptor> descriptor_by_data(std::string_view archive, const LocalHeader& local,
                                                 std::uint64_t limit) {
    // Guards both the subtraction in stored_descriptor and the substr below, which throws when its
    // start is past the end.
    if (local.data_offset > archive.size()) return std::nullopt;
    if (local.method == kMethodStored) return stored_descriptor(archive, local, limit);
    if (local.method != kMethodDeflate) return std::nullopt;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    const auto taken =
        inflate_stream_to(archive.substr(local.data_offset), limit, [&](std::string_view piece) {
            crc = zip_crc32(piece, crc);
            size += piece.size();
        });
    if (!taken) return std::nullopt;
    const auto found = descriptor_after(archive, local, *taken);
    // The descriptor counts only if it also states the CRC-32 and length the data really inflated
    // to; a matching compressed size alone is not enough.
    if (!found || found->crc32 != crc || found->uncompressed != size) return std::nullopt;
    return found;
}

// The method is the local side's in either case, while the sizes fall back to the central ones.
// Testing compressed alone suffices because local_statement sets both sizes together.
EntryReading LocalStatement::reading(const EntryReading& central) const {
    if (!compressed) return {method, central.compressed, central.uncompressed};
    return {method, *compressed, *uncompressed};
}

LocalStatement local_statement(std::string_view archive, const LocalHeader& local,
                               std::uint64_t compressed, bool by_data) {
    LocalStatement stated;
    stated.method = local.method;
    if ((local.flags & kFlagDataDescriptor) == 0) {
        stated.crc32 = local.crc32;
        if (const auto sizes = local_sizes(archive, local)) {
            stated.compressed = sizes->compressed;
            stated.uncompressed = sizes->uncompressed;
        }
        return stated;
    }
    stated.where = "data descriptor";
    auto found = descriptor_after(archive, local, compressed);
    // However far off the stated size is, the entry gives at most what that size could.
    if (!found && by_data)
        found = descriptor_by_data(archive, local, max_inflated_size(compressed));
    if (!found) {
        // Tells sides_agree that only the place the central size points to was tried, so a missing
        // descriptor is not taken for agreement. After a search by data the answer is final and
        // the flag stays clear.
        stated.unsettled = !by_data;
        return stated;
    }
    stated.crc32 = found->crc32;
    stated.compressed = found->compressed;
    stated.uncompressed = found->uncompressed;
    return stated;
}

// Compares method and sizes without inflating anything; a differing CRC-32 alone does not make the
// sides disagree.
bool sides_agree(std::string_view archive, const LocalHeader& local, const EntryReading& central) {
    const LocalStatement stated = local_statement(archive, local, central.compressed, false);
    return !stated.unsettled && stated.reading(central) == central;
}

// Goes from cheap to costly: the plain comparison first, then the descriptor search through the
// data, then up to two trial inflations.
PackageResult<EntryReading> entry_reading(std::string_view archive, const LocalHeader& local,
                                          const CentralStatement& central) {
    if (sides_agree(archive, local, central.reading)) return central.reading;
    const LocalStatement stated = local_statement(archive, local, central.reading.compressed, true);
    const EntryReading other = stated.reading(central.reading);
    if (other == central.reading) return central.reading;
    // The central reading is tried first, so it wins when the data bears out both.
    if (borne_out(archive, local, central.reading, central, stated)) return central.reading;
    if (borne_out(archive, local, other, central, stated)) return other;
    // Sizes alone tell nothing the data bears out: the directory's reading stands.
    if (other.method == central.reading.method) return central.reading;
    // Reached only when the methods differ and neither reading is borne out, so there is no ground
    // for choosing one and the entry is refused by name.
    const HeaderDisagreement d{"compression method", cat(central.reading.method),
                               cat(other.method)};
    return std::unexpected(PackageError::format(disagreement_message(d, central.name)));
}

}  // namespace belvo::package
