// The in-memory ZIP reader over archives built in the test: lookups, the tolerant index,
// Zip64, damaged records and bounded inflation.
#include "package/zipmin.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/zip_builder.hpp"

namespace belvo::package {
namespace {

using test::patch_u16;
using test::patch_u32;
using test::put_u16;
using test::put_u32;
using test::put_u64;
using test::ZipBuilder;

std::string format_text(const PackageError& e) {
    return display_package_error(e);
}

// Offset of the n-th central record (0-based) of an archive built without garbage.
std::size_t central_offset(const std::string& zip, int n) {
    std::size_t p = zip.find(std::string("PK\x01\x02", 4));
    for (int i = 0; i < n; ++i)
        p = zip.find(std::string("PK\x01\x02", 4), p + 1);
    return p;
}

std::string three_entry_zip() {
    ZipBuilder b;
    b.add_stored("[Content_Types].xml", "<Types/>");
    b.add_deflated("xl/workbook.xml", std::string(2000, 'w'));
    b.add_deflated("xl/worksheets/sheet1.xml", "<worksheet>" + std::string(500, 'x'));
    return b.build();
}

TEST(ZipEocd, TooSmallAndEmptyArchives) {
    const auto small = find_eocd(std::string(21, '\0'));
    ASSERT_FALSE(small);
    EXPECT_EQ(format_text(small.error()), "format error: ZIP file too small");

    const std::string empty = ZipBuilder().build();
    ASSERT_EQ(empty.size(), 22u);
    auto index = index_entries(empty);
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->entries.empty());
    EXPECT_TRUE(index->problems.empty());
    auto found = find_entry(empty, "xl/workbook.xml");
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->has_value());

    const auto not_zip = index_entries(std::string(100, 'a'));
    ASSERT_FALSE(not_zip);
    EXPECT_EQ(not_zip.error().message, "EOCD signature not found");
}

TEST(ZipEocd, SignatureInCommentNearerTheEndWins) {
    ZipBuilder b;
    b.add_stored("a.txt", "hello");
    // A fake end record in the comment declaring zero entries at offset 0.
    b.comment(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    const std::string zip = b.build();
    auto index = index_entries(zip);
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->entries.empty());
    EXPECT_FALSE(find_entry(zip, "a.txt")->has_value());
}

