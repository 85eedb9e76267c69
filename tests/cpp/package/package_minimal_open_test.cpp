// Minimal workbook open: the strict central-directory walk, the sheet map from the workbook
// part and its relationships with the fallback to worksheet part names, and the shared
// strings. Packages are built in the test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/zip_builder.hpp"
#include "package/structural/minimal_open.hpp"

using namespace belvo::package;
using belvo::test::ZipBuilder;

namespace {

constexpr std::string_view kWorksheetType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";

// Binds only the prefix r to the relationships namespace, so a fragment may use r:id, while an id
// under x: or ns: carries a prefix declared nowhere. The fragment goes in unescaped, so callers
// write entities such as &amp; themselves.
std::string workbook_xml(std::string_view sheets) {
    return "<?xml version=\"1.0\"?>\n<workbook xmlns=\"http://schemas.openxmlformats.org/"
           "spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/"
           "officeDocument/2006/relationships\"><sheets>" +
           std::string(sheets) + "</sheets></workbook>";
}

// Gives each target the worksheet type, whatever its name, so even a styles.xml entry looks like a
// worksheet and stays off the sheet list only because no sheet uses its id.
std::string rels_xml(const std::vector<std::pair<std::string, std::string>>& id_targets) {
    std::string out =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "relationships\">";
    for (const auto& [id, target] : id_targets) {
        out += "<Relationship Id=\"" + id + "\" Type=\"" + std::string(kWorksheetType) +
               "\" Target=\"" + target + "\"/>";
    }
    return out + "</Relationships>";
}

// Takes the bytes by value, so a test can open a patched string, patch it further and open it
// again.
PackageResult<MinWorkbook> open(std::string bytes) {
    return open_workbook_min(std::make_shared<const std::string>(std::move(bytes)));
}

using SheetList = std::vector<std::pair<std::string, std::string>>;

// Copies the map into a list of pairs that compares with a literal, which makes the order of the
// sheets part of each check.
SheetList sheets_of(const MinWorkbook& book) {
    return SheetList(book.sheet_parts.begin(), book.sheet_parts.end());
}

// Reads the error only where there is one. An unexpected success becomes "(opened)", so a
// comparison with an expected message fails readably.
std::string error_text(const PackageResult<MinWorkbook>& r) {
    return r ? std::string("(opened)") : display_package_error(r.error());
}

// Offset of the central record of entry `index` (records written in order, no garbage).
std::size_t central_record(const std::string& zip, std::size_t index) {
    // Searches for the record signature from the front of the archive, so no payload may contain
    // those four bytes, and index must be below the number of entries. For index 2 the first find
    // gives record 0 and the loop steps to 1, then 2.
    std::size_t at = zip.find("PK\x01\x02");
    for (std::size_t i = 0; i < index; ++i)
        at = zip.find("PK\x01\x02", at + 4);
    return at;
}

// ZIP fields are little-endian, so the low byte goes first: 0x1234 is written as 34 12. Bytes are
// overwritten in place, which keeps every other offset in the archive valid.
void put_u16_at(std::string& zip, std::size_t at, std::uint16_t v) {
    zip[at] = static_cast<char>(v & 0xFF);
    zip[at + 1] = static_cast<char>(v >> 8);
}

void put_u32_at(std::string& zip, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        zip[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

TEST(MinimalOpen, MapsSheetsThroughRelationshipsAndReadsSharedStrings) {
    ZipBuilder zip;
    zip.add_stored("[Content_Types].xml", "<Types/>");
    // The ids run against the order of the relationships, so a match by position would fail. The
    // names also cover an entity to decode and a tab or newline between attributes. The fourth
    // sheet's id has a foreign prefix, and the expected map leaves that sheet out.
    zip.add_deflated("xl/workbook.xml",
                     workbook_xml("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId2\"/>"
                                  "<sheet name=\"A&amp;B\" sheetId=\"2\" r:id=\"rId1\"/>"
                                  "<sheet\tname=\"Tabbed\"\nsheetId=\"3\" r:id=\"rId3\"/>"
                                  "<sheet name=\"Other prefix\" ns:id=\"rId1\"/>"));
    // Three spellings of a target: relative to xl/, absolute, and already starting with xl/. The
    // third would resolve to xl/xl/worksheets/sheet3.xml, which is not stored, so the root reading
    // wins. No sheet2.xml is stored either, yet "A&B" keeps its resolved name.
    zip.add_deflated("xl/_rels/workbook.xml.rels", rels_xml({{"rId1", "worksheets/sheet2.xml"},
                                                             {"rId2", "/xl/worksheets/sheet1.xml"},
                                                             {"rId3", "xl/worksheets/sheet3.xml"},
                                                             {"rId4", "styles.xml"}}));
    zip.add_deflated("xl/worksheets/sheet1.xml", "<worksheet/>");
    zip.add_deflated("xl/worksheets/sheet3.xml", "<worksheet/>");
    zip.add_deflated("xl/sharedStrings.xml", "<sst><si><t>x</t></si><si><t>y</t></si></sst>");
    auto book = open(zip.build());
    ASSERT_TRUE(book) << error_text(book);
    // A target that names no part from the workbook's folder but one from the root is read
    // from the root.
    EXPECT_EQ(sheets_of(*book), (SheetList{{"Data", "xl/worksheets/sheet1.xml"},
                                           {"A&B", "xl/worksheets/sheet2.xml"},
                                           {"Tabbed", "xl/worksheets/sheet3.xml"}}));
    // Names come in archive order and include parts that are not sheets.
    EXPECT_EQ(book->entry_names,
              (std::vector<std::string>{"[Content_Types].xml", "xl/workbook.xml",
                                        "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                                        "xl/worksheets/sheet3.xml", "xl/sharedStrings.xml"}));
    ASSERT_NE(book->shared_strings, nullptr);
    ASSERT_EQ(book->shared_strings->size(), 2u);
    // Indexes count from zero, so 1 is the second string.
    EXPECT_EQ(*book->shared_strings->get(1), "y");
    ASSERT_NE(book->package, nullptr);
    const ZipEntry* sheet = book->entries.find("xl/worksheets/sheet1.xml");
    ASSERT_NE(sheet, nullptr);
    auto bytes = read_indexed_entry(*book->package, *sheet);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "<worksheet/>");
}

// The workbook part is the one the package's relationships name; part names are found in
// any ASCII case, an entry named byte for byte first.
TEST(MinimalOpen, FindsTheWorkbookAndItsPartsAsThePackageNamesThem) {
    ZipBuilder zip;
    // The type's address differs from the usual one and shares only its ending, and the target
    // differs in case from the stored book/main.xml.
    zip.add_stored("_rels/.rels",
                   "<Relationships><Relationship Id=\"rId1\" Type=\"http://x/relationships/"
                   "officeDocument\" Target=\"/Book/Main.xml\"/></Relationships>");
    zip.add_stored("book/main.xml", workbook_xml("<sheet name=\"Data\" r:id=\"rId1\"/>"
                                                 "<sheet name=\"More\" r:id=\"rId2\"/>"));
    zip.add_stored("BOOK/_rels/main.xml.rels",
                   rels_xml({{"rId1", "Sheets/One.xml"}, {"rId2", "SHEETS/two.XML"}}));
    // Two entries that differ only in case. Data's target resolves to book/Sheets/One.xml and must
    // take the exact entry, though the other is stored earlier; More's matches Two.xml only when
    // case is ignored.
    zip.add_stored("book/sheets/one.xml", "first");
    zip.add_stored("book/Sheets/One.xml", "exact");
    zip.add_stored("book/Sheets/Two.xml", "two");
    zip.add_stored("book/sharedStrings.xml", "<sst><si><t>s</t></si></sst>");
    auto book = open(zip.build());
    ASSERT_TRUE(book) << error_text(book);
    EXPECT_EQ(book->workbook_part, "book/main.xml");
    EXPECT_EQ(book->workbook_rels_part, "BOOK/_rels/main.xml.rels");
    // Sheets go by their parts' stored names.
    EXPECT_EQ(sheets_of(*book),
              (SheetList{{"Data", "book/Sheets/One.xml"}, {"More", "book/Sheets/Two.xml"}}));
    // Neither entry has this spelling, so the one stored first answers. A name with no match at
    // all comes back unchanged from stored_name, while find_part gives null.
    EXPECT_EQ(book->stored_name("BOOK/SHEETS/ONE.XML"), "book/sheets/one.xml");
    EXPECT_EQ(book->stored_name("book/Sheets/One.xml"), "book/Sheets/One.xml");
    EXPECT_EQ(book->stored_name("book/none.xml"), "book/none.xml");
    ASSERT_NE(book->find_part("book/SHAREDSTRINGS.xml"), nullptr);
    EXPECT_EQ(book->find_part("book/none.xml"), nullptr);
    ASSERT_EQ(book->shared_strings->size(), 1u);
    EXPECT_TRUE(book->sheets_without_part.empty());
}

TEST(MinimalOpen, FallsBackToWorksheetPartNames) {
    // Adds two worksheets and two near misses, a .rels part and a name ending in .xm, neither of
    // which may be listed. The checks inside are EXPECT because a fatal ASSERT cannot be used in a
    // lambda that returns a value.
    auto fallback = [](ZipBuilder zip) {
        zip.add_stored("xl/worksheets/sheet1.xml", "<worksheet/>");
        zip.add_stored("xl/worksheets/sheet2.xml", "<worksheet/>");
        zip.add_stored("xl/worksheets/_rels/sheet1.xml.rels", "<Relationships/>");
        zip.add_stored("xl/worksheets/sheet.xm", "");
        auto book = open(zip.build());
        EXPECT_TRUE(book) << error_text(book);
        return book ? sheets_of(*book) : SheetList{};
    };
    const SheetList by_part_name = {{"Sheet1", "xl/worksheets/sheet1.xml"},
                                    {"Sheet2", "xl/worksheets/sheet2.xml"}};
    // No workbook part at all.
    EXPECT_EQ(fallback(ZipBuilder{}), by_part_name);
    // A workbook part that names its sheets, but no relationships part: the sheets it names
    // are listed without a part, as every reader lists them, and no name is made up.
    auto without_part = [](ZipBuilder zip) {
        // This part is one the name fallback could pick up, so an empty sheet map shows that the
        // fallback did not run.
        zip.add_stored("xl/worksheets/sheet1.xml", "<worksheet/>");
        auto book = open(zip.build());
        EXPECT_TRUE(book) << error_text(book);
        if (!book) return std::vector<std::string>{};
        EXPECT_EQ(sheets_of(*book), SheetList{});
        return book->sheets_without_part;
    };
    ZipBuilder no_rels;
    no_rels.add_stored("xl/workbook.xml", workbook_xml("<sheet name=\"Real\" r:id=\"rId1\"/>"));
    EXPECT_EQ(without_part(std::move(no_rels)), std::vector<std::string>{"Real"});
    // Sheets whose relationship attribute carries another prefix resolve to nothing.
    ZipBuilder prefixed;
    // The id matches a relationship here, so the prefix alone keeps the sheet from resolving.
    prefixed.add_stored("xl/workbook.xml", workbook_xml("<sheet name=\"Real\" x:id=\"rId1\"/>"));
    prefixed.add_stored("xl/_rels/workbook.xml.rels", rels_xml({{"rId1", "worksheets/a.xml"}}));
    EXPECT_EQ(without_part(std::move(prefixed)), std::vector<std::string>{"Real"});
    // A workbook part that does not inflate.
    ZipBuilder damaged;
    // Stored raw, then labelled as method 8, deflate. The first byte, 0xFF, selects the reserved
    // block type 3, so inflating fails at once, and the open must still succeed through the part
    // names.
    auto& entry = damaged.add_stored("xl/workbook.xml", "\xFF\xFF\xFF garbage");
    entry.method = 8;
    EXPECT_EQ(fallback(std::move(damaged)), by_part_name);
}

TEST(MinimalOpen, RepeatedEntryNamesAndMissingSharedStrings) {
    ZipBuilder zip;
    zip.add_stored("xl/worksheets/sheet1.xml", "first");
    zip.add_stored("xl/worksheets/sheet1.xml", "second!");
    auto book = open(zip.build());
    ASSERT_TRUE(book) << error_text(book);
    // Both records stay in the name list, but the lookup holds one entry per name, and the later
    // record wins.
    EXPECT_EQ(book->entry_names.size(), 2u);
    ASSERT_EQ(book->entries.size(), 1u);
    EXPECT_EQ(*read_indexed_entry(*book->package, *book->entries.find("xl/worksheets/sheet1.xml")),
              "second!");
    // Without a shared strings part the table is empty, not null, so callers can ask its size
    // directly.
    ASSERT_NE(book->shared_strings, nullptr);
    EXPECT_EQ(book->shared_strings->size(), 0u);
}

TEST(MinimalOpen, DamagedCentralDirectoryFailsTheOpen) {
    // Builds a fresh archive for each block, so that each failure comes from a single kind of
    // damage.
    auto three_entries = [] {
        ZipBuilder zip;
        zip.add_stored("a.xml", "aaa");
        zip.add_stored("xl/b.xml", "bbb");
        zip.add_stored("c.xml", "ccc");
        return zip;
    };
    {
        ZipBuilder zip = three_entries();
        // The walk expects record 1 right where record 0 ends and meets these eight bytes instead
        // of a signature.
        zip.entry(1).garbage_before = "JUNKJUNK";
        EXPECT_EQ(error_text(open(zip.build())), "format error: Corrupt central directory record");
    }
    {
        std::string bytes = three_entries().build();
        // Offset 28 holds the name length. 65535 bytes from the last record run past the end of
        // the archive.
        put_u16_at(bytes, central_record(bytes, 2) + 28, 0xFFFF);
        EXPECT_EQ(error_text(open(bytes)), "format error: Truncated filename in central directory");
    }
    {
        std::string bytes = three_entries().build();
        // Offset 42 holds the local header's position. Position 1 is inside the file but one byte
        // into the first header, so the signature does not match; 0xFFFFFFF0 lies far beyond the
        // end. Both give the same error.
        put_u32_at(bytes, central_record(bytes, 1) + 42, 1);
        EXPECT_EQ(error_text(open(bytes)), "format error: Invalid local header for entry xl/b.xml");
        put_u32_at(bytes, central_record(bytes, 1) + 42, 0xFFFFFFF0);
        EXPECT_EQ(error_text(open(bytes)), "format error: Invalid local header for entry xl/b.xml");
    }
    {
        std::string bytes = three_entries().build();
        // Offset 20 holds the compressed size. The local header is still found, so the error comes
        // from the payload's end, about 2 GiB on.
        put_u32_at(bytes, central_record(bytes, 1) + 20, 0x7FFFFFFF);
        EXPECT_EQ(error_text(open(bytes)),
                  "format error: Entry payload overruns ZIP file for xl/b.xml");
    }
    for (const std::uint64_t count : {2, 4}) {
        // A count one short or one too many: the records the directory's size holds, as the
        // index reads them.
        ZipBuilder zip = three_entries();
        zip.declared_count(count);
        const auto book = open(zip.build());
        ASSERT_TRUE(book);
        EXPECT_EQ(book->entry_names.size(), 3u);
    }
    EXPECT_FALSE(open("not a zip file at all"));
    // A null pointer must give an error result, as bytes without a ZIP structure do.
    EXPECT_FALSE(open_workbook_min(nullptr));
}
