// What validating a package gives: the report and, for repair, the plan the checks proposed,
// the entries, the XML parts and the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// An entry whose local header names another entry than its central record does.
struct MisnamedEntry {
    std::size_t index = 0;
    std::string local_name;  // the local header's name bytes
};

struct PackageValidation {
    ValidationReport report;
    std::vector<RepairPlanItem> plan;
    std::vector<package::ZipEntry> entries;  // central-directory order
    std::vector<ResizedEntry> resized;
    std::vector<MisnamedEntry> misnamed;
    PartMap parts;
    std::shared_ptr<const std::string> bytes;  // the file as read; empty when unreadable
    bool is_package = false;                   // the workbook checks ran
    // Records share payloads past what the package may inflate in all: a copy of it would
    // write each of them whole, so nothing is written.
    bool over_budget = false;
};

}  // namespace belvo::validate
