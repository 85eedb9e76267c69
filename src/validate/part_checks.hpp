// The checks of each part, run as the parts are read, and their findings joined once the
// entries' findings are in the report.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "validate/findings.hpp"
#include "validate/package_validation.hpp"
#include "validate/part_map.hpp"

namespace belvo::validate {

// What the checks of each part found, kept until the entries' findings are in the report.
struct PartChecks {
    struct Outcome {
        ValidationReport report;
        std::vector<RepairPlanItem> plan;
    };
    std::vector<std::size_t> scanned;  // by part: the part whose bytes its balance is
    std::vector<std::optional<std::string>> faults;
    std::vector<Outcome> sheets;
    std::vector<ValidationReport> uses;
};

// Every part inflated, checked (its tag balance, a worksheet's cells, a sheet's relationship
// ids) and let go.
PartChecks check_parts(PackageValidation& out, bool with_plan);

// The package checks over the held parts, then every finding joined in the order the checks
// run one after another (XML, content types, relationships, worksheets). `checks` is by the
// parts as they stood when checked, `checked` their names.
void report_workbook_checks(PackageValidation& out, const EntryNames& names, bool with_plan,
                            PartChecks& checks, std::span<const std::string> checked);

}  // namespace belvo::validate
