// An entry whose central record and local side (its header, or the data descriptor it defers
// to) disagree is read as its data bears out on both ways into the archive; an end record whose
// directory offset went wrong still leads to the directory.
#include "package/zipmin_readings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "package/zipmin.hpp"
#include "support/zip_builder.hpp"

namespace belvo::package {
namespace {

using test::patch_u16;
using test::patch_u32;
using test::ZipBuilder;
using Descriptor = test::ZipBuilderEntry::Descriptor;

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    return read_u32_le(bytes, at);
}

const std::string kSheet = "<worksheet>" + std::string(3000, 'x') + "<c r=\"A1\"/></worksheet>";
constexpr std::string_view kSheetName = "xl/worksheets/sheet1.xml";

// Three entries; the sheet, the middle one, stored or deflated and written with or without a
// descriptor.
std::string archive(std::uint16_t method, Descriptor descriptor) {
    ZipBuilder b;
    b.add_deflated("xl/workbook.xml", std::string(2000, 'w')).descriptor = descriptor;
    auto& sheet = method == 0 ? b.add_stored(std::string(kSheetName), kSheet)
                              : b.add_deflated(std::string(kSheetName), kSheet);
    sheet.descriptor = descriptor;
    b.add_stored("xl/styles.xml", "<styleSheet/>").descriptor = descriptor;
    return b.build();
}

// Where the sheet's central record and local header begin.
std::size_t sheet_central(const std::string& zip) {
    std::size_t p = zip.find(std::string("PK\x01\x02", 4));
    return zip.find(std::string("PK\x01\x02", 4), p + 1);
}
std::size_t sheet_local(const std::string& zip) {
    return u32_at(zip, sheet_central(zip) + 42);
}

std::string reading(const PackageResult<std::optional<std::string>>& r) {
    if (!r) return display_package_error(r.error());
    return *r ? **r : "absent";
}

std::string indexed_reading(const std::string& zip) {
    const auto index = index_entries(zip);
    if (!index) return display_package_error(index.error());
    for (const ZipEntry& e : index->entries) {
        if (e.name != kSheetName) continue;
        const auto bytes = read_indexed_entry(zip, e);
        return bytes ? *bytes : display_package_error(bytes.error());
    }
    return "absent";
}

TEST(ZipReadings, AnEntryIsReadAsItsDataBearsOut) {
    const auto central = [](std::size_t field, std::function<std::uint32_t(std::uint32_t)> f) {
        return [field, f](std::string& z) {
            const std::size_t at = sheet_central(z) + field;
            patch_u32(z, at, f(u32_at(z, at)));
        };
    };
    const auto minus1 = [](std::uint32_t v) { return v - 1; };
    const auto plus1 = [](std::uint32_t v) { return v + 1; };
    const std::string refused =
        "format error: the compression method of xl/worksheets/sheet1.xml is 0 in the central "
        "directory and 8 in its local header";
    const struct {
        const char* what;
        std::uint16_t method;
        Descriptor descriptor;
        std::function<void(std::string&)> damage;
        std::string read;  // the sheet's reading on both ways in
    } cases[] = {
        {"deflated, as built", 8, Descriptor::None, [](std::string&) {}, kSheet},
        {"deflated, descriptor", 8, Descriptor::Signed, [](std::string&) {}, kSheet},
        {"deflated, descriptor without signature", 8, Descriptor::Unsigned, [](std::string&) {},
         kSheet},
        {"uncompressed size short", 8, Descriptor::Signed, central(24, minus1), kSheet},
        {"uncompressed size short, no signature", 8, Descriptor::Unsigned, central(24, minus1),
         kSheet},
        {"compressed size short", 8, Descriptor::Signed, central(20, minus1), kSheet},
        {"compressed size long", 8, Descriptor::Signed, central(20, plus1), kSheet},
        {"compressed size short, no signature", 8, Descriptor::Unsigned, central(20, minus1),
         kSheet},
        {"stored, compressed size short", 0, Descriptor::Signed, central(20, minus1), kSheet},
        {"stored, sizes short", 0, Descriptor::Unsigned,
         [&](std::string& z) {
             central(20, minus1)(z);
             central(24, minus1)(z);
         },
         kSheet},
        {"central method stored", 8, Descriptor::None,
         [](std::string& z) { patch_u16(z, sheet_central(z) + 10, 0); }, kSheet},
        {"central method deflated over stored data", 0, Descriptor::None,
         [](std::string& z) { patch_u16(z, sheet_central(z) + 10, 8); }, kSheet},
        {"central method stored, descriptor", 8, Descriptor::Signed,
         [](std::string& z) { patch_u16(z, sheet_central(z) + 10, 0); }, kSheet},
        // The local header alone is wrong: the central record's reading is borne out.
        {"local compressed size", 8, Descriptor::None,
         [](std::string& z) { patch_u32(z, sheet_local(z) + 18, 7); }, kSheet},
        {"local method", 8, Descriptor::None,
         [](std::string& z) { patch_u16(z, sheet_local(z) + 8, 0); }, kSheet},
        // Neither side's method is borne out by a CRC-32 either states.
        {"methods disagree, CRC-32 wrong", 8, Descriptor::None,
         [](std::string& z) {
             patch_u16(z, sheet_central(z) + 10, 0);
             patch_u32(z, sheet_central(z) + 16, 1);
             patch_u32(z, sheet_local(z) + 14, 1);
         },
         refused},
    };
    for (const auto& c : cases) {
        std::string zip = archive(c.method, c.descriptor);
        c.damage(zip);
        EXPECT_EQ(reading(read_entry(zip, kSheetName)), c.read) << c.what;
        EXPECT_EQ(indexed_reading(zip), c.read) << c.what;
        // Its neighbours read as they are.
        EXPECT_EQ(reading(read_entry(zip, "xl/styles.xml")), "<styleSheet/>") << c.what;
    }
}

TEST(ZipReadings, TheLocalSideNamesWhatItStatesOtherwise) {
    std::string zip = archive(8, Descriptor::Signed);
    const std::size_t at = sheet_central(zip) + 24;
    const std::uint32_t size = u32_at(zip, at);
    patch_u32(zip, at, size - 1);
    const ZipEntry entry = index_entries(zip)->entries.at(1);
    const auto refused = check_local_header(zip, entry);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the uncompressed size of xl/worksheets/sheet1.xml is " +
                                           std::to_string(size - 1) +
                                           " in the central directory and " + std::to_string(size) +
                                           " in its data descriptor");
    // A header that defers to a descriptor that is not there states nothing of its sizes.
    std::string bare = archive(8, Descriptor::None);
    patch_u16(bare, sheet_local(bare) + 6, kFlagDataDescriptor);
    EXPECT_TRUE(check_local_header(bare, index_entries(bare)->entries.at(1)));
    EXPECT_EQ(reading(read_entry(bare, kSheetName)), kSheet);
}

