/*
 * Checks, from a table of texts and expected integers, that lenientNumber reads the number a text
 * starts with and gives 0 where there is none.
 */
#include <gtest/gtest.h>

#include "config/lenient_number.h"

using orvanta::config::lenientNumber;

namespace {

struct Case {
    const char* text;
    int expected;
};

class LenientNumber : public ::testing::TestWithParam<Case> {};

TEST_P(LenientNumber, Reads)
{
    EXPECT_EQ(lenientNumber(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

// Reading stops at the first character that does not fit, so 3.5 gives 3. A $, x or 0x prefix
// switches to base 16: $1F is 1*16 + 15 = 31.
INSTANTIATE_TEST_SUITE_P(Table, LenientNumber,
                         ::testing::Values(Case{"15", 15}, Case{"  15", 15}, Case{"+15", 15}, Case{"-15", -15},
                                           Case{"15abc", 15},
                                           Case{"-15abc", 15},  // the sign counts only when the digits reach the end
                                           Case{"1 5", 1}, Case{"", 0}, Case{"abc", 0}, Case{"-", 0}, Case{"  ", 0},
                                           Case{"$1F", 31}, Case{"x1f", 31}, Case{"X10", 16}, Case{"0x10", 16},
                                           Case{"0X1a", 26}, Case{"-$10", -16}, Case{"0", 0}, Case{"007", 7},
                                           Case{"3.5", 3}));

}  // namespace
