// A unit's NAME.env read as systemd reads an EnvironmentFile=, so that a
// trial run by hand takes the same serve options as the unit.
#include "cli/environment_file.h"

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "tests/support/temp_dir.h"

namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

// text goes into the file unchanged. expected is an ordered vector, so the order of the
// assignments is compared as well as their names and values.
struct FileCase {
    const char* name;
    const char* text;
    Variables expected;
};

class EnvironmentFile : public testing::TestWithParam<FileCase> {};

TEST_P(EnvironmentFile, IsReadAsTheUnitReadsIt)
{
    // The text goes through a real file because readEnvironmentFile takes a path.
    orvanta::test::TempDir dir;
    orvanta::test::writeFile(dir.file("b.env"), GetParam().text);
    EXPECT_EQ(orvanta::cli::readEnvironmentFile(dir.file("b.env")), GetParam().expected);
}

// Two quoted pieces that touch join into one value, so 'it''s' reads as its. Inside double quotes
// a backslash disappears before a quote, a backslash or a dollar sign but stays before x. A name
// with a dash or an export prefix is no assignment, which leaves C=3 alone in
// NoAssignmentsLeftOut.
INSTANTIATE_TEST_SUITE_P(
    Table, EnvironmentFile,
    testing::Values(FileCase{"Plain", "A=1\nB=two words\n", {{"A", "1"}, {"B", "two words"}}},
                    FileCase{"CommentsAndBlankLines", "# a\n; b\n\n  \nA=1", {{"A", "1"}}},
                    FileCase{"BlanksAroundTheValueGo", "A =  x y  \n", {{"A", "x y"}}},
                    FileCase{"Quoted",
                             "A=\"--ca-file /etc/orvanta/b.pem\"\nB='it''s'\n",
                             {{"A", "--ca-file /etc/orvanta/b.pem"}, {"B", "its"}}},
                    FileCase{"EscapesInDoubleQuotes", R"(A="a\"b\\c\$d\x")", {{"A", R"(a"b\c$d\x)"}}},
                    FileCase{"BackslashOutsideQuotes", R"(A=a\ b\\c)", {{"A", R"(a b\c)"}}},
                    FileCase{"ContinuedLine",
                             "A=--service-host h \\\n--ca-file f\nB=2\n",
                             {{"A", "--service-host h --ca-file f"}, {"B", "2"}}},
                    FileCase{"QuotedBlanksStay", "A=\"x \"\n", {{"A", "x "}}},
                    // systemd leaves these lines out and starts the unit all the same.
                    FileCase{"NoAssignmentsLeftOut", "export A=1\nnonsense\nA-B=2\nC=3\n", {{"C", "3"}}},
                    FileCase{"LastLineWithoutEnd", "A=1", {{"A", "1"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A run of blanks or tabs separates words once, and blanks at either end add no empty word, so the
// text gives exactly four words.
TEST(EnvironmentFileWords, ASplitLikeAnUnquotedVariable)
{
    EXPECT_EQ(orvanta::cli::splitWords("  --service-host  h\t--ca-file f "),
              (std::vector<std::string>{"--service-host", "h", "--ca-file", "f"}));
}

// A missing file must throw instead of reading as an empty list, or a mistyped path would run with
// no options.
TEST(EnvironmentFileUnreadable, IsAUsageError)
{
    EXPECT_THROW(orvanta::cli::readEnvironmentFile("/nonexistent/b.env"), orvanta::cli::UsageError);
}

}  // namespace
