// Transport limits: a silent peer is bounded by the stall limit, a slow but
// steady one is not cut off by it, and no call outlasts the total limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

#include "liveness/bounded_wait.h"

#include "service/errors.h"
#include "service/service_constants.h"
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
    auto svc = GetWebServiceSoap(standin.endpoint(), std::make_shared<SoapClient>(o));
    const auto start = std::chrono::steady_clock::now();
    try {
        svc->retrieveTrips("t", "p");
        ADD_FAILURE() << "a silent call answered";
    } catch (const TransportError& e) {
        // Connected, so the answer is what did not come.
        EXPECT_EQ(int(e.failure()), int(TransportFailure::TimedOut)) << e.what();
    }
    // curl averages speed over a few seconds, so the cut comes some seconds after the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST(HttpTransport, SlowTrickleIsNotCutOff)
{
    StandIn standin(R"({"answers":[{"op":"*","trickle":0.004,"result":{"Code":100}}]})");
    TransportOptions o = StandIn::trustingOptions();
    o.stallLimit = std::chrono::seconds(1);  // the whole answer takes longer, but bytes keep coming
    auto svc = GetWebServiceSoap(standin.endpoint(), std::make_shared<SoapClient>(o));
    auto r = svc->confirmTrip("t", "p", 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Code, 100);
}

TEST(HttpTransport, TotalLimitCutsATrickleThatNeverStalls)
{
    // A byte every 50 ms: the answer would take some 20 s, and never stalls for a second.
    StandIn standin(R"({"answers":[{"op":"*","trickle":0.05,"result":{"Code":100}}]})");
    TransportOptions o = StandIn::trustingOptions();
    o.stallLimit = std::chrono::seconds(1);
    o.totalLimit = std::chrono::seconds(2);
    auto svc = GetWebServiceSoap(standin.endpoint(), std::make_shared<SoapClient>(o));
    const auto start = std::chrono::steady_clock::now();
    try {
        svc->confirmTrip("t", "p", 1);
        ADD_FAILURE() << "the call went through";
    } catch (const TransportError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Operation timed out after 2")) << e.what();
        EXPECT_NE(std::string(e.what()).find(" - SOAPAction:"), std::string::npos) << e.what();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1900));  // curl's timers round to the millisecond
    EXPECT_LT(took, std::chrono::seconds(5));
    // The connection is closed with the cut; the next call opens a new one.
    standin.setScenario(R"({})");
    EXPECT_EQ(svc->confirmTrip("t", "p", 1)->Code, 100);
    EXPECT_EQ(standin.connections(), 2);
}

// A watchdog reads a call in flight as a wait that ends by itself: alive for as
// long as the call, up to its total limit and a little grace, not beyond.
TEST(HttpTransport, ACallInFlightIsABoundedWait)
{
    using orvanta::liveness::alive;
    using orvanta::liveness::Clock;
    constexpr auto beats = std::chrono::milliseconds(300);  // nothing beats in this process
    StandIn standin(R"({"answers":[{"op":"*","delay":2,"result":{"Code":100}}]})");
    TransportOptions o = StandIn::trustingOptions();
    o.totalLimit = std::chrono::seconds(20);
    auto svc = GetWebServiceSoap(standin.endpoint(), std::make_shared<SoapClient>(o));

    std::atomic<bool> calling{true};
    int looks = 0, silent = 0;
    bool pastTotal = true, pastGrace = false;
    const auto start = Clock::now();
    std::thread watcher([&] {
        while (calling) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!calling)
                break;
            ++looks;
            silent += !alive(beats);
            // A second into the call: where its bound falls.
            if (looks == 50) {
                pastTotal = alive(beats, start + o.totalLimit);
                pastGrace = alive(beats, start + o.totalLimit + std::chrono::seconds(30));
            }
        }
    });
    const auto reply = svc->confirmTrip("t", "p", 1);
    calling = false;
    watcher.join();

    ASSERT_TRUE(reply);
    EXPECT_GT(looks, 50);
    EXPECT_EQ(silent, 0) << "of " << looks << " looks during the call";
    EXPECT_TRUE(pastTotal) << "the bound covers the whole total limit";
    EXPECT_FALSE(pastGrace) << "the bound ends a little after the total limit";
    std::this_thread::sleep_for(beats + std::chrono::milliseconds(100));
    EXPECT_FALSE(alive(beats)) << "after the call nothing holds the process alive";
}

