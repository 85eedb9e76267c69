// What a compound file holds, from one open of its container: the encryption stream of an
// ECMA-376 encrypted package, or a legacy workbook's stream whose globals may hold the
// password record; and the refusals the roads give each kind.
#include "package/crypto/cfb.hpp"

#include <algorithm>

#include "package/crypto/cfb_streams.hpp"
#include "package/zip_format.hpp"

namespace belvo::package {

namespace {

constexpr std::string_view kEncryptionInfo = "EncryptionInfo";
// BIFF8 names the legacy workbook's stream "Workbook", BIFF5 "Book".
constexpr std::string_view kWorkbookStreams[] = {"Workbook", "Book"};

// Record types of the workbook stream: the password record and the end of a substream.
constexpr std::uint16_t kFilePassRecord = 0x002F;
constexpr std::uint16_t kEofRecord = 0x000A;
constexpr std::size_t kRecordHeader = 4;

constexpr std::uint64_t kHeaderSize = 512;
// The padding of a last sector cut short is bounded by the largest sector real files use.
constexpr std::uint16_t kMaxPaddedShift = 16;

// Whether the globals substream (the stream's records up to the first end record) holds the
// password record; only record headers are read, which encryption leaves in the clear.
bool globals_hold_password(std::string_view stream) {
    for (std::size_t at = 0; stream.size() - at >= kRecordHeader;) {
        const std::uint16_t type = read_u16_le(stream, at);
        if (type == kFilePassRecord) return true;
        if (type == kEofRecord) return false;
        at += kRecordHeader + read_u16_le(stream, at + 2);
        if (at > stream.size()) return false;
    }
    return false;
}

const CfbDirEntry* workbook_stream_entry(const CompoundFile& container) {
    for (const std::string_view name : kWorkbookStreams) {
        if (const CfbDirEntry* entry = container.find_stream(name)) return entry;
    }
    return nullptr;
}

const std::string_view kEncryptedPackageMessage =
    "the workbook is encrypted (an ECMA-376 encrypted package, protected by a password); "
    "encrypted workbooks cannot be read";
const std::string_view kEncryptedLegacyMessage =
    "the workbook is encrypted (a legacy XLS workbook protected by a password); encrypted "
    "workbooks cannot be read";
const std::string_view kLegacyMessage =
    "the file is a legacy XLS workbook (BIFF in an OLE compound file), not an XLSX or XLSM "
    "package: this call reads XLSX and XLSM workbooks";

}  // namespace

PackageResult<CompoundContents> read_compound_file(std::string_view file) {
    std::string padded;
    if (has_cfb_signature(file) && file.size() >= kHeaderSize) {
        const std::uint16_t shift = read_u16_le(file, 30);
        const std::size_t sector = std::size_t{1} << std::min(shift, kMaxPaddedShift);
        if (shift >= 9 && shift <= kMaxPaddedShift && file.size() % sector != 0) {
            padded.reserve(file.size() + sector);
            padded.assign(file);
            padded.resize(file.size() + (sector - file.size() % sector), '\0');
            file = padded;
        }
    }
    const CompoundFile container = BELVO_TRY(CompoundFile::open(file));
    CompoundContents contents;
    if (container.find_stream(kEncryptionInfo) != nullptr) {
        contents.kind = CompoundKind::EncryptedPackage;
    } else if (const CfbDirEntry* entry = workbook_stream_entry(container)) {
        contents.workbook_stream = container.read_stream(*entry);
        const bool password = contents.workbook_stream.has_value() &&
                              globals_hold_password(*contents.workbook_stream);
        contents.kind = password ? CompoundKind::EncryptedLegacy : CompoundKind::LegacyWorkbook;
        if (password) contents.workbook_stream = std::string();
    }
    return contents;
}

std::optional<CompoundKind> compound_kind(std::string_view file) {
    if (!has_cfb_signature(file)) return std::nullopt;
    auto contents = read_compound_file(file);
    if (!contents) return std::nullopt;
    return contents->kind;
}

bool is_encrypted_kind(CompoundKind kind) {
    return kind == CompoundKind::EncryptedPackage || kind == CompoundKind::EncryptedLegacy;
}

bool is_encrypted_workbook(std::string_view file) {
    const auto kind = compound_kind(file);
    return kind && is_encrypted_kind(*kind);
}

PackageError encrypted_workbook_error(CompoundKind kind) {
    return PackageError::format(std::string(kind == CompoundKind::EncryptedLegacy
                                                ? kEncryptedLegacyMessage
                                                : kEncryptedPackageMessage));
}

std::optional<PackageError> compound_file_refusal(std::string_view file) {
    const auto kind = compound_kind(file);
    if (!kind || *kind == CompoundKind::Other) return std::nullopt;
    if (*kind == CompoundKind::LegacyWorkbook)
        return PackageError::format(std::string(kLegacyMessage));
    return encrypted_workbook_error(*kind);
}

bool is_compound_file_refusal(const PackageError& error) {
    if (error.kind != PackageError::Kind::Format) return false;
    return error.message == kEncryptedPackageMessage ||
           error.message == kEncryptedLegacyMessage || error.message == kLegacyMessage;
}

bool is_legacy_workbook_refusal(const PackageError& error) {
    return error.kind == PackageError::Kind::Format && error.message == kLegacyMessage;
}

}  // namespace belvo::package
