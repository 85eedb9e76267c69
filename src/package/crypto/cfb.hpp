// Probe for ECMA-376 encrypted packages: an OLE compound file whose directory holds an
// "EncryptionInfo" stream. The probe opens the compound file (cfb_streams.hpp) only as far
// as needed to trust its directory and never reads stream contents, so damaged or cyclic
// files simply answer false. Every road that opens a package refuses such a file with the
// one refusal below, so that each says the workbook is encrypted and none that its ZIP
// records are missing.
#pragma once

#include <optional>
#include <string_view>

#include "package/error.hpp"

namespace belvo::package {

// True only for a consistent compound file holding a stream named "EncryptionInfo"
// (ASCII case ignored); false for everything else, including damaged compound files.
bool probe_cfb_container(std::string_view file);

// The format error an encrypted package is refused with, whatever the road.
PackageError encrypted_package_error();

// `encrypted_package_error()` when `file` is an encrypted package, else nothing; costs a
// signature comparison for any file that is no compound file.
std::optional<PackageError> encrypted_package_refusal(std::string_view file);

}  // namespace belvo::package
