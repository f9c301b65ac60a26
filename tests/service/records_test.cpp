#include <gtest/gtest.h>

#include "service/record_fields.h"
#include "service/records.h"

using namespace orvanta::service;

namespace {

#if defined(__SANITIZE_ADDRESS__)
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
        std::visit([&](auto member) {
            if constexpr (requires { (record.*member).specified(); })
                n += (record.*member).specified();
        }, field.member);
    return n;
}

TEST(Records, NewRecordsAreEmptyAndUnflagged)
{
    Trip trip;
    EXPECT_EQ(specifiedCount(trip), 0);
    EXPECT_EQ(trip.TripId, 0);
    EXPECT_EQ(trip.Price, 0.0);
    EXPECT_FALSE(trip.Invalid);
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
    EXPECT_EQ(specifiedCount(trip), 2);

    RequestTripResponse r;
    r.Message_.set("x");
    EXPECT_TRUE(r.MessageSpecified());
    Passenger p;
    p.Name_.set("Jan");
    EXPECT_TRUE(p.NameSpecified());
}

TEST(Records, FieldTablesUseTheWireNames)
{
    EXPECT_EQ(RecordInfo<RequestTripResponse>::fields[1].name, "Message");
    EXPECT_EQ(RecordInfo<Passenger>::fields[3].name, "Name");
    EXPECT_EQ(RecordInfo<Trip>::fields.size(), 32u);
    EXPECT_EQ(RecordInfo<Trip>::fields.front().name, "BookingNr");
    EXPECT_EQ(RecordInfo<Trip>::fields.back().name, "UpdateTime");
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
        EXPECT_EQ(response->TripArray.value().size(), 3u);
        owner = std::move(response);
    }
    owner.reset();
}

}  // namespace