TEST(ZipEocd, StructuralErrors) {
    const std::string good = three_entry_zip();
    const std::size_t eocd = good.size() - 22;
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    std::vector<Case> cases;
    {
        std::string z = good;
        patch_u32(z, eocd + 16, 0xFFFFFFFF);
        cases.push_back(
            {"offset sentinel", z, "Zip64 sentinels present without a Zip64 EOCD record"});
    }
    {
        std::string z = good;
        patch_u16(z, eocd + 10, 0xFFFF);
        cases.push_back(
            {"count sentinel", z, "Zip64 sentinels present without a Zip64 EOCD record"});
    }
    {
        // Past the end, with no directory where its size puts it or its signature shows it.
        std::string z = good;
        patch_u32(z, eocd + 16, static_cast<std::uint32_t>(good.size()));
        z[central_offset(good, 0)] = 'Q';
        cases.push_back({"offset past end", z, "Invalid central directory offset"});
    }
    {
        std::string z = good;
        patch_u32(z, eocd + 12, 0xFFFFFFF0);
        cases.push_back({"size past end", z, "Invalid central directory offset"});
    }
    ZipBuilder z64;
    z64.add_stored("a", "b");
    z64.zip64_end();
    const std::string zip64 = z64.build();
    const std::size_t loc = zip64.size() - 22 - 20;
    const std::size_t rec = loc - 56;
    {
        std::string z = zip64;
        patch_u32(z, loc + 4, 1);
        cases.push_back({"locator disk", z, "Multidisk Zip64 archives are not supported"});
    }
    {
        std::string z = zip64;
        patch_u32(z, loc + 16, 2);
        cases.push_back({"locator disks", z, "Multidisk Zip64 archives are not supported"});
    }
    {
        std::string z = zip64;
        patch_u32(z, loc + 8, 0xFFFFFFF0);
        patch_u32(z, loc + 12, 0xFFFFFFFF);
        cases.push_back({"record offset wraps", z, "Corrupt Zip64 EOCD record"});
    }
    {
        std::string z = zip64;
        patch_u32(z, rec, 0x12345678);
        cases.push_back({"record signature", z, "Corrupt Zip64 EOCD record"});
    }
    {
        std::string z = zip64;
        patch_u32(z, rec + 4, 43);
        cases.push_back({"record size", z, "Truncated Zip64 EOCD record"});
    }
    {
        std::string z = zip64;
        patch_u32(z, rec + 20, 3);
        cases.push_back({"record disk", z, "Multidisk Zip64 archives are not supported"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto cd = find_eocd(c.bytes);
        ASSERT_FALSE(cd);
        EXPECT_EQ(cd.error().kind, PackageError::Kind::Format);
        EXPECT_EQ(cd.error().message, c.message);
        // The lookups and the index share the end record.
        EXPECT_EQ(index_entries(c.bytes).error().message, c.message);
        EXPECT_EQ(find_entry(c.bytes, "a").error().message, c.message);
    }
}

TEST(ZipLookup, FindsAndReadsStoredAndDeflatedEntriesByName) {
    const std::string zip = three_entry_zip();
    auto ct = read_entry(zip, "[Content_Types].xml");
    ASSERT_TRUE(ct && ct->has_value());
    EXPECT_EQ(**ct, "<Types/>");

    auto raw = find_entry(zip, "xl/workbook.xml");
    ASSERT_TRUE(raw && raw->has_value());
    EXPECT_EQ((*raw)->method, kMethodDeflate);
    EXPECT_EQ((*raw)->uncompressed_size, 2000u);
    EXPECT_EQ((*raw)->name, "xl/workbook.xml");
    EXPECT_LT((*raw)->payload.size(), 2000u);
    // The payload is a view into the archive, not a copy.
    EXPECT_GE((*raw)->payload.data(), zip.data());
    EXPECT_LE((*raw)->payload.data() + (*raw)->payload.size(), zip.data() + zip.size());
    auto wb = inflate_entry(**raw);
    ASSERT_TRUE(wb);
    EXPECT_EQ(*wb, std::string(2000, 'w'));

    for (const char* absent : {"xl\\workbook.xml", "xl/workbook.xm", ""}) {
        auto none = read_entry(zip, absent);
        ASSERT_TRUE(none) << absent;
        EXPECT_FALSE(none->has_value()) << absent;
    }
}

// Part names compare without regard to ASCII case; an entry named byte for byte wins.
TEST(ZipLookup, FindsAnEntryByItsNameInAnyCase) {
    ZipBuilder b;
    b.add_stored("xl/Worksheets/Sheet1.xml", "first");
    b.add_stored("xl/worksheets/sheet1.xml", "exact");
    b.add_stored("Straße.xml", "folded");
    const std::string zip = b.build();
    auto exact = read_entry(zip, "xl/worksheets/sheet1.xml");
    ASSERT_TRUE(exact && exact->has_value());
    EXPECT_EQ(**exact, "exact");
    auto folded = read_entry(zip, "XL/WORKSHEETS/SHEET1.XML");
    ASSERT_TRUE(folded && folded->has_value());
    EXPECT_EQ(**folded, "first");
    auto raw = find_entry(zip, "XL/worksheets/sheet1.xml");
    ASSERT_TRUE(raw && raw->has_value());
    EXPECT_EQ((*raw)->name, "xl/Worksheets/Sheet1.xml");
    // Only ASCII letters fold.
    auto other = read_entry(zip, "STRASSE.xml");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->has_value());
    EXPECT_TRUE(read_entry(zip, "STRAßE.XML")->has_value());
}

TEST(ZipIndex, ListsEveryRecordWithItsFields) {
    ZipBuilder b;
    b.prefix("stub bytes before the archive");
    b.add_stored("a.txt", "alpha");
    b.add_deflated("b.xml", std::string(300, 'b')).local_extra = std::string(6, 'e');
    b.add_stored("a.txt", "second");
    const std::string zip = b.build();
    auto index = index_entries(zip);
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->problems.empty());
    ASSERT_EQ(index->entries.size(), 3u);
    const ZipEntry& e = index->entries[1];
    EXPECT_EQ(e.name, "b.xml");
    EXPECT_EQ(e.method, kMethodDeflate);
    EXPECT_EQ(e.uncompressed_size, 300u);
    EXPECT_EQ(e.crc32, libdeflate_crc32(0, std::string(300, 'b').data(), 300));
    EXPECT_EQ(e.data_offset, e.local_header_offset + 30 + 5 + 6);
    EXPECT_EQ(zip.compare(e.local_header_offset, 4, "PK\x03\x04"), 0);
    auto bytes = read_indexed_entry(zip, e);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, std::string(300, 'b'));
    // Duplicates stay in the index; the strict lookup returns the first.
    EXPECT_EQ(index->entries[2].name, "a.txt");
    EXPECT_EQ(**read_entry(zip, "a.txt"), "alpha");
    EXPECT_EQ(*read_indexed_entry(zip, index->entries[2]), "second");
}

