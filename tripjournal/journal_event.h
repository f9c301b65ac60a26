#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "jobs/trip_event.h"

namespace orvanta::tripjournal {

using Time = std::chrono::system_clock::time_point;

// One job run, as the journal keeps it beside its events.
struct RunRecord {
    std::int64_t id = 0;  // given by append()
    std::string job;      // "Ritten ophalen", ...
    std::string face;     // what ran it: "venster", "service", "proefrun"
    Time started, ended;
    std::string outcome;  // the run's outcome line
};

// One event read back, with the run it belongs to.
struct JournalEvent {
    jobs::TripEvent event;
    std::string kind;  // jobs::tripEventName of event.kind
    std::int64_t run = 0;
    std::string job, face;
};

}  // namespace orvanta::tripjournal
