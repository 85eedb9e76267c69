// The byte-preserving save: a new package rendered from the edit model. Each edited
// worksheet is spliced, `styles.xml` is extended, and when values changed the workbook is
// marked to recalculate on load, the stale cached results go and the calculation chain goes;
// every other entry is carried over with its stored bytes (name, method, CRC-32, sizes and
// compressed data) in its relative order, and the rewritten parts follow in a fixed order.
// A package that was signed loses its signatures once anything changes. The model is only
// read: a save can be repeated, and two saves of one model give the same bytes.
#pragma once

#include <string>

#include "edit/overlay/model.hpp"
#include "package/error.hpp"

namespace belvo::edit {

// The new package, or the first refusal or error met (nothing is written then).
[[nodiscard]] package::PackageResult<std::string> save_to_bytes(const EditModel& model);

// The new package written over `path` atomically: a failed or refused save leaves what was
// there as it was.
[[nodiscard]] package::PackageResult<void> save_to_file(const EditModel& model,
                                                        const std::string& path);

}  // namespace belvo::edit
