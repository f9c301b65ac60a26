// Transport limits: a silent peer is bounded by the stall limit, a slow but
// steady one is not cut off.
#include <gtest/gtest.h>

#include <chrono>

#include "service/errors.h"
#include "service/soap_client.h"
#include "tests/support/standin.h"

using namespace orvanta::service;
using orvanta::test::StandIn;

namespace {

TEST(HttpTransport, StallLimitEndsASilentCall)
{
    StandIn standin(R"({"answers":[{"op":"*","stall":20}]})");
    TransportOptions o = StandIn::trustingOptions();
    o.stallLimit = std::chrono::seconds(2);
    auto svc = GetWebServiceSoap(false, standin.endpoint(), std::make_shared<SoapClient>(o));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(svc->retrieveTrips("t", "p"), TransportError);
    // curl averages speed over a few seconds, so the cut comes some seconds after the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST(HttpTransport, SlowTrickleIsNotCutOff)
{
    StandIn standin(R"({"answers":[{"op":"*","trickle":0.004,"result":{"Code":100}}]})");
    TransportOptions o = StandIn::trustingOptions();
    o.stallLimit = std::chrono::seconds(1);  // the whole answer takes longer, but bytes keep coming
    auto svc = GetWebServiceSoap(false, standin.endpoint(), std::make_shared<SoapClient>(o));
    auto r = svc->confirmTrip("t", "p", 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Code, 100);
}

TEST(HttpTransport, ConnectionClosedMidAnswerIsFormA)
{
    StandIn standin(R"({"answers":[{"op":"*","close":"mid","times":1}]})");
    auto svc = GetWebServiceSoap(false, standin.endpoint(), std::make_shared<SoapClient>(StandIn::trustingOptions()));
    try {
        svc->retrieveTrips("t", "p");
        FAIL();
    } catch (const TransportError& e) {
        EXPECT_NE(std::string(e.what()).find(" - SOAPAction:"), std::string::npos);
    }
    EXPECT_EQ(svc->retrieveTrips("t", "p")->Code, 100);
}

}  // namespace
