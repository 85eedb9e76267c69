// What a compound file holds, over small compound files written by the test: the kind each
// road is told (encrypted package, encrypted or plain legacy workbook, other), nothing for a
// file that is none or whose container does not read, and every ZIP read refusing a
// compound workbook for what it is.
#include "package/crypto/cfb.hpp"
#include "package/crypto/cfb_sectors.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "package/structural/minimal_open.hpp"
#include "package/zipmin.hpp"
#include "support/biff_builder.hpp"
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
using test::rec;

// Record number under which the tests write a password record. Whether that record makes a
// workbook encrypted depends on where it stands in the stream, as the cases below show.
constexpr std::uint16_t kFilePass = 0x002F;

// Builds a fresh writer on each call, so a test can bend one directory entry, FAT slot or sector
// and leave the other cases untouched.
CfbWriter encrypted_package() {
    return test::encrypted_package_cfb();
}

// A legacy workbook whose stream holds `stream`, under `name`.
std::string legacy(const std::string& stream, const char16_t* name = u"Workbook") {
    const std::vector<std::uint8_t> file = test::compound(stream, name);
    return {file.begin(), file.end()};
}

// Wraps `body` in a BOF of version 0x0600 and type 5, the workbook globals, and an EOF. Records
// appended after the result lie outside the globals.
std::string globals(const std::string& body) {
    return test::bof(0x0600, 5) + body + test::eof();
}

// The kind comes from the names and types of the directory's streams, and for a workbook also from
// the records of its globals. Letter case in a name makes no difference.
TEST(CompoundFiles, KindsAreToldByTheirStreams) {
    CfbWriter lower = encrypted_package();
    lower.dir[1].name = u"encryptioninfo";
    CfbWriter storage = encrypted_package();
    storage.dir[1].type = 1;  // a storage, not a stream, named EncryptionInfo
    CfbWriter difat = encrypted_package();
    {
        // A DIFAT chain of one sector with nothing in it is followed.
        std::string sector;
        // 127 free slots of 4 bytes and a 4-byte link make 512 bytes, exactly one sector. Since
        // the slots are free, the chain is walked but adds no FAT sector.
        for (int i = 0; i < 127; ++i)
            put_u32(sector, kFree);
        put_u32(sector, kEnd);
        difat.sectors[11] = sector;
        // The FAT marks sector 11 as a DIFAT sector, and the header field set next makes it the
        // head of the chain.
        difat.fat[11] = 0xFFFFFFFC;
        difat.first_difat = 11;
    }
    CfbWriter both = encrypted_package();
    // With both streams present the encrypted package wins over the workbook.
    both.dir.push_back({u"Workbook", 2, 3, 4096});
    CfbWriter oversized = encrypted_package();
    oversized.dir[2].size = 1 << 20;  // a stream declaring more than the file holds
    const std::string password = rec(kFilePass, std::string(6, '\0'));
    // Kept in a variable because three checks share it: the whole file, the file less 400 bytes,
    // which cuts into its last 512-byte sector only, and the stream read back at the end.
    const std::string plain = legacy(globals(""));

    struct Case {
        const char* what;
        std::string file;
        CompoundKind kind;
    };
    // A password record counts only inside the globals: directly after the BOF or behind another
    // record, but not in a sheet's substream after the EOF. The record claiming 60000 bytes runs
    // past the stream, so the scan ends there and the password record behind it is not seen.
    const std::vector<Case> cases = {
        {"encrypted package", encrypted_package().build(), CompoundKind::EncryptedPackage},
        {"its stream named in lower case", lower.build(), CompoundKind::EncryptedPackage},
        {"a DIFAT sector", difat.build(), CompoundKind::EncryptedPackage},
        {"a workbook stream beside it", both.build(), CompoundKind::EncryptedPackage},
        {"a stream larger than the file", oversized.build(), CompoundKind::EncryptedPackage},
        {"a storage named as the stream", storage.build(), CompoundKind::Other},
        {"legacy workbook", plain, CompoundKind::LegacyWorkbook},
        {"its stream named in upper case", legacy(globals(""), u"WORKBOOK"),
         CompoundKind::LegacyWorkbook},
        {"a BIFF5 workbook", legacy(globals(""), u"Book"), CompoundKind::LegacyWorkbook},
        {"its last sector cut short", plain.substr(0, plain.size() - 400),
         CompoundKind::LegacyWorkbook},
        {"password record after the BOF", legacy(globals(password)),
         CompoundKind::EncryptedLegacy},
        {"password record later in the globals",
         legacy(globals(rec(0x0042, test::u16s({1252})) + password)),
         CompoundKind::EncryptedLegacy},
        {"password record in a sheet's substream",
         legacy(globals("") + test::bof(0x0600, 0x10) + password + test::eof()),
         CompoundKind::LegacyWorkbook},
        {"password record past a record overrunning the stream",
         legacy(test::bof(0x0600, 5) + test::u16s({0x0042, 60000}) + password),
         CompoundKind::LegacyWorkbook},
        {"a stream of another name", legacy(globals(password), u"Other"), CompoundKind::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compound_kind(c.file), c.kind) << c.what;
        // The yes-or-no answer must agree with the kind: true for the two encrypted kinds, false
        // for a plain legacy workbook and for `Other`.
        EXPECT_EQ(is_encrypted_workbook(c.file),
                  c.kind == CompoundKind::EncryptedPackage ||
                      c.kind == CompoundKind::EncryptedLegacy)
            << c.what;
    }

    // The reader of a legacy workbook is handed its stream.
    const auto contents = read_compound_file(plain);
    ASSERT_TRUE(contents.has_value());
    // An exact comparison, so padding after the stream's declared size would fail it.
    EXPECT_EQ(contents->workbook_stream, globals(""));
}