TEST(ZipIndex, InvalidUtf8NamesAreReplaced) {
    ZipBuilder b;
    b.add_stored(std::string("bad\xFF\xC3(.xml"), "x");
    auto index = index_entries(b.build());
    ASSERT_TRUE(index);
    EXPECT_EQ(index->entries.at(0).name, "bad\xEF\xBF\xBD\xEF\xBF\xBD(.xml");
}

TEST(ZipIndex, ResynchronisesAfterGarbageAndSpendsOneStepOnIt) {
    ZipBuilder b;
    b.add_stored("one", "1");
    b.add_stored("two", "2").garbage_before = "GARBAGE!";
    b.add_stored("three", "3");
    const std::string zip = b.build();
    const std::size_t garbage_at = zip.find("GARBAGE!");

    auto index = index_entries(zip);
    ASSERT_TRUE(index);
    ASSERT_EQ(index->problems.size(), 1u);
    EXPECT_EQ(index->problems[0],
              "corrupt central directory record at offset " + std::to_string(garbage_at));
    // The step the garbage took leaves the last record to the directory's size, which holds
    // it.
    ASSERT_EQ(index->entries.size(), 3u);
    EXPECT_EQ(index->entries[0].name, "one");
    EXPECT_EQ(index->entries[1].name, "two");
    EXPECT_EQ(index->entries[2].name, "three");
    EXPECT_TRUE(index->end_record.empty());

    // The strict lookup stops at the damage; names before it are still found.
    EXPECT_EQ(**read_entry(zip, "one"), "1");
    auto two = find_entry(zip, "two");
    ASSERT_FALSE(two);
    EXPECT_EQ(format_text(two.error()), "format error: Corrupt central directory record");
}

TEST(ZipIndex, DamagedRecordsBecomeProblemsAndTheWalkGoesOn) {
    ZipBuilder b;
    b.add_stored("first", "1");
    auto& sentinel = b.add_stored("no-extra", "2");
    sentinel.zip64 = true;
    sentinel.zip64_extra = false;
    b.add_stored("bad-local", "3");
    b.add_stored("last", "4");
    std::string zip = b.build();
    const std::size_t bad_local = zip.find("bad-local") - 30;
    patch_u32(zip, bad_local, 0xDEADBEEF);

    auto index = index_entries(zip);
    ASSERT_TRUE(index);
    ASSERT_EQ(index->problems.size(), 2u);
    EXPECT_EQ(index->problems[0],
              "no-extra: format error: Zip64 sentinel without a matching extra field value");
    EXPECT_EQ(index->problems[1], "invalid local header for entry bad-local");
    ASSERT_EQ(index->entries.size(), 2u);
    EXPECT_EQ(index->entries[1].name, "last");

    // The strict walk checks every record on the way, so later names fail too.
    EXPECT_EQ(**read_entry(zip, "first"), "1");
    for (const char* name : {"no-extra", "bad-local", "last"}) {
        auto r = find_entry(zip, name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().message, "Zip64 sentinel without a matching extra field value");
    }
}

