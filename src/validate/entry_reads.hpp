// How validation reads the archive's entries, apart from the parts' checks: every record
// charged to the package's inflate budget and every payload inflated once, its CRC-32 taken
// from the bytes read. An XML part that is not held is read where its checks first ask for
// it (through the part map's loader), every other entry up front; the entries' findings wait
// until every entry has been read, so that they keep central-directory order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "package/zipmin.hpp"
#include "validate/findings.hpp"
#include "validate/package_validation.hpp"
#include "validate/pieces.hpp"

namespace belvo::validate {

// The CRC-32 of `bytes`, the pieces of a large part computed on the pool and joined.
[[nodiscard]] std::uint32_t crc32_of(std::string_view bytes, std::size_t piece_bytes = kPieceBytes);

// What every entry gave when read, held until the entries' findings are reported.
struct EntryReads;

// Runs `inflate(i)` for every i of `items`: those `on_all_cores` names (payloads the ZIP reader
// inflates on all cores when called outside the pool) keep the caller, one after another,
// while the others run beside them on the pool.
void inflate_each(std::span<const std::size_t> items,
                  const std::function<bool(std::size_t)>& on_all_cores,
                  const std::function<void(std::size_t)>& inflate);

// Reads every entry whose checks do not read it, fills the part map in central-directory
// order and has the map load its unheld parts through the result.
std::shared_ptr<EntryReads> read_entries(std::string_view file, PackageValidation& out);

// The findings of every entry once the checks have read theirs.
void report_entries(std::string_view file, PackageValidation& out, EntryReads& reads);

// An entry whose name another has, byte for byte or in another case.
void check_duplicate_entries(const std::vector<package::ZipEntry>& entries,
                             ValidationReport& report);

}  // namespace belvo::validate
