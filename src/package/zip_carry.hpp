// An entry of one archive carried into another as it is stored: its compressed bytes copied,
// never inflated nor compressed again, and its headers written anew. An entry whose central
// record and local side (its local header, or the data descriptor it defers to) disagree is
// written with the reading its data bears out in both headers, the descriptor dropped; one
// whose sides agree costs a header read, as reading it does.
#pragma once

#include <string_view>

#include "package/error.hpp"
#include "package/zip_writer.hpp"
#include "package/zipmin.hpp"
#include "package/zipmin_readings.hpp"

namespace belvo::package {

// What a copy of `entry` (an entry of index_entries) writes in both headers
// (zipmin_readings.hpp's `settled_entry`); fails where the local header lies outside the
// archive or the sides' methods disagree and the data bears neither out.
PackageResult<SettledEntry> carried_reading(std::string_view archive, const ZipEntry& entry);

// `entry` ready for the writer: its stored bytes under its carried reading, with the name
// bytes and flags its local header stores (the central record's name where that reads as
// another), less the data-descriptor flag, since the writer states the sizes in the local
// header.
PackageResult<PreparedEntry> carried_entry(std::string_view archive, const ZipEntry& entry);

}  // namespace belvo::package
