#include "shell/trip_journal_keeper.h"

namespace orvanta::shell {
namespace {

std::string setAsideLine(const std::filesystem::path& aside)
{
    return "Rittenjournaal beschadigd, bewaard als " + aside.string() + "; een nieuw is begonnen";
}

}  // namespace

TripJournalKeeper::TripJournalKeeper(std::filesystem::path file, Say say) : file_(std::move(file)), say_(std::move(say))
{}

TripJournalKeeper::~TripJournalKeeper() = default;

std::vector<TripJournalKeeper::FailingChange> TripJournalKeeper::record(const tripjournal::RunRecord& run,
                                                                        const jobs::TripEvents& events,
                                                                        tripjournal::Time now, int keepDays)
{
    try {
        try {
            write(run, events);
        } catch (const tripjournal::JournalError& e) {
            if (!e.damaged())
                throw;
            // Damaged under us: put aside, and this run's events into a new one.
            journal_.reset();
            const auto aside = tripjournal::TripJournal::putAside(file_);
            say_.warning(setAsideLine(aside));
            write(run, events);
        }
        if (!problem_.empty()) {
            say_.line("Rittenjournaal wordt weer bijgehouden in " + file_.string());
            problem_.clear();
        }
        pruneWhenDue(now, keepDays);
    } catch (const std::exception& e) {
        journal_.reset();  // opened anew next run: the cause may be gone by then
        if (problem_.empty())
            say_.warning("Rittenjournaal niet bijgehouden: " + std::string(e.what()));
        problem_ = e.what();
    }
    // Kept in memory also while the journal cannot be written: the events are known.
    std::vector<FailingChange> changes;
    for (const jobs::TripEvent& e : events) {
        const auto change = failing_.apply({e, jobs::tripEventName(e.kind), run.id, run.job, run.face});
        if (change == tripjournal::FailingTrips::Change::Started)
            changes.push_back({e.tripId, true, tripjournal::eventText(e)});
        else if (change == tripjournal::FailingTrips::Change::Ended)
            changes.push_back({e.tripId, false, {}});
    }
    return changes;
}

void TripJournalKeeper::write(const tripjournal::RunRecord& run, const jobs::TripEvents& events)
{
    if (!journal_) {
        journal_ = std::make_unique<tripjournal::TripJournal>(file_, tripjournal::TripJournal::Mode::Write);
        if (!journal_->setAside().empty())
            say_.warning(setAsideLine(journal_->setAside()));
        if (!failingRead_) {
            failing_ = journal_->failing();
            failingRead_ = true;
            seenVersion_ = journal_->dataVersion();
        }
    }
    // Another process wrote (a trial run, a retry, a trip put aside): the set as the journal holds it now.
    if (const auto version = journal_->dataVersion(); version != seenVersion_) {
        failing_ = journal_->failing();
        seenVersion_ = version;
    }
    if (!run.job.empty())
        journal_->append(run, events);
}

bool TripJournalKeeper::open()
{
    try {
        write({}, {});  // opens, reads the failing trips (again when another process wrote), writes nothing
        return true;
    } catch (const std::exception& e) {
        journal_.reset();
        if (problem_.empty())
            say_.warning("Rittenjournaal niet bijgehouden: " + std::string(e.what()));
        problem_ = e.what();
        return false;
    }
}

std::optional<std::string> TripJournalKeeper::tripAsFetched(std::int64_t tripId)
{
    if (!open())
        return std::nullopt;
    const auto events = journal_->history(tripId);
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->event.kind == jobs::TripEventKind::Fetched)
            return it->event.trip;
    return std::nullopt;
}

void TripJournalKeeper::pruneWhenDue(tripjournal::Time now, int keepDays)
{
    const auto last = journal_->lastPruned();
    if (last && now - *last < std::chrono::hours(24) && *last <= now)
        return;
    journal_->prune(now - std::chrono::days(keepDays));
    journal_->setLastPruned(now);
}

}  // namespace orvanta::shell
