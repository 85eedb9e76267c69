// The validation driver: container, archive and required-part checks, then the workbook
// checks over the parts that inflated.
#include "validate/validate.hpp"

#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "base/pool.hpp"
#include "base/strcat.hpp"
#include "base/utf8.hpp"
#include "package/crypto/cfb_streams.hpp"
#include "package/file_read.hpp"
#include "package/inflate_budget.hpp"
#include "package/zip_format.hpp"
#include "package/zip_inflate_parallel.hpp"
#include "package/zip_inflate_stream.hpp"
#include "package/zip_writer.hpp"

namespace belvo::validate {

namespace {

constexpr std::string_view kCfbSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_xml_part_name(std::string_view name) {
    return ends_with(name, ".xml") || ends_with(name, ".rels");
}

std::string hex8(std::uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// CRC-32 arithmetic over GF(2), bits reflected as the ZIP format's CRC keeps them: the
// product of two polynomials modulo the CRC's, and x to the power 8 * `bytes` modulo it.
constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;

std::uint32_t crc_multiply(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1) ? (b >> 1) ^ kCrcPolynomial : b >> 1;
    }
    return product;
}

std::uint32_t crc_shift(std::uint64_t bytes) {
    std::uint32_t power = 1u << 31;   // x^0
    std::uint32_t square = 1u << 23;  // x^8: one byte
    for (; bytes != 0; bytes >>= 1) {
        if (bytes & 1) power = crc_multiply(power, square);
        square = crc_multiply(square, square);
    }
    return power;
}

// The CRC-32 of A followed by B, from those of A and B and the length of B.
std::uint32_t crc_join(std::uint32_t a, std::uint32_t b, std::uint64_t b_bytes) {
    return crc_multiply(crc_shift(b_bytes), a) ^ b;
}

void unreadable(ValidationReport& report, const std::string& name, std::string_view why) {
    report.push(FindingCode::PartUnreadable, Severity::Error, name, std::nullopt,
                cat("could not inflate entry: ", why));
}

struct Inflated {
    std::optional<std::string> error;  // the failure's text form
    std::uint32_t crc = 0;
    std::shared_ptr<std::string> xml;  // kept for the XML checks
    // The compressed size that let the entry inflate to its CRC-32 when the central record's
    // did not.
    std::optional<std::uint64_t> local_size;
};

// An XML part whose payload the ZIP reader inflates on all cores (outside the pool): such
// parts are inflated whole, one at a time, rather than streamed through one core.
bool is_large_part(const package::ZipEntry& entry) {
    return is_xml_part_name(entry.name) && entry.method == package::kMethodDeflate &&
           entry.compressed_size >= package::kParallelInflateMinBytes;
}

// The same of a part the map inflates when asked for; a held part is read already.
bool is_large_part(const PartMap::Part& part) {
    return !part.data && part.method == package::kMethodDeflate &&
           part.compressed >= package::kParallelInflateMinBytes;
}

// Inflates one payload: bytes to `keep` are kept, a large part is inflated whole and let go,
// any other entry is checked as it streams through the inflater and never held whole.
Inflated inflate_payload(const package::ZipEntry& entry, std::string_view payload, bool keep) {
    Inflated result;
    if (!keep && !is_large_part(entry)) {
        std::uint32_t crc = 0;
        auto done = package::inflate_entry_to(
            entry.method, payload, entry.uncompressed_size, entry.name,
            [&](std::string_view piece) { crc = package::zip_crc32(piece, crc); });
        if (!done) result.error = display_package_error(done.error());
        result.crc = crc;
        return result;
    }
    auto bytes = package::inflate_entry(entry.method, payload, entry.uncompressed_size, entry.name);
    if (!bytes) {
        result.error = display_package_error(bytes.error());
        return result;
    }
    result.crc = crc32_of(*bytes);
    if (keep) result.xml = std::make_shared<std::string>(std::move(*bytes));
    return result;
}

std::optional<std::string_view> payload_of(std::string_view file, std::uint64_t offset,
                                           std::uint64_t size) {
    const std::uint64_t end = offset + size;
    if (end < offset || end > file.size()) return std::nullopt;
    return file.substr(offset, size);
}

// The name the local header at `h` stores; none when the header or its name lies outside
// the file or lacks its signature.
std::optional<std::string_view> local_name(std::string_view file, std::uint64_t h) {
    if (h > file.size() || file.size() - h < package::kLocalHeaderSize ||
        package::read_u32_le(file, h) != package::kLocalSignature)
        return std::nullopt;
    const std::uint16_t length = package::read_u16_le(file, h + 26);
    const std::uint64_t at = h + package::kLocalHeaderSize;
    if (file.size() - at < length) return std::nullopt;
    return file.substr(at, length);
}

// An entry whose central record misstates its compressed size while its local header and
// data are intact: the local header's size is taken when the data then inflates to the
// central record's CRC-32.
std::optional<Inflated> inflate_by_local_size(std::string_view file,
                                              const package::ZipEntry& entry, bool keep) {
    const auto size = package::local_compressed_size(file, entry.local_header_offset);
    if (!size || *size == entry.compressed_size) return std::nullopt;
    const auto payload = payload_of(file, entry.data_offset, *size);
    if (!payload) return std::nullopt;
    Inflated result = inflate_payload(entry, *payload, keep);
    if (result.error || result.crc != entry.crc32) return std::nullopt;
    result.local_size = *size;
    return result;
}

using PayloadKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint16_t>;

PayloadKey payload_key(std::uint64_t offset, std::uint64_t compressed, std::uint64_t size,
                       std::uint16_t method) {
    return {offset, compressed, size, method};
}

// How every entry was read. An XML part that is not held is inflated once, where its checks
// first ask for it, and its CRC-32 is taken from those bytes (`PartMap::load_through`); every
// other entry is read up front. The findings wait until every entry has been read, so they
// keep central-directory order.
struct EntryReads {
    std::shared_ptr<const std::string> file;
    std::vector<std::optional<std::string>> refused;  // by entry: over the inflate budget
    std::vector<std::size_t> owner;                   // by entry: the entry its payload is read for
    std::vector<Inflated> results;                    // by owner
    // The payloads read where their parts are checked: the owner and whether it has been read.
    std::map<PayloadKey, std::size_t> deferred;
    std::vector<char> read;  // by owner
    std::vector<package::ZipEntry> owners;  // copies of the deferred owners' records, by owner
    std::mutex mutex;

