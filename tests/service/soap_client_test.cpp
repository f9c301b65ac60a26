// The client over real HTTPS against the stand-in service on loopback.
#include <gtest/gtest.h>

#include "service/errors.h"
#include "service/service_constants.h"
#include "service/soap_client.h"
#include "tests/support/host_side.h"
#include "tests/support/soap_envelope.h"
#include "tests/support/standin.h"

using namespace orvanta;
using namespace orvanta::service;
using orvanta::test::StandIn;

namespace {

// Makes a new SoapClient on each call and so a new connection, which the tests that count
// connections depend on. Calls that should share one must keep the returned pointer.
std::shared_ptr<WebServiceSoap> clientFor(const StandIn& s)
{
    return GetWebServiceSoap(s.endpoint(), std::make_shared<SoapClient>(StandIn::trustingOptions()));
}

std::string envelope(const std::string& op, const std::string& params)
{
    return test::requestEnvelope(op, params);
}

TEST(SoapClient, EachOperationSendsExactlyItsEnvelope)
{
    StandIn standin;
    auto svc = clientFor(standin);
    svc->retrieveTrips("test", "geheim");
    svc->confirmTrip("test", "geheim", 42);
    svc->confirmTrips("test", "geheim", {7, 9});
    TripUpdate u;
    u.ExtRemarks.set("F-2009-1");
    u.Price = 12.5;
    u.StatusCode = 3;
    u.TripId = 42;
    svc->updateTrip("test", "geheim", u);
    // The list holds pointers, so u has to stay alive until the call returns.
    svc->updateTrips("test", "geheim", {&u});

    const auto reqs = standin.requests();
    ASSERT_EQ(reqs.size(), 5u);
    const std::string login = "<login>test</login><passwd>geheim</passwd>";
    // The same field text serves the single update and the list; just the element around it
    // differs, update in one and TripUpdate in the other.
    const std::string update = "<ExtRemarks>F-2009-1</ExtRemarks><Price>12.5</Price><StatusCode>3</StatusCode>"
                               "<TripId>42</TripId>";
    EXPECT_EQ(reqs[0].body, envelope("retrieveTrips", login));
    EXPECT_EQ(reqs[1].body, envelope("confirmTrip", login + "<tripId>42</tripId>"));
    EXPECT_EQ(reqs[2].body, envelope("confirmTrips", login + "<tripIds><int>7</int><int>9</int></tripIds>"));
    EXPECT_EQ(reqs[3].body, envelope("updateTrip", login + "<update>" + update + "</update>"));
    EXPECT_EQ(reqs[4].body,
              envelope("updateTrips", login + "<updates><TripUpdate>" + update + "</TripUpdate></updates>"));
    // Must stand in the order of the calls above, because the loop pairs each name with a request
    // by index.
    const char* ops[] = {"retrieveTrips", "confirmTrip", "confirmTrips", "updateTrip", "updateTrips"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(reqs[i].method, "POST");
        EXPECT_EQ(reqs[i].path, "/WebService.asmx");
        // The value is the namespace and the operation name joined without a separator, and the
        // quotes are part of the header itself.
        EXPECT_EQ(reqs[i].header("SOAPAction"), "\"" + ServiceNamespace() + ops[i] + "\"");
    }
}

TEST(SoapClient, SendsOnlyTheTwoHeadersBesidesTheClientsOwn)
{
    StandIn standin;
    clientFor(standin)->confirmTrip("test", "pw", 1);
    const auto reqs = standin.requests();
    ASSERT_EQ(reqs.size(), 1u);
    std::vector<std::string> names;
    for (const auto& [name, value] : reqs[0].headers)
        names.push_back(name);
    // Compares names and order together, so an extra, missing or moved header fails the test.
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "User-Agent", "SOAPAction", "Content-Type", "Content-Length"}));
    EXPECT_EQ(reqs[0].header("Content-Type"), "text/xml; charset=\"utf-8\"");
    // The length counts bytes of the body, not characters.
    EXPECT_EQ(reqs[0].header("Content-Length"), std::to_string(reqs[0].body.size()));
}

TEST(SoapClient, ReadsTripsFromTheService)
{
    // A null passenger stands for a nil list item and a null PlacedDateTime for a nil date-time,
    // while the second trip leaves most fields out.
    StandIn standin(R"({"trips":[
        {"BookingNr":1,"TripId":11,"StatusCode":0,"DateTime":"2009-12-04T14:30:00+01:00","FromCity":"Zoë",
         "Passengers":[{"GroupSize":2,"Name":"Jan","IsVIP":true},null],"PlacedDateTime":null,"Price":12.5},
        {"TripId":12,"StatusCode":4}]})");
    auto reply = clientFor(standin)->retrieveTrips("test", "pw");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Code, 100);
    const auto& trips = reply->TripArray.value();
    ASSERT_EQ(trips.size(), 2u);
    EXPECT_EQ(trips[0]->TripId, 11);
    EXPECT_EQ(trips[0]->FromCity.value(), "Zo\xc3\xab");
    EXPECT_EQ(trips[0]->DateTime->minute(), 30);
    // A date-time given as null and one left out altogether, as in the second trip, both end up as
    // a null pointer.
    EXPECT_EQ(trips[0]->PlacedDateTime, nullptr);
    EXPECT_EQ(trips[0]->Passengers.value()[0]->Name_.value(), "Jan");
    EXPECT_EQ(trips[0]->Passengers.value()[1], nullptr);
    EXPECT_EQ(trips[1]->StatusCode, 4);
    EXPECT_EQ(trips[1]->DateTime, nullptr);
}

