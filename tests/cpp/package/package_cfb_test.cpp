// The compound-file probe over small compound files written by the test: a consistent
// encrypted package answers true; every damaged or unrelated input answers false. Every ZIP
// read refuses an encrypted package as encrypted, and only that.
#include "package/crypto/cfb.hpp"
#include "package/crypto/cfb_sectors.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "package/structural/minimal_open.hpp"
#include "package/zipmin.hpp"
#include "support/cfb_builder.hpp"
#include "support/zip_builder.hpp"

namespace belvo::package {
namespace {

using test::CfbDir;
using test::CfbWriter;
using test::kEnd;
using test::kFree;
using test::put_u16;
using test::put_u32;

CfbWriter encrypted_package() {
    return test::encrypted_package_cfb();
}

TEST(CfbProbe, EncryptedPackageIsRecognised) {
    EXPECT_TRUE(probe_cfb_container(encrypted_package().build()));

    CfbWriter lower = encrypted_package();
    lower.dir[1].name = u"encryptioninfo";
    EXPECT_TRUE(probe_cfb_container(lower.build()));

    // A DIFAT chain of one sector with nothing in it is followed and accepted.
    CfbWriter difat = encrypted_package();
    std::string difat_sector;
    for (int i = 0; i < 127; ++i)
        put_u32(difat_sector, kFree);
    put_u32(difat_sector, kEnd);
    difat.sectors[11] = difat_sector;
    difat.fat[11] = 0xFFFFFFFC;
    difat.first_difat = 11;
    EXPECT_TRUE(probe_cfb_container(difat.build()));
}

TEST(CfbProbe, OtherFilesAreNotEncryptedPackages) {
    test::ZipBuilder zip;
    zip.add_stored("xl/workbook.xml", "<workbook/>");
    EXPECT_FALSE(probe_cfb_container(zip.build()));
    EXPECT_FALSE(probe_cfb_container(""));
    EXPECT_FALSE(probe_cfb_container(encrypted_package().build().substr(0, 511)));

    CfbWriter legacy;
    legacy.dir = {{u"Root Entry", 5}, {u"Workbook", 2, 2, 4096}};
    for (std::uint32_t n = 2; n < 10; ++n) {
        legacy.sectors[n] = "biff";
        legacy.fat[n] = n + 1 < 10 ? n + 1 : kEnd;
    }
    EXPECT_FALSE(probe_cfb_container(legacy.build()));

    // A storage (not a stream) named EncryptionInfo does not count.
    CfbWriter storage = encrypted_package();
    storage.dir[1].type = 1;
    EXPECT_FALSE(probe_cfb_container(storage.build()));
}

TEST(CfbProbe, DamagedStructuresAnswerFalse) {
    const std::string good = encrypted_package().build();
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    auto patched = [&](std::size_t at, std::uint16_t v) {
        std::string s = good;
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>(v >> 8);
        return s;
    };
    cases.push_back({"major version 5", patched(26, 5)});
    cases.push_back({"sector shift 8", patched(30, 8)});
    cases.push_back({"sector shift 25", patched(30, 25)});
    cases.push_back({"mini sector shift 25", patched(32, 25)});
    {
        // Version 4 with 4096-byte sectors in a file too short to hold one.
        std::string s = patched(26, 4);
        s[30] = 12;
        cases.push_back({"version 4 without a whole sector", s.substr(0, 4000)});
    }
    {
        CfbWriter w = encrypted_package();
        w.first_dir = 0;
        cases.push_back({"directory at sector 0", w.build()});
    }
    {
        CfbWriter w = encrypted_package();
        w.first_dir = 500;
        cases.push_back({"directory beyond the file", w.build()});
    }
    {
        CfbWriter w = encrypted_package();
        w.fat[1] = 1;
        cases.push_back({"cyclic directory chain", w.build()});
    }
    {
        CfbWriter w = encrypted_package();
        std::string s;
        for (int i = 0; i < 127; ++i)
            put_u32(s, kFree);
        put_u32(s, 11);  // links back to itself
        w.sectors[11] = s;
        w.first_difat = 11;
        cases.push_back({"DIFAT chain returning to a visited sector", w.build()});
    }
    {
        CfbWriter w = encrypted_package();
        w.first_difat = 400;
        cases.push_back({"DIFAT sector beyond the file", w.build()});
    }
    {
        CfbWriter w = encrypted_package();
        w.dir[2].size = 1 << 20;
        cases.push_back({"stream larger than the file", w.build()});
    }
    {
        CfbWriter w = encrypted_package();
        w.dir[1].size = 1000;
        cases.push_back({"small stream larger than the mini stream", w.build()});
    }
    {
        CfbWriter w = encrypted_package();
        w.fat[2] = 2;
        cases.push_back({"cyclic mini stream chain", w.build()});
    }
    {
        CfbWriter w = encrypted_package();
        w.first_mini_fat = 300;
        cases.push_back({"mini FAT beyond the file", w.build()});
    }
    {
        std::string s = good;
        s.resize(512 + 512 + 256);
        cases.push_back({"truncated inside the directory", s});
    }
    for (const auto& c : cases)
        EXPECT_FALSE(probe_cfb_container(c.bytes)) << c.what;
}

TEST(CfbChains, FollowAndReadAreBounded) {
    const std::vector<std::uint32_t> fat = {1, 2, kEnd, 3, 0xFFFFFFF0};
    EXPECT_EQ(follow_sector_chain(fat, 0, 5), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(follow_sector_chain(fat, kEnd, 5), std::vector<std::uint32_t>{});
    EXPECT_EQ(follow_sector_chain(fat, 3, 5), std::nullopt);  // 3 -> 3 -> ... cycle
    EXPECT_EQ(follow_sector_chain(fat, 4, 5), std::nullopt);  // number beyond the FAT
    EXPECT_EQ(follow_sector_chain(fat, 0, 2), std::nullopt);  // longer than the sector count

    const std::string file(512 * 3, 'x');
    EXPECT_EQ(read_sector_chain(file, 512, {1, 0})->size(), 1024u);
    EXPECT_EQ(read_sector_chain(file, 512, {2}), std::nullopt);
    EXPECT_EQ(read_sector_chain(file, 512, {0xFFFFFFF9}), std::nullopt);
}

TEST(CfbChains, DirectoryEntryNames) {
    auto slot = [](std::u16string name, std::uint16_t declared_len, std::uint8_t type) {
        std::string e;
        for (char16_t c : name)
            put_u16(e, c);
        e.resize(64, '\0');
        put_u16(e, declared_len);
        e.push_back(static_cast<char>(type));
        e.resize(116, '\0');
        put_u32(e, 7);
        test::put_u64(e, 99);
        return e;
    };
    auto entry = read_dir_entry(slot(u"Caf\u00e9", 10, 2), 0);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Caf\xC3\xA9");
    EXPECT_EQ(entry->start_sector, 7u);
    EXPECT_EQ(entry->stream_size, 99u);
    EXPECT_EQ(entry->object_type, 2);
    // The declared length limits the name; an unpaired surrogate becomes U+FFFD.
    EXPECT_EQ(read_dir_entry(slot(u"Workbook", 6, 2), 0)->name, "Wor");
    EXPECT_EQ(read_dir_entry(slot(std::u16string(1, char16_t(0xD800)) + u"x", 6, 2), 0)->name,
              "\xEF\xBF\xBDx");
    EXPECT_EQ(read_dir_entry(slot(u"x", 4, 0), 0), std::nullopt);
    EXPECT_EQ(read_dir_entry(slot(u"x", 66, 2), 0), std::nullopt);
    EXPECT_EQ(read_dir_entry(slot(u"x", 1, 2), 0), std::nullopt);
    EXPECT_EQ(read_dir_entry(slot(u"x", 4, 2).substr(0, 127), 0), std::nullopt);
}

TEST(CfbProbe, EveryZipReadRefusesAnEncryptedPackageAsEncrypted) {
    const PackageError encrypted = encrypted_package_error();
    EXPECT_NE(encrypted.message.find("encrypted"), std::string::npos);
    const std::string file = encrypted_package().build();
    EXPECT_EQ(encrypted_package_refusal(file), encrypted);
    EXPECT_EQ(find_eocd(file).error(), encrypted);
    EXPECT_EQ(index_entries(file).error(), encrypted);
    EXPECT_EQ(find_entry(file, "_rels/.rels").error(), encrypted);
    EXPECT_EQ(open_workbook_min(std::make_shared<const std::string>(file)).error(), encrypted);

    // A compound file of another kind, a damaged one and a ZIP archive are not called so.
    CfbWriter legacy;
    legacy.dir = {{u"Root Entry", 5}, {u"Workbook", 2, 2, 4096}};
    for (std::uint32_t n = 2; n < 10; ++n) {
        legacy.sectors[n] = "biff";
        legacy.fat[n] = n + 1 < 10 ? n + 1 : kEnd;
    }
    test::ZipBuilder zip;
    zip.add_stored("xl/workbook.xml", "<workbook/>");
    for (const std::string& other : {legacy.build(), file.substr(0, 1000), zip.build()}) {
        EXPECT_EQ(encrypted_package_refusal(other), std::nullopt);
        const auto index = index_entries(other);
        if (!index) {
            EXPECT_NE(index.error(), encrypted);
        }
    }
    EXPECT_EQ(index_entries(legacy.build()).error().message, "EOCD signature not found");
}

}  // namespace
}  // namespace belvo::package