TEST(ZipIndex, ExtraFieldRunningPastTheEnd) {
    ZipBuilder b;
    b.add_stored("a", "1");
    b.add_stored("b", "2").central_extra_length = 0xFFFF;
    const std::string zip = b.build();
    auto r = find_entry(zip, "b");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Truncated central directory extra field");
    auto index = index_entries(zip);
    ASSERT_TRUE(index);
    ASSERT_EQ(index->entries.size(), 1u);
    ASSERT_FALSE(index->problems.empty());
    EXPECT_EQ(index->problems[0], "b: format error: Truncated central directory extra field");
}

TEST(ZipIndex, TruncatedNameStopsTheWalk) {
    ZipBuilder b;
    b.add_stored("a", "1");
    b.add_stored("b", "2");
    std::string zip = b.build();
    const std::size_t second = central_offset(zip, 1);
    patch_u16(zip, second + 28, 0xFFFF);
    auto index = index_entries(zip);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->entries.size(), 1u);
    ASSERT_EQ(index->problems.size(), 1u);
    EXPECT_EQ(index->problems[0],
              "truncated filename at central-directory offset " + std::to_string(second));
    EXPECT_EQ(find_entry(zip, "b").error().message, "Truncated filename in central directory");
}

// The end record's counts and the directory's size each tell how many records there are;
// the records the size lays out are read where the count says fewer or more, those the count
// names where the size says less, and the index names each field that misstates what the walk
// read. Every walk reads the same records.
TEST(ZipIndex, TheDirectoryHoldsWhatItsSizeAndRecordsHold) {
    const std::string good = three_entry_zip();
    const std::size_t eocd = good.size() - 22;
    const std::size_t cd = central_offset(good, 0);
    const std::size_t third = central_offset(good, 2);
    const auto held = static_cast<std::uint64_t>(eocd - cd);
    const auto two = static_cast<std::uint32_t>(third - cd);
    using Field = EndRecordFault::Field;
    struct Fault {
        Field field;
        std::uint64_t stated;
        std::uint64_t held;
        bool operator==(const EndRecordFault& f) const {
            return f.field == field && f.stated == stated && f.held == held;
        }
    };
    const struct {
        const char* what;
        std::optional<std::uint16_t> count;
        std::optional<std::uint16_t> disk_count;
        std::optional<std::uint32_t> size;
        std::size_t read;
        std::vector<Fault> faults;
    } cases[] = {
        {"as built", std::nullopt, std::nullopt, std::nullopt, 3, {}},
        {"count one short", 2, std::nullopt, std::nullopt, 3, {{Field::Count, 2, 3}}},
        {"count none", 0, 0, std::nullopt, 3, {{Field::Count, 0, 3}, {Field::DiskCount, 0, 3}}},
        {"counts one too many", 4, 4, std::nullopt, 3,
         {{Field::Count, 4, 3}, {Field::DiskCount, 4, 3}}},
        {"disk count one short", std::nullopt, 2, std::nullopt, 3, {{Field::DiskCount, 2, 3}}},
        // A size short of records the count names: the count's records are read.
        {"size short", std::nullopt, std::nullopt, two, 3, {{Field::Size, two, held}}},
        {"size one short", std::nullopt, std::nullopt, static_cast<std::uint32_t>(held - 1), 3,
         {{Field::Size, held - 1, held}}},
        {"size none", std::nullopt, std::nullopt, 0, 3, {{Field::Size, 0, held}}},
        {"size one too many", std::nullopt, std::nullopt, static_cast<std::uint32_t>(held + 1), 3,
         {{Field::Size, held + 1, held}}},
        // Past the last record the count and the size both name more: the walk ends with it.
        {"count one too many, size one short", 4, 4, static_cast<std::uint32_t>(held - 1), 3,
         {{Field::Count, 4, 3}, {Field::DiskCount, 4, 3}, {Field::Size, held - 1, held}}},
        // Count and size agree on two records: the third is no record of this directory.
        {"both short", 2, 2, two, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string z = good;
        if (c.count) patch_u16(z, eocd + 10, *c.count);
        if (c.disk_count) patch_u16(z, eocd + 8, *c.disk_count);
        if (c.size) patch_u32(z, eocd + 12, *c.size);
        const auto index = index_entries(z);
        ASSERT_TRUE(index);
        EXPECT_TRUE(index->problems.empty());
        ASSERT_EQ(index->entries.size(), c.read);
        ASSERT_EQ(index->end_record.size(), c.faults.size());
        for (std::size_t k = 0; k < c.faults.size(); ++k)
            EXPECT_TRUE(c.faults[k] == index->end_record[k]) << k;
        // The strict lookup finds what the index lists, and nothing past it.
        const auto last = find_entry(z, "xl/worksheets/sheet1.xml");
        ASSERT_TRUE(last);
        EXPECT_EQ(last->has_value(), c.read == 3);
    }

    // A Zip64 end record's counts are read alike.
    ZipBuilder b;
    b.add_stored("x", "1");
    b.add_stored("y", "2");
    b.zip64_end();
    b.declared_count(1);
    const std::string z64 = b.build();
    const auto index = index_entries(z64);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->entries.size(), 2u);
    ASSERT_FALSE(index->end_record.empty());
    EXPECT_TRUE((Fault{Field::Count, 1, 2} == index->end_record[0]));
    EXPECT_EQ(**read_entry(z64, "y"), "2");
}

