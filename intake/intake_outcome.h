#pragma once

#include <string>

namespace orvanta::intake {

// What a writer did with one trip.
enum class TripWritten {
    NotStored,  // said in the log; the trip must not be confirmed
    Booked,     // a new or changed ride
    Cancelled,
    Untouched,  // nothing to do for its status (or nothing left to cancel)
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
};

}  // namespace orvanta::intake