TEST(ZipReadings, TheSizeTheDataShowsIsBoundedAsADeclaredOne) {
    // A megabyte of one byte deflates to about a kilobyte: the data ends where its final block
    // does, found within as much output as the entry gives and not within one byte less.
    ZipBuilder b;
    const std::string data(1 << 20, 'z');
    b.add_deflated("big.xml", data).descriptor = Descriptor::Signed;
    const std::string zip = b.build();
    const auto local = read_local_header(zip, 0);
    ASSERT_TRUE(local);
    const auto found = descriptor_by_data(zip, *local, data.size());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uncompressed, data.size());
    EXPECT_FALSE(descriptor_by_data(zip, *local, data.size() - 1));
}

TEST(ZipEocd, ADirectoryIsFoundWhereItsSizeOrSignaturePutsIt) {
    ZipBuilder b;
    b.add_stored("[Content_Types].xml", "<Types/>");
    // A stored entry whose data holds a central record's signature that leads nowhere.
    b.add_stored("xl/media/blob.bin", std::string("PK\x01\x02", 4) + std::string(60, 'b'));
    b.add_deflated("xl/workbook.xml", std::string(2000, 'w'));
    const std::string good = b.build();
    const std::size_t eocd = good.size() - 22;
    const std::uint32_t offset = u32_at(good, eocd + 16);
    const std::uint32_t size = u32_at(good, eocd + 12);
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        bool found;
    } cases[] = {
        {"offset one too far", [&](std::string& z) { patch_u32(z, eocd + 16, offset + 1); }, true},
        {"offset one short", [&](std::string& z) { patch_u32(z, eocd + 16, offset - 1); }, true},
        {"offset past the end",
         [&](std::string& z) { patch_u32(z, eocd + 16, static_cast<std::uint32_t>(z.size())); },
         true},
        {"offset and size wrong",
         [&](std::string& z) {
             patch_u32(z, eocd + 16, 0);
             patch_u32(z, eocd + 12, size + 5);
         },
         true},
        // Nothing leads to the directory: its first record is gone.
        {"offset wrong, first record damaged",
         [&](std::string& z) {
             patch_u32(z, eocd + 16, offset + 1);
             z[offset] = 'Q';
         },
         false},
    };
    for (const auto& c : cases) {
        std::string zip = good;
        c.damage(zip);
        const auto index = index_entries(zip);
        if (!c.found) {
            EXPECT_TRUE(!index || index->entries.size() < 3u) << c.what;
            continue;
        }
        ASSERT_TRUE(index) << c.what;
        ASSERT_EQ(index->entries.size(), 3u) << c.what;
        EXPECT_EQ(index->entries[0].name, "[Content_Types].xml") << c.what;
        ASSERT_FALSE(index->end_record.empty()) << c.what;
        const EndRecordFault& fault = index->end_record.back();
        EXPECT_EQ(fault.field, EndRecordFault::Field::Offset) << c.what;
        EXPECT_EQ(fault.stated, u32_at(zip, eocd + 16)) << c.what;
        EXPECT_EQ(fault.held, offset) << c.what;
        EXPECT_EQ(reading(read_entry(zip, "[Content_Types].xml")), "<Types/>") << c.what;
    }
    // An archive behind a stub finds its directory where the end record says.
    ZipBuilder stubbed;
    stubbed.prefix(std::string(100, 's')).add_stored("a.xml", "<a/>");
    const auto index = index_entries(stubbed.build());
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->end_record.empty());
}

}  // namespace
}  // namespace belvo::package
