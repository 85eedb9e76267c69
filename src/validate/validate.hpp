// Validation of anything at a path: the file read, the container's kind (compound file,
// ZIP, neither), every ZIP entry inflated and its CRC-32 checked, the required parts, then
// for a workbook package the XML, content-type, relationship and worksheet checks in that
// order. Nothing about the file makes it fail: every problem is a finding. Besides the
// report it keeps what repair needs: the plan the checks proposed, the entries, the XML
// parts and the file's bytes.
//
// Order is deterministic: parts are visited in central-directory order and elements in
// document order, so the same file always gives the same findings in the same order.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "validate/findings.hpp"
#include "validate/package_validation.hpp"

namespace belvo::validate {

// Without `with_plan` no repair plan is gathered (validation alone has no use for it).
[[nodiscard]] PackageValidation validate_package(const std::string& path, bool with_plan = true);
// The same over bytes already in memory (no io_error is possible).
[[nodiscard]] PackageValidation validate_bytes(std::shared_ptr<const std::string> bytes,
                                               bool with_plan = true);
[[nodiscard]] ValidationReport validate_path(const std::string& path);

// One finding about a file that starts with the compound-file signature.
void classify_container(std::string_view bytes, ValidationReport& report);

}  // namespace belvo::validate
