#pragma once

#include <string>

#include "jobs/trip_event.h"

namespace orvanta::intake {

// What a writer did with one trip.
enum class TripWritten {
    NotStored,  // said in the log; the trip must not be confirmed
    Booked,     // a new or changed ride
    Cancelled,
    Untouched,  // nothing to do for its status (or nothing left to cancel)
};

// What a writer knows of the trip it wrote last, for the trip journal.
struct WrittenRide {
    std::string ride;     // its ride number (link method 1) or booking key (0)
    bool existed = false; // written into the ride the trip already had
    std::string reason;   // why it was not stored
};

// What one intake run did: counted as values for the status line and the
// health state, never read back from the log.
struct IntakeOutcome {
    int booked = 0;
    int cancelled = 0;
    int notStored = 0;
    // The service did not hand out the trips (its error, as shown, or its
    // answer code); the run wrote nothing.
    std::string failure;
    // The service answered with a code other than 100 (a wrong login, a
    // blocked account): `failure` names the code.
    bool refused = false;
    // Every trip's events, in the order they happened.
    jobs::TripEvents events;
};

}  // namespace orvanta::intake