    // The part's bytes; a deferred payload's first read records its CRC-32 (and the local
    // header's size where only that inflates to it).
    std::shared_ptr<std::string> load(const PartMap::Part& part) {
        std::uint64_t compressed = part.compressed;
        const auto found =
            deferred.find(payload_key(part.offset, part.compressed, part.size, part.method));
        if (found != deferred.end()) {
            const std::size_t o = found->second;
            bool done = false, failed = false;
            std::optional<std::uint64_t> local;
            {
                std::lock_guard lock(mutex);
                done = read[o] != 0;
                if (done) {
                    failed = results[o].error.has_value();
                    local = results[o].local_size;
                }
            }
            if (!done) {
                Inflated result = first_read(o);
                std::shared_ptr<std::string> kept = std::move(result.xml);
                result.xml = nullptr;
                std::lock_guard lock(mutex);
                if (!read[o]) {
                    results[o] = std::move(result);
                    read[o] = 1;
                }
                return kept;
            }
            if (failed) return nullptr;
            compressed = local.value_or(compressed);
        }
        const auto payload = payload_of(*file, part.offset, compressed);
        if (!payload) return nullptr;
        auto inflated = package::inflate_entry(part.method, *payload, part.size, part.name);
        if (!inflated) return nullptr;
        return std::make_shared<std::string>(std::move(*inflated));
    }

