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

// A field of an entry's records (its name, method, CRC-32 or a size) that one of its headers
// states wrongly: where the two disagree, the one its data bears out is kept; where neither
// states what the data shows, that is written. `entries` holds the value a copy writes in both.
struct MendedField {
    enum class Wrong : std::uint8_t { Local, Central, Both };
    std::size_t index = 0;
    std::string field;  // "name", "compression method", "CRC-32", "compressed size", ...
    Wrong wrong = Wrong::Local;
    std::string before;  // the wrong value (the central record's where both are wrong)
    std::string after;   // the value written, each as the findings show it
    // Where the local side states it: "local header", or "data descriptor" for the CRC-32 and
    // sizes of a header that defers them.
    std::string where = "local header";
};

struct PackageValidation {
    ValidationReport report;
    std::vector<RepairPlanItem> plan;
    std::vector<package::ZipEntry> entries;  // central-directory order
    std::vector<MendedField> mended;
    // The end record's counts and size where they disagree with the directory it ends.
    std::vector<package::EndRecordFault> end_record;
    PartMap parts;
    std::shared_ptr<const std::string> bytes;  // the file as read; empty when unreadable
    bool is_package = false;                   // the workbook checks ran
    // Records share payloads past what the package may inflate in all: a copy of it would
    // write each of them whole, so nothing is written.
    bool over_budget = false;
};

}  // namespace belvo::validate
