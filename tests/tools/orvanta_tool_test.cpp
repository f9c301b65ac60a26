// orvanta-tool as an operator runs it, against the stand-in over HTTPS.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "tests/support/standin.h"

using orvanta::test::StandIn;

namespace {

struct ToolRun {
    int exitCode;
    std::string out, err;
};

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

ToolRun tool(const std::vector<std::string>& args)
{
    orvanta::test::TempDir dir;
    std::string cmd = quoted(ORVANTA_TOOL_PATH);
    for (const auto& a : args)
        cmd += " " + quoted(a);
    cmd += " >" + dir.file("out").string() + " 2>" + dir.file("err").string();
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, orvanta::test::readFile(dir.file("out")),
            orvanta::test::readFile(dir.file("err"))};
}

std::vector<std::string> callArgs(const StandIn& s, std::vector<std::string> rest)
{
    std::vector<std::string> a = {"call", "--endpoint", s.endpoint(), "--ca-file", ORVANTA_TEST_PKI_DIR "/ca.pem"};
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}

TEST(OrvantaTool, RetrieveTripsPrintsJson)
{
    StandIn standin(R"({"message":"ok","trips":[{"TripId":5,"DateTime":"2009-12-04T14:30:00","UpdateTime":null,
        "Passengers":[{"GroupSize":1,"Name":"A \"B\""},null],"Price":2.5}]})");
    const ToolRun r = tool(callArgs(standin, {"retrieveTrips", "test", "pw"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"Code\":100,\"Message\":\"ok\",\"TripArray\":[{\"BookingNr\":0,\"DateTime\":\"2009-12-04T14:30:00\","
              "\"Invalid\":false,\"IsViaTrip\":false,\"Passengers\":[{\"GroupSize\":1,\"IsVIP\":false,"
              "\"Name\":\"A \\\"B\\\"\"},null],\"PlacedDateTime\":null,\"Price\":2.5,\"Processed\":false,"
              "\"StatusCode\":0,\"TripId\":5,\"UpdateTime\":null}]}\n");
}

TEST(OrvantaTool, UpdateTripSendsOnlyTheGivenKeys)
{
    StandIn standin;
    ToolRun r = tool(callArgs(standin, {"updateTrip", "test", "pw", R"({"TripId":5,"StatusCode":3,"Price":0})"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\"Code\":100}\n");
    r = tool(callArgs(standin, {"confirmTrips", "test", "pw", ""}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto reqs = standin.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_NE(reqs[0].body.find("<update><Price>0</Price><StatusCode>3</StatusCode><TripId>5</TripId></update>"),
              std::string::npos);
    EXPECT_NE(reqs[1].body.find("<tripIds/>"), std::string::npos);
}

TEST(OrvantaTool, ErrorsAndUsage)
{
    StandIn standin(R"({"answers":[{"op":"*","fault":{"faultstring":"Geen toegang"}},{"op":"*","result":{}}]})");
    ToolRun r = tool(callArgs(standin, {"confirmTrip", "test", "pw", "3"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Geen toegang\n");
    EXPECT_EQ(r.out, "");

    r = tool(callArgs(standin, {"confirmTrip", "test", "pw", "abc"}));
    EXPECT_EQ(r.exitCode, 2);
    r = tool(callArgs(standin, {"updateTrip", "test", "pw", "{not json"}));
    EXPECT_EQ(r.exitCode, 2);
    r = tool({"call", "retrieveTrips"});
    EXPECT_EQ(r.exitCode, 2);
    r = tool({"frobnicate"});
    EXPECT_EQ(r.exitCode, 2);
}

TEST(OrvantaTool, NoRecordPrintsNull)
{
    StandIn standin(R"({"answers":[{"op":"*","body":"<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><r/></s:Body></s:Envelope>"}]})");
    const ToolRun r = tool(callArgs(standin, {"confirmTrip", "test", "pw", "3"}));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "null\n");
}

}  // namespace