    // A deferred payload inflated as the up-front read would, its bytes kept.
    Inflated first_read(std::size_t o) const {
        const package::ZipEntry& entry = owners[o];
        Inflated result;
        if (const auto payload = payload_of(*file, entry.data_offset, entry.compressed_size))
            result = inflate_payload(entry, *payload, true);
        if (result.error || result.crc != entry.crc32)
            if (auto local = inflate_by_local_size(*file, entry, true)) result = std::move(*local);
        if (result.error) result.xml = nullptr;
        return result;
    }
};

// Reads every entry but the deferred ones (a large XML part on all cores, one after another,
// and beside them the other entries on the pool, each task its own payload) and fills the part
// map in central-directory order. Entries whose records name one payload share one inflation
// and one copy of its bytes, but each counts toward the package's limits.
std::shared_ptr<EntryReads> read_entries(std::string_view file, PackageValidation& out) {
    const std::vector<package::ZipEntry>& entries = out.entries;
    auto reads = std::make_shared<EntryReads>();
    reads->file = out.bytes;
    reads->refused.resize(entries.size());
    reads->owner.resize(entries.size());
    reads->results.resize(entries.size());
    reads->read.resize(entries.size());
    reads->owners.resize(entries.size());
    std::vector<std::size_t> to_inflate;
    // Keyed by the payload and by whether its bytes are kept: a held part's are, another
    // entry's only stream through.
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint16_t, bool>,
             std::size_t>
        payloads;
    // The readers' one limit: every record counts toward what the package may inflate in all,
    // those that share a payload included, though the payload is inflated once.
    package::InflateBudget budget(file);
    // A name stored twice is read up front: where its later record does not inflate, the
    // part keeps the earlier record's bytes.
    std::unordered_map<std::string_view, std::size_t> records;
    for (const package::ZipEntry& entry : entries)
        ++records[entry.name];
    std::vector<char> deferred(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const package::ZipEntry& entry = entries[i];
        reads->owner[i] = i;
        const std::uint64_t reads_declared =
            package::declared_reads(entry.method, entry.compressed_size, entry.uncompressed_size);
        if (auto charged = budget.charge(reads_declared, entry.name); !charged) {
            reads->refused[i] = display_package_error(charged.error());
            continue;
        }
        const auto key =
            std::tuple(entry.data_offset, entry.compressed_size, entry.uncompressed_size,
                       entry.method, is_held_part(entry.name));
        const auto [it, fresh] = payloads.try_emplace(key, i);
        reads->owner[i] = it->second;
        if (fresh) to_inflate.push_back(i);
        if (records[entry.name] == 1 && is_xml_part_name(entry.name) && !is_held_part(entry.name) &&
            payload_of(file, entry.data_offset, entry.compressed_size))
            deferred[it->second] = 1;
    }
    out.over_budget = budget.refused();
    std::vector<Inflated>& results = reads->results;
    const auto inflate = [&](std::size_t i) {
        const package::ZipEntry& entry = entries[i];
        Inflated& result = results[i];
        const bool keep = is_held_part(entry.name);
        if (const auto payload = payload_of(file, entry.data_offset, entry.compressed_size)) {
            result = inflate_payload(entry, *payload, keep);
        } else {
            result.error = display_package_error(package::PackageError::format(
                cat("entry payload for ", entry.name, " overruns ZIP file")));
        }
        if (result.error || result.crc != entry.crc32)
            if (auto local = inflate_by_local_size(file, entry, keep)) result = std::move(*local);
    };
    // The ZIP reader inflates a large payload on all cores when called outside the pool: the
    // large ones keep the caller, one after another, while the others run beside them.
    std::vector<std::size_t> large, pooled;
    for (const std::size_t i : to_inflate) {
        if (deferred[i]) {
            reads->owners[i] = entries[i];
            reads->deferred.emplace(payload_key(entries[i].data_offset, entries[i].compressed_size,
                                                entries[i].uncompressed_size, entries[i].method),
                                    i);
            continue;
        }
        (is_large_part(entries[i]) ? large : pooled).push_back(i);
    }
    run_beside([&] { parallel_for(pooled.size(), [&](std::size_t k) { inflate(pooled[k]); }); },
               [&] {
                   for (const std::size_t i : large)
                       inflate(i);
               });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const package::ZipEntry& entry = entries[i];
        const std::size_t o = reads->owner[i];
        if (reads->refused[i]) continue;
        if (deferred[o]) {
            if (is_xml_part_name(entry.name)) out.parts.insert_unheld(entry);
            continue;
        }
        const Inflated& result = results[o];
        if (result.error) continue;
        if (result.xml) {
            out.parts.insert_or_assign(entry.name, result.xml);
        } else if (is_xml_part_name(entry.name)) {
            package::ZipEntry read = entry;
            if (result.local_size) read.compressed_size = *result.local_size;
            out.parts.insert_unheld(read);
        }
    }
    for (Inflated& result : results)
        result.xml = nullptr;
    out.parts.load_through([reads](const PartMap::Part& part) { return reads->load(part); });
    return reads;
}

