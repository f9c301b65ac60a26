#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "jobs/trip_event.h"
#include "tripjournal/failing_trips.h"
#include "tripjournal/journal_event.h"

struct sqlite3;

namespace orvanta::tripjournal {

// The journal could not be opened, read or written; what() names the file and SQLite's reason.
class JournalError : public std::runtime_error {
public:
    JournalError(const std::string& what, bool damaged) : std::runtime_error(what), damaged_(damaged) {}
    // The file is no journal (damaged, or another kind of file).
    bool damaged() const { return damaged_; }

private:
    bool damaged_;
};

// A trip as the list shows it: what it is and where it stands.
struct TripSummary {
    std::int64_t tripId = 0;
    std::string tripTime, from, to, passengers;  // from the last time it was fetched
    std::string ride;                            // the last ride number known
    JournalEvent last;                           // its last event
    // Its last booking or confirmation failed, or the service last refused
    // its feedback row, and nothing later mended it: that event.
    std::optional<JournalEvent> failure;
    std::optional<Time> failingSince;  // when its failing began
};

// The link's trip journal: every event of every trip, kept in an SQLite file
// (WAL, so the commands and the window read while the link writes). Only the
// link's shell writes it.
class TripJournal {
public:
    enum class Mode { Write, Read };
    // Opens the journal at `file`, made with its folder when missing (Write).
    // A file that is no journal is put aside when writing (see setAside) and
    // a new one begun; reading it throws. Throws JournalError.
    TripJournal(const std::filesystem::path& file, Mode mode);
    ~TripJournal();
    TripJournal(const TripJournal&) = delete;
    TripJournal& operator=(const TripJournal&) = delete;

    // Where a damaged file was put when this journal was opened; empty when none was.
    const std::filesystem::path& setAside() const { return setAside_; }
    const std::filesystem::path& file() const { return file_; }

    // The run and its events in one transaction: all or none. Returns the run's id.
    std::int64_t append(RunRecord run, const jobs::TripEvents& events);

    // Removes events (and runs left without events) older than `before`, at
    // most `batchRows` a batch and `maxBatches` batches, giving the space
    // back as it goes. Returns how many events it removed.
    int prune(Time before, int batchRows = 2000, int maxBatches = 25);
    // When prune last ran, as the journal remembers it (kept across restarts).
    std::optional<Time> lastPruned() const;
    void setLastPruned(Time when);

    // One trip's events, oldest first.
    std::vector<JournalEvent> history(std::int64_t tripId) const;
    // The trip of a ride number (or booking key): the last one booked with it.
    std::optional<std::int64_t> tripOfRide(const std::string& ride) const;
    // The trips with an event at or after `since` (all when none), ordered by
    // their last event; with `failingOnly` those whose failure is set; with
    // `trip` that one alone.
    std::vector<TripSummary> trips(std::optional<Time> since, bool failingOnly,
                                   std::optional<std::int64_t> trip = std::nullopt) const;
    // The failing trips as the journal holds them (those that ever failed, folded).
    FailingTrips failing() const;
    std::vector<RunRecord> runs() const;
    // Changes when another connection (another process: a trial run, a retry) wrote the journal.
    std::int64_t dataVersion() const;
    std::int64_t eventCount() const;
    // The file's pages, and how many of them are free (not yet given back).
    struct Space {
        std::int64_t pages = 0, freePages = 0;
    };
    Space space() const;

    // Moves a damaged journal (and its WAL) aside as FILE.beschadigd-STAMP; returns that name.
    static std::filesystem::path putAside(const std::filesystem::path& file);

    // A limit on the file's pages (tests: a full disk).
    void limitPages(int pages);

private:
    void open(Mode mode);
    void makeSchema();

    std::filesystem::path file_;
    std::filesystem::path setAside_;
    sqlite3* db_ = nullptr;
};

// What the event says to a person: "geboekt met ritnummer 1001", "bevestiging geweigerd: code 300: ...".
std::string eventText(const jobs::TripEvent& event);
// One line of a trip's history: "09-01-2027 09:00:03 - service, Ritten ophalen: geboekt met ritnummer 1001".
std::string historyLine(const JournalEvent& event);
// "2027-01-09 09:02, Stationsplein 1, Utrecht -> Dorpsstraat 4, Zeist": when and where, as far as known.
std::string tripText(const std::string& tripTime, const std::string& from, const std::string& to);

}  // namespace orvanta::tripjournal
