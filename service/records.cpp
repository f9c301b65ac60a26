#include "service/records.h"

namespace orvanta::service {

Trip::~Trip()
{
    // Entries first, then the list, then the date-time values.
    Passengers.set({});
    DateTime.reset();
    PlacedDateTime.reset();
    UpdateTime.reset();
}

RequestTripResponse::~RequestTripResponse()
{
    TripArray.set({});
}

}  // namespace orvanta::service