// The findings of every entry, in central-directory order, once each has been read: a
// deferred payload that no check asked for is read now, streamed through the inflater. The
// part map then holds only parts that inflated, each by the size that inflated it.
void report_entries(std::string_view file, PackageValidation& out, EntryReads& reads) {
    std::vector<package::ZipEntry>& entries = out.entries;
    std::vector<std::size_t> unread;
    for (const auto& [key, o] : reads.deferred)
        if (!reads.read[o]) unread.push_back(o);
    parallel_for(unread.size(), [&](std::size_t k) {
        const std::size_t o = unread[k];
        const package::ZipEntry& entry = reads.owners[o];
        Inflated result = inflate_payload(
            entry, *payload_of(file, entry.data_offset, entry.compressed_size), false);
        if (result.error || result.crc != entry.crc32)
            if (auto local = inflate_by_local_size(file, entry, false)) result = std::move(*local);
        reads.results[o] = std::move(result);
        reads.read[o] = 1;
    });
    // Records that share a payload share its local header, which names one of them.
    std::map<std::uint64_t, std::unordered_set<std::string_view>> at_header;
    for (const package::ZipEntry& entry : entries)
        at_header[entry.local_header_offset].insert(entry.stored());
    std::vector<std::string> lost;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        package::ZipEntry& entry = entries[i];
        const std::size_t o = reads.owner[i];
        const Inflated& result = reads.results[o];
        const bool deferred = reads.read[o] != 0;
        if (reads.refused[i] || result.error) {
            unreadable(out.report, entry.name,
                       reads.refused[i] ? *reads.refused[i] : *result.error);
            if (deferred && !reads.refused[i] && is_xml_part_name(entry.name))
                lost.push_back(entry.name);
            continue;
        }
        if (result.local_size) {
            out.report.push(
                FindingCode::CorruptZip, Severity::Error, "package", entry.name,
                cat("central directory states ", entry.compressed_size, " compressed bytes for ",
                    entry.name, "; its local header states ", *result.local_size),
                true);
            out.resized.push_back({i, entry.compressed_size});
            entry.compressed_size = *result.local_size;
            if (deferred && is_xml_part_name(entry.name)) out.parts.insert_unheld(entry);
        }
        // A reader that checks the local header against the directory refuses the entry;
        // the central record's name is the one every reader of the directory uses.
        if (const auto local = local_name(file, entry.local_header_offset);
            local && !at_header[entry.local_header_offset].contains(*local)) {
            out.report.push(FindingCode::CorruptZip, Severity::Error, "package", entry.name,
                            cat("the local header of ", entry.name, " names ",
                                utf8_lossy(*local)),
                            true);
            out.misnamed.push_back({i, std::string(*local)});
        }
        if (result.crc != entry.crc32)
            out.report.push(
                FindingCode::CrcMismatch, Severity::Error, entry.name, std::nullopt,
                cat("CRC mismatch: declared ", hex8(entry.crc32), ", computed ", hex8(result.crc)));
    }
    for (const std::string& name : lost)
        out.parts.erase(name);
}

// An entry whose name another has, byte for byte or in another case: readers take one of
// them, the exact spelling asked for or else the first, and never see the other.
void check_duplicate_entries(const std::vector<package::ZipEntry>& entries,
                             ValidationReport& report) {
    std::unordered_set<std::string_view> seen;
    std::unordered_map<std::string_view, std::string_view, package::PartNameHash,
                       package::PartNameEqual>
        first;
    for (const package::ZipEntry& entry : entries) {
        if (!seen.insert(entry.name).second) {
            report.push(FindingCode::DuplicateEntry, Severity::Warning, entry.name, std::nullopt,
                        "entry appears more than once in the central directory");
            continue;
        }
        const auto [it, fresh] = first.try_emplace(entry.name, entry.name);
        if (!fresh)
            report.push(FindingCode::DuplicateEntry, Severity::Warning, entry.name,
                        std::string(it->second),
                        cat("entry ", entry.name, " names the same part as entry ", it->second,
                            " (names differ only in case)"));
    }
}

bool starts_with_zip_record(std::string_view file) {
    if (file.size() < 4) return false;
    const std::uint32_t sig = package::read_u32_le(file, 0);
    return sig == package::kLocalSignature || sig == package::kEocdSignature ||
           sig == package::kCentralSignature;
}