TEST(CompoundFiles, OtherFilesAreNoCompoundFiles) {
    test::ZipBuilder zip;
    zip.add_stored("xl/workbook.xml", "<workbook/>");
    // The last input keeps its signature but is 511 bytes long, one short of the 512-byte header.
    for (const std::string& file :
         {zip.build(), std::string(), encrypted_package().build().substr(0, 511)}) {
        EXPECT_EQ(compound_kind(file), std::nullopt);
        EXPECT_FALSE(is_encrypted_workbook(file));
    }
    EXPECT_EQ(read_compound_file(zip.build()).error().message,
              "not a compound file (invalid signature)");
}

// Each case spoils one thing in a container that otherwise reads, so a failure points at the check
// that was lost. The answer must be no kind at all, not `Other`.
TEST(CompoundFiles, DamagedContainersAreNone) {
    const std::string good = encrypted_package().build();
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Returns a copy of `good` with a 16-bit header field overwritten, low byte first as the
    // format stores it: version 5 at offset 26 becomes the bytes 05 00.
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
        // Shift 12 means sectors of 1 << 12 = 4096 bytes. The file is then cut to 4000, so version
        // and shift agree and only the length is at fault.
        s[30] = 12;
        cases.push_back({"version 4 without a whole sector", s.substr(0, 4000)});
    }
    {
        CfbWriter w = encrypted_package();
        w.first_dir = 500;
        cases.push_back({"directory beyond the file", w.build()});
    }
    {
        CfbWriter w = encrypted_package();
        // Sector 1, where the directory starts, now names itself as its successor, so a walk
        // without a bound would not end.
        w.fat[1] = 1;
        cases.push_back({"cyclic directory chain", w.build()});
    }
    {
        CfbWriter w = encrypted_package();
        std::string s;
        // The same filler as the DIFAT sector that is accepted above; only the last slot differs,
        // holding 11 in place of the end mark.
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
        // Leaves the header, sector 0 and the first 256 bytes of sector 1, which is half of the
        // directory's sector.
        s.resize(512 + 512 + 256);
        cases.push_back({"truncated inside the directory", s});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(compound_kind(c.bytes), std::nullopt) << c.what;
        EXPECT_FALSE(is_encrypted_workbook(c.bytes)) << c.what;
    }
}

TEST(CfbChains, FollowAndReadAreBounded) {
    // Slot n holds the sector after n: 0 leads to 1, 1 to 2, and 2 ends the chain. Slot 3 points
    // to itself and slot 4 far outside the table.
    const std::vector<std::uint32_t> fat = {1, 2, kEnd, 3, 0xFFFFFFF0};
    EXPECT_EQ(follow_sector_chain(fat, 0, 5), (std::vector<std::uint32_t>{0, 1, 2}));
    // A chain that starts at the end mark is empty, which is not a failure; an empty stream has no
    // sectors.
    EXPECT_EQ(follow_sector_chain(fat, kEnd, 5), std::vector<std::uint32_t>{});
    EXPECT_EQ(follow_sector_chain(fat, 3, 5), std::nullopt);  // 3 -> 3 -> ... cycle
    EXPECT_EQ(follow_sector_chain(fat, 4, 5), std::nullopt);  // number beyond the FAT
    EXPECT_EQ(follow_sector_chain(fat, 0, 2), std::nullopt);  // longer than the sector count

    // Three blocks of 512 bytes are the header and sectors 0 and 1, since sector n starts at (n +
    // 1) * 512. Sector 2 would start at 1536, the very end of the file.
    const std::string file(512 * 3, 'x');
    EXPECT_EQ(read_sector_chain(file, 512, {1, 0})->size(), 1024u);
    EXPECT_EQ(read_sector_chain(file, 512, {2}), std::nullopt);
    // The byte offset of this sector does not fit in 32 bits; it must be refused, not wrapped
    // round.
    EXPECT_EQ(read_sector_chain(file, 512, {0xFFFFFFF9}), std::nullopt);
}

