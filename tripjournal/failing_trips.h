#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tripjournal/journal_event.h"

namespace orvanta::tripjournal {

// Which trips are failing, from their events in the order they happened. A
// trip whose booking or confirmation failed, or whose feedback row the
// service refused, is failing until a later event stores, confirms or
// reports it, or someone puts it aside; put aside, it counts again only when
// it fails anew in another way.
class FailingTrips {
public:
    struct Failure {
        std::int64_t tripId = 0;
        Time since;         // when its failing began
        JournalEvent last;  // its latest failure
    };
    enum class Change { None, Started, Ended };

    // The event taken in; whether the trip started or stopped failing by it.
    Change apply(const JournalEvent& event);

    std::optional<Failure> failure(std::int64_t tripId) const;
    // Each of its failures still open: of its booking, its confirmation, its feedback rows.
    std::vector<JournalEvent> openFailures(std::int64_t tripId) const;
    // Every failing trip, the longest failing first.
    std::vector<Failure> all() const;
    std::size_t size() const { return open_.size(); }

private:
    struct Open {
        Time since;
        JournalEvent last;
    };
    // Per failing trip, per thing it settles (booking, confirmation, each feedback), its open failure.
    std::map<std::int64_t, std::map<std::string, Open>> open_;
    // Per trip put aside, per thing, the text of the failure put aside.
    std::map<std::int64_t, std::map<std::string, std::string>> aside_;
};

}  // namespace orvanta::tripjournal
