// What validating a package gives: the report and, for repair, the plan the checks proposed,
// the entries, the XML parts and the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "package/zipmin.hpp"
#include "validate/findings.hpp"
#include "validate/part_map.hpp"

namespace belvo::validate {

// An entry whose central record misstated its compressed size, found by its local header;
// the entry in `entries` holds the size that inflated to its CRC-32.
struct ResizedEntry {
    std::size_t index = 0;
    std::uint64_t stated = 0;  // the central record's size
};

// A field of an entry's local header (its name, method, CRC-32 or a size) that disagrees with
// its central record where the central record reads: a copy writes the central record's.
struct RestatedHeader {
    std::size_t index = 0;
    std::string field;  // "name", "compressed size", ...
    std::string local;  // each value as the finding shows it
    std::string central;
};

struct PackageValidation {
    ValidationReport report;
    std::vector<RepairPlanItem> plan;
    std::vector<package::ZipEntry> entries;  // central-directory order
    std::vector<ResizedEntry> resized;
    std::vector<RestatedHeader> restated;
    // The end record's count where it disagrees with the records the directory holds.
    std::optional<package::DirectoryMiscount> miscount;
    PartMap parts;
    std::shared_ptr<const std::string> bytes;  // the file as read; empty when unreadable
    bool is_package = false;                   // the workbook checks ran
    // Records share payloads past what the package may inflate in all: a copy of it would
    // write each of them whole, so nothing is written.
    bool over_budget = false;
};

}  // namespace belvo::validate