TEST(ZipLookup, LocalHeaderAndPayloadBounds) {
    ZipBuilder b;
    b.add_stored("a", "payload");
    const std::string good = b.build();
    const std::size_t cd = central_offset(good, 0);
    {
        std::string z = good;
        patch_u32(z, cd + 42, static_cast<std::uint32_t>(z.size() - 29));
        EXPECT_EQ(find_entry(z, "a").error().message, "Invalid local header");
    }
    {
        std::string z = good;
        patch_u32(z, 0, 0);
        EXPECT_EQ(find_entry(z, "a").error().message, "Invalid local header");
    }
    {
        // Where only the central record's size runs past the end, the local header's is
        // borne out by the data.
        std::string z = good;
        patch_u32(z, cd + 20, 0xFFFFFFF0);
        EXPECT_EQ(**read_entry(z, "a"), "payload");
        patch_u32(z, 18, 0xFFFFFFF0);
        EXPECT_EQ(find_entry(z, "a").error().message, "Entry payload overruns ZIP file");
        auto index = index_entries(z);
        ASSERT_TRUE(index);
        ASSERT_EQ(index->entries.size(), 1u);
        auto bytes = read_indexed_entry(z, index->entries[0]);
        ASSERT_FALSE(bytes);
        EXPECT_EQ(format_text(bytes.error()),
                  "format error: entry payload for a overruns ZIP file");
    }
    {
        // An index entry whose offsets would wrap 64-bit arithmetic.
        ZipEntry wrap{"w", 16, 16, 0, ~std::uint64_t{0} - 4, 0, 0};
        EXPECT_EQ(read_indexed_entry(good, wrap).error().message,
                  "entry payload for w overruns ZIP file");
    }
}

// The record reader reads a record only where it lies inside the archive with its
// signature; a local header whose name runs past the archive is read without its name, so
// its payload's place is still known to be past the end.
TEST(ZipRecords, RecordsAreReadWhereTheyLieWhole) {
    const std::string zip = three_entry_zip();
    const std::size_t first = central_offset(zip, 0);
    const auto head = read_central_record(zip, first);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->name, "[Content_Types].xml");
    EXPECT_EQ(head->method, kMethodStored);
    EXPECT_EQ(head->local_header_offset, 0u);
    EXPECT_EQ(head->next, central_offset(zip, 1));
    EXPECT_EQ(read_central_record(zip, first + 1).error().message,
              "Corrupt central directory record");
    EXPECT_EQ(read_central_record(zip.substr(0, first + kCentralHeaderSize + 4), first)
                  .error().message,
              "Truncated filename in central directory");

    const auto local = read_local_header(zip, 0);
    ASSERT_TRUE(local && local->name);
    EXPECT_EQ(*local->name, "[Content_Types].xml");
    EXPECT_EQ(local->data_offset, kLocalHeaderSize + local->name->size());
    const auto cut = read_local_header(zip.substr(0, kLocalHeaderSize + 4), 0);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->name);
    EXPECT_EQ(cut->data_offset, local->data_offset);
    EXPECT_FALSE(read_local_header(zip.substr(0, kLocalHeaderSize - 1), 0));
    EXPECT_FALSE(read_local_header(zip, first));

    for (const auto& [bytes, starts] : std::vector<std::pair<std::string, bool>>{
             {zip, true}, {zip.substr(first), true}, {ZipBuilder().build(), true},
             {"PK\x03", false}, {"<?xml", false}})
        EXPECT_EQ(starts_with_zip_record(bytes), starts) << bytes.size();
}

