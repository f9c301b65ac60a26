/*
 * Compares the XML text that RequestWriter builds for a service call, as one whole string, with
 * the envelope from test::requestEnvelope. Each test names an operation in the constructor, adds
 * parameters and then reads text(). Parameters come out in the order they were added, so the add
 * calls must follow the order of the expected string.
 */
#include <gtest/gtest.h>

#include "service/request_writer.h"
#include "service/service_constants.h"
#include "tests/support/soap_envelope.h"

using namespace orvanta;
using namespace orvanta::service;

namespace {

std::string envelope(const std::string& op, const std::string& params)
{
    return test::requestEnvelope(op, params);
}

TEST(RequestWriter, EmptyLoginStillSendsBothElements)
{
    RequestWriter w("retrieveTrips");
    w.addString("login", "");
    w.addString("passwd", "pw");
    EXPECT_EQ(w.text(), envelope("retrieveTrips", "<login/><passwd>pw</passwd>"));
}

TEST(RequestWriter, EscapesText)
{
    RequestWriter w("retrieveTrips");
    // Angle brackets and the ampersand turn into entities, while both kinds of quote stay as they
    // are in element text. The UTF-8 bytes in the next parameter must also pass through unchanged.
    w.addString("login", "a<b&c>\"d'");
    w.addString("passwd", "Zo\xc3\xab \xe2\x82\xac");
    EXPECT_EQ(w.text(),
              envelope("retrieveTrips", "<login>a&lt;b&amp;c&gt;\"d'</login><passwd>Zo\xc3\xab \xe2\x82\xac</passwd>"));
}

TEST(RequestWriter, UpdateWritesExtRemarksOnlyWhenSpecified)
{
    TripUpdate u;
    u.Price = 12.5;
    u.StatusCode = 3;
    u.TripId = 77;
    {
        RequestWriter w("updateTrip");
        w.addString("login", "l");
        w.addString("passwd", "p");
        w.addRecord("update", u);
        EXPECT_EQ(w.text(), envelope("updateTrip", "<login>l</login><passwd>p</passwd><update>"
                                                   "<Price>12.5</Price><StatusCode>3</StatusCode>"
                                                   "<TripId>77</TripId></update>"));
    }
    // Setting even an empty text marks the field as specified, so its element is now written.
    // Price has no such state and goes out as 0.
    u.ExtRemarks.set("");
    u.Price = 0;
    RequestWriter w("updateTrip");
    w.addString("login", "l");
    w.addString("passwd", "p");
    w.addRecord("update", u);
    EXPECT_EQ(w.text(), envelope("updateTrip", "<login>l</login><passwd>p</passwd><update>"
                                               "<ExtRemarks/><Price>0</Price><StatusCode>3</StatusCode>"
                                               "<TripId>77</TripId></update>"));
}

TEST(RequestWriter, Lists)
{
    {
        RequestWriter w("confirmTrips");
        w.addIntList("tripIds", {7, 9});
        EXPECT_EQ(w.text(), envelope("confirmTrips", "<tripIds><int>7</int><int>9</int></tripIds>"));
    }
    {
        RequestWriter w("confirmTrips");
        w.addIntList("tripIds", {});
        EXPECT_EQ(w.text(), envelope("confirmTrips", "<tripIds/>"));
    }
    TripUpdate a;
    a.TripId = -1;
    a.ExtRemarks.set("x");
    RequestWriter w("updateTrips");
    // A null entry keeps its place as a nil element, so two pointers give two TripUpdate elements.
    w.addUpdateList("updates", {&a, nullptr});
    EXPECT_EQ(w.text(), envelope("updateTrips", "<updates><TripUpdate><ExtRemarks>x</ExtRemarks><Price>0</Price>"
                                                "<StatusCode>0</StatusCode><TripId>-1</TripId></TripUpdate>"
                                                "<TripUpdate xsi:nil=\"true\"/></updates>"));
}

}  // namespace
