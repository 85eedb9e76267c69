// The names of finding codes and severities, and the report that counts its findings.
#include "validate/findings.hpp"

#include <array>

namespace belvo::validate {

namespace {

// Indexed by the numeric value of FindingCode, so the order here must follow the enum exactly:
// CrcMismatch is 7 and the eighth string is "crc_mismatch". A code added to the enum needs its
// name at the same position and a larger kFindingCodeCount. Too many strings would not compile,
// but too few would leave empty names at the end.
constexpr std::array<std::string_view, kFindingCodeCount> kCodeNames = {
    "io_error",
    "encrypted_workbook",
    "legacy_biff",
    "unknown_cfb",
    "corrupt_zip",
    "not_ooxml_package",
    "not_spreadsheet",
    "crc_mismatch",
    "part_unreadable",
    "duplicate_entry",
    "missing_content_types",
    "missing_root_rels",
    "missing_workbook",
    "missing_sheet_part",
    "no_sheets",
    "missing_content_type",
    "content_type_mismatch",
    "missing_part_for_content_type",
    "missing_office_document_rel",
    "dangling_rel",
    "missing_rel",
    "wrong_rel_kind",
    "sheet_not_referenced",
    "pivot_cache_missing_rel",
    "threaded_unknown_person",
    "feature_present",
    "xml_not_wellformed",
    "dimension_mismatch",
    "cell_out_of_grid",
    "invalid_cell_ref",
    "duplicate_cell",
    "row_out_of_order",
    "overlapping_merge",
    "style_index_oor",
    "shared_string_index_oor",
    "dxf_index_oor",
    "formula_missing_sheet",
    "defined_name_ref_error",
    "empty_validation_sqref",
    "inverted_col_range",
    "shared_formula_index_oor",
    "duplicate_shared_formula_master",
    "shared_formula_ref_without_text",
    "duplicate_defined_name",
    "rel_target_from_root",
    "duplicate_styles_rel",
};

// Positions are the values of Severity, 0 to 2; both the lookup by value and the parse below
// depend on that.
constexpr std::array<std::string_view, 3> kSeverityNames = {"info", "warning", "error"};

}  // namespace

std::string_view severity_text(Severity severity) {
    return kSeverityNames[static_cast<std::size_t>(severity)];
}

// Indexes without a bounds check, so `code` must be one of the enumerators, never a number cast
// from outside.
std::string_view finding_code_text(FindingCode code) {
    return kCodeNames[static_cast<std::size_t>(code)];
}

std::optional<Severity> parse_severity(std::string_view text) {
    // The position of the matching name is the severity's value: "warning" matches at 1 and gives
    // Severity::Warning. The comparison is exact, so "Warning" and an empty text give none.
    for (std::size_t i = 0; i < kSeverityNames.size(); ++i)
        if (text == kSeverityNames[i]) return static_cast<Severity>(i);
    return std::nullopt;
}

void ValidationReport::push(Finding finding) {
    switch (finding.severity) {
        case Severity::Info:
            ++infos;
            break;
        case Severity::Warning:
            ++warnings;
            break;
        case Severity::Error:
            ++errors;
            break;
    }
    // Moved last, since the switch above still reads the finding's severity.
    findings.push_back(std::move(finding));
}

void ValidationReport::push(FindingCode code, Severity severity, std::string part,
                            std::optional<std::string> location, std::string message,
                            bool repairable) {
    // Goes through the other overload, so the counting stays in one place.
    push(Finding{code, severity, std::move(part), std::move(location), std::move(message),
                 repairable});
}

}  // namespace belvo::validate