// A save copies an entry's stored bytes under its central record's fields, so the two records
// must agree on what the copy keeps; sizes and CRC-32 deferred to a data descriptor are not
// the header's to state.
TEST(ZipRecords, ALocalHeaderStatesWhatItsCentralRecordStates) {
    const std::string good = three_entry_zip();
    const ZipEntry entry = index_entries(good)->entries[1];
    ASSERT_EQ(entry.name, "xl/workbook.xml");
    const std::size_t cd = central_offset(good, 1);
    const std::size_t lh = entry.local_header_offset;
    const auto csize = static_cast<std::uint32_t>(entry.compressed_size);
    const auto usize = static_cast<std::uint32_t>(entry.uncompressed_size);
    const auto said = [](std::string field, std::string central, std::string local) {
        return "format error: the " + field + " of xl/workbook.xml is " + central +
               " in the central directory and " + local + " in its local header";
    };
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", entry.crc32);
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        std::string error;  // empty: the records agree
    } cases[] = {
        {"as built", [](std::string&) {}, ""},
        {"central compressed size short", [&](std::string& z) { patch_u32(z, cd + 20, csize / 2); },
         said("compressed size", std::to_string(csize / 2), std::to_string(csize))},
        {"central compressed size long", [&](std::string& z) { patch_u32(z, cd + 20, csize + 4); },
         said("compressed size", std::to_string(csize + 4), std::to_string(csize))},
        {"local uncompressed size", [&](std::string& z) { patch_u32(z, lh + 22, usize + 1); },
         said("uncompressed size", std::to_string(usize), std::to_string(usize + 1))},
        {"central CRC-32", [&](std::string& z) { patch_u32(z, cd + 16, 0x00c0ffee); },
         said("CRC-32", "00c0ffee", crc)},
        {"local method", [&](std::string& z) { patch_u16(z, lh + 8, 0); },
         said("compression method", "8", "0")},
        // Deferred to a descriptor, the header's zero sizes and CRC-32 state nothing; its
        // method still does.
        {"data descriptor",
         [&](std::string& z) {
             patch_u16(z, lh + 6, kFlagDataDescriptor);
             for (const std::size_t at : {lh + 14, lh + 18, lh + 22})
                 patch_u32(z, at, 0);
         },
         ""},
        {"data descriptor, local method",
         [&](std::string& z) {
             patch_u16(z, lh + 6, kFlagDataDescriptor);
             patch_u16(z, lh + 8, 0);
         },
         said("compression method", "8", "0")},
    };
    for (const auto& c : cases) {
        std::string z = good;
        c.damage(z);
        const auto index = index_entries(z);
        ASSERT_TRUE(index && index->entries.size() == 3u) << c.what;
        for (const ZipEntry& e : index->entries) {
            const auto agree = check_local_header(z, e);
            const bool damaged = e.name == "xl/workbook.xml" && !c.error.empty();
            ASSERT_EQ(agree.has_value(), !damaged) << c.what << " " << e.name;
            if (damaged) {
                EXPECT_EQ(format_text(agree.error()), c.error) << c.what;
            }
        }
    }

    // A Zip64 local header states its sizes in its extra; one without that extra states none.
    const auto zip64 = [](std::optional<std::uint64_t> local_compressed) {
        ZipBuilder b;
        auto& e = b.add_deflated("big.xml", std::string(5000, 'z'));
        e.zip64 = true;
        if (local_compressed) {
            put_u16(e.local_extra, 0x0001);
            put_u16(e.local_extra, 16);
            put_u64(e.local_extra, e.uncompressed_size);
            put_u64(e.local_extra, *local_compressed);
        }
        const std::string z = b.build();
        return std::pair{z, index_entries(z)->entries.at(0)};
    };
    const auto [plain, big] = zip64(std::nullopt);
    EXPECT_TRUE(check_local_header(plain, big));
    const auto [same, same_entry] = zip64(big.compressed_size);
    EXPECT_TRUE(check_local_header(same, same_entry));
    const auto [other, other_entry] = zip64(big.compressed_size + 1);
    const auto refused = check_local_header(other, other_entry);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "the compressed size of big.xml is " + std::to_string(big.compressed_size) +
                  " in the central directory and " + std::to_string(big.compressed_size + 1) +
                  " in its local header");
}

