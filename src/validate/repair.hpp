// Repair: the plan items of a validation applied to the parts they name, and a new archive
// in which only the edited parts are recompressed and every other entry is copied raw.
// Edits cut or splice bytes of one element; every other byte of a part stays as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/error.hpp"
#include "validate/findings.hpp"
#include "validate/package_validation.hpp"

namespace belvo::validate {

struct RepairOptions {
    Severity min_severity = Severity::Warning;
    std::optional<std::vector<FindingCode>> codes;  // when set, only these codes are applied
};

struct RepairOutcome {
    ValidationReport report;  // of the input, before any repair
    std::vector<RepairAction> actions;
    bool wrote_output = false;
};

// Resolves every item against the parts as they are, then rewrites each edited part once.
// An item that would edit a part whose tags do not balance is refused; one whose target is not
// found changes nothing; the description of each says so. `changed` receives the names of the
// parts whose bytes changed.
[[nodiscard]] std::vector<RepairAction> apply_repair_plan(
    const std::vector<const RepairPlanItem*>& items, PartMap& parts,
    std::vector<std::string>& changed);

// The removed bytes as shown to the caller: at most 80 characters, then an ellipsis.
[[nodiscard]] std::string clip_action_text(std::string_view bytes);

// A part repair writes that the package lacks.
struct AddedPart {
    std::string name;
    std::string bytes;
};

// The new archive's bytes: the `added` parts first, then the changed parts recompressed and
// every other entry copied raw with its stored name and flags. An entry whose payload runs
// past the end of the file is left out and reported in `actions`, as is each field of an
// entry's headers written otherwise than one of them stated it (what its data shows) and each
// field of the end record that disagreed with the directory.
[[nodiscard]] package::PackageResult<std::string> copy_repaired_package(
    const PackageValidation& validation, const std::vector<std::string>& changed,
    std::vector<RepairAction>& actions, const std::vector<AddedPart>& added = {});

// Validates `validation`'s input, applies its plan and builds the archive; none when the input
// is no workbook package. `validation` is consumed (its parts are edited).
[[nodiscard]] package::PackageResult<std::optional<std::string>> repair_validated(
    PackageValidation& validation, const RepairOptions& options,
    std::vector<RepairAction>& actions);

// The whole road from a path to a written file (through a temporary file beside `out_path`,
// renamed over it; `out_path` may be `path`).
[[nodiscard]] package::PackageResult<RepairOutcome> repair_package(const std::string& path,
                                                                   const std::string& out_path,
                                                                   const RepairOptions& options);

}  // namespace belvo::validate
