// In-memory ZIP reader of the fast path. The archive is one immutable byte span that is
// never copied; entries are found through the central directory (Zip64 included) and
// inflated with libdeflate. Two ways in: the strict `find_entry`/`read_entry`, which stop at
// the first damaged structure, and the tolerant `index_entries`/`read_indexed_entry`, which
// record damaged central records as problem texts and resynchronise.
//
// Every size and offset read from the archive is untrusted: it is checked against the
// archive length in 64-bit arithmetic that cannot wrap before anything is read, and an
// inflation never allocates more than the compressed data can expand to.
//
// Bytes are `std::string_view` (archive, payloads) and owned results `std::string`, so the
// XML scanners work on inflated parts without conversion.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/error.hpp"
#include "package/inflate_budget.hpp"
#include "package/part_names.hpp"
#include "package/zip_format.hpp"
#include "package/zipmin_records.hpp"

namespace belvo::package {

struct CentralDirectory {
    std::uint64_t entry_count = 0;
    std::uint64_t cd_size = 0;
    std::uint64_t cd_offset = 0;         // where the directory begins
    std::uint64_t disk_entry_count = 0;  // the records it counts on this disk, the only one
    // The offset the end record states; another than `cd_offset` where no record lies there.
    std::uint64_t stated_offset = 0;
};

// One entry found by name. Views borrow from the archive bytes.
struct RawEntry {
    std::string_view payload;
    std::uint16_t method = 0;
    std::uint64_t uncompressed_size = 0;
    // The stored name bytes, so inflate errors can name the entry.
    std::string_view name;
};

// One central-directory record of an index.
struct ZipEntry {
    std::string name;  // UTF-8, invalid sequences replaced by U+FFFD
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
    std::uint64_t data_offset = 0;  // local header offset + 30 + local name and extra lengths
    std::uint32_t crc32 = 0;        // stored, never verified
    std::uint16_t method = 0;
    std::uint16_t flags = 0;  // general-purpose bits of the central record
    // The name's bytes as stored when they are not valid UTF-8 (so `name` differs); empty
    // otherwise. An archive rewritten from the index keeps the stored bytes.
    std::string stored_name = {};