TEST(ZipZip64, EntriesAndEndRecordsResolveThroughZip64) {
    ZipBuilder b;
    b.add_stored("plain", "p");
    b.add_deflated("big.xml", std::string(5000, 'z')).zip64 = true;
    b.zip64_end();
    const std::string zip = b.build();
    auto cd = find_eocd(zip);
    ASSERT_TRUE(cd);
    EXPECT_EQ(cd->entry_count, 2u);
    auto big = read_entry(zip, "big.xml");
    ASSERT_TRUE(big && big->has_value());
    EXPECT_EQ(**big, std::string(5000, 'z'));
    auto index = index_entries(zip);
    ASSERT_TRUE(index);
    ASSERT_EQ(index->entries.size(), 2u);
    EXPECT_EQ(index->entries[1].uncompressed_size, 5000u);

    // With a locator the Zip64 record is used even when the classic fields look ordinary.
    ZipBuilder ordinary;
    ordinary.add_stored("x", "1");
    ordinary.add_stored("y", "2");
    ordinary.zip64_end(true, true);
    std::string z = ordinary.build();
    patch_u16(z, z.size() - 22 + 10, 1);  // classic count says 1, Zip64 record says 2
    EXPECT_EQ(find_eocd(z)->entry_count, 2u);
    EXPECT_EQ(**read_entry(z, "y"), "2");
}

TEST(ZipZip64, ExtraFieldErrors) {
    const auto zip64_record = [](std::string extra) {
        ZipBuilder b;
        auto& e = b.add_stored("e", "data");
        e.zip64 = true;
        e.zip64_extra = false;
        e.central_extra = std::move(extra);
        return b.build();
    };
    std::string short_values;
    put_u16(short_values, 0x0001);
    put_u16(short_values, 16);  // room for two of the three values
    short_values += std::string(16, '\0');
    std::string overlong;
    put_u16(overlong, 0x0001);
    put_u16(overlong, 40);
    overlong += std::string(8, '\0');
    std::string other_then_short;
    put_u16(other_then_short, 0x5455);
    put_u16(other_then_short, 2);
    other_then_short += "ab";
    put_u16(other_then_short, 0x0001);
    put_u16(other_then_short, 8);
    other_then_short += std::string(8, '\0');
    const struct {
        std::string extra;
        const char* message;
    } cases[] = {
        {"", "Zip64 sentinel without a matching extra field value"},
        {std::string("\x01\x00", 2), "Zip64 sentinel without a matching extra field value"},
        {overlong, "Corrupt central directory extra field"},
        {short_values, "Zip64 extra too short for header offset"},
        {other_then_short, "Zip64 extra too short for compressed size"},
    };
    for (const auto& c : cases) {
        const std::string zip = zip64_record(c.extra);
        auto r = find_entry(zip, "e");
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().message, c.message);
    }
}

