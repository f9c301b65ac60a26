#include "tripjournal/failing_trips.h"

#include <algorithm>

#include "tripjournal/trip_journal.h"

namespace orvanta::tripjournal {
namespace {

// What an event settles: the trip's booking, its confirmation, or one of its
// feedback reports (status and invoice apart); nothing for a fetch.
std::string settles(const jobs::TripEvent& e)
{
    using K = jobs::TripEventKind;
    switch (e.kind) {
    case K::Booked:
    case K::Changed:
    case K::Cancelled:
    case K::Untouched:
    case K::NotStored: return "booking";
    case K::Confirmed:
    case K::ConfirmRefused: return "confirmation";
    case K::Reported:
    case K::ReportRefused: return e.reason.starts_with("factuur") ? "invoice" : "status";
    case K::Fetched:
    case K::PutAside: break;
    }
    return {};
}

bool isFailure(jobs::TripEventKind kind)
{
    return kind == jobs::TripEventKind::NotStored || kind == jobs::TripEventKind::ConfirmRefused
        || kind == jobs::TripEventKind::ReportRefused;
}

}  // namespace

FailingTrips::Change FailingTrips::apply(const JournalEvent& e)
{
    const std::int64_t trip = e.event.tripId;
    const bool wasFailing = open_.contains(trip);
    if (e.event.kind == jobs::TripEventKind::PutAside) {
        if (const auto it = open_.find(trip); it != open_.end()) {
            for (const auto& [what, failure] : it->second)
                aside_[trip][what] = eventText(failure.last.event);
            open_.erase(it);
        }
        return wasFailing ? Change::Ended : Change::None;
    }
    const std::string what = settles(e.event);
    if (what.empty())
        return Change::None;
    if (isFailure(e.event.kind)) {
        // The same failure again stays aside; another way of failing counts.
        const auto aside = aside_.find(trip);
        if (aside != aside_.end()) {
            const auto same = aside->second.find(what);
            if (same != aside->second.end() && same->second == eventText(e.event))
                return Change::None;
            if (same != aside->second.end())
                aside->second.erase(same);
        }
        auto& open = open_[trip];
        const auto it = open.find(what);
        if (it == open.end())
            open.emplace(what, Open{e.event.time, e});
        else
            it->second.last = e;
    } else {
        if (const auto aside = aside_.find(trip); aside != aside_.end()) {
            aside->second.erase(what);
            if (aside->second.empty())
                aside_.erase(aside);
        }
        if (const auto it = open_.find(trip); it != open_.end()) {
            it->second.erase(what);
            if (it->second.empty())
                open_.erase(it);
        }
    }
    const bool failing = open_.contains(trip);
    return failing == wasFailing ? Change::None : failing ? Change::Started : Change::Ended;
}

std::optional<FailingTrips::Failure> FailingTrips::failure(std::int64_t tripId) const
{
    const auto it = open_.find(tripId);
    if (it == open_.end())
        return std::nullopt;
    Failure f{tripId, it->second.begin()->second.since, it->second.begin()->second.last};
    for (const auto& [what, open] : it->second) {
        f.since = std::min(f.since, open.since);
        if (open.last.event.time >= f.last.event.time)
            f.last = open.last;
    }
    return f;
}

std::vector<JournalEvent> FailingTrips::openFailures(std::int64_t tripId) const
{
    std::vector<JournalEvent> failures;
    if (const auto it = open_.find(tripId); it != open_.end())
        for (const auto& [what, open] : it->second)
            failures.push_back(open.last);
    return failures;
}

std::vector<FailingTrips::Failure> FailingTrips::all() const
{
    std::vector<Failure> failures;
    for (const auto& entry : open_)
        failures.push_back(*failure(entry.first));
    std::stable_sort(failures.begin(), failures.end(),
                     [](const Failure& a, const Failure& b) { return a.since < b.since; });
    return failures;
}

}  // namespace orvanta::tripjournal