// What the checks of each part found, kept until the entries' findings are in the report.
struct PartChecks {
    struct Outcome {
        ValidationReport report;
        std::vector<RepairPlanItem> plan;
    };
    std::vector<std::size_t> scanned;  // by part: the part whose bytes its balance is
    std::vector<std::optional<std::string>> faults;
    std::vector<Outcome> sheets;
    std::vector<ValidationReport> uses;
};

// The checks of each part: each part inflated, checked (its tag balance, a worksheet's cells,
// a sheet's relationship ids) and let go, window by window. A window holds the parts side by
// side while their inflated bytes stay within kCheckWindowBytes beside the largest part; its
// large parts are inflated on all cores one after another while the others inflate beside
// them on the pool, then all of them are checked at once (a large part in pieces). The
// shared strings come first: the worksheets are checked against their count, taken from the
// same read. Every task fills its own report.
PartChecks check_parts(PackageValidation& out, bool with_plan) {
    const std::vector<PartMap::Part>& parts = out.parts.parts();
    PartChecks checks;
    // Parts that share one payload's bytes are balanced once.
    checks.scanned.resize(parts.size());
    std::map<std::pair<const std::string*, std::uint64_t>, std::size_t> first_of;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto key =
            parts[i].data ? std::pair(parts[i].data.get(), std::uint64_t{0})
                          : std::pair<const std::string*, std::uint64_t>(nullptr, parts[i].offset);
        checks.scanned[i] = first_of.try_emplace(key, i).first->second;
    }
    checks.faults.resize(parts.size());
    checks.sheets.resize(parts.size());
    checks.uses.resize(parts.size());
    SheetContext context;
    const auto check_bytes = [&](std::size_t i, std::string_view bytes) {
        const PartMap::Part& part = parts[i];
        const bool first = checks.scanned[i] == i;
        if (out.parts.layout().is_worksheet(part.name)) {
            PartChecks::Outcome& o = checks.sheets[i];
            check_worksheet(part.name, bytes, worksheet_cuts(bytes), context, o.report,
                            with_plan ? &o.plan : nullptr, first ? &checks.faults[i] : nullptr);
        } else if (first) {
            checks.faults[i] = xml_fault(bytes, markup_cuts(bytes));
        }
        check_sheet_rel_ids(out.parts, part.name, bytes, checks.uses[i]);
    };
    // The parts in the order they are read: the shared strings first where they are read
    // here, then the map's order. A part whose bytes another part's balance covers is read
    // only when it is a sheet.
    const std::string sst = out.parts.stored_name(out.parts.layout().parts.shared_strings);
    std::optional<std::size_t> sst_at;
    for (std::size_t i = 0; i < parts.size() && !sst_at; ++i)
        if (parts[i].name == sst) sst_at = i;
    if (sst_at && (parts[*sst_at].data || checks.scanned[*sst_at] != *sst_at ||
                   out.parts.layout().is_sheet(sst)))
        sst_at.reset();
    std::vector<std::size_t> order;
    if (sst_at) order.push_back(*sst_at);
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (i != sst_at && (checks.scanned[i] == i || out.parts.layout().is_sheet(parts[i].name)))
            order.push_back(i);
    if (!sst_at) context = sheet_context(out.parts);
    const auto held_size = [&](std::size_t i) { return parts[i].data ? 0 : parts[i].size; };
    std::uint64_t largest = 0;
    for (const std::size_t i : order)
        largest = std::max(largest, held_size(i));
    const std::uint64_t window = largest + kCheckWindowBytes;
    std::vector<std::shared_ptr<const std::string>> bytes(parts.size());
    for (std::size_t from = 0; from < order.size();) {
        std::size_t to = from;
        std::uint64_t in_hand = 0;
        while (to < order.size()) {
            const std::uint64_t size = held_size(order[to]);
            if (to > from && in_hand + size > window) break;
            in_hand += size;
            ++to;
        }
        const std::span<const std::size_t> here(order.data() + from, to - from);
        // The ZIP reader inflates a large payload on all cores when called outside the pool:
        // the large ones keep the caller, one after another, while the others run beside them.
        std::vector<std::size_t> large, pooled;
        for (const std::size_t i : here)
            (is_large_part(parts[i]) ? large : pooled).push_back(i);
        const auto load = [&](std::size_t i) { bytes[i] = out.parts.load(parts[i]); };
        run_beside([&] { parallel_for(pooled.size(), [&](std::size_t k) { load(pooled[k]); }); },
                   [&] {
                       for (const std::size_t i : large)
                           load(i);
                   });
        if (from == 0 && sst_at) {
            const std::shared_ptr<const std::string>& strings = bytes[*sst_at];
            context = sheet_context(out.parts, strings ? std::string_view(*strings) : "");
        }
        parallel_for(here.size(), [&](std::size_t k) {
            const std::size_t i = here[k];
            if (bytes[i]) check_bytes(i, *bytes[i]);
            bytes[i] = nullptr;
        });
        from = to;
    }
    return checks;
}

