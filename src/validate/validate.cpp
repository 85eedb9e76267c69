// The validation driver: container, archive and required-part checks, then the workbook
// checks over the parts that inflated.
#include "validate/validate.hpp"

#include <optional>
#include <string>
#include <vector>

#include "base/strcat.hpp"
#include "package/crypto/cfb.hpp"
#include "package/file_read.hpp"
#include "package/structural/relationships.hpp"
#include "package/vocab/content_types.hpp"
#include "validate/entry_reads.hpp"
#include "validate/part_checks.hpp"

namespace belvo::validate {

namespace {

// Sets the record's own claim (`stated`) against what the directory was found to hold (`held`). A
// count fault with stated 5 and held 4 reads "the end of central directory record counts 5
// entries; the central directory holds 4".
std::string end_record_message(const package::EndRecordFault& fault) {
    using Field = package::EndRecordFault::Field;
    constexpr std::string_view kEnd = "the end of central directory record ";
    switch (fault.field) {
        case Field::Count:
            return cat(kEnd, "counts ", fault.stated, " entries; the central directory holds ",
                       fault.held);
        case Field::DiskCount:
            return cat(kEnd, "counts ", fault.stated,
                       " entries on this disk; the central directory holds ", fault.held);
        case Field::Size:
            return cat(kEnd, "states a central directory of ", fault.stated,
                       " bytes; its records take ", fault.held);
        case Field::Offset:
            return cat(kEnd, "states the central directory at offset ", fault.stated,
                       "; it begins at ", fault.held);
    }
    // A field value that matches no case leaves the switch and gives an empty message.
    return {};
}

}  // namespace

// Does not test the signature itself: validate_bytes calls it only once has_cfb_signature holds.
void classify_container(std::string_view bytes, ValidationReport& report) {
    auto push = [&](FindingCode code, const char* message) {
        report.push(code, Severity::Error, "package", std::nullopt, message);
    };
    // An empty result means the directory could not be read, which is distinct from `Other`, a
    // directory that was read but matched no known kind. Both report UnknownCfb, so only the
    // message tells them apart.
    const auto kind = package::compound_kind(bytes);
    if (!kind) {
        push(FindingCode::UnknownCfb, "OLE/CFB container whose directory could not be read");
        return;
    }
    switch (*kind) {
        case package::CompoundKind::EncryptedPackage:
            push(FindingCode::EncryptedWorkbook,
                 "encrypted workbook (ECMA-376 OLE/CFB); validation cannot read it - use the "
                 "encryption-aware path");
            return;
        // Shares its code with the encrypted OOXML case, so a caller that branches on the code
        // alone cannot tell the two apart.
        case package::CompoundKind::EncryptedLegacy:
            push(FindingCode::EncryptedWorkbook,
                 "encrypted legacy .xls workbook (BIFF, protected by a password); validation "
                 "cannot read it");
            return;
        case package::CompoundKind::LegacyWorkbook:
            push(FindingCode::LegacyBiff,
                 "legacy .xls (BIFF) container, not OOXML - use the legacy reader");
            return;
        case package::CompoundKind::Other:
            push(FindingCode::UnknownCfb,
                 "OLE/CFB container that is neither an encrypted OOXML package nor a recognized "
                 "BIFF workbook");
            return;
    }
}

PackageValidation validate_bytes(std::shared_ptr<const std::string> bytes, bool with_plan) {
    PackageValidation out;
    // A null pointer becomes an empty string, so the dereference below is valid. `file` views the
    // string that `out.bytes` shares, and moving `out` does not move that string.
    out.bytes = bytes ? std::move(bytes) : std::make_shared<const std::string>();
    const std::string_view file = *out.bytes;
    ValidationReport& report = out.report;

    if (package::has_cfb_signature(file)) {
        classify_container(file, report);
        return out;
    }
    auto index = package::index_entries(file);
    if (!index) {
        const std::string error = display_package_error(index.error());
        // Bytes that begin like a ZIP are reported as a damaged archive, all others as no
        // spreadsheet at all. The index error is quoted either way.
        if (package::starts_with_zip_record(file)) {
            report.push(FindingCode::CorruptZip, Severity::Error, "package", std::nullopt,
                        cat("invalid ZIP: ", error));
        } else {
            report.push(FindingCode::NotSpreadsheet, Severity::Error, "package", std::nullopt,
                        cat("not a recognized spreadsheet container (expected an OOXML ZIP, "
                            "OLE/CFB, or BIFF file): ",
                            error));
        }
        return out;
    }
    // Only the entries are moved out here; `problems` and `end_record` stay in `index` for the
    // loops below. The calls that follow take the entries from `out`, so this must come first.
    out.entries = std::move(index->entries);
    const std::shared_ptr<EntryReads> reads = read_entries(file, out);
    const EntryNames names(out.entries);
    out.parts.locate_workbook(names);
    // The parts are checked as they are read; what every entry holds is reported first.
    const auto is_package = [&] {
        return out.parts.contains(package::kContentTypesPart) ||
               out.parts.contains(out.parts.layout().parts.workbook);
    };
    std::optional<PartChecks> checks;
    std::vector<std::string> checked;
    if (is_package()) {
        checks = check_parts(out, with_plan);
        for (const PartMap::Part& part : out.parts.parts())
            checked.push_back(part.name);
    }
    // `checks` is held back until the end, so findings come in a fixed order: entries, archive
    // problems, end record, duplicates, missing parts, then the workbook checks.
    report_entries(file, out, *reads);
    for (const std::string& problem : index->problems)
        report.push(FindingCode::CorruptZip, Severity::Error, "package", problem, problem);
    for (const package::EndRecordFault& fault : index->end_record)
        report.push(FindingCode::CorruptZip, Severity::Error, "package", std::nullopt,
                    end_record_message(fault), true);
    // Moved only after the loop above has read the faults.
    out.end_record = std::move(index->end_record);
    check_duplicate_entries(out.entries, report);

    const std::string& workbook_part = out.parts.layout().parts.workbook;
    const bool content_types = out.parts.contains(package::kContentTypesPart);
    const bool workbook = out.parts.contains(workbook_part);
    // Repair writes the part of a workbook package from the entries present, unless an entry
    // of its name is there and does not inflate.
    if (!content_types)
        report.push(FindingCode::MissingContentTypes, Severity::Error,
                    std::string(package::kContentTypesPart), std::nullopt,
                    cat("missing ", package::kContentTypesPart),
                    workbook && !names.contains(package::kContentTypesPart));
    if (!workbook)
        report.push(FindingCode::MissingWorkbook, Severity::Error, workbook_part, std::nullopt,
                    cat("missing ", workbook_part));
    if (!out.parts.contains(package::kRootRelationshipsPart))
        report.push(FindingCode::MissingRootRels, Severity::Error,
                    std::string(package::kRootRelationshipsPart), std::nullopt,
                    cat("missing ", package::kRootRelationshipsPart));
    // The missing-part findings are already pushed by now, so this one adds to them. A ZIP holding
    // a single picture gets MissingContentTypes, MissingWorkbook, MissingRootRels and then
    // NotOoxmlPackage.
    if (!content_types && !workbook) {
        report.push(FindingCode::NotOoxmlPackage, Severity::Error, "package", std::nullopt,
                    "valid ZIP but not a SpreadsheetML (OOXML) package");
        return out;
    }

    report_workbook_checks(out, names, with_plan, *checks, checked);
    // Reached when at least one of the two parts is present, so it does not mean that the report
    // is free of errors.
    out.is_package = true;
    return out;
}

PackageValidation validate_package(const std::string& path, bool with_plan) {
    auto bytes = package::read_regular_file(path);
    if (!bytes) {
        PackageValidation out;
        // Keeps `bytes` non-null on failure too, as validate_bytes does, so callers can
        // dereference it without a check.
        out.bytes = std::make_shared<const std::string>();
        out.report.push(FindingCode::IoError, Severity::Error, "package", path,
                        cat("could not open file: ", bytes.error().message));
        return out;
    }
    return validate_bytes(std::make_shared<const std::string>(std::move(*bytes)), with_plan);
}

// Keeps only the findings; the bytes, entries and parts go with the temporary result.
ValidationReport validate_path(const std::string& path) {
    return validate_package(path, false).report;
}

}  // namespace belvo::validate
