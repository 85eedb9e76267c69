// The file replacement every road that writes a workbook file goes through, with an unnamed
// temporary and with the named one of file systems that have none: the target replaced
// whole or left as it was, links written through, permission bits kept, nothing followed
// or left behind, and a target that is not a regular file refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/strcat.hpp"
#include "write/writer/file_output.hpp"

namespace belvo::write {
namespace {

namespace fs = std::filesystem;
using package::PackageError;
using package::PackageResult;
using package::SeekableFile;

FileFill writing(std::string bytes) {
    return [bytes = std::move(bytes)](SeekableFile file) -> PackageResult<SeekableFile> {
        if (auto r = file.write(bytes); !r) return std::unexpected(r.error());
        return file;
    };
}

// Writes part of the file, then fails as a full disk would.
PackageResult<SeekableFile> failing(SeekableFile file) {
    (void)file.write("half a workbook");
    (void)file.close();
    return std::unexpected(PackageError::io(std::make_error_code(std::errc::no_space_on_device)));
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

mode_t mode_of(const fs::path& p) {
    struct stat status {};
    EXPECT_EQ(::stat(p.c_str(), &status), 0) << p;
    return status.st_mode & 07777;
}

class ReplaceFileTest : public ::testing::TestWithParam<TemporaryFile> {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               cat("belvo_replace_", ::getpid(), "_", static_cast<int>(GetParam()), "_",
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    PackageResult<void> replace(const fs::path& target, const FileFill& fill) {
        return replace_file(target, fill, GetParam());
    }

    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    fs::path dir_;
};

TEST_P(ReplaceFileTest, ReplacesWholeKeepingPermissionBitsOrLeavesTheTargetAsItWas) {
    const fs::path target = dir_ / "book.xlsx";
    std::ofstream(target) << "old";
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    ASSERT_TRUE(replace(target, writing("new")));
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(mode_of(target), 0600u);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    EXPECT_FALSE(replace(target, failing));
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(listing(), std::vector<std::string>{"book.xlsx"});

    // A new file gets the mode the process's umask leaves.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(replace(dir_ / "fresh.xlsx", writing("x")));
    ::umask(mask);
    EXPECT_EQ(mode_of(dir_ / "fresh.xlsx"), 0644u);
}

TEST_P(ReplaceFileTest, WritesThroughLinksAndKeepsThem) {
    fs::create_directory(dir_ / "real");
    const fs::path file = dir_ / "real" / "book.xlsx";
    std::ofstream(file) << "old";
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // A relative link to a relative link to the file.
    fs::create_symlink("real/book.xlsx", dir_ / "inner.xlsx");
    fs::create_symlink("inner.xlsx", dir_ / "outer.xlsx");
    ASSERT_TRUE(replace(dir_ / "outer.xlsx", writing("new")));
    EXPECT_TRUE(fs::is_symlink(dir_ / "outer.xlsx"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "inner.xlsx"));
    EXPECT_EQ(slurp(file), "new");
    EXPECT_EQ(mode_of(file), 0600u);
    // A link to no file names the file to create.
    fs::create_symlink(dir_ / "real" / "made.xlsx", dir_ / "dangling.xlsx");
    ASSERT_TRUE(replace(dir_ / "dangling.xlsx", writing("made")));
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.xlsx"));
    EXPECT_EQ(slurp(dir_ / "real" / "made.xlsx"), "made");
    // A loop of links is an error, not a hang.
    fs::create_symlink("loop_b", dir_ / "loop_a");
    fs::create_symlink("loop_a", dir_ / "loop_b");
    EXPECT_FALSE(replace(dir_ / "loop_a", writing("x")));
    EXPECT_EQ(listing(), (std::vector<std::string>{"dangling.xlsx", "inner.xlsx", "loop_a",
                                                   "loop_b", "outer.xlsx", "real"}));
}

TEST_P(ReplaceFileTest, RefusesWhatIsNotARegularFile) {
    const fs::path fifo = dir_ / "pipe.xlsx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder.xlsx");
    fs::create_symlink("folder.xlsx", dir_ / "to_folder.xlsx");
    for (const fs::path& target :
         {fifo, dir_ / "folder.xlsx", dir_ / "to_folder.xlsx", fs::path("/dev/null")}) {
        auto r = replace(target, writing("x"));
        ASSERT_FALSE(r) << target;
        EXPECT_EQ(r.error().kind, PackageError::Kind::Refused);
        EXPECT_EQ(r.error().message,
                  "cannot write '" + target.string() + "': it exists and is not a regular file");
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(listing(), (std::vector<std::string>{"folder.xlsx", "pipe.xlsx", "to_folder.xlsx"}));
}

TEST_P(ReplaceFileTest, PlantedLinksAreNeverFollowedAndStaleTemporariesGo) {
    const fs::path victim = dir_ / "victim";
    std::ofstream(victim) << "keep";
    std::vector<std::string> planted;
    for (int n = 0; n < 4; ++n) {
        planted.push_back(cat(".book.xlsx.belvo-", ::getpid(), "-", n, ".tmp"));
        fs::create_symlink(victim, dir_ / planted.back());
    }
    // A temporary left by a process that was killed, and one of a process still writing.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string stale = cat(".other.xlsx.belvo-", child, "-0.tmp");
    const std::string running = cat(".other.xlsx.belvo-", ::getpid(), "-9.tmp");
    std::ofstream(dir_ / stale) << "left";
    std::ofstream(dir_ / running) << "writing";

    ASSERT_TRUE(replace(dir_ / "book.xlsx", writing("new")));
    EXPECT_EQ(slurp(dir_ / "book.xlsx"), "new");
    EXPECT_FALSE(fs::is_symlink(dir_ / "book.xlsx"));
    EXPECT_EQ(slurp(victim), "keep");
    std::vector<std::string> expected = planted;
    expected.push_back(running);
    expected.push_back("book.xlsx");
    expected.push_back("victim");
    std::ranges::sort(expected);
    EXPECT_EQ(listing(), expected);
}

INSTANTIATE_TEST_SUITE_P(Temporaries, ReplaceFileTest,
                         ::testing::Values(TemporaryFile::Unnamed, TemporaryFile::Named));

}  // namespace
}  // namespace belvo::write
