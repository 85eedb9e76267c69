// Probe for ECMA-376 encrypted packages: an OLE compound file whose directory holds an
// "EncryptionInfo" stream. The probe opens the compound file (cfb_streams.hpp) only as far
// as needed to trust its directory and never reads stream contents, so damaged or cyclic
// files simply answer false.
#pragma once

#include <string_view>

namespace belvo::package {

// True only for a consistent compound file holding a stream named "EncryptionInfo"
// (ASCII case ignored); false for everything else, including damaged compound files.
bool probe_cfb_container(std::string_view file);

}  // namespace belvo::package