TEST(HttpTransport, ConnectionClosedMidAnswerIsFormA)
{
    StandIn standin(R"({"answers":[{"op":"*","close":"mid","times":1}]})");
    auto svc = GetWebServiceSoap(standin.endpoint(), std::make_shared<SoapClient>(StandIn::trustingOptions()));
    try {
        svc->retrieveTrips("t", "p");
        FAIL();
    } catch (const TransportError& e) {
        EXPECT_NE(std::string(e.what()).find(" - SOAPAction:"), std::string::npos);
    }
    EXPECT_EQ(svc->retrieveTrips("t", "p")->Code, 100);
}

// What went wrong before an answer, as the check says it: the name, the
// connection, or why the server's certificate does not verify.
TEST(HttpTransport, AFailureBeforeTheAnswerSaysItsCause)
{
    struct Case {
        const char* cert;  // the stand-in's; none: no stand-in
        std::string endpoint;
        TransportFailure failure;
    };
    const std::string closed = "https://127.0.0.1:" + std::to_string(orvanta::test::closedPort()) + "/WebService.asmx";
    for (const Case& c :
         {Case{"wronghost", "", TransportFailure::WrongHostName},
          Case{"expired", "", TransportFailure::CertificateExpired},
          Case{"selfsigned", "", TransportFailure::UnknownIssuer},
          Case{nullptr, closed, TransportFailure::NoConnection},
          Case{nullptr, "https://no-such-host.invalid/WebService.asmx", TransportFailure::HostNotFound}}) {
        std::unique_ptr<StandIn> standin = c.cert ? std::make_unique<StandIn>("{}", c.cert) : nullptr;
        const std::string endpoint = standin ? standin->endpoint() : c.endpoint;
        auto svc = GetWebServiceSoap(endpoint, std::make_shared<SoapClient>(StandIn::trustingOptions()));
        try {
            svc->retrieveTrips("t", "p");
            ADD_FAILURE() << endpoint << " answered";
        } catch (const TransportError& e) {
            EXPECT_EQ(int(e.failure()), int(c.failure)) << (c.cert ? c.cert : endpoint) << ": " << e.what();
        }
    }
    // An answer refused by its HTTP status is none of those.
    StandIn refusing(R"({"answers":[{"op":"*","status":404,"reason":"Not Found","body":"x"}]})");
    try {
        GetWebServiceSoap(refusing.endpoint(), std::make_shared<SoapClient>(StandIn::trustingOptions()))
            ->retrieveTrips("t", "p");
        ADD_FAILURE() << "404 answered";
    } catch (const TransportError& e) {
        EXPECT_EQ(int(e.failure()), int(TransportFailure::Other)) << e.what();
    }
}

// A failure inside libcurl's callbacks must not unwind through its C frames:
// it ends the call as a connection failure, and the next call connects anew.
struct CallbackFailure {
    const char* name;
    TransportOptions::Piece piece;
    bool outOfMemory;
    std::string description;
};

class HttpTransportCallbacks : public ::testing::TestWithParam<CallbackFailure> {};

TEST_P(HttpTransportCallbacks, FailureEndsTheCallAsFormA)
{
    StandIn standin(R"({"trips":[{"TripId":5}]})");
    bool failing = true;
    int raised = 0;
    TransportOptions o = StandIn::trustingOptions();
    o.onPiece = [&](TransportOptions::Piece piece) {
        if (!failing || piece != GetParam().piece)
            return;
        ++raised;
        if (GetParam().outOfMemory)
            throw std::bad_alloc();
        throw std::runtime_error("schijf vol");
    };
    auto svc = GetWebServiceSoap(standin.endpoint(), std::make_shared<SoapClient>(o));
    try {
        svc->retrieveTrips("t", "p");
        ADD_FAILURE() << "the call went through";
    } catch (const TransportError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().description + " - URL:" + standin.endpoint()
                                             + " - SOAPAction:" + ServiceNamespace() + "retrieveTrips");
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a transport error: " << e.what();
    }
    EXPECT_EQ(raised, 1);  // the transfer stopped at the first failure

    failing = false;
    const auto reply = svc->retrieveTrips("t", "p");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->TripArray.value().size(), 1u);
    EXPECT_EQ(standin.connections(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpTransportCallbacks,
    ::testing::Values(CallbackFailure{"OutOfMemoryInHeader", TransportOptions::Piece::Header, true, "Out of memory"},
                      CallbackFailure{"OutOfMemoryInBody", TransportOptions::Piece::Body, true, "Out of memory"},
                      CallbackFailure{"ErrorInBody", TransportOptions::Piece::Body, false, "schijf vol"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
