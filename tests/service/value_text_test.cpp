/*
 * Pins how numbers and booleans turn into text and back: the exact spelling written, the looser
 * spellings accepted on reading, and the ConversionError thrown for other text. Only the first
 * test touches process-wide state, the C locale, and it puts that back before it ends.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "service/errors.h"
#include "service/value_text.h"

using namespace orvanta::service;

TEST(ValueText, DoubleTextIgnoresTheLocale)
{
    // A decimal-comma locale must not leak into the wire text.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied, because a later setlocale call may overwrite the buffer that old points to.
    const std::string saved = old ? old : "C";
    // Stops at the first locale installed; a failed setlocale changes nothing, so the checks below
    // still run.
    const bool haveComma = std::setlocale(LC_NUMERIC, "nl_NL.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(doubleText(12.5), "12.5");
    EXPECT_EQ(parseDouble("12.5"), 12.5);
    std::setlocale(LC_ALL, saved.c_str());
    if (!haveComma)
        GTEST_LOG_(INFO) << "no decimal-comma locale installed; checked in the C locale only";
}

TEST(ValueText, DoubleTextForms)
{
    EXPECT_EQ(doubleText(0), "0");
    EXPECT_EQ(doubleText(12.5), "12.5");
    EXPECT_EQ(doubleText(-3.25), "-3.25");
    EXPECT_EQ(doubleText(0.1), "0.1");
    EXPECT_EQ(doubleText(123456789012345.0), "123456789012345");
    EXPECT_EQ(doubleText(1e20), "1e+20");
    // Fifteen significant digits, so a third ends after fifteen threes.
    EXPECT_EQ(doubleText(1.0 / 3), "0.333333333333333");
    EXPECT_EQ(doubleText(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(doubleText(std::numeric_limits<double>::infinity()), "INF");
    EXPECT_EQ(doubleText(-std::numeric_limits<double>::infinity()), "-INF");
    EXPECT_EQ(integerText(-42), "-42");
}

TEST(ValueText, ParsesWhatTheWireMayCarry)
{
    EXPECT_EQ(parseInteger("100"), 100);
    EXPECT_EQ(parseInteger("-7"), -7);
    EXPECT_EQ(parseInteger("+7"), 7);
    EXPECT_EQ(parseInteger(" 12 "), 12);
    EXPECT_EQ(parseDouble("1E3"), 1000);
    EXPECT_TRUE(std::isnan(parseDouble("nan")));
    EXPECT_EQ(parseDouble("inf"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parseDouble("-INF"), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(parseBoolean("TRUE"));
    EXPECT_TRUE(parseBoolean("1"));
    EXPECT_FALSE(parseBoolean("False"));
    EXPECT_FALSE(parseBoolean("0"));
}

TEST(ValueText, RefusesOtherText)
{
    // 2147483648 is one past the largest 32-bit signed value: range is refused as well as
    // spelling.
    for (const char* bad : {"abc", "12a", "1.5", "+-1", "2147483648", "", "+"})
        EXPECT_THROW(parseInteger(bad), ConversionError) << bad;
    // strtod would accept infinity, nan(1) and 0x10; the wire text may not carry them.
    for (const char* bad : {"1,5", "infinity", "nan(1)", "abc", "", "0x10"})
        EXPECT_THROW(parseDouble(bad), ConversionError) << bad;
    try {
        parseBoolean("yes");
        FAIL();
    } catch (const ConversionError& e) {
        // The refused text is not in this message, unlike the integer one below.
        EXPECT_STREQ(e.what(), "Invalid property element: ");
    }
    try {
        parseInteger("abc");
        FAIL();
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}
