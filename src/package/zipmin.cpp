// In-memory ZIP reader: end record and Zip64 lookup, central-directory walks (strict and
// resynchronising) and bounded inflation through libdeflate.
//
// Invariant of every walk: before a field at `p` is read, `p + width <= L` has been shown
// with the archive length L; positions are u64 and every sum is of the form
// `small constant + u16 lengths + a position already shown to be <= L`, or goes through
// `add_sat`, so nothing wraps.
#include "package/zipmin.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "base/memory.hpp"
#include "base/pool.hpp"
#include "base/strcat.hpp"
#include "base/utf8.hpp"
#include "package/crypto/cfb.hpp"
#include "package/decode/xml.hpp"
#include "package/part_names.hpp"
#include "package/zip_inflate_parallel.hpp"
#include "package/zipmin_readings.hpp"

namespace belvo::package {

namespace {

constexpr std::uint64_t kMaxCommentLength = 65535;

constexpr std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t s = a + b;
    return s < a ? std::numeric_limits<std::uint64_t>::max() : s;
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorDeleter>;

const char* result_name(libdeflate_result r) {
    switch (r) {
        case LIBDEFLATE_SUCCESS:
            return "Success";
        case LIBDEFLATE_BAD_DATA:
            return "BadData";
        case LIBDEFLATE_SHORT_OUTPUT:
            return "ShortOutput";
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            return "InsufficientSpace";
    }
    return "BadData";
}

// Inflates into a fresh buffer of `capacity` bytes without zero-filling it first.
libdeflate_result inflate_into(libdeflate_decompressor* d, std::string_view payload,
                               std::uint64_t capacity, std::string& out) {
    libdeflate_result result = LIBDEFLATE_BAD_DATA;
    out.clear();
    out.resize_and_overwrite(static_cast<std::size_t>(capacity), [&](char* buf, std::size_t n) {
        // The library may hand over more room than was asked for; the declared size bounds
        // the output all the same.
        const std::size_t room = std::min(n, static_cast<std::size_t>(capacity));
        prefer_huge_pages(buf, room);
        std::size_t actual = 0;
        result =
            libdeflate_deflate_decompress(d, payload.data(), payload.size(), buf, room, &actual);
        return result == LIBDEFLATE_SUCCESS ? actual : 0;
    });
    return result;
}

// Charges what the entry declares (a stored entry: its payload) before inflating it, and
// what it really gave beyond that after; the output of an entry that declares no size is
// charged only then. A declaration no payload can meet is left to inflate_entry's own error.
PackageResult<std::string> charged_inflate(const RawEntry& entry, InflateBudget& budget) {
    const std::uint64_t declared =
        declared_reads(entry.method, entry.payload.size(), entry.uncompressed_size);
    BELVO_CHECK(budget.charge(declared, entry.name));
    auto out = inflate_entry(entry);
    if (!out) return out;
    if (out->size() > declared) {
        BELVO_CHECK(budget.charge(out->size() - declared, entry.name));
    }
    return out;
}

}  // namespace

std::vector<HeaderDisagreement> local_header_disagreements(std::string_view archive,
                                                           const ZipEntry& entry) {
    std::vector<HeaderDisagreement> found;
    const auto local = read_local_header(archive, entry.local_header_offset);
    if (!local) return found;
    if (entry.method != local->method)
        found.push_back({"compression method", cat(entry.method), cat(local->method)});
    const LocalStatement stated = local_statement(archive, *local, entry.compressed_size, true);
    if (stated.crc32 && entry.crc32 != *stated.crc32) {
        char central[9];
        char local_crc[9];
        std::snprintf(central, sizeof central, "%08x", entry.crc32);
        std::snprintf(local_crc, sizeof local_crc, "%08x", *stated.crc32);
        found.push_back({"CRC-32", central, local_crc, stated.where});
    }
    // A sentinel its extra does not resolve tells no size.
    if (!stated.compressed) return found;
    if (entry.compressed_size != *stated.compressed)
        found.push_back(
            {"compressed size", cat(entry.compressed_size), cat(*stated.compressed), stated.where});
    if (entry.uncompressed_size != *stated.uncompressed)
        found.push_back({"uncompressed size", cat(entry.uncompressed_size),
                         cat(*stated.uncompressed), stated.where});
    return found;
}

PackageResult<void> check_local_header(std::string_view archive, const ZipEntry& entry) {
    if (!read_local_header(archive, entry.local_header_offset)) {
        return std::unexpected(
            PackageError::format(cat("invalid local header for entry ", entry.name)));
    }
    const auto found = local_header_disagreements(archive, entry);
    if (found.empty()) return {};
    return std::unexpected(PackageError::format(disagreement_message(found.front(), entry.name)));
}

PackageResult<EndRecord> read_end_record(std::string_view archive) {
    // Every road's ZIP read starts here, so an encrypted or a legacy workbook is told for what
    // it is once, for all of them; a compound file is never a ZIP archive.
    if (auto refusal = compound_file_refusal(archive)) return std::unexpected(*refusal);
    const std::uint64_t len = archive.size();
    if (len < kEocdSize) return std::unexpected(PackageError::format("ZIP file too small"));

    // The record nearest the end wins, even when it sits inside a comment.
    const std::uint64_t lowest =
        len > kEocdSize + kMaxCommentLength ? len - kEocdSize - kMaxCommentLength : 0;
    std::optional<std::uint64_t> found;
    for (std::uint64_t s = len - kEocdSize + 1; s-- > lowest;) {
        if (archive[s] == 'P' && read_u32_le(archive, s) == kEocdSignature) {
            found = s;
            break;
        }
    }
    if (!found) return std::unexpected(PackageError::format("EOCD signature not found"));
    const std::uint64_t s = *found;

    CentralDirectory cd{read_u16_le(archive, s + 10), read_u32_le(archive, s + 12),
                        read_u32_le(archive, s + 16), read_u16_le(archive, s + 8)};
    std::uint64_t directory_end = s;

    if (s >= 20 && read_u32_le(archive, s - 20) == kZip64LocatorSignature) {
        if (read_u32_le(archive, s - 16) != 0 || read_u32_le(archive, s - 4) != 1) {
            return std::unexpected(
                PackageError::format("Multidisk Zip64 archives are not supported"));
        }
        const std::uint64_t z = read_u64_le(archive, s - 12);
        if (add_sat(z, 56) > len || read_u32_le(archive, z) != kZip64EocdSignature) {
            return std::unexpected(PackageError::format("Corrupt Zip64 EOCD record"));
        }
        if (read_u64_le(archive, z + 4) < 44) {
            return std::unexpected(PackageError::format("Truncated Zip64 EOCD record"));
        }
        if (read_u32_le(archive, z + 16) != 0 || read_u32_le(archive, z + 20) != 0) {
            return std::unexpected(
                PackageError::format("Multidisk Zip64 archives are not supported"));
        }
        cd = {read_u64_le(archive, z + 32), read_u64_le(archive, z + 40),
              read_u64_le(archive, z + 48), read_u64_le(archive, z + 24)};
        directory_end = z;
    } else if (cd.entry_count == 0xFFFF || cd.cd_size == kSentinel32 ||
               cd.cd_offset == kSentinel32) {
        return std::unexpected(
            PackageError::format("Zip64 sentinels present without a Zip64 EOCD record"));
    }
    cd.stated_offset = cd.cd_offset;
    return EndRecord{cd, directory_end};
}

namespace {

// Where the directory begins when no record lies at its stated offset: where its stated
// size puts it before `end`, else the start of the chain of `count` records that ends at
// `end`, the last such start (a record the data happens to hold can only lead into the
// directory). The chains are counted from the last signature back, each record's count one
// more than its successor's, so the archive is read once.
std::optional<std::uint64_t> locate_directory(std::string_view archive, const CentralDirectory& cd,
                                              std::uint64_t end) {
    if (cd.cd_size <= end && central_record_at(archive, end - cd.cd_size)) return end - cd.cd_size;
    if (cd.entry_count == 0) return std::nullopt;
    static constexpr char kCentralBytes[] = {'P', 'K', 1, 2};
    const std::string_view signature(kCentralBytes, sizeof kCentralBytes);
    std::vector<std::uint64_t> starts;
    for (std::size_t at = archive.find(signature); at != std::string_view::npos && at < end;
         at = archive.find(signature, at + 1))
        starts.push_back(at);
    std::vector<std::uint64_t> records(starts.size());  // 0: the chain does not reach `end`
    for (std::size_t k = starts.size(); k-- > 0;) {
        const auto head = read_central_record(archive, starts[k]);
        if (!head || head->next > end) continue;
        if (head->next == end) {
            records[k] = 1;
        } else {
            const auto next = std::lower_bound(starts.begin() + static_cast<std::ptrdiff_t>(k),
                                               starts.end(), head->next);
            if (next == starts.end() || *next != head->next) continue;
            const std::uint64_t after = records[static_cast<std::size_t>(next - starts.begin())];
            records[k] = after == 0 ? 0 : after + 1;
        }
        if (records[k] == cd.entry_count) return starts[k];
    }
    return std::nullopt;
}

}  // namespace

PackageResult<CentralDirectory> find_eocd(std::string_view archive) {
    const auto [stated, end] = BELVO_TRY(read_end_record(archive));
    CentralDirectory cd = stated;
    const std::uint64_t len = archive.size();
    const bool valid = cd.cd_offset < len && cd.cd_size <= len - cd.cd_offset;
    const bool empty = cd.entry_count == 0 && cd.cd_size == 0;
    if (!(valid && (empty || central_record_at(archive, cd.cd_offset)))) {
        if (const auto at = locate_directory(archive, cd, end)) cd.cd_offset = *at;
    }
    if (cd.cd_offset >= len || cd.cd_size > len - cd.cd_offset) {
        return std::unexpected(PackageError::format("Invalid central directory offset"));
    }
    return cd;
}

bool directory_goes_on(std::string_view archive, const CentralDirectory& cd, std::uint64_t walked,
                       std::uint64_t at) {
    // find_eocd has shown the directory to lie inside the archive.
    const std::uint64_t end = cd.cd_offset + cd.cd_size;
    if (central_record_at(archive, at)) return walked < cd.entry_count || at < end;
    return walked < cd.entry_count && at < end;
}

PackageResult<Zip64Sizes> read_zip64_sizes(std::string_view archive,
                                           const CentralRecordHead& record) {
    Zip64Sizes sizes{record.compressed_size, record.uncompressed_size,
                     record.local_header_offset};
    const std::uint64_t extra_len = record.extra_length;
    // The name lies inside the archive (read_central_record), so this does not wrap.
    const std::uint64_t x = record.offset + kCentralHeaderSize + record.name.size();
    if (extra_len > archive.size() - x) {
        return std::unexpected(PackageError::format("Truncated central directory extra field"));
    }
    const bool need_uncompressed = sizes.uncompressed_size == kSentinel32;
    const bool need_compressed = sizes.compressed_size == kSentinel32;
    const bool need_offset = sizes.local_header_offset == kSentinel32;
    if (!need_uncompressed && !need_compressed && !need_offset) return sizes;

    std::uint64_t i = 0;
    for (;;) {
        if (extra_len - i < 4) {
            return std::unexpected(
                PackageError::format("Zip64 sentinel without a matching extra field value"));
        }
        const std::uint16_t id = read_u16_le(archive, x + i);
        const std::uint64_t data_len = read_u16_le(archive, x + i + 2);
        if (data_len > extra_len - i - 4) {
            return std::unexpected(PackageError::format("Corrupt central directory extra field"));
        }
        if (id != 0x0001) {
            i += 4 + data_len;
            continue;
        }
        const std::uint64_t data = x + i + 4;
        std::uint64_t used = 0;
        // Values are present only for the fields that hold a sentinel, in this order.
        auto take = [&](bool needed, std::uint64_t& field) -> bool {
            if (!needed) return true;
            if (data_len - used < 8) return false;
            field = read_u64_le(archive, data + used);
            used += 8;
            return true;
        };
        if (!take(need_uncompressed, sizes.uncompressed_size)) {
            return std::unexpected(
                PackageError::format("Zip64 extra too short for uncompressed size"));
        }
        if (!take(need_compressed, sizes.compressed_size)) {
            return std::unexpected(
                PackageError::format("Zip64 extra too short for compressed size"));
        }
        if (!take(need_offset, sizes.local_header_offset)) {
            return std::unexpected(PackageError::format("Zip64 extra too short for header offset"));
        }
        return sizes;
    }
}

PackageResult<std::optional<CentralRecord>> find_central_record(std::string_view archive,
                                                                std::string_view name) {
    auto cd = BELVO_TRY(find_eocd(archive));

    // Each record is at least 46 bytes and must lie inside the archive, so the walk ends
    // after at most L / 46 records whatever the declared count.
    // A name equal byte for byte wins; else the first equal without regard to case.
    std::optional<CentralRecord> folded;
    std::uint64_t p = cd.cd_offset;
    for (std::uint64_t k = 0; directory_goes_on(archive, cd, k, p); ++k) {
        const CentralRecordHead head = BELVO_TRY(read_central_record(archive, p));
        auto sizes = BELVO_TRY(read_zip64_sizes(archive, head));
        if (head.name == name) return CentralRecord{sizes, head.method, head.name, head.crc32};
        if (!folded && same_part_name(head.name, name))
            folded = CentralRecord{sizes, head.method, head.name, head.crc32};
        p = head.next;
    }
    return folded;
}

HoldsPart archive_holds(std::string_view archive) {
    return [archive](std::string_view name) {
        const auto record = find_central_record(archive, name);
        return record && record->has_value();
    };
}

PackageResult<RawEntry> record_entry(std::string_view archive, const CentralRecord& record) {
    const Zip64Sizes& sizes = record.sizes;
    const auto local = read_local_header(archive, sizes.local_header_offset);
    if (!local) return std::unexpected(PackageError::format("Invalid local header"));
    const EntryReading reading =
        BELVO_TRY(entry_reading(archive, *local,
                                {{record.method, sizes.compressed_size, sizes.uncompressed_size},
                                 record.crc32,
                                 record.name}));
    if (!lies_within(archive, local->data_offset, reading.compressed)) {
        return std::unexpected(PackageError::format("Entry payload overruns ZIP file"));
    }
    return RawEntry{archive.substr(local->data_offset, reading.compressed), reading.method,
                    reading.uncompressed, record.name};
}

PackageResult<std::optional<RawEntry>> find_entry(std::string_view archive, std::string_view name) {
    auto record = BELVO_TRY(find_central_record(archive, name));
    if (!record) return std::optional<RawEntry>{};
    return BELVO_TRY(record_entry(archive, *record));
}

PackageResult<std::optional<std::string>> read_entry(std::string_view archive,
                                                     std::string_view name) {
    auto found = BELVO_TRY(find_entry(archive, name));
    if (!found) return std::optional<std::string>{};
    auto bytes = BELVO_TRY(inflate_entry(*found));
    return std::optional<std::string>{std::move(bytes)};
}

PackageResult<ZipIndex> index_entries(std::string_view archive) {
    auto cd = BELVO_TRY(find_eocd(archive));

    static constexpr char kCentralBytes[] = {'P', 'K', 1, 2};
    const std::string_view central_sig(kCentralBytes, sizeof kCentralBytes);
    const std::uint64_t len = archive.size();

    // Every step moves p forward (by a record, or to a later signature) or stops, so the
    // walk is bounded by the archive length whatever the declared count.
    ZipIndex index;
    std::uint64_t p = cd.cd_offset;
    std::uint64_t step = 0;
    for (; directory_goes_on(archive, cd, step, p); ++step) {
        if (!central_record_at(archive, p)) {
            index.problems.push_back(cat("corrupt central directory record at offset ", p));
            if (p + 1 >= len) return index;
            const std::size_t next = archive.find(central_sig, p + 1);
            if (next == std::string_view::npos) return index;
            p = next;
            continue;
        }
        const auto head = read_central_record(archive, p);
        if (!head) {
            index.problems.push_back(cat("truncated filename at central-directory offset ", p));
            return index;
        }
        const std::string_view stored = head->name;
        std::string name = utf8_lossy(stored);
        const std::uint64_t next = head->next;

        auto sizes = read_zip64_sizes(archive, *head);
        if (!sizes) {
            index.problems.push_back(cat(name, ": ", display_package_error(sizes.error())));
            p = next;
            continue;
        }
        const auto local = read_local_header(archive, sizes->local_header_offset);
        if (!local) {
            index.problems.push_back(cat("invalid local header for entry ", name));
            p = next;
            continue;
        }
        std::string stored_name = name == stored ? std::string() : std::string(stored);
        index.entries.push_back(ZipEntry{std::move(name), sizes->compressed_size,
                                         sizes->uncompressed_size, sizes->local_header_offset,
                                         local->data_offset, head->crc32, head->method, head->flags,
                                         std::move(stored_name)});
        p = next;
    }
    // The walk read every record up to the directory's end: where the end record states
    // another count or size, it is the end record that is wrong (a damaged record is a
    // problem of its own, and then the walk's end tells nothing).
    using Field = EndRecordFault::Field;
    if (index.problems.empty()) {
        if (step != cd.entry_count)
            index.end_record.push_back({Field::Count, cd.entry_count, step});
        if (step != cd.disk_entry_count)
            index.end_record.push_back({Field::DiskCount, cd.disk_entry_count, step});
        if (p - cd.cd_offset != cd.cd_size)
            index.end_record.push_back({Field::Size, cd.cd_size, p - cd.cd_offset});
    }
    if (cd.stated_offset != cd.cd_offset)
        index.end_record.push_back({Field::Offset, cd.stated_offset, cd.cd_offset});
    return index;
}

PackageResult<RawEntry> indexed_entry(std::string_view archive, const ZipEntry& entry) {
    EntryReading reading{entry.method, entry.compressed_size, entry.uncompressed_size};
    if (const auto local = read_local_header(archive, entry.local_header_offset))
        reading = BELVO_TRY(entry_reading(archive, *local, {reading, entry.crc32, entry.name}));
    if (!lies_within(archive, entry.data_offset, reading.compressed)) {
        return std::unexpected(
            PackageError::format(cat("entry payload for ", entry.name, " overruns ZIP file")));
    }
    return RawEntry{archive.substr(entry.data_offset, reading.compressed), reading.method,
                    reading.uncompressed, entry.name};
}

PackageResult<std::string> read_indexed_entry(std::string_view archive, const ZipEntry& entry) {
    return inflate_entry(BELVO_TRY(indexed_entry(archive, entry)));
}

PackageResult<std::string> inflate_entry(const RawEntry& entry) {
    return inflate_entry(entry.method, entry.payload, entry.uncompressed_size, entry.name);
}

PackageResult<std::string> inflate_entry(std::uint16_t method, std::string_view payload,
                                         std::uint64_t uncompressed_size,
                                         std::string_view entry_name) {
    if (method == kMethodStored) return std::string(payload);
    if (method != kMethodDeflate) {
        return std::unexpected(
            PackageError::inflate(cat("unsupported compression method ", method)));
    }

    const std::uint64_t compressed = payload.size();
    BELVO_CHECK(check_declared_size(compressed, uncompressed_size, entry_name));

    // Large parts go to all cores unless this already runs on one of the pool's threads
    // (where the other threads are busy and a nested step would run inline) or where no
    // parallel step may start.
    if (inflates_on_all_cores(method, compressed) && !in_pool_task() && parallel_step_allowed() &&
        pool_size() > 1) {
        // Exactly the output the one-core path below accepts: a non-zero declared size, or
        // the retry buffer when none is declared.
        const std::uint64_t cap =
            uncompressed_size != 0 ? uncompressed_size : undeclared_size_limit(compressed);
        if (auto out = inflate_parallel(payload, cap)) return std::move(*out);
    }

    Decompressor decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) {
        return std::unexpected(PackageError::inflate("cannot allocate a decompressor"));
    }