// The package checks over the held parts, then every finding joined in the order the checks
// run one after another (XML, content types, relationships, worksheets). `checks` is by the
// parts as they stood when checked; `kept` maps them to the parts the map holds now.
void report_workbook_checks(PackageValidation& out, const EntryNames& names, bool with_plan,
                            PartChecks& checks, std::span<const std::string> checked) {
    const std::vector<PartMap::Part>& parts = out.parts.parts();
    // A part that did not inflate is gone from the map; its checks found nothing.
    std::vector<std::size_t> now;
    std::vector<ValidationReport> uses;
    for (std::size_t i = 0, j = 0; i < checked.size(); ++i) {
        if (j < parts.size() && parts[j].name == checked[i]) {
            now.push_back(i);
            uses.push_back(std::move(checks.uses[i]));
            ++j;
        }
    }
    PartChecks::Outcome package_checks;
    std::vector<RepairPlanItem>* package_plan = with_plan ? &package_checks.plan : nullptr;
    check_content_types(out.parts, names, package_checks.report, package_plan);
    check_relationships(out.parts, names, package_checks.report, package_plan, uses);

    for (const std::size_t i : now)
        if (const auto& fault = checks.faults[checks.scanned[i]])
            out.report.push(FindingCode::XmlNotWellformed, Severity::Error, checked[i],
                            std::nullopt, cat("XML is not well-formed: ", *fault));
    const auto join = [&](PartChecks::Outcome& o) {
        for (Finding& f : o.report.findings)
            out.report.push(std::move(f));
        std::vector<Finding>().swap(o.report.findings);
        for (RepairPlanItem& item : o.plan)
            out.plan.push_back(std::move(item));
        std::vector<RepairPlanItem>().swap(o.plan);
    };
    join(package_checks);
    for (const std::size_t i : now)
        join(checks.sheets[i]);
}

}  // namespace

std::uint32_t crc32_of(std::string_view bytes, std::size_t piece_bytes) {
    if (piece_bytes == 0 || bytes.size() < 2 * piece_bytes) return package::zip_crc32(bytes);
    const std::size_t count = bytes.size() / piece_bytes;
    std::vector<std::uint32_t> crcs(count);
    const auto piece = [&](std::size_t k) {
        const std::size_t from = k * piece_bytes;
        return bytes.substr(from, k + 1 < count ? piece_bytes : bytes.size() - from);
    };
    parallel_for(count, [&](std::size_t k) { crcs[k] = package::zip_crc32(piece(k)); });
    std::uint32_t crc = crcs[0];
    for (std::size_t k = 1; k < count; ++k)
        crc = crc_join(crc, crcs[k], piece(k).size());
    return crc;
}

bool is_held_part(std::string_view name) {
    return name.ends_with(".rels") || name == "[Content_Types].xml" || name == "xl/workbook.xml" ||
           name == "xl/styles.xml";
}

std::size_t PartMap::place(std::string name) {
    const auto [it, inserted] = exact_.try_emplace(name, parts_.size());
    if (inserted) {
        index_.try_emplace(name, parts_.size());
        parts_.push_back({std::move(name), nullptr, 0, 0});
    }
    return it->second;
}

std::optional<std::size_t> PartMap::lookup(std::string_view name) const {
    if (const auto it = exact_.find(std::string(name)); it != exact_.end()) return it->second;
    if (const auto it = index_.find(name); it != index_.end()) return it->second;
    return std::nullopt;
}

void PartMap::insert_or_assign(std::string name, std::string bytes) {
    insert_or_assign(std::move(name), std::make_shared<std::string>(std::move(bytes)));
}

void PartMap::insert_or_assign(std::string name, std::shared_ptr<std::string> bytes) {
    Part& part = parts_[place(std::move(name))];
    part.size = bytes->size();
    part.data = std::move(bytes);
}

