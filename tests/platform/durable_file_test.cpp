// A file put in place whole: the old one or the new one, never a half, and
// no temporary file left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "platform/durable_file.h"
#include "tests/support/temp_dir.h"

using orvanta::platform::replaceDurably;
using orvanta::platform::Replacement;
using orvanta::platform::TemporaryNotMade;
using orvanta::test::readFile;
using orvanta::test::TempDir;
using orvanta::test::writeFile;

namespace {

// Counts every direct entry whatever its name, so a leftover temporary is noticed without knowing
// what it would be called.
size_t filesIn(const std::filesystem::path& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

// The mask drops the file type bits, leaving permissions that compare directly with an octal
// literal. A failed stat is reported and yields 0, since st starts zeroed.
mode_t modeOf(const std::filesystem::path& file)
{
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_mode & 07777;
}

struct ReplaceCase {
    const char* name;
    bool existsBefore;
    // Matters only when the target exists: the old text then stays and the answer is false.
    bool keepExisting;
    bool placed;       // what replaceDurably answers
    const char* held;  // the file's text afterwards
};

class ReplaceDurably : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceDurably, LeavesTheOldFileOrTheNewOneAndNoTemporary)
{
    const ReplaceCase& c = GetParam();
    TempDir dir;
    const auto file = dir.file("target");
    if (c.existsBefore)
        writeFile(file, "old");
    Replacement how;
    how.keepExisting = c.keepExisting;
    EXPECT_EQ(replaceDurably(file, "new", how), c.placed);
    EXPECT_EQ(readFile(file), c.held);
    // The target exists at the end of each case, kept or new, so a second entry could only be a
    // leftover.
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

// Covers the four combinations of existsBefore and keepExisting; only both together leave "old" in
// place. The names become test name suffixes, so they must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Cases, ReplaceDurably,
                         testing::Values(ReplaceCase{"ReplacesAFile", true, false, true, "new"},
                                         ReplaceCase{"MakesAMissingFile", false, false, true, "new"},
                                         ReplaceCase{"KeepsAFileThatIsThere", true, true, false, "old"},
                                         ReplaceCase{"LinksAMissingFileIntoPlace", false, true, true, "new"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceDurably, IsTheUsersAloneUnlessPreparedOtherwise)
{
    TempDir dir;
    replaceDurably(dir.file("private"), "x");
    EXPECT_EQ(modeOf(dir.file("private")), 0600u);
    Replacement readable;
    // The hook receives an open descriptor, and fchmod sets the mode exactly, unaffected by the
    // umask.
    readable.prepare = [](int fd) { ::fchmod(fd, 0640); };
    replaceDurably(dir.file("shared"), "x", readable);
    EXPECT_EQ(modeOf(dir.file("shared")), 0640u);
}

// An exception from the hook reaches the caller unchanged, and it must come before the target is
// touched: "old" is still there and the folder holds one entry.
TEST(ReplaceDurably, AFailedPreparationLeavesTheOldFileAndNoTemporary)
{
    TempDir dir;
    writeFile(dir.file("target"), "old");
    Replacement failing;
    failing.prepare = [](int) { throw std::runtime_error("refused"); };
    EXPECT_THROW(replaceDurably(dir.file("target"), "new", failing), std::runtime_error);
    EXPECT_EQ(readFile(dir.file("target")), "old");
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(ReplaceDurably, SaysWhenTheFolderTakesNoNewFile)
{
    TempDir dir;
    // Caught by hand because EXPECT_THROW would check the type but not give access to the error
    // code.
    try {
        replaceDurably(dir.file("missing") / "target", "new");
        FAIL() << "written into a folder that is not there";
    } catch (const TemporaryNotMade& e) {
        // The code carries the system's errno, here ENOENT because the parent folder does not
        // exist; it is not created on the way.
        EXPECT_EQ(e.code().value(), ENOENT);
    }
}

}  // namespace
