/*
 * Pins down how DateTimeValue reads text, through two value-parameterized tables. The accepting
 * table expects the components exactly as written, with no offset applied and no range enforced.
 * The rejecting table expects an exact ConversionError message and a value that is unchanged after
 * the failed setText. Each row runs as a test case of its own, so a further format needs only a
 * row.
 */
#include <gtest/gtest.h>

#include "service/date_time_value.h"
#include "service/errors.h"

using orvanta::service::ConversionError;
using orvanta::service::DateTimeValue;

namespace {

struct Good {
    const char* text;
    int year, month, day, hour, minute, second;
};

class DateTimeGood : public ::testing::TestWithParam<Good> {};

TEST_P(DateTimeGood, ComponentsAsWritten)
{
    const Good& g = GetParam();
    DateTimeValue v(g.text);
    // The text comes back verbatim, including characters that parsing ignored, such as the
    // "anything" after the Z.
    EXPECT_EQ(v.text(), g.text);
    EXPECT_EQ(v.year(), g.year);
    EXPECT_EQ(v.month(), g.month);
    EXPECT_EQ(v.day(), g.day);
    EXPECT_EQ(v.hour(), g.hour);
    EXPECT_EQ(v.minute(), g.minute);
    EXPECT_EQ(v.second(), g.second);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DateTimeGood,
    ::testing::Values(Good{"2009-12-04T14:30:00", 2009, 12, 4, 14, 30, 0},
                      Good{"2009-12-04T14:30:00+01:00", 2009, 12, 4, 14, 30, 0},  // the offset changes nothing
                      Good{"2009-12-04T23:59:58-11:30", 2009, 12, 4, 23, 59, 58},
                      Good{"2009-12-04T14:30:00.5+01:00", 2009, 12, 4, 14, 30, 0},
                      Good{"2009-12-04T14:30:00.123456", 2009, 12, 4, 14, 30, 0},
                      Good{"2009-12-04T14:30:00Z", 2009, 12, 4, 14, 30, 0},
                      Good{"2009-12-04T14:30:00Zanything", 2009, 12, 4, 14, 30, 0},
                      Good{"2009-12-04", 2009, 12, 4, 0, 0, 0},
                      Good{"2009/12/04xyz", 2009, 12, 4, 0, 0, 0},  // separators are not looked at
                      Good{"-0001-01-01T00:00:00", -1, 1, 1, 0, 0, 0},
                      Good{"2009-13-32T25:61:99", 2009, 13, 32, 25, 61, 99},  // no range check here
                      Good{"", 0, 0, 0, 0, 0, 0}));

struct Bad {
    const char* text;
    const char* message;
};

class DateTimeBad : public ::testing::TestWithParam<Bad> {};

TEST_P(DateTimeBad, FailsAndKeepsPreviousValue)
{
    DateTimeValue v("2001-02-03T04:05:06");
    try {
        v.setText(GetParam().text);
        // FAIL records the failure and returns from the test body, so the checks after the catch
        // run only when a ConversionError was caught.
        FAIL() << "accepted " << GetParam().text;
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    EXPECT_EQ(v.text(), "2001-02-03T04:05:06");
    // Text and components must both survive. In "2009-12-04T14:3x:00" the hour 14 is readable
    // before the minutes fail, yet hour() must still give 4.
    EXPECT_EQ(v.hour(), 4);
}

// The message quotes only the half that failed, date or time. An offset that stops before any
// minute digit, "+01" or "+01:", counts as a bad time string; with something after the colon, as
// in "+01:0", the fixed offset message applies and quotes nothing.
INSTANTIATE_TEST_SUITE_P(Table, DateTimeBad,
                         ::testing::Values(Bad{"2009-12-04T14:30", "Invalid time string: 14:30"},
                                           Bad{"09-12-04T14:30:00", "Invalid date string: 09-12-04"},
                                           Bad{"2009-1a-04", "Invalid date string: 2009-1a-04"},
                                           Bad{"-009-12-04", "Invalid date string: -009-12-04"},
                                           Bad{"2009-12-04T14:3x:00", "Invalid time string: 14:3x:00"},
                                           Bad{"2009-12-04T14:30:00.", "Invalid time string: 14:30:00."},
                                           Bad{"2009-12-04T14:30:00.x", "Invalid time string: 14:30:00.x"},
                                           Bad{"2009-12-04T14:30:00+01", "Invalid time string: 14:30:00+01"},
                                           Bad{"2009-12-04T14:30:00.25+01:", "Invalid time string: 14:30:00.25+01:"},
                                           Bad{"2009-12-04T14:30:00+0a:00", "Hour Offset portion of time invalid"},
                                           Bad{"2009-12-04T14:30:00+01:0", "Hour Offset portion of time invalid"},
                                           Bad{"2009-12-04T14:30:00-01:xx", "Hour Offset portion of time invalid"}));

}  // namespace