    std::string out;
    try {
        libdeflate_result result = inflate_into(decompressor.get(), payload,
                                                std::max<std::uint64_t>(uncompressed_size, 1), out);
        // A declared size of 0 means "not recorded": only then may the output grow, and only
        // to a buffer bounded by the payload. A non-zero declared size is never exceeded.
        if (result != LIBDEFLATE_SUCCESS && uncompressed_size == 0) {
            result =
                inflate_into(decompressor.get(), payload, undeclared_size_limit(compressed), out);
        }
        if (result != LIBDEFLATE_SUCCESS) {
            return std::unexpected(PackageError::inflate(result_name(result)));
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(PackageError::inflate(
            cat(entry_label(entry_name), ": cannot allocate ", uncompressed_size, " bytes")));
    } catch (const std::length_error&) {
        return std::unexpected(PackageError::inflate(
            cat(entry_label(entry_name), ": cannot allocate ", uncompressed_size, " bytes")));
    }
    // A declared size far above the real one would otherwise pin the whole buffer.
    if (out.capacity() / 2 > out.size()) out.shrink_to_fit();
    return out;
}

bool inflates_on_all_cores(std::uint16_t method, std::uint64_t compressed) {
    return method == kMethodDeflate && compressed >= kParallelInflateMinBytes;
}

PackageResult<std::string> inflate_entry(const RawEntry& entry, InflateBudget& budget) {
    return charged_inflate(entry, budget);
}

PackageResult<std::optional<std::string>> read_entry(std::string_view archive,
                                                     std::string_view name, InflateBudget& budget) {
    auto raw = BELVO_TRY(find_entry(archive, name));
    if (!raw) return std::optional<std::string>{};
    auto part = BELVO_TRY(charged_inflate(*raw, budget));
    return std::optional<std::string>(std::move(part));
}

PackageResult<std::string> read_indexed_entry(std::string_view archive, const ZipEntry& entry,
                                              InflateBudget& budget) {
    return charged_inflate(BELVO_TRY(indexed_entry(archive, entry)), budget);
}

}  // namespace belvo::package
