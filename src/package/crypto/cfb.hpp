// What an OLE compound file (MS-CFB) holds, told once for every road: an encrypted workbook
// (an ECMA-376 encrypted package, or a legacy workbook encrypted with a password), a legacy
// workbook, or something else. A road that reads ZIP packages asks before it opens the ZIP
// (the ZIP reader's first step asks for all of them) and refuses what it cannot read in the
// words below, so that none says that its ZIP records are missing; the XLS reader takes its
// workbook stream from here, and validation and `is_encrypted` answer from the same reading.
// The stream names are spelled nowhere else, and compared as the format compares them,
// without regard to ASCII case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "package/crypto/cfb_sectors.hpp"  // has_cfb_signature
#include "package/error.hpp"

namespace belvo::package {

enum class CompoundKind : std::uint8_t {
    EncryptedPackage,  // an ECMA-376 encrypted package
    EncryptedLegacy,   // a legacy workbook whose globals hold the password record
    LegacyWorkbook,    // a legacy (BIFF) workbook
    Other,             // a compound file holding none of these
};

struct CompoundContents {
    CompoundKind kind = CompoundKind::Other;
    // A legacy workbook's stream (`LegacyWorkbook`), or why it does not read.
    PackageResult<std::string> workbook_stream = std::string();
};

// `file` opened as a compound file and what it holds; a format error when it is none or its
// container does not read. A last sector cut short reads as if padded with zeros, as some
// writers leave it. Of the streams only a legacy workbook's is read, and of its records only
// the headers of its globals are walked.
PackageResult<CompoundContents> read_compound_file(std::string_view file);

// The kind of a compound file that reads; nullopt for any other file.
std::optional<CompoundKind> compound_kind(std::string_view file);

// True for both kinds of encrypted workbook.
bool is_encrypted_kind(CompoundKind kind);
bool is_encrypted_workbook(std::string_view file);

// The format error an encrypted workbook of this kind is refused with, whatever the road.
PackageError encrypted_workbook_error(CompoundKind kind);

// The refusal of a road that reads ZIP packages (XLSX and XLSM): an encrypted workbook as
// encrypted, a legacy workbook as one; nothing for any other file, which the ZIP reader
// judges. Costs a signature comparison for any file that is no compound file.
std::optional<PackageError> compound_file_refusal(std::string_view file);

// Whether `error` is one of the refusals above, which a road passes on without naming the
// part it was reading: the part is not what is wrong with the file.
bool is_compound_file_refusal(const PackageError& error);
// Whether `error` is the refusal of a legacy workbook that is not encrypted.
bool is_legacy_workbook_refusal(const PackageError& error);

}  // namespace belvo::package