TEST(ZipInflate, MethodsAndDeclaredSizes) {
    const std::string text = "<sheetData>" + std::string(4000, 'r') + "</sheetData>";
    const std::string deflated = test::deflate_raw(text);

    auto unsupported = inflate_entry(14, deflated, text.size());
    ASSERT_FALSE(unsupported);
    EXPECT_EQ(format_text(unsupported.error()), "inflate error: unsupported compression method 14");

    // Stored entries ignore the declared size.
    EXPECT_EQ(*inflate_entry(kMethodStored, "abc", 99), "abc");
    EXPECT_EQ(*inflate_entry(kMethodStored, "", 0), "");

    EXPECT_EQ(*inflate_entry(kMethodDeflate, deflated, text.size()), text);
    // A shorter real output than declared is accepted.
    EXPECT_EQ(*inflate_entry(kMethodDeflate, deflated, text.size() + 100), text);
    // A declared size of 0 means "unknown": the bounded retry buffer takes the output.
    EXPECT_EQ(*inflate_entry(kMethodDeflate, deflated, 0), text);
    EXPECT_EQ(*inflate_entry(kMethodDeflate, test::deflate_raw(""), 0), "");

    // Output beyond a non-zero declared size is never written.
    auto too_small = inflate_entry(kMethodDeflate, deflated, 10);
    ASSERT_FALSE(too_small);
    EXPECT_EQ(format_text(too_small.error()), "inflate error: InsufficientSpace");
    // Just short of the real size too: the string may have more capacity than was asked for.
    const std::string short_text = "sssssssssssssssssssssss!";
    for (std::uint64_t declared = 16; declared < short_text.size(); ++declared) {
        auto near = inflate_entry(kMethodDeflate, test::deflate_raw(short_text), declared);
        ASSERT_FALSE(near) << declared;
        EXPECT_EQ(near.error().message, "InsufficientSpace");
    }

    // Unknown size whose output exceeds max(8 x compressed, 64 KiB).
    const std::string zeros(1 << 20, '\0');
    auto unknown = inflate_entry(kMethodDeflate, test::deflate_raw(zeros), 0);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "InsufficientSpace");

    auto garbage = inflate_entry(kMethodDeflate, std::string("\xFF\xFF\xFF\xFF", 4), 100);
    ASSERT_FALSE(garbage);
    EXPECT_EQ(format_text(garbage.error()), "inflate error: BadData");
}

TEST(ZipInflate, DeclaredSizeBeyondTheDeflateBoundIsRefusedQuickly) {
    const std::string payload = test::deflate_raw("tiny");
    const std::uint64_t bound = 1032 * payload.size() + (1u << 20);
    EXPECT_EQ(*inflate_entry(kMethodDeflate, payload, bound), "tiny");
    auto over = inflate_entry(kMethodDeflate, payload, bound + 1, "xl/worksheets/sheet1.xml");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, PackageError::Kind::Inflate);
    EXPECT_NE(over.error().message.find("xl/worksheets/sheet1.xml"), std::string::npos);

    // Many gigabytes declared by a small Zip64 archive: refused without allocating.
    const auto declaring = [](std::uint64_t size) {
        ZipBuilder b;
        auto& e = b.add_deflated("xl/worksheets/sheet1.xml", "<worksheet/>");
        e.zip64 = true;
        e.uncompressed_size = size;
        b.zip64_end();
        return b.build();
    };
    const std::string zip = declaring(std::uint64_t{64} << 30);
    auto strict = read_entry(zip, "xl/worksheets/sheet1.xml");
    auto index = index_entries(zip);
    ASSERT_TRUE(index);
    auto tolerant = read_indexed_entry(zip, index->entries.at(0));
    for (const auto* r : {&strict.error(), &tolerant.error()}) {
        EXPECT_EQ(r->kind, PackageError::Kind::Inflate);
        EXPECT_EQ(r->message,
                  "entry xl/worksheets/sheet1.xml declares 68719476736 uncompressed bytes, more "
                  "than " +
                      std::to_string(test::deflate_raw("<worksheet/>").size()) +
                      " compressed bytes can hold");
    }
    // Refused before any buffer is sized: a size no allocation could hold fails the same way
    // instead of throwing.
    auto refused = read_entry(declaring(std::uint64_t{1} << 62), "xl/worksheets/sheet1.xml");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, PackageError::Kind::Inflate);
}

}  // namespace
}  // namespace belvo::package
