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
                    FileCase{"LastLineWithoutEnd", "A=1", {{"A", "1"}}},
                    FileCase{"LeadingBlanksOfALine", "  A=1\n\tB=2\n", {{"A", "1"}, {"B", "2"}}},
                    FileCase{"ALoneCarriageReturnEndsALine", "A=1\rB=2\r\nC=3", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
                    FileCase{"ACommentEndingInABackslashGoesOn", "# note \\\nA=1\nB=2\n", {{"B", "2"}}},
                    FileCase{"QuotedPiecesJoinAcrossBlanks", R"(A="a" "b" 'c')", {{"A", "abc"}}},
                    FileCase{"AQuotedPieceThenPlainText", R"(A="a"b)", {{"A", "ab"}}},
                    FileCase{"QuotesInsideAPlainValueStay",
                             "A=--ca-file '/etc/orvanta/my ca.pem'\n",
                             {{"A", "--ca-file '/etc/orvanta/my ca.pem'"}}},
                    FileCase{"ATrailingBackslashAtTheFilesEnd", "A=abc\\", {{"A", "abc"}}},
                    FileCase{"AnEscapedBlankAtTheEndStays", "A=x\\ \n", {{"A", "x "}}},
                    FileCase{"AContinuedLineInDoubleQuotes", "A=\"x\\\ny\"\n", {{"A", "xy"}}},
                    FileCase{"SingleQuotesSpanLines", "A='x\ny'\n", {{"A", "x\ny"}}},
                    FileCase{"EmptyValues", "A=\nB=''\nC=\"\"", {{"A", ""}, {"B", ""}, {"C", ""}}},
                    FileCase{"ALaterAssignmentWins", "A=1\nB=2\nA=3\n", {{"A", "3"}, {"B", "2"}}},
                    FileCase{"UnicodeIsKept", "A=Zo\xc3\xab \xe2\x82\xac\n", {{"A", "Zo\xc3\xab \xe2\x82\xac"}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct WordsCase {
    const char* name;
    const char* value;
    std::vector<std::string> expected;
};

class EnvironmentFileWords : public testing::TestWithParam<WordsCase> {};

// As systemd splits an unquoted $VARIABLE on ExecStart=: quotes hold blanks.
TEST_P(EnvironmentFileWords, AreSplitAsTheUnitSplitsThem)
{
    EXPECT_EQ(orvanta::cli::splitWords(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnvironmentFileWords,
    testing::Values(
        WordsCase{"AtBlanks", "  --service-host  h\t--ca-file f ", {"--service-host", "h", "--ca-file", "f"}},
        WordsCase{
            "SingleQuotesHoldABlank", "--ca-file '/etc/orvanta/my ca.pem'", {"--ca-file", "/etc/orvanta/my ca.pem"}},
        WordsCase{"DoubleQuotesJoinTheirNeighbours", R"(--ca-file "/a b"c)", {"--ca-file", "/a bc"}},
        WordsCase{"ABackslashTakesTheNextCharacter", R"(a\ b c\'d)", {"a b", "c'd"}},
        WordsCase{"AnUnclosedQuoteEndsTheLastWord", "x 'y z", {"x", "y z"}},
        WordsCase{"EmptyQuotesAreAnEmptyWord", "a '' b", {"a", "", "b"}}, WordsCase{"Nothing", "  ", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// What the unit leaves out is said to the caller, with the line, not printed.
TEST(EnvironmentFileLeftOut, IsHandedToTheCaller)
{
    orvanta::test::TempDir dir;
    orvanta::test::writeFile(dir.file("b.env"), "A=1\nexport B=2\nnonsense\n");
    std::vector<std::string> said;
    EXPECT_EQ(orvanta::cli::readEnvironmentFile(dir.file("b.env"), [&](const std::string& l) { said.push_back(l); }),
              (Variables{{"A", "1"}}));
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0],
              dir.file("b.env").string() + ":2: \"export B\" is no variable name; the unit leaves the line out");
    EXPECT_EQ(said[1], dir.file("b.env").string() + ":3: no NAME=VALUE; the unit leaves the line out");
}

// systemd refuses these files: the unit does not start, so a trial must not run.
TEST(EnvironmentFileRefused, ANulByteOrInvalidUtf8IsAUsageErrorNamingTheFile)
{
    orvanta::test::TempDir dir;
    for (const std::string& text :
         {std::string("A=1\nB=x\0y\n", 10), std::string("A=\xff\n"), std::string("A=\xc0\xaf\n"),
          std::string("\xe9=1\n"), std::string("A=\"\xed\xa0\x80\"\n")}) {
        orvanta::test::writeFile(dir.file("b.env"), text);
        try {
            orvanta::cli::readEnvironmentFile(dir.file("b.env"));
            ADD_FAILURE() << "taken: " << testing::PrintToString(text);
        } catch (const orvanta::cli::UsageError& e) {
            EXPECT_NE(e.message.find(dir.file("b.env").string()), std::string::npos) << e.message;
            EXPECT_NE(e.message.find("the unit would not start"), std::string::npos) << e.message;
        }
    }
}

// A missing file must throw instead of reading as an empty list, or a mistyped path would run with
// no options.
TEST(EnvironmentFileUnreadable, IsAUsageError)
{
    EXPECT_THROW(orvanta::cli::readEnvironmentFile("/nonexistent/b.env"), orvanta::cli::UsageError);
}

}  // namespace