    [[nodiscard]] std::string_view stored() const {
        return stored_name.empty() ? std::string_view(name) : std::string_view(stored_name);
    }
};

// A field of the end record that disagrees with the directory a walk that met no damaged
// record read: its count of records, in all or on this disk, the directory's size, or where
// the directory begins (reported whatever the walk met).
struct EndRecordFault {
    enum class Field : std::uint8_t { Count, DiskCount, Size, Offset };
    Field field = Field::Count;
    std::uint64_t stated = 0;  // the end record's value
    std::uint64_t held = 0;    // the records the walk read, the bytes they take, or their offset
};

struct ZipIndex {
    std::vector<ZipEntry> entries;      // central-directory order, duplicates kept
    std::vector<std::string> problems;  // in the order met
    std::vector<EndRecordFault> end_record = {};  // in the order of Field
};

// Sizes of one central record after Zip64 resolution.
struct Zip64Sizes {
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
};

// The end-of-central-directory record (following the Zip64 locator when present) as it states
// the directory, and where the directory must end: at the Zip64 end record or the end record.
// An encrypted package (a compound file, crypto/cfb.hpp) fails with the encrypted refusal.
struct EndRecord {
    CentralDirectory directory;
    std::uint64_t directory_end = 0;
};
PackageResult<EndRecord> read_end_record(std::string_view archive);

// The central directory the end record ends. Where no record lies at the offset it states,
// the directory is where its stated size puts it, before the end record, else the chain of
// records of the count it states that ends there, found by their signature; so an offset
// gone wrong loses no entry.
PackageResult<CentralDirectory> find_eocd(std::string_view archive);

// Whether a walk of the directory that has taken `walked` records goes on to one at `at`:
// while a record lies there and either the end record's count names more or the directory's
// size holds it, and where none lies, while both still do (a damaged record inside the
// directory). So a count one short or one too many reads the records the size lays out, a
// size short of records the count names still reads them, and where both overstate the
// directory the walk ends with its last record. Every walk of the directory asks this, so
// every road reads the same entries.
bool directory_goes_on(std::string_view archive, const CentralDirectory& cd, std::uint64_t walked,
                       std::uint64_t at);

// Sizes of a central record, resolving 0xFFFFFFFF sentinels through the Zip64 extra field.
PackageResult<Zip64Sizes> read_zip64_sizes(std::string_view archive,
                                           const CentralRecordHead& record);

// Every field (method, CRC-32, compressed and uncompressed size, in that order) the local
// side of `entry` (an entry of index_entries) states otherwise: its local header, or the data
// descriptor it defers its CRC-32 and sizes to (after the data the central record gives, else
// where the data ends; not compared where there is none), not a size whose sentinel its
// extra does not resolve. None where the header lies outside the archive.
std::vector<HeaderDisagreement> local_header_disagreements(std::string_view archive,
                                                           const ZipEntry& entry);

// Fails, naming the entry, at the first disagreement of local_header_disagreements, or where
// the local header lies outside the archive: a copy of the entry's stored bytes under the
// central record's fields would lose what the header alone still tells.
[[nodiscard]] PackageResult<void> check_local_header(std::string_view archive,
                                                     const ZipEntry& entry);

// The central record whose stored name equals `name` byte for byte, else the first whose
// name is the same part name (package/part_names.hpp); its local header is not read; nullopt
// when there is none. Fails on the first damaged record met before it.
struct CentralRecord {
    Zip64Sizes sizes;
    std::uint16_t method = 0;
    std::string_view name;
    std::uint32_t crc32 = 0;
};
PackageResult<std::optional<CentralRecord>> find_central_record(std::string_view archive,
                                                                std::string_view name);

// The payload of the entry `record` names, found through its local header and read as its data
// bears out where the local side states another reading (zipmin_readings.hpp); fails where
// the header or the payload does not lie inside the archive.
PackageResult<RawEntry> record_entry(std::string_view archive, const CentralRecord& record);

// Whether `find_central_record` finds part `name` in `archive`; not where it fails (reading the
// part then says why). Asks the central directory at each call, as reading a part does.
HoldsPart archive_holds(std::string_view archive);

// The entry `find_central_record` finds; nullopt when there is none.
PackageResult<std::optional<RawEntry>> find_entry(std::string_view archive, std::string_view name);

// `find_entry` followed by `inflate_entry`.
PackageResult<std::optional<std::string>> read_entry(std::string_view archive,
                                                     std::string_view name);

// Lists every readable central record; fails only when the end record cannot be used.
PackageResult<ZipIndex> index_entries(std::string_view archive);

// The payload of an entry of the index, read as its data bears out where its local side
// states another reading than its central record (zipmin_readings.hpp).
PackageResult<RawEntry> indexed_entry(std::string_view archive, const ZipEntry& entry);

PackageResult<std::string> read_indexed_entry(std::string_view archive, const ZipEntry& entry);

// Method 0 copies the payload, method 8 inflates raw DEFLATE into a buffer of the declared
// size. `entry_name` only serves the error text of a refused declared size.
PackageResult<std::string> inflate_entry(std::uint16_t method, std::string_view payload,
                                         std::uint64_t uncompressed_size,
                                         std::string_view entry_name = {});
PackageResult<std::string> inflate_entry(const RawEntry& entry);

// The same reads charged to `budget`: an entry's declared size before anything is allocated
// for it, its actual size once inflated.
PackageResult<std::string> inflate_entry(const RawEntry& entry, InflateBudget& budget);
PackageResult<std::optional<std::string>> read_entry(std::string_view archive,
                                                     std::string_view name, InflateBudget& budget);
PackageResult<std::string> read_indexed_entry(std::string_view archive, const ZipEntry& entry,
                                              InflateBudget& budget);

// Whether `inflate_entry` inflates a payload of `method` and `compressed` bytes on all cores
// when it is called outside the pool: a caller that inflates many payloads keeps such ones
// for itself and gives the pool the rest.
bool inflates_on_all_cores(std::uint16_t method, std::uint64_t compressed);

}  // namespace belvo::package