TEST(SoapClient, ManyCallsShareOneConnection)
{
    StandIn standin;
    auto svc = clientFor(standin);
    for (int id = 1; id <= 20; ++id) {
        auto r = svc->confirmTrip("test", "pw", id);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Code, 100);
    }
    // Checked beside the connection count, to show that all 20 calls really reached the service
    // over that one connection.
    EXPECT_EQ(standin.requests().size(), 20u);
    EXPECT_EQ(standin.connections(), 1);
}

TEST(SoapClient, TwoClientsHaveTwoConnections)
{
    StandIn standin;
    auto a = clientFor(standin);
    auto b = clientFor(standin);
    a->retrieveTrips("t", "p");
    b->confirmTrip("t", "p", 1);
    // The third call goes back to the first client, whose connection is still open: three calls,
    // but two connections.
    a->retrieveTrips("t", "p");
    EXPECT_EQ(standin.connections(), 2);
}

TEST(SoapClient, FaultIsAServiceFaultWhateverTheStatus)
{
    // The fault in the body decides, so status 200 and status 500 must both end in the same
    // exception.
    for (int status : {200, 500}) {
        StandIn standin(R"({"answers":[{"op":"confirmTrip","status":)" + std::to_string(status)
                        + R"(,"fault":{"faultcode":"soap:Server","faultstring":"Rit 9 is onbekend"}}]})");
        try {
            clientFor(standin)->confirmTrip("t", "p", 9);
            FAIL() << status;
        } catch (const ServiceFault& f) {
            EXPECT_STREQ(f.what(), "Rit 9 is onbekend");
            EXPECT_EQ(f.faultCode(), "soap:Server");
        }
    }
}

TEST(SoapClient, Status500WithoutFaultIsReadAsSuccess)
{
    StandIn standin(R"({"answers":[{"op":"confirmTrip","status":500,"result":{"Code":100}}]})");
    // A 500 answer is parsed like any other, since that is also the status a fault may arrive
    // with; without a fault the result is simply returned. A 404 is refused before that, as the
    // next test shows.
    auto r = clientFor(standin)->confirmTrip("t", "p", 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Code, 100);
}

TEST(SoapClient, FormBForRefusedStatus)
{
    StandIn standin(R"({"answers":[{"op":"*","status":404,"reason":"Not Found","content_type":"text/html",
                        "body":"<html>gone</html>"}]})");
    try {
        clientFor(standin)->retrieveTrips("t", "p");
        FAIL();
    } catch (const TransportError& e) {
        // The message is built from the reason phrase of the answer, the status in brackets and
        // the endpoint in quotes.
        EXPECT_EQ(std::string(e.what()), "Not Found (404) - '" + standin.endpoint() + "'");
        EXPECT_EQ(e.statusCode(), 404);
    }
}

TEST(SoapClient, FormCForPlainOrHtmlContent)
{
    // The second type is in capitals to show that the comparison ignores case, while the message
    // repeats the type as it was received.
    for (const char* type : {"text/html", "TEXT/PLAIN"}) {
        StandIn standin(std::string(R"({"answers":[{"op":"*","content_type":")") + type + R"(","body":"<html/>"}]})");
        try {
            clientFor(standin)->retrieveTrips("t", "p");
            FAIL() << type;
        } catch (const TransportError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Received content of invalid Content-Type setting: ") + type
                                                 + " - SOAP expects \"text/xml\"");
        }
    }
    // With a charset the answer is handed on and fails as XML instead.
    StandIn standin(R"({"answers":[{"op":"*","content_type":"text/html; charset=utf-8","body":"<html><p></html>"}]})");
    // The unclosed p element matters here: a well-formed page would parse and then fail on its
    // root element instead.
    EXPECT_THROW(clientFor(standin)->retrieveTrips("t", "p"), XmlParseError);
}

TEST(SoapClient, FormAForUnreachableHost)
{
    // Uses a port on which nothing listens, so the connection fails before any HTTP is spoken.
    const std::string endpoint = "https://127.0.0.1:" + std::to_string(orvanta::test::closedPort())
                               + "/WebService.asmx";
    auto svc = GetWebServiceSoap(endpoint, std::make_shared<SoapClient>(StandIn::trustingOptions()));
    try {
        svc->confirmTrip("t", "p", 1);
        FAIL();
    } catch (const TransportError& e) {
        // Only the end of the message is fixed by the client; the text before it depends on the
        // cause of the failure and is not compared.
        const std::string tail = " - URL:" + endpoint + " - SOAPAction:" + ServiceNamespace() + "confirmTrip";
        const std::string msg = e.what();
        // Needed before the subtraction below, which is unsigned and would wrap around for a
        // message shorter than the tail.
        ASSERT_GT(msg.size(), tail.size());
        EXPECT_EQ(msg.substr(msg.size() - tail.size()), tail);
        EXPECT_EQ(msg.find('\n'), std::string::npos);
    }
}