TEST(CfbChains, DirectoryEntryNames) {
    // Lays out one 128-byte directory entry: name in bytes 0 to 63, its length at 64, type at 66,
    // start sector at 116 and size at 120. The length is passed apart from the name so that the
    // two can disagree.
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
    // The length counts bytes, terminator included: four UTF-16 units and a zero unit make 10. The
    // zero does not reach the name, which comes out as UTF-8.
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
    // No entry comes of type 0, a length of 66 that exceeds the 64-byte name field, a length of 1
    // that is less than one UTF-16 unit, or a slot one byte short of 128.
    EXPECT_EQ(read_dir_entry(slot(u"x", 4, 0), 0), std::nullopt);
    EXPECT_EQ(read_dir_entry(slot(u"x", 66, 2), 0), std::nullopt);
    EXPECT_EQ(read_dir_entry(slot(u"x", 1, 2), 0), std::nullopt);
    EXPECT_EQ(read_dir_entry(slot(u"x", 4, 2).substr(0, 127), 0), std::nullopt);
}

TEST(CompoundFiles, EveryZipReadRefusesACompoundWorkbookForWhatItIs) {
    const std::string password = rec(kFilePass, std::string(6, '\0'));
    struct Case {
        const char* what;
        std::string file;
        const char* words;
    };
    const std::vector<Case> cases = {
        {"encrypted package", encrypted_package().build(), "encrypted (an ECMA-376"},
        {"encrypted legacy workbook", legacy(globals(password)), "encrypted (a legacy XLS"},
        {"legacy workbook", legacy(globals("")),
         "legacy XLS workbook (BIFF in an OLE compound file), not an XLSX or XLSM package: this "
         "call reads XLSX and XLSM workbooks"},
    };
    for (const Case& c : cases) {
        const auto refusal = compound_file_refusal(c.file);
        ASSERT_TRUE(refusal.has_value()) << c.what;
        EXPECT_NE(refusal->message.find(c.words), std::string::npos) << refusal->message;
        EXPECT_TRUE(is_compound_file_refusal(*refusal)) << c.what;
        // Each entry point must return the very same error, so a caller learns what the file is
        // whichever read comes first, and not merely that a ZIP signature is missing.
        EXPECT_EQ(find_eocd(c.file).error(), *refusal) << c.what;
        EXPECT_EQ(index_entries(c.file).error(), *refusal) << c.what;
        EXPECT_EQ(find_entry(c.file, "_rels/.rels").error(), *refusal) << c.what;
        EXPECT_EQ(open_workbook_min(std::make_shared<const std::string>(c.file)).error(), *refusal)
            << c.what;
    }
    // The error made from the kind alone equals the one made from the bytes. `cases[1]` is the
    // encrypted legacy workbook, so the order of the table matters here.
    EXPECT_EQ(encrypted_workbook_error(CompoundKind::EncryptedLegacy),
              compound_file_refusal(cases[1].file));

    // A compound file of another kind, a damaged one and a ZIP archive are the ZIP reader's
    // to judge.
    test::ZipBuilder zip;
    zip.add_stored("xl/workbook.xml", "<workbook/>");
    const std::string other = legacy(globals(""), u"Other");
    // Cut to 1000 bytes, the package has its header but no whole sector, so it counts as damaged
    // and gets no refusal.
    for (const std::string& file :
         {other, encrypted_package().build().substr(0, 1000), zip.build()}) {
        EXPECT_EQ(compound_file_refusal(file), std::nullopt);
    }
    EXPECT_EQ(index_entries(other).error().message, "EOCD signature not found");
    // The ordinary ZIP error must not be mistaken for a refusal, or callers could not tell the two
    // apart.
    EXPECT_FALSE(is_compound_file_refusal(index_entries(other).error()));
}

}  // namespace
}  // namespace belvo::package
