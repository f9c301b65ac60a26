/*
 * Checks the service's records: the flags that tell a set field from an untouched one, the
 * agreement between request writer and response reader, and the release of nested objects. The
 * round trip lifts the TripArray element out of a written updateTrips request and wraps it in a
 * retrieveTrips response, so the two sides are held against each other instead of against fixed
 * text. The release test asserts little by itself and depends on a leak checker, so it is skipped
 * in other builds.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <optional>

#include "service/record_fields.h"
#include "service/records.h"
#include "service/request_writer.h"
#include "service/response_reader.h"
#include "service/service_constants.h"

using namespace orvanta::service;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with this macro, Clang through __has_feature. The latter is
// tested in a nested #if because a preprocessor that lacks it could not parse the call, even
// behind defined() in the same condition.
constexpr bool kLeakChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif
#else
constexpr bool kLeakChecked = false;
#endif

// Counts every flag of a record through its field table.
template <class R>
int specifiedCount(const R& record)
{
    int n = 0;
    for (const auto& field : RecordInfo<R>::fields)
        std::visit(
            [&](auto member) {
                // Members differ in type, so the check is made at compile time for each one: a
                // member without specified() adds no code, and a flag adds 0 or 1.
                if constexpr (requires { (record.*member).specified(); })
                    n += (record.*member).specified();
            },
            field.member);
    return n;
}

TEST(Records, NewRecordsAreEmptyAndUnflagged)
{
    Trip trip;
    EXPECT_EQ(specifiedCount(trip), 0);
    EXPECT_EQ(trip.TripId, 0);
    EXPECT_EQ(trip.Price, 0.0);
    EXPECT_FALSE(trip.Invalid);
    // An absent date is a null pointer, not an empty DateTimeValue.
    EXPECT_EQ(trip.DateTime, nullptr);
    EXPECT_EQ(specifiedCount(Passenger{}), 0);
    EXPECT_EQ(specifiedCount(TripUpdate{}), 0);
    EXPECT_EQ(specifiedCount(RequestTripResponse{}), 0);
}

TEST(Records, SetterRaisesTheFlagAlsoForEmptyValues)
{
    Trip trip;
    trip.CostCenter.set("");
    EXPECT_TRUE(trip.CostCenterSpecified());
    EXPECT_EQ(trip.CostCenter.value(), "");
    trip.Passengers.set({});
    EXPECT_TRUE(trip.PassengersSpecified());
    // Two set calls, two flags: set raises the flag of its own field only, and does so even for an
    // empty string or list.
    EXPECT_EQ(specifiedCount(trip), 2);

    RequestTripResponse r;
    r.Message_.set("x");
    EXPECT_TRUE(r.MessageSpecified());
    Passenger p;
    p.Name_.set("Jan");
    EXPECT_TRUE(p.NameSpecified());
}

// A response envelope around the given result content.
std::string retrieveTripsResponse(const std::string& result)
{
    // The result is inserted without escaping, so callers must pass well-formed XML. Its elements
    // inherit the default namespace declared on retrieveTripsResponse.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body><retrieveTripsResponse xmlns=\""
         + ServiceNamespace() + "\"><retrieveTripsResult>" + result
         + "</retrieveTripsResult></retrieveTripsResponse></soap:Body></soap:Envelope>";
}

// The update fields share their wire names with a trip's: an update the
// request writer wrote, read back as a trip by the response reader, shows that
// both sides spell every field and its value alike.
struct UpdateCase {
    const char* name;
    // With nullopt the test never calls set, so the flag stays down; an empty string is set and
    // raises it.
    std::optional<std::string> extRemarks;
    double price;
    std::int32_t statusCode;
    std::int32_t tripId;
};

class UpdateWrittenAndReadBack : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateWrittenAndReadBack, KeepsEveryField)
{
    TripUpdate update;
    if (GetParam().extRemarks)
        update.ExtRemarks.set(*GetParam().extRemarks);
    update.Price = GetParam().price;
    update.StatusCode = GetParam().statusCode;
    update.TripId = GetParam().tripId;
    RequestWriter writer("updateTrips");
    writer.addUpdateList("TripArray", {&update});
    const std::string request = writer.text();
    // The search is for the bare tag, so the writer must emit it without attributes. The first
    // match is the list itself, even in the row whose remarks contain "<TripArray>", because the
    // remarks come later.
    const std::size_t from = request.find("<TripArray>");
    const std::size_t to = request.find("</TripArray>");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << request;

    // The length takes in the closing tag, which has 12 characters: with from at 10 and to at 50
    // it is 52, ending just after the tag.
    std::string response = retrieveTripsResponse("<Code>100</Code>"
                                                 + request.substr(from, to + std::strlen("</TripArray>") - from));
    const auto read = readRetrieveTripsResponse(response);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->TripArray.value().size(), 1u);
    ASSERT_TRUE(read->TripArray.value()[0]);
    const Trip& trip = *read->TripArray.value()[0];
    EXPECT_EQ(trip.ExtRemarksSpecified(), update.ExtRemarksSpecified()) << request;
    if (update.ExtRemarksSpecified()) {
        EXPECT_EQ(trip.ExtRemarks.value(), update.ExtRemarks.value()) << request;
    }
    // The comparison is exact, so the written digits must restore the very same double, also for
    // 0.1 and 1e-7. Infinity equals itself and can be a row; NaN could not, since it never
    // compares equal.
    EXPECT_EQ(trip.Price, update.Price) << request;
    EXPECT_EQ(trip.StatusCode, update.StatusCode) << request;
    EXPECT_EQ(trip.TripId, update.TripId) << request;
}

// The rows cover markup that needs escaping, UTF-8 sequences of two to four bytes, and the limits
// of the integers. Each name becomes part of a test name, so it must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateWrittenAndReadBack,
    ::testing::Values(UpdateCase{"Plain", "Afgehandeld", 12.5, 3, 77}, UpdateCase{"NoRemarks", std::nullopt, 0, 0, 0},
                      UpdateCase{"EmptyRemarks", "", -2.5, -1, -1},
                      UpdateCase{"MarkupInRemarks", "a<b&c>\"d' ]]> <TripArray>", 0.1, 6, 1},
                      UpdateCase{"NonAsciiRemarks", "Zo\xc3\xab \xe2\x82\xac \xe6\xbc\xa2 \xf0\x9f\x9a\x95\tx", 1e-7, 1,
                                 2},
                      UpdateCase{"LargestValues", "x", 123456789012345.0, INT_MAX, INT_MAX},
                      UpdateCase{"SmallestValues", "x", -1e20, INT_MIN, INT_MIN},
                      UpdateCase{"Infinite", "x", std::numeric_limits<double>::infinity(), 0, 5},
                      UpdateCase{"NegativeInfinite", "x", -std::numeric_limits<double>::infinity(), 0, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// The answer of retrieveTrips carries the fields of every answer under the
// same names: "Message" lands in Message_ there too.
TEST(Records, TripResponseReadsTheBaseAnswersFields)
{
    std::string response = retrieveTripsResponse(
        "<Code>100</Code><Message>Zo\xc3\xab</Message><TripArray><Trip><TripId>4</TripId></Trip></TripArray>");
    const auto read = readRetrieveTripsResponse(response);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Code, 100);
    ASSERT_TRUE(read->MessageSpecified());
    EXPECT_EQ(read->Message_.value(), "Zo\xc3\xab");
    ASSERT_EQ(read->TripArray.value().size(), 1u);
    EXPECT_EQ(read->TripArray.value()[0]->TripId, 4);
}

// Checked by the sanitizer build's leak checker alone (scripts/test-asan):
// elsewhere nothing could fail, so it does not run.
TEST(RecordsLeakCheckOnly, ResponseReleasesTripsPassengersAndDateTimes)
{
    if (!kLeakChecked)
        GTEST_SKIP() << "only the leak checker of the sanitizer build can fail this";
    // Released through the base, as the jobs do.
    std::unique_ptr<ServiceRecord> owner;
    {
        auto response = std::make_unique<RequestTripResponse>();
        ArrayOfTrip trips;
        auto first = std::make_unique<Trip>();
        ArrayOfPassenger passengers;
        for (int i = 0; i < 3; ++i)
            passengers.push_back(std::make_unique<Passenger>());
        first->Passengers.set(std::move(passengers));
        first->DateTime = std::make_unique<DateTimeValue>("2009-12-04T14:30:00");
        first->PlacedDateTime = std::make_unique<DateTimeValue>("2009-12-01");
        first->UpdateTime = std::make_unique<DateTimeValue>("");
        trips.push_back(std::move(first));
        trips.push_back(std::make_unique<Trip>());
        trips.push_back(nullptr);  // an empty entry is skipped
        response->TripArray.set(std::move(trips));
        // The null entry stays in the list and counts: two trips and one null make 3.
        EXPECT_EQ(response->TripArray.value().size(), 3u);
        // After the move response is null, so leaving the block frees nothing and owner alone
        // holds the whole tree.
        owner = std::move(response);
    }
    // Deletes through the base pointer, which needs a virtual destructor in ServiceRecord to reach
    // the trips, their passengers and their dates. Anything left behind is reported by the leak
    // checker, not by an expectation here.
    owner.reset();
}

}  // namespace
