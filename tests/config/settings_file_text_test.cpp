#include <gtest/gtest.h>

#include <string>

#include "config/settings_file_text.h"

using orvanta::config::decodeSettingsFile;
using orvanta::config::decodeSettingsValue;
using orvanta::config::encodeSettingsComment;
using orvanta::config::encodeSettingsText;

namespace {

struct Case {
    const char* name;
    std::string utf8;
    std::string written;
};

class EncodeSettingsText : public ::testing::TestWithParam<Case> {};

// Whatever a value holds, the written text is one the reader takes back: no NUL,
// and malformed UTF-8 (overlong forms, surrogates, past U+10FFFF) as U+FFFD.
TEST_P(EncodeSettingsText, WritesReadableText)
{
    const std::string written = encodeSettingsText(GetParam().utf8);
    EXPECT_EQ(written, GetParam().written);
    EXPECT_EQ(written.find('\0'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncodeSettingsText,
    ::testing::Values(Case{"Plain", "Brug=1", "Brug=1"},
                      Case{"OverlongNul",
                           std::string("a\xC0\x80"
                                       "b"),
                           "a&#xFFFD;b"},
                      Case{"OverlongLessThan", "\xC0\xBC", "&#xFFFD;"},
                      Case{"OverlongThreeBytes", "\xE0\x80\xAF", "&#xFFFD;"},
                      Case{"Surrogate", "\xED\xA0\x80", "&#xFFFD;"},
                      Case{"PastTheLastCodePoint", "\xF4\x90\x80\x80", "&#xFFFD;"},
                      Case{"FiveByteLead", "\xF8\x88\x80\x80\x80", "&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;"},
                      Case{"NulItself", std::string("a\0b", 3), "a?b"},
                      Case{"EuroAndDiaeresis", "\xe2\x82\xac \xc3\xab", "&#x20AC; \xeb"},
                      // What code page 1252 cannot hold is a reference, not a "?" that loses it.
                      Case{"OutsideTheCodePage",
                           "\xc5\x81\xc3\xb3"
                           "d\xc5\xba \xf0\x9f\x9a\x95",
                           "&#x141;\xf3"
                           "d&#x17A; &#x1F695;"},
                      // A reader turns a carriage return into a line feed.
                      Case{"CarriageReturn", "a\rb\r\nc", "a&#xD;b&#xD;\nc"},
                      // The five bytes 1252 leaves undefined read as U+0081, ...: back to the same byte.
                      Case{"UndefinedByte", "\xc2\x81\xc2\x8d", "\x81\x8d"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFileText, EveryByteOfAnEightBitFileComesBack)
{
    // Whatever byte a comment holds in the file's code page, the writer gives
    // that byte again; a value's character reads back the same (a NUL
    // excepted: no XML file can hold it).
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, char(b));
        const std::string read = decodeSettingsFile(byte);
        EXPECT_EQ(encodeSettingsComment(read), byte) << b;
        EXPECT_EQ(decodeSettingsValue(decodeSettingsFile(encodeSettingsText(read))), read) << b;
    }
}

TEST(SettingsFileText, MalformedUtf8FileReadsAsTheWriterWritesIt)
{
    // A file with a UTF-8 mark and a stray byte: the value reads with U+FFFD at
    // once, not first with the raw byte and after a write-back with U+FFFD.
    EXPECT_EQ(decodeSettingsFile("\xEF\xBB\xBF"
                                 "a\xFF"
                                 "b\xC3\xAB"),
              "a\xEF\xBF\xBD"
              "b\xC3\xAB");
}

TEST(SettingsFileText, MalformedValueSurvivesARoundTrip)
{
    // What the writer makes of a bad value reads back as the same text again.
    const std::string once = decodeSettingsValue(decodeSettingsFile(encodeSettingsText("x\xC0\x80y")));
    EXPECT_EQ(once, "x\xef\xbf\xbdy");
    EXPECT_EQ(decodeSettingsValue(decodeSettingsFile(encodeSettingsText(once))), once);
}

}  // namespace