void PartMap::insert_unheld(const package::ZipEntry& entry) {
    Part& part = parts_[place(entry.name)];
    part.data = nullptr;
    part.size = entry.uncompressed_size;
    part.offset = entry.data_offset;
    part.compressed = entry.compressed_size;
    part.method = entry.method;
}

std::shared_ptr<const std::string> PartMap::find(std::string_view name) const {
    const auto at = lookup(name);
    return at ? load(parts_[*at]) : nullptr;
}

std::shared_ptr<const std::string> PartMap::load(const Part& part) const {
    return part.data ? part.data : inflate(part);
}

std::shared_ptr<std::string> PartMap::inflate(const Part& part) const {
    if (loader_) return loader_(part);
    if (!file_) return nullptr;
    const auto payload = payload_of(*file_, part.offset, part.compressed);
    if (!payload) return nullptr;
    // The entry inflated when the package was read; it inflates alike now.
    auto bytes = package::inflate_entry(part.method, *payload, part.size, part.name);
    if (!bytes) return nullptr;
    return std::make_shared<std::string>(std::move(*bytes));
}

std::string PartMap::stored_name(std::string_view name) const {
    const auto at = lookup(name);
    return std::string(at ? std::string_view(parts_[*at].name) : name);
}

void PartMap::locate_workbook(std::span<const std::string_view> names) {
    const auto root = find("_rels/.rels");
    const std::string workbook =
        stored_name(package::workbook_part_path(root ? std::string_view(*root) : ""));
    const auto rels = find(package::rels_path_of(workbook));
    const std::string_view rels_xml = rels ? std::string_view(*rels) : std::string_view{};
    layout_.parts = package::workbook_parts(workbook, rels_xml);
    for (std::string* name :
         {&layout_.parts.rels, &layout_.parts.shared_strings, &layout_.parts.styles})
        *name = stored_name(*name);
    // The parts every check reads stay held wherever they lie.
    for (const std::string* name : {&layout_.parts.workbook, &layout_.parts.styles}) {
        const auto at = lookup(*name);
        if (!at) continue;
        Part& part = parts_[*at];
        if (!part.data) part.data = inflate(part);
    }
    const auto book = find(workbook);
    const std::string_view book_xml = book ? std::string_view(*book) : std::string_view{};
    const std::string_view folder = layout_.parts.folder;
    layout_.sheets.clear();
    layout_.worksheets.clear();
    for (package::WorkbookSheetPart& sheet :
         package::workbook_sheet_parts(book_xml, package::read_relationships(rels_xml), folder))
        if (sheet.path) layout_.sheets.insert(std::move(*sheet.path));
    const std::vector<std::string> entries(names.begin(), names.end());
    for (package::WorksheetPart& part : package::list_worksheet_parts(
             book_xml, rels_xml, entries, package::WorksheetOrder::Tab, folder))
        layout_.worksheets.insert(std::move(part.path));
}

bool WorkbookLayout::beside(std::string_view name, std::string_view folder) const {
    const std::string prefix = cat(parts.folder, folder);
    return name.size() > prefix.size() + 4 &&
           package::same_part_name(name.substr(0, prefix.size()), prefix) &&
           package::same_part_name(name.substr(name.size() - 4), ".xml");
}

bool WorkbookLayout::is_worksheet(std::string_view name) const {
    return worksheets.contains(name) || beside(name, "worksheets/");
}

bool WorkbookLayout::is_sheet(std::string_view name) const {
    return sheets.contains(name) || is_worksheet(name) || beside(name, "chartsheets/") ||
           beside(name, "dialogsheets/") || beside(name, "macrosheets/");
}

void PartMap::erase(std::string_view name) {
    const auto at = lookup(name);
    if (!at) return;
    parts_.erase(parts_.begin() + static_cast<std::ptrdiff_t>(*at));
    exact_.clear();
    index_.clear();
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        exact_.try_emplace(parts_[i].name, i);
        index_.try_emplace(parts_[i].name, i);
    }
}

EntryNames::EntryNames(const std::vector<package::ZipEntry>& entries) {
    for (const package::ZipEntry& entry : entries)
        if (set_.emplace(entry.name, true).second) ordered_.push_back(entry.name);
}

bool EntryNames::contains(std::string_view name) const {
    return set_.contains(name);
}

