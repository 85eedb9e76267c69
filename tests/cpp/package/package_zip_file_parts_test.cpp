// Reading a few entries of a ZIP file without reading it whole: what is fetched reads exactly
// as in the whole archive, what is not fetched is never read, and whatever cannot be placed
// is said so (the caller then reads the file whole).
#include "package/zip_file_parts.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "package/zipmin.hpp"
#include "support/zip_builder.hpp"

namespace belvo::package {
namespace {

using test::ZipBuilder;

class TempFile {
  public:
    explicit TempFile(const std::string& bytes)
        : path_(std::filesystem::temp_directory_path() /
                ("belvo_zip_parts_" + std::to_string(::getpid()) + "_" +
                 std::to_string(counter_++))) {
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

  private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

std::string outcome(const PackageResult<std::optional<std::string>>& r) {
    if (!r) return "error: " + display_package_error(r.error());
    return *r ? "bytes: " + **r : "absent";
}

ZipBuilder workbook_like() {
    ZipBuilder b;
    b.add_stored("_rels/.rels", "<Relationships/>");
    b.add_deflated("xl/workbook.xml", "<workbook>" + std::string(3000, 'w') + "</workbook>");
    // Stored noise, so the payload stays far larger than the tail read for the end record.
    std::string noise(300000, '\0');
    std::uint32_t x = 12345;
    for (char& ch : noise) {
        x = x * 1103515245u + 12345u;
        ch = static_cast<char>(x >> 24);
    }
    b.add_stored("xl/worksheets/sheet1.xml", noise);
    b.add_stored("xl/styles.xml", std::string(5000, 's'));
    return b;
}

TEST(ZipFileParts, FetchedEntriesReadAsInTheWholeArchive) {
    struct Case {
        const char* label;
        std::string zip;
    };
    std::vector<Case> cases;
    cases.push_back({"plain", workbook_like().build()});
    cases.push_back({"comment", workbook_like().comment(std::string(60000, 'c')).build()});
    cases.push_back({"prefix", workbook_like().prefix(std::string(4096, 'p')).build()});
    cases.push_back({"zip64 end record", workbook_like().zip64_end().build()});
    {
        ZipBuilder described = workbook_like();
        described.entry(1).descriptor = test::ZipBuilderEntry::Descriptor::Signed;
        cases.push_back({"data descriptor", described.build()});
    }
    const std::vector<std::string> names = {"_rels/.rels", "xl/workbook.xml", "xl/styles.xml",
                                            "missing.xml"};
    for (const auto& c : cases) {
        const TempFile file(c.zip);
        auto parts = ZipFileParts::open(file.path());
        ASSERT_TRUE(parts) << c.label;
        for (const auto& name : names) {
            ASSERT_TRUE(parts->fetch_entry(name)) << c.label << " " << name;
            EXPECT_EQ(outcome(read_entry(parts->view(), name)), outcome(read_entry(c.zip, name)))
                << c.label << " " << name;
        }
        // The worksheet was never asked for: its payload was not read, but for what lies in
        // the tail read for the end record.
        const auto sheet = find_entry(c.zip, "xl/worksheets/sheet1.xml");
        ASSERT_TRUE(sheet && *sheet);
        ASSERT_GT((*sheet)->payload.size(), 200000u);
        const std::size_t at = (*sheet)->payload.data() - c.zip.data();
        EXPECT_EQ(parts->view().substr(at, 100000), std::string(100000, '\0'))
            << c.label;
    }
}

TEST(ZipFileParts, WhatCannotBePlacedIsSaidSo) {
    std::vector<std::pair<const char*, std::string>> cases;
    cases.emplace_back("no end record", std::string(1000, 'x'));
    cases.emplace_back("empty file", std::string());
    {
        std::string zip = workbook_like().build();
        zip.resize(zip.size() / 2);
        cases.emplace_back("cut in half", zip);
    }
    {
        // The whole-file read refuses the entry with its own error.
        std::string zip = workbook_like().build();
        zip[zip.find("xl/workbook.xml") - kLocalHeaderSize] = 'X';
        ASSERT_FALSE(read_entry(zip, "xl/workbook.xml"));
        cases.emplace_back("local header without its signature", zip);
    }
    {
        // Read where all of its data can be seen: as the data bears out its descriptor.
        ZipBuilder described = workbook_like();
        described.entry(1).descriptor = test::ZipBuilderEntry::Descriptor::Signed;
        std::string zip = described.build();
        const std::size_t central = zip.find(std::string("PK\x01\x02", 4));
        const std::size_t workbook = zip.find(std::string("PK\x01\x02", 4), central + 1);
        zip[workbook + 24] = static_cast<char>(zip[workbook + 24] - 1);  // uncompressed size
        ASSERT_TRUE(read_entry(zip, "xl/workbook.xml"));
        cases.emplace_back("central size the descriptor states otherwise", zip);
    }
    {
        std::string zip = workbook_like().build();
        const std::size_t end = zip.size() - kEocdSize;
        zip[end + 16] = static_cast<char>(zip[end + 16] + 1);  // the directory's offset
        ASSERT_TRUE(read_entry(zip, "xl/workbook.xml"));
        cases.emplace_back("directory not where the end record states it", zip);
    }
    for (const auto& [label, zip] : cases) {
        const TempFile file(zip);
        auto parts = ZipFileParts::open(file.path());
        ASSERT_TRUE(parts) << label;
        EXPECT_FALSE(parts->fetch_entry("xl/workbook.xml")) << label;
    }
}

TEST(ZipFileParts, OpenFailsAsTheWholeReadDoes) {
    const auto missing = ZipFileParts::open("/nonexistent/belvo/book.xlsx");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, PackageError::Kind::Io);
    const auto directory = ZipFileParts::open(std::filesystem::temp_directory_path().string());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().kind, PackageError::Kind::Io);
}

}  // namespace
}  // namespace belvo::package
