#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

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

    // The run and its events; once a day after that, the events older than
    // `keepDays` go. Never throws.
    void record(const tripjournal::RunRecord& run, const jobs::TripEvents& events, tripjournal::Time now, int keepDays);
    // Why the journal is not written; empty while it is.
    const std::string& problem() const { return problem_; }

private:
    void write(const tripjournal::RunRecord& run, const jobs::TripEvents& events);
    void pruneWhenDue(tripjournal::Time now, int keepDays);

    std::filesystem::path file_;
    Say say_;
    std::unique_ptr<tripjournal::TripJournal> journal_;
    std::string problem_;
};

}  // namespace orvanta::shell
