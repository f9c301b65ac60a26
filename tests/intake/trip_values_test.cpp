/*
 * Checks the pure conversions that turn one trip's raw fields into stored values: a booking key, a
 * date and time, a debtor number, a cash flag and a four-decimal amount. Each test feeds literals
 * straight to the functions, so no database or shared state is involved. Bad input shows up in
 * three ways: an empty result with a reason, a fallback number, or a thrown DbError.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "db/errors.h"
#include "intake/ride_writer.h"
#include "intake/trip_values.h"

using namespace orvanta;
using namespace orvanta::intake;

namespace {

TEST(TripValues, BookingKeyEndsInMonthAndSecond)
{
    // After "P" and the 14-digit timestamp come month, second and number without padding: 12, 5
    // and 42 give "12542".
    const QDateTime t(QDate(2009, 12, 4), QTime(14, 30, 5));
    EXPECT_EQ(bookingKey(t, 42), QStringLiteral("P200912041430051254"
                                                "2"));
    EXPECT_EQ(bookingKey(QDateTime(QDate(2010, 1, 2), QTime(3, 4, 0)), 0), QStringLiteral("P2010010203040010"
                                                                                          "0"));
    // The longest key: 1 letter, 14 timestamp digits, 2 for the month, 2 for the second and 3 for
    // 999 make 22.
    EXPECT_LE(bookingKey(QDateTime(QDate(2010, 12, 31), QTime(23, 59, 59)), 999).size(), 22);
}

TEST(TripValues, TripDateTimeAsWritten)
{
    service::Trip trip;
    std::string why;
    EXPECT_FALSE(tripDateTime(trip, &why));
    EXPECT_EQ(why, "geen datum/tijd");
    trip.DateTime = std::make_unique<service::DateTimeValue>("2009-12-04T14:30:45.5+05:00");
    const auto t = tripDateTime(trip);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text(), "2009-12-04 14:30:00");  // no zone conversion, seconds 0
    // Month 13, 30 February, hour 25 and year 0 are each refused, and the reason repeats the text
    // as received.
    for (const char* bad :
         {"2009-13-04T10:00:00", "2009-02-30T10:00:00", "2009-12-04T25:00:00", "0000-01-01T00:00:00"}) {
        trip.DateTime = std::make_unique<service::DateTimeValue>(bad);
        EXPECT_FALSE(tripDateTime(trip, &why)) << bad;
        EXPECT_EQ(why, std::string("ongeldige datum/tijd ") + bad);
    }
}

TEST(TripValues, LocationDebtor)
{
    const std::vector<std::string> lines = {"KWSL=1", "Head Office=2", "Brug=x", "Cash=", "kwsl=9", " Spatie=5"};
    EXPECT_EQ(locationDebtor(lines, "kwsl"), 1);  // first match wins, case ignored
    EXPECT_EQ(locationDebtor(lines, "HEAD OFFICE"), 2);
    EXPECT_EQ(locationDebtor(lines, "Brug"), 0);               // no digits read as 0
    EXPECT_EQ(locationDebtor(lines, "Cash"), std::nullopt);    // empty value keeps the default
    EXPECT_EQ(locationDebtor(lines, "Spatie"), std::nullopt);  // blanks are not trimmed
    EXPECT_EQ(locationDebtor(lines, "elders"), std::nullopt);
    // "B=3" does not start with a digit, so it reads as 0 and not as 3.
    EXPECT_EQ(locationDebtor({"A=B=3"}, "A"), 0);  // the value is all after the first "="
}

TEST(TripValues, CashTest)
{
    EXPECT_TRUE(isCashLocation(" cash ", "CASH"));
    EXPECT_TRUE(isCashLocation("Cash", " cash"));
    // "CASH" plus six blanks fills the ten characters exactly; trimming then leaves "CASH".
    EXPECT_TRUE(isCashLocation("CASH      and more", "CASH"));  // only the first ten characters count
    EXPECT_FALSE(isCashLocation("Head Office", "CASH"));
    EXPECT_TRUE(isCashLocation("ca,sh", "CA SH"));  // cleaned: "," becomes a blank
}

TEST(TripValues, AmountsRoundHalfToEven)
{
    EXPECT_EQ(fourDecimalAmount(12.345).text(), "12.3450");
    EXPECT_EQ(fourDecimalAmount(-1.00004).text(), "-1.0000");
    EXPECT_EQ(fourDecimalAmount(1.23456).text(), "1.2346");
    // Not an amount any column holds: refused as this trip's data.
    for (double bad : {std::nan(""), HUGE_VAL, 1e300})
        EXPECT_THROW(fourDecimalAmount(bad), db::DbError) << bad;
    EXPECT_EQ(cleaned("a,b'c"), "a b c");
}

}  // namespace
