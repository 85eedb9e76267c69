// How an entry's data is read when its two sides disagree: the central record states a
// method and sizes, and so does the local header, or, where the header defers its CRC-32 and
// sizes (flag bit 3), the data descriptor after the data. Where both sides state the same
// reading, it is taken as it stands and nothing else is looked at, so an intact package costs
// one header read per entry. Where they differ, the data decides: the reading that inflates
// to a CRC-32 one of them states is the entry's, the central record's first.
//
// A descriptor is found where its stated compressed size puts it, right after the data; where
// none lies after the data the central record gives, the data itself shows its end (a DEFLATE
// stream ends with its final block; stored bytes end at the first descriptor that states their
// size and CRC-32). Every size found this way is checked against the archive and inflated
// under the same bounds as a declared one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "package/error.hpp"
#include "package/zipmin_records.hpp"

namespace belvo::package {

// How a payload is read: its method and the sizes it is read with.
struct EntryReading {
    std::uint16_t method = 0;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
    bool operator==(const EntryReading&) const = default;
};

// What a data descriptor states.
struct DataDescriptor {
    std::uint32_t crc32 = 0;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
};

// The descriptor directly after `compressed` bytes of the entry's data that states that
// compressed size (with or without its signature; sizes of 8 bytes where the local header
// has a Zip64 extra, else of 4, the other width tried after); none where none lies there.
std::optional<DataDescriptor> descriptor_after(std::string_view archive, const LocalHeader& local,
                                               std::uint64_t compressed);

// The descriptor where the entry's data ends, stating the CRC-32 and sizes the data shows;
// none where the data does not end in one within `limit` bytes of output. Reads the data once.
std::optional<DataDescriptor> descriptor_by_data(std::string_view archive, const LocalHeader& local,
                                                 std::uint64_t limit);

// What the local side of an entry states: the header's method, and its CRC-32 and sizes or
// those of the descriptor it defers them to.
struct LocalStatement {
    std::uint16_t method = 0;
    std::optional<std::uint32_t> crc32;
    // Both sizes or none: none where a Zip64 sentinel goes unresolved or no descriptor was found.
    std::optional<std::uint64_t> compressed;
    std::optional<std::uint64_t> uncompressed;
    // Where the CRC-32 and sizes are stated: "local header" or "data descriptor".
    std::string_view where = "local header";
    // The header defers to a descriptor that was not found.
    bool unsettled = false;

    // The reading this side gives, the central record's sizes where it states none.
    [[nodiscard]] EntryReading reading(const EntryReading& central) const;
};

// The local side of the entry whose header is `local`, its descriptor looked for after
// `compressed` bytes of data (the size the caller reads it with) and, with `by_data`, where
// the data ends when it is not there.
LocalStatement local_statement(std::string_view archive, const LocalHeader& local,
                               std::uint64_t compressed, bool by_data);

// What the central record states of an entry.
struct CentralStatement {
    EntryReading reading;
    std::uint32_t crc32 = 0;
    std::string_view name;  // for messages
};

// The reading of the entry whose local header is `local`: the central record's where the
// local side states the same; otherwise the one the data bears out, the central record's
// where only the sizes differ and neither is borne out, and a format error naming the
// disagreement where the methods differ and neither is.
PackageResult<EntryReading> entry_reading(std::string_view archive, const LocalHeader& local,
                                          const CentralStatement& central);

// Whether `entry_reading` takes the central record's reading without looking at the data: the
// local side states it too.
bool sides_agree(std::string_view archive, const LocalHeader& local, const EntryReading& central);

}  // namespace belvo::package