void classify_container(std::string_view bytes, ValidationReport& report) {
    auto push = [&](FindingCode code, const char* message) {
        report.push(code, Severity::Error, "package", std::nullopt, message);
    };
    auto container = package::CompoundFile::open(bytes);
    if (!container) {
        push(FindingCode::UnknownCfb, "OLE/CFB container whose directory could not be read");
        return;
    }
    bool workbook = false;
    for (const package::CfbDirEntry& entry : container->entries()) {
        if (entry.name == "EncryptionInfo") {
            push(FindingCode::EncryptedWorkbook,
                 "encrypted workbook (ECMA-376 OLE/CFB); validation cannot read it - use the "
                 "encryption-aware path");
            return;
        }
        workbook = workbook || entry.name == "Workbook" || entry.name == "Book";
    }
    if (workbook) {
        push(FindingCode::LegacyBiff,
             "legacy .xls (BIFF) container, not OOXML - use the legacy reader");
    } else {
        push(FindingCode::UnknownCfb,
             "OLE/CFB container that is neither an encrypted OOXML package nor a recognized BIFF "
             "workbook");
    }
}

PackageValidation validate_bytes(std::shared_ptr<const std::string> bytes, bool with_plan) {
    PackageValidation out;
    out.bytes = bytes ? std::move(bytes) : std::make_shared<const std::string>();
    const std::string_view file = *out.bytes;
    ValidationReport& report = out.report;

    if (file.size() > 7 && file.substr(0, 8) == kCfbSignature) {
        classify_container(file, report);
        return out;
    }
    auto index = package::index_entries(file);
    if (!index) {
        const std::string error = display_package_error(index.error());
        if (starts_with_zip_record(file)) {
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
    out.entries = std::move(index->entries);
    out.parts.read_from(out.bytes);
    const std::shared_ptr<EntryReads> reads = read_entries(file, out);
    const EntryNames names(out.entries);
    out.parts.locate_workbook(names.ordered());
    // The parts are checked as they are read; what every entry holds is reported first.
    const auto is_package = [&] {
        return out.parts.contains("[Content_Types].xml") ||
               out.parts.contains(out.parts.layout().parts.workbook);
    };
    std::optional<PartChecks> checks;
    std::vector<std::string> checked;
    if (is_package()) {
        checks = check_parts(out, with_plan);
        for (const PartMap::Part& part : out.parts.parts())
            checked.push_back(part.name);
    }
    report_entries(file, out, *reads);
    for (const std::string& problem : index->problems)
        report.push(FindingCode::CorruptZip, Severity::Error, "package", problem, problem);
    check_duplicate_entries(out.entries, report);

    const std::string& workbook_part = out.parts.layout().parts.workbook;
    const bool content_types = out.parts.contains("[Content_Types].xml");
    const bool workbook = out.parts.contains(workbook_part);
    if (!content_types)
        report.push(FindingCode::MissingContentTypes, Severity::Error, "[Content_Types].xml",
                    std::nullopt, "missing [Content_Types].xml");
    if (!workbook)
        report.push(FindingCode::MissingWorkbook, Severity::Error, workbook_part, std::nullopt,
                    cat("missing ", workbook_part));
    if (!out.parts.contains("_rels/.rels"))
        report.push(FindingCode::MissingRootRels, Severity::Error, "_rels/.rels", std::nullopt,
                    "missing _rels/.rels");
    if (!content_types && !workbook) {
        report.push(FindingCode::NotOoxmlPackage, Severity::Error, "package", std::nullopt,
                    "valid ZIP but not a SpreadsheetML (OOXML) package");
        return out;
    }

    report_workbook_checks(out, names, with_plan, *checks, checked);
    out.is_package = true;
    return out;
}

PackageValidation validate_package(const std::string& path, bool with_plan) {
    auto bytes = package::read_regular_file(path);
    if (!bytes) {
        PackageValidation out;
        out.bytes = std::make_shared<const std::string>();
        out.report.push(FindingCode::IoError, Severity::Error, "package", path,
                        cat("could not open file: ", bytes.error().message));
        return out;
    }
    return validate_bytes(std::make_shared<const std::string>(std::move(*bytes)), with_plan);
}

ValidationReport validate_path(const std::string& path) {
    return validate_package(path, false).report;
}

}  // namespace belvo::validate