TEST(SoapClient, ReconnectsAfterFormA)
{
    // Half an answer, then the connection drops.
    StandIn standin(R"({"answers":[{"op":"confirmTrip","match":{"tripId":"2"},"close":"mid"}]})");
    auto svc = clientFor(standin);
    EXPECT_EQ(svc->confirmTrip("t", "p", 1)->Code, 100);
    EXPECT_THROW(svc->confirmTrip("t", "p", 2), TransportError);
    EXPECT_EQ(svc->confirmTrip("t", "p", 3)->Code, 100);
    const auto reqs = standin.requests();
    // Three requests for three calls: the broken second one was received once and was not sent
    // again on its own.
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].conn, reqs[1].conn);
    // The second call still used the first connection; the drop makes the third call open a new
    // one, and the same client object goes on working.
    EXPECT_NE(reqs[1].conn, reqs[2].conn);
}

TEST(SoapClient, CertificateChecks)
{
    for (const char* cert : {"wronghost", "expired"}) {
        StandIn standin("{}", cert);
        try {
            clientFor(standin)->retrieveTrips("t", "p");
            FAIL() << cert;
        } catch (const TransportError& e) {
            EXPECT_NE(std::string(e.what()).find(" - URL:" + standin.endpoint()), std::string::npos) << e.what();
        }
        EXPECT_TRUE(standin.requests().empty()) << cert;
    }
    // Without the test CA the system store alone does not trust the stand-in.
    if (orvanta::test::underWine())
        GTEST_SKIP() << "under Wine, Schannel without a CA given in memory trusts every certificate";
    StandIn standin;
    TransportOptions systemOnly;
    auto svc = GetWebServiceSoap(standin.endpoint(), std::make_shared<SoapClient>(systemOnly));
    EXPECT_THROW(svc->retrieveTrips("t", "p"), TransportError);
}

TEST(SoapClient, BuiltInCaIsTrusted)
{
    // The flag is set when the program is built, so this test is skipped, not failed, in a build
    // without that file.
    if (!ORVANTA_CA_BAKED)
        GTEST_SKIP() << "built without ORVANTA_CA_FILE";
    StandIn standin;
    // No client is passed in, so trust has to come from the factory's defaults and not from
    // trustingOptions().
    auto svc = GetWebServiceSoap(standin.endpoint());
    EXPECT_EQ(svc->confirmTrip("t", "p", 1)->Code, 100);
}

TEST(SoapClient, LargeBodyGoesWithItsLengthAnnounced)
{
    StandIn standin;
    // Sized in full before any address is taken. Growing the vector in the loop could move its
    // elements and leave the pointers in list dangling.
    std::vector<TripUpdate> updates(2000);
    ArrayOfTripUpdate list;
    for (size_t i = 0; i < updates.size(); ++i) {
        updates[i].TripId = int(i);
        updates[i].ExtRemarks.set(std::string(20, 'x'));
        list.push_back(&updates[i]);
    }
    EXPECT_EQ(clientFor(standin)->updateTrips("t", "p", list)->Code, 100);
    const auto reqs = standin.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // Each update takes at least 130 bytes (45 of them for ExtRemarks), so 2000 of them give over
    // 260000 bytes, well past the 98304 asked for here.
    EXPECT_GT(reqs[0].body.size(), 32768u * 3);
    EXPECT_EQ(reqs[0].header("Content-Length"), std::to_string(reqs[0].body.size()));
    // The body must go out in one piece under its announced length, not in chunks, and without
    // first asking the server for permission to continue.
    EXPECT_EQ(reqs[0].header("Transfer-Encoding"), "");
    EXPECT_EQ(reqs[0].header("Expect"), "");
}

TEST(SoapClient, FactoryDefaultsAndScheme)
{
    auto client = std::make_shared<SoapClient>();
    EXPECT_EQ(client->endpoint(), ServiceEndpoint());
    EXPECT_EQ(ServiceEndpoint(), ServiceNamespace() + "WebService.asmx");
    auto same = GetWebServiceSoap("", client);
    // A client that is passed in comes back as the same object, not as a copy or a wrapper.
    EXPECT_EQ(same.get(), client.get());
    try {
        // The scheme is checked when the client is made, so a bad address shows up here and not at
        // the first call.
        GetWebServiceSoap("ftp://host/x");
        FAIL();
    } catch (const TransportError& e) {
        EXPECT_STREQ(e.what(), "Invalid url 'ftp://host/x' - only supports 'http' and 'https' schemes");
    }
}

}  // namespace
