// How validation reads the archive's entries: each record charged to the package's inflate
// budget, each payload inflated once (an XML part that is not held where its checks first
// read it), every CRC-32 checked, and the entries' findings reported once all are read.
#include "validate/entry_reads.hpp"

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "base/pool.hpp"
#include "base/strcat.hpp"
#include "base/utf8.hpp"
#include "package/decode/encoding.hpp"
#include "package/inflate_budget.hpp"
#include "package/part_names.hpp"
#include "package/zip_inflate_stream.hpp"
#include "package/zip_writer.hpp"
#include "package/zipmin_readings.hpp"

namespace belvo::validate {

namespace {

bool is_xml_part_name(std::string_view name) {
    return package::part_name_ends_with(name, ".xml") ||
           package::part_name_ends_with(name, ".rels");
}

std::string hex8(std::uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// A CRC-32 as the ZIP reader's messages show it.
std::string crc_text(std::uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

void unreadable(ValidationReport& report, const std::string& name, std::string_view why) {
    report.push(FindingCode::PartUnreadable, Severity::Error, name, std::nullopt,
                cat("could not inflate entry: ", why));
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

// The `size` bytes of `file` at `offset`; none when they run past its end.
std::optional<std::string_view> payload_of(std::string_view file, std::uint64_t offset,
                                           std::uint64_t size) {
    const std::uint64_t end = offset + size;
    if (end < offset || end > file.size()) return std::nullopt;
    return file.substr(offset, size);
}

// How a payload is read: the method and sizes one of the entry's sides states.
using Reading = package::EntryReading;

Reading central_reading(const package::ZipEntry& entry) {
    return {entry.method, entry.compressed_size, entry.uncompressed_size};
}

struct Inflated {
    std::optional<std::string> error;  // the failure's text form
    std::uint32_t crc = 0;
    std::uint64_t size = 0;            // the bytes it inflated to
    std::shared_ptr<std::string> xml;  // kept for the XML checks
    // The local side's reading (its header's, or its descriptor's sizes), where it read the
    // entry to a CRC-32 a side states and the central record's did not.
    std::optional<Reading> by_local;
};

// An XML part whose payload the ZIP reader inflates on all cores (outside the pool): such
// parts are inflated whole, one at a time, rather than streamed through one core.
bool is_large_part(const package::ZipEntry& entry, const Reading& how) {
    return is_xml_part_name(entry.name) &&
           package::inflates_on_all_cores(how.method, how.compressed);
}

// Inflates one payload: bytes to `keep` are kept, a large part is inflated whole and let go,
// any other entry is checked as it streams through the inflater and never held whole.
Inflated inflate_payload(const package::ZipEntry& entry, const Reading& how,
                         std::string_view payload, bool keep) {
    Inflated result;
    if (!keep && !is_large_part(entry, how)) {
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        auto done = package::inflate_entry_to(how.method, payload, how.uncompressed, entry.name,
                                              [&](std::string_view piece) {
                                                  crc = package::zip_crc32(piece, crc);
                                                  size += piece.size();
                                              });
        if (!done) result.error = display_package_error(done.error());
        result.crc = crc;
        result.size = size;
        return result;
    }
    auto bytes = package::inflate_entry(how.method, payload, how.uncompressed, entry.name);
    if (!bytes) {
        result.error = display_package_error(bytes.error());
        return result;
    }
    result.crc = crc32_of(*bytes);
    result.size = bytes->size();
    if (keep) result.xml = std::make_shared<std::string>(std::move(*bytes));
    return result;
}

// The entry read as its local side states it (sizes it does not state taken from the central
// record; a data descriptor found where the data ends where none follows the central record's
// data), where `central`, its central record's reading, failed or missed the CRC-32 the record
// states: kept when the data then inflates to the CRC-32 either side states, the central
// record being the one that misstates the entry.
std::optional<Inflated> inflate_by_local_header(std::string_view file,
                                                const package::ZipEntry& entry,
                                                const Inflated& central, bool keep) {
    const auto local = package::read_local_header(file, entry.local_header_offset);
    if (!local) return std::nullopt;
    const package::LocalStatement stated =
        package::local_statement(file, *local, entry.compressed_size, true);
    const Reading how = stated.reading(central_reading(entry));
    const auto borne_out = [&](const Inflated& r) {
        return !r.error && (r.crc == entry.crc32 || (stated.crc32 && r.crc == *stated.crc32));
    };
    Inflated result;
    if (how == central_reading(entry)) {
        // The same bytes: only the CRC-32 the sides state may differ.
        if (!borne_out(central)) return std::nullopt;
        result = central;
    } else {
        const auto payload = payload_of(file, entry.data_offset, how.compressed);
        if (!payload) return std::nullopt;
        result = inflate_payload(entry, how, *payload, keep);
        if (!borne_out(result)) return std::nullopt;
    }
    result.by_local = how;
    return result;
}

// The entry read by its central record, else by its local side where only that reads it
// to a CRC-32 a side states. A payload that other records name too is read only as each
// record states it and the budget charged it: a local header's reading of it, charged to none,
// could otherwise be taken once for every record.
Inflated read_payload(std::string_view file, const package::ZipEntry& entry, bool keep,
                      bool shared) {
    Inflated result;
    if (const auto payload = payload_of(file, entry.data_offset, entry.compressed_size)) {
        result = inflate_payload(entry, central_reading(entry), *payload, keep);
    } else {
        result.error = display_package_error(package::PackageError::format(
            cat("entry payload for ", entry.name, " overruns ZIP file")));
    }
    if (!shared && (result.error || result.crc != entry.crc32))
        if (auto local = inflate_by_local_header(file, entry, result, keep))
            result = std::move(*local);
    return result;
}

using PayloadKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint16_t>;

PayloadKey payload_key(std::uint64_t offset, std::uint64_t compressed, std::uint64_t size,
                       std::uint16_t method) {
    return {offset, compressed, size, method};
}

// Each field of the entry's records (method, CRC-32, sizes) set by what its data shows: where
// its two sides disagree (its central record and its local header, or the data descriptor
// after the data read), the one the data bears out is right and the other is reported in the
// words a reader that compares them refuses the entry with; where neither states what the
// data shows, that is reported too. The entry then holds what the data shows, which a copy
// writes in both headers.
void mend_fields(std::string_view file, PackageValidation& out, std::size_t i,
                 const Inflated& result) {
    package::ZipEntry& entry = out.entries[i];
    const auto local = package::read_local_header(file, entry.local_header_offset);
    if (!local) return;
    const Reading how = result.by_local.value_or(central_reading(entry));
    const package::LocalStatement stated =
        package::local_statement(file, *local, how.compressed, false);
    using Local = std::optional<std::uint64_t>;
    struct Field {
        std::string_view name;
        std::uint64_t central;
        Local local;  // none where the local side does not state it
        std::uint64_t data;
        std::string_view where;  // of the local side's value
        bool crc = false;
    };
    const std::string_view header = "local header";
    const Field fields[] = {
        {"compression method", entry.method, local->method, how.method, header},
        {"CRC-32", entry.crc32, stated.crc32 ? Local(*stated.crc32) : std::nullopt, result.crc,
         stated.where, true},
        {"compressed size", entry.compressed_size, stated.compressed, how.compressed,
         stated.where},
        {"uncompressed size", entry.uncompressed_size, stated.uncompressed, result.size,
         stated.where},
    };
    using Wrong = MendedField::Wrong;
    for (const Field& f : fields) {
        const auto shown = [&](std::uint64_t v) {
            return f.crc ? crc_text(static_cast<std::uint32_t>(v)) : cat(v);
        };
        const bool local_right = !f.local || *f.local == f.data;
        if (f.central == f.data && local_right) continue;
        if (f.local && *f.local != f.central) {
            const package::HeaderDisagreement d{f.name, shown(f.central), shown(*f.local),
                                                f.where};
            out.report.push(FindingCode::CorruptZip, Severity::Error, "package", entry.name,
                            package::disagreement_message(d, entry.name), true);
        }
        if (f.central == f.data) {
            out.mended.push_back({i, std::string(f.name), Wrong::Local, shown(*f.local),
                                  shown(f.central), std::string(f.where)});
            continue;
        }
        if (f.local && *f.local == f.data) {
            out.mended.push_back({i, std::string(f.name), Wrong::Central, shown(f.central),
                                  shown(f.data), std::string(f.where)});
        } else {
            if (f.crc) {
                out.report.push(FindingCode::CrcMismatch, Severity::Error, entry.name,
                                std::nullopt,
                                cat("CRC mismatch: declared ", hex8(entry.crc32), ", computed ",
                                    hex8(result.crc)),
                                true);
            } else {
                out.report.push(FindingCode::CorruptZip, Severity::Error, "package", entry.name,
                                cat(entry.name, " inflates to ", f.data,
                                    " bytes; its central directory record states ", f.central),
                                true);
            }
            // As the finding shows them.
            const auto both = [&](std::uint64_t v) {
                return f.crc ? hex8(static_cast<std::uint32_t>(v)) : cat(v);
            };
            out.mended.push_back(
                {i, std::string(f.name), Wrong::Both, both(f.central), both(f.data)});
        }
    }
    entry.method = how.method;
    entry.compressed_size = how.compressed;
    entry.crc32 = result.crc;
    entry.uncompressed_size = result.size;
}

}  // namespace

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
    std::unordered_set<std::uint64_t> shared;  // where payloads more than one record names begin
    std::mutex mutex;

    // The part's bytes; a deferred payload's first read records its CRC-32 (and the local
    // header's size where only that inflates to it).
    std::shared_ptr<std::string> load(const PartMap::Part& part) {
        Reading how{part.method, part.compressed, part.size};
        const auto found =
            deferred.find(payload_key(part.offset, part.compressed, part.size, part.method));
        if (found != deferred.end()) {
            const std::size_t o = found->second;
            bool done = false, failed = false;
            std::optional<Reading> local;
            {
                std::lock_guard lock(mutex);
                done = read[o] != 0;
                if (done) {
                    failed = results[o].error.has_value();
                    local = results[o].by_local;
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
            if (local) how = *local;
        }
        const auto payload = payload_of(*file, part.offset, how.compressed);
        if (!payload) return nullptr;
        auto inflated = package::inflate_entry(how.method, *payload, how.uncompressed, part.name);
        if (!inflated) return nullptr;
        return std::make_shared<std::string>(std::move(*inflated));
    }

    // A deferred payload inflated as the up-front read would, its bytes kept.
    Inflated first_read(std::size_t o) const {
        Inflated result =
            read_payload(*file, owners[o], true, shared.contains(owners[o].data_offset));
        if (result.error) result.xml = nullptr;
        return result;
    }
};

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

void inflate_each(std::span<const std::size_t> items,
                  const std::function<bool(std::size_t)>& on_all_cores,
                  const std::function<void(std::size_t)>& inflate) {
    std::vector<std::size_t> large, pooled;
    for (const std::size_t i : items)
        (on_all_cores(i) ? large : pooled).push_back(i);
    run_beside([&] { parallel_for(pooled.size(), [&](std::size_t k) { inflate(pooled[k]); }); },
               [&] {
                   for (const std::size_t i : large)
                       inflate(i);
               });
}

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
    std::unordered_map<std::uint64_t, std::size_t> naming;  // records by payload
    for (const package::ZipEntry& entry : entries) {
        ++records[entry.name];
        ++naming[entry.data_offset];
    }
    for (const auto& [offset, count] : naming)
        if (count > 1) reads->shared.insert(offset);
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
        results[i] = read_payload(file, entries[i], is_held_part(entries[i].name),
                                  reads->shared.contains(entries[i].data_offset));
    };
    std::vector<std::size_t> now;
    for (const std::size_t i : to_inflate) {
        if (deferred[i]) {
            reads->owners[i] = entries[i];
            reads->deferred.emplace(payload_key(entries[i].data_offset, entries[i].compressed_size,
                                                entries[i].uncompressed_size, entries[i].method),
                                    i);
            continue;
        }
        now.push_back(i);
    }
    inflate_each(
        now, [&](std::size_t i) { return is_large_part(entries[i], central_reading(entries[i])); },
        inflate);
    std::vector<std::optional<package::TextFault>> faults(results.size());  // by owner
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
            if (!faults[o]) faults[o] = package::take_part_text(*result.xml);
            out.parts.insert_or_assign(entry.name, result.xml, *faults[o]);
        } else if (is_xml_part_name(entry.name)) {
            package::ZipEntry read = entry;
            if (const auto& how = result.by_local) {
                read.method = how->method;
                read.compressed_size = how->compressed;
                read.uncompressed_size = how->uncompressed;
            }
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
        reads.results[o] = read_payload(file, reads.owners[o], false,
                                        reads.shared.contains(reads.owners[o].data_offset));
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
        // A reader that checks the local header against the directory refuses the entry;
        // the central record's name is the one every reader of the directory uses.
        if (const auto local = package::read_local_header(file, entry.local_header_offset);
            local && local->name && !at_header[entry.local_header_offset].contains(*local->name)) {
            out.report.push(FindingCode::CorruptZip, Severity::Error, "package", entry.name,
                            cat("the local header of ", entry.name, " names ",
                                utf8_lossy(*local->name)),
                            true);
            out.mended.push_back({i, "name", MendedField::Wrong::Local,
                                  utf8_lossy(*local->name), entry.name});
        }
        const Reading before = central_reading(entry);
        mend_fields(file, out, i, result);
        // A part read where its checks asked for it is read again, if at all, as it inflated.
        if (deferred && is_xml_part_name(entry.name) && central_reading(entry) != before)
            out.parts.insert_unheld(entry);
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

}  // namespace belvo::validate
