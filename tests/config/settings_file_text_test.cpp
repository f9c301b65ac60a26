#include <gtest/gtest.h>

#include <string>

#include "config/settings_file_text.h"

using orvanta::config::decodeSettingsFile;
using orvanta::config::decodeSettingsValue;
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

INSTANTIATE_TEST_SUITE_P(Table, EncodeSettingsText, ::testing::Values(
    Case{"Plain", "Brug=1", "Brug=1"},
    Case{"OverlongNul", std::string("a\xC0\x80" "b"), "a&#xFFFD;b"},
    Case{"OverlongLessThan", "\xC0\xBC", "&#xFFFD;"},
    Case{"OverlongThreeBytes", "\xE0\x80\xAF", "&#xFFFD;"},
    Case{"Surrogate", "\xED\xA0\x80", "&#xFFFD;"},
    Case{"PastTheLastCodePoint", "\xF4\x90\x80\x80", "&#xFFFD;"},
    Case{"FiveByteLead", "\xF8\x88\x80\x80\x80", "&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;"},
    Case{"NulItself", std::string("a\0b", 3), "a?b"},
    Case{"EuroAndDiaeresis", "\xe2\x82\xac \xc3\xab", "&#x20AC; \xeb"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFileText, MalformedValueSurvivesARoundTrip)
{
    // What the writer makes of a bad value reads back as the same text again.
    const std::string once = decodeSettingsValue(decodeSettingsFile(encodeSettingsText("x\xC0\x80y")));
    EXPECT_EQ(once, "x\xef\xbf\xbdy");
    EXPECT_EQ(decodeSettingsValue(decodeSettingsFile(encodeSettingsText(once))), once);
}

}  // namespace
