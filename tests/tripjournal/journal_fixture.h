#pragma once

// What the trip journal's tests share: a fixed start, a run, a booked trip, and what the keeper said.
#include <chrono>
#include <string>
#include <vector>

#include "shell/trip_journal_keeper.h"
#include "tripjournal/trip_journal.h"

namespace orvanta::test {

inline const orvanta::tripjournal::Time kStart = orvanta::tripjournal::Time(
    std::chrono::sys_days(std::chrono::year(2027) / 1 / 9).time_since_epoch());

inline orvanta::tripjournal::Time kInstant(int minute)
{
    return kStart + std::chrono::minutes(minute);
}

inline orvanta::tripjournal::RunRecord intakeRun(orvanta::tripjournal::Time at)
{
    return {
        0, "Ritten ophalen", "service", at, at + std::chrono::seconds(1), "Ritten ophalen: 1 geboekt, 0 geannuleerd"};
}

inline orvanta::jobs::TripEvents bookedTrip(std::int64_t trip, orvanta::tripjournal::Time at,
                                            const std::string& reason = {})
{
    orvanta::jobs::TripEvent fetched(at, orvanta::jobs::TripEventKind::Fetched, trip);
    fetched.tripTime = "2027-01-09 09:02";
    fetched.from = "Stationsplein 1, Utrecht";
    orvanta::jobs::TripEvent booked(at, orvanta::jobs::TripEventKind::Booked, trip, reason);
    booked.ride = std::to_string(trip + 1000);
    return {fetched, booked};
}

// What the keeper says, as the shell's log would show it.
struct Said {
    std::vector<std::string> warnings, lines;
    orvanta::shell::TripJournalKeeper::Say say()
    {
        return {[this](const std::string& l) { warnings.push_back(l); },
                [this](const std::string& l) { lines.push_back(l); }};
    }
};

}  // namespace orvanta::test
