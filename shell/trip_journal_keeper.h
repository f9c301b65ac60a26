#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/trip_event.h"
#include "tripjournal/trip_journal.h"

namespace orvanta::shell {

// The shell's hold on the link's trip journal. Booking never waits for it:
// a journal that cannot be written is said once as a warning and once when
// it writes again, and the run goes on as it would without one.
class TripJournalKeeper {
public:
    struct Say {
        std::function<void(const std::string&)> warning, line;
    };
    TripJournalKeeper(std::filesystem::path file, Say say);
    ~TripJournalKeeper();

    // A trip that started or stopped failing with a run's events.
    struct FailingChange {
        std::int64_t tripId = 0;
        bool started = false;
        std::string text;  // its failure, when it started
    };

    // The run and its events; once a day after that, the events older than
    // `keepDays` go. Never throws. Returns the trips that started or stopped
    // failing with these events.
    std::vector<FailingChange> record(const tripjournal::RunRecord& run, const jobs::TripEvents& events,
                                      tripjournal::Time now, int keepDays);
    // The failing trips: as the journal held them when it was first opened, and every run since.
    const tripjournal::FailingTrips& failing() const { return failing_; }
    // The journal opened (and its failing trips read) now, if not yet; false when it cannot be.
    bool open();
    // The trip as the service last sent it (JSON), from the journal.
    std::optional<std::string> tripAsFetched(std::int64_t tripId);

    // Why the journal is not written; empty while it is.
    const std::string& problem() const { return problem_; }

private:
    void write(const tripjournal::RunRecord& run, const jobs::TripEvents& events);
    void pruneWhenDue(tripjournal::Time now, int keepDays);

    std::filesystem::path file_;
    Say say_;
    std::unique_ptr<tripjournal::TripJournal> journal_;
    std::string problem_;
    tripjournal::FailingTrips failing_;
    bool failingRead_ = false;
    std::int64_t seenVersion_ = 0;
};

}  // namespace orvanta::shell
