#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::jobs {

// One thing that happened to one trip in a job run, as the job hands it to
// its host for the trip journal. The journal's own words for the kinds are
// tripEventName's.
enum class TripEventKind {
    Fetched,  // the service sent it (trip holds it whole)
    Booked,   // a new ride
    Changed,  // written into the ride it already had
    Cancelled,
    Untouched,  // nothing to do for its status
    NotStored,  // reason says why; it must not be confirmed
    Confirmed,
    ConfirmRefused,  // code and reason: the service's answer
    Reported,        // a feedback row accepted
    ReportRefused,   // a feedback row refused, with its code
    PutAside,        // someone put its failure aside: reason says why and who
};

struct TripEvent {
    TripEvent() = default;
    TripEvent(std::chrono::system_clock::time_point t, TripEventKind k, std::int64_t trip, std::string why = {})
        : time(t), kind(k), tripId(trip), reason(std::move(why))
    {}

    std::chrono::system_clock::time_point time;
    TripEventKind kind = TripEventKind::Fetched;
    std::int64_t tripId = 0;
    std::string ride;    // ride number (or booking key) where one is known
    int code = 0;        // the service's answer code (confirmations, feedback); fetched: the trip's status
    std::string reason;  // why not stored or refused; the service's message
    // Fetched only: what a person looks for, and the whole trip (JSON) so
    // that it can be written again.
    std::string tripTime, from, to, passengers, trip;
};

using TripEvents = std::vector<TripEvent>;

// "fetched", "booked", ...: the names the journal stores and prints.
inline const char* tripEventName(TripEventKind kind)
{
    switch (kind) {
    case TripEventKind::Fetched: return "fetched";
    case TripEventKind::Booked: return "booked";
    case TripEventKind::Changed: return "changed";
    case TripEventKind::Cancelled: return "cancelled";
    case TripEventKind::Untouched: return "untouched";
    case TripEventKind::NotStored: return "not_stored";
    case TripEventKind::Confirmed: return "confirmed";
    case TripEventKind::ConfirmRefused: return "confirm_refused";
    case TripEventKind::Reported: return "reported";
    case TripEventKind::ReportRefused: return "report_refused";
    case TripEventKind::PutAside: return "put_aside";
    }
    return "";
}

}  // namespace orvanta::jobs
