#include "tripjournal/trip_journal.h"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <map>

#include "eventlog/log_line.h"
#include "platform/durable_file.h"

namespace orvanta::tripjournal {
namespace {

// Marks the file as this link's journal, so another SQLite file is not taken for one.
constexpr int kApplicationId = 0x4f525654;  // "ORVT"
constexpr int kSchemaVersion = 1;

constexpr jobs::TripEventKind kKinds[] = {
    jobs::TripEventKind::Fetched,       jobs::TripEventKind::Booked,         jobs::TripEventKind::Changed,
    jobs::TripEventKind::Cancelled,     jobs::TripEventKind::Untouched,      jobs::TripEventKind::NotStored,
    jobs::TripEventKind::Confirmed,     jobs::TripEventKind::ConfirmRefused, jobs::TripEventKind::Reported,
    jobs::TripEventKind::ReportRefused, jobs::TripEventKind::PutAside,
};

std::int64_t millis(Time t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

Time fromMillis(std::int64_t ms)
{
    return Time(std::chrono::milliseconds(ms));
}

bool isDamage(int code)
{
    code &= 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

[[noreturn]] void fail(sqlite3* db, const std::filesystem::path& file, const std::string& doing, int code)
{
    const std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw JournalError("rittenjournaal " + file.string() + ": " + doing + ": " + why, isDamage(code));
}

// One prepared statement, finished on every path.
class Query {
public:
    Query(sqlite3* db, const std::filesystem::path& file, const char* sql) : db_(db), file_(file)
    {
        const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
        if (rc != SQLITE_OK)
            fail(db, file, "lezen", rc);
    }
    ~Query() { sqlite3_finalize(stmt_); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int i, std::int64_t v)
    {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Query& bind(int i, const std::string& v)
    {
        sqlite3_bind_text(stmt_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // True while there is a row.
    bool step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail(db_, file_, "schrijven of lezen", rc);
        return false;
    }
    void run()
    {
        step();
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t integer(int i) const { return sqlite3_column_int64(stmt_, i); }
    std::string text(int i) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        return p ? std::string(p, size_t(sqlite3_column_bytes(stmt_, i))) : std::string();
    }

private:
    sqlite3* db_;
    const std::filesystem::path& file_;
    sqlite3_stmt* stmt_ = nullptr;
};

void exec(sqlite3* db, const std::filesystem::path& file, const char* sql)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(db, file, "schrijven", rc);
}

std::int64_t pragmaNumber(sqlite3* db, const std::filesystem::path& file, const char* sql)
{
    Query q(db, file, sql);
    return q.step() ? q.integer(0) : 0;
}

constexpr const char* kEventColumns =
    "e.at, e.kind, e.trip, e.ride, e.code, e.reason, e.trip_time, e.from_place, e.to_place, e.passengers, "
    "e.trip_data, e.run, r.job, r.face FROM events e JOIN runs r ON r.id = e.run";

JournalEvent readEvent(const Query& q)
{
    JournalEvent j;
    jobs::TripEvent& e = j.event;
    e.time = fromMillis(q.integer(0));
    j.kind = q.text(1);
    for (const auto kind : kKinds)
        if (j.kind == jobs::tripEventName(kind))
            e.kind = kind;
    e.tripId = q.integer(2);
    e.ride = q.text(3);
    e.code = int(q.integer(4));
    e.reason = q.text(5);
    e.tripTime = q.text(6);
    e.from = q.text(7);
    e.to = q.text(8);
    e.passengers = q.text(9);
    e.trip = q.text(10);
    j.run = q.integer(11);
    j.job = q.text(12);
    j.face = q.text(13);
    return j;
}

}  // namespace

TripJournal::TripJournal(const std::filesystem::path& file, Mode mode) : file_(file)
{
    if (mode == Mode::Read) {
        std::error_code ec;
        if (!std::filesystem::exists(file_, ec))
            throw JournalError(
                "geen rittenjournaal in " + file_.string() + " (de koppeling heeft nog geen rit verwerkt)", false);
        open(mode);
        return;
    }
    // Made as the health state's folder is: readable as the umask allows.
    std::filesystem::create_directories(file_.parent_path());
    try {
        open(mode);
    } catch (const JournalError& e) {
        if (!e.damaged())
            throw;
        sqlite3_close_v2(db_);
        db_ = nullptr;
        setAside_ = putAside(file_);
        open(mode);
    }
}

TripJournal::~TripJournal()
{
    sqlite3_close_v2(db_);
}

void TripJournal::open(Mode mode)
{
    const int flags = mode == Mode::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const std::u8string name = file_.u8string();  // SQLite takes UTF-8 names everywhere
    const int rc = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db_, flags, nullptr);
    if (rc != SQLITE_OK)
        fail(db_, file_, "openen", rc);
    sqlite3_extended_result_codes(db_, 1);
    // The link writes once a run, briefly; a reader never waits for it (WAL).
    sqlite3_busy_timeout(db_, 2000);
    const std::int64_t id = pragmaNumber(db_, file_, "PRAGMA application_id");
    const std::int64_t tables = pragmaNumber(db_, file_, "SELECT count(*) FROM sqlite_master");
    if (id != kApplicationId && (id != 0 || tables != 0))
        throw JournalError("rittenjournaal " + file_.string() + ": geen rittenjournaal", true);
    if (mode == Mode::Read)
        return;
    if (tables == 0)
        makeSchema();
    // The WAL is cut back to 4 MiB after a checkpoint: a large run leaves no large file behind.
    exec(db_, file_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA journal_size_limit=4194304");
    // The WAL and its index stay when the link closes the journal: a reader
    // that may read the state folder but not write it (the unit's group) can
    // open a WAL journal only when they are there.
    int persist = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
}

void TripJournal::makeSchema()
{
    // Pages freed by pruning go back to the file system bit by bit (incremental_vacuum).
    exec(db_, file_, "PRAGMA auto_vacuum=INCREMENTAL");
    const std::string sql = "PRAGMA application_id=" + std::to_string(kApplicationId)
                          + "; PRAGMA user_version=" + std::to_string(kSchemaVersion) + R"(;
        BEGIN;
        CREATE TABLE runs(id INTEGER PRIMARY KEY, job TEXT NOT NULL, face TEXT NOT NULL,
                          started INTEGER NOT NULL, ended INTEGER NOT NULL, outcome TEXT NOT NULL);
        CREATE TABLE events(id INTEGER PRIMARY KEY, run INTEGER NOT NULL REFERENCES runs(id),
                            at INTEGER NOT NULL, trip INTEGER NOT NULL, kind TEXT NOT NULL,
                            ride TEXT NOT NULL, code INTEGER NOT NULL, reason TEXT NOT NULL,
                            trip_time TEXT NOT NULL, from_place TEXT NOT NULL, to_place TEXT NOT NULL,
                            passengers TEXT NOT NULL, trip_data TEXT NOT NULL);
        CREATE INDEX events_by_trip ON events(trip, id);
        CREATE INDEX events_by_ride ON events(ride) WHERE ride <> '';
        CREATE INDEX events_by_time ON events(at);
        CREATE INDEX events_by_run ON events(run);
        CREATE INDEX runs_by_end ON runs(ended);
        CREATE INDEX events_failed ON events(trip) WHERE kind IN ('not_stored', 'confirm_refused', 'report_refused');
        CREATE TABLE kept(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
        COMMIT;)";
    exec(db_, file_, sql.c_str());
}

std::filesystem::path TripJournal::putAside(const std::filesystem::path& file)
{
    // Named for what it is and when it was found so; kept for whoever wants to look into it.
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    std::filesystem::path aside = file.string() + ".beschadigd-" + stamp;
    for (int n = 2; std::filesystem::exists(aside); ++n)
        aside = file.string() + ".beschadigd-" + stamp + "-" + std::to_string(n);
    std::filesystem::rename(file, aside);
    for (const char* part : {"-wal", "-shm"}) {
        std::error_code ec;
        const std::filesystem::path side = file.string() + part;
        if (std::filesystem::exists(side, ec))
            std::filesystem::rename(side, aside.string() + part, ec);
    }
    platform::syncFolder(file.parent_path());
    return aside;
}

std::int64_t TripJournal::append(RunRecord run, const jobs::TripEvents& events)
{
    exec(db_, file_, "BEGIN IMMEDIATE");
    try {
        Query r(db_, file_, "INSERT INTO runs(job, face, started, ended, outcome) VALUES (?, ?, ?, ?, ?)");
        r.bind(1, run.job).bind(2, run.face).bind(3, millis(run.started)).bind(4, millis(run.ended));
        r.bind(5, run.outcome).run();
        run.id = sqlite3_last_insert_rowid(db_);
        Query e(db_, file_,
                "INSERT INTO events(run, at, trip, kind, ride, code, reason, trip_time, from_place, to_place, "
                "passengers, trip_data) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const jobs::TripEvent& ev : events) {
            e.bind(1, run.id).bind(2, millis(ev.time)).bind(3, ev.tripId).bind(4, jobs::tripEventName(ev.kind));
            e.bind(5, ev.ride).bind(6, ev.code).bind(7, ev.reason).bind(8, ev.tripTime).bind(9, ev.from);
            e.bind(10, ev.to).bind(11, ev.passengers).bind(12, ev.trip).run();
        }
        exec(db_, file_, "COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return run.id;
}

int TripJournal::prune(Time before, int batchRows, int maxBatches)
{
    int removed = 0;
    Query events(db_, file_, "DELETE FROM events WHERE id IN (SELECT id FROM events WHERE at < ? ORDER BY at LIMIT ?)");
    Query runs(db_, file_,
               "DELETE FROM runs WHERE id IN (SELECT id FROM runs WHERE ended < ? AND NOT EXISTS "
               "(SELECT 1 FROM events WHERE events.run = runs.id) LIMIT ?)");
    for (int batch = 0; batch < maxBatches; ++batch) {
        // Each batch its own short transaction, so a reader or the next run never waits long.
        events.bind(1, millis(before)).bind(2, batchRows).run();
        const int gone = sqlite3_changes(db_);
        removed += gone;
        runs.bind(1, millis(before)).bind(2, batchRows).run();
        const bool more = gone == batchRows || sqlite3_changes(db_) == batchRows;
        exec(db_, file_, "PRAGMA incremental_vacuum");
        if (!more)
            break;
    }
    return removed;
}

std::optional<Time> TripJournal::lastPruned() const
{
    Query q(db_, file_, "SELECT value FROM kept WHERE name = 'pruned'");
    if (q.step())
        return fromMillis(q.integer(0));
    return std::nullopt;
}

void TripJournal::setLastPruned(Time when)
{
    Query q(db_, file_, "INSERT OR REPLACE INTO kept(name, value) VALUES ('pruned', ?)");
    q.bind(1, millis(when)).run();
}

std::vector<JournalEvent> TripJournal::history(std::int64_t tripId) const
{
    const std::string sql = std::string("SELECT ") + kEventColumns + " WHERE e.trip = ? ORDER BY e.id";
    Query q(db_, file_, sql.c_str());
    q.bind(1, tripId);
    std::vector<JournalEvent> events;
    while (q.step())
        events.push_back(readEvent(q));
    return events;
}

std::optional<std::int64_t> TripJournal::tripOfRide(const std::string& ride) const
{
    Query q(db_, file_, "SELECT trip FROM events WHERE ride = ? AND ride <> '' ORDER BY id DESC LIMIT 1");
    q.bind(1, ride);
    if (q.step())
        return q.integer(0);
    return std::nullopt;
}

std::vector<TripSummary> TripJournal::trips(std::optional<Time> since, bool failingOnly,
                                            std::optional<std::int64_t> trip) const
{
    // Each case by its own index: the trip's, or the time's.
    const std::string sql = std::string("SELECT ") + kEventColumns
                          + (trip ? " WHERE e.trip = ?" : " WHERE e.trip IN (SELECT trip FROM events WHERE at >= ?)")
                          + " ORDER BY e.trip, e.id";
    Query q(db_, file_, sql.c_str());
    if (trip)
        q.bind(1, *trip);
    else
        q.bind(1, since ? millis(*since) : std::numeric_limits<std::int64_t>::min());
    std::vector<TripSummary> trips;
    FailingTrips failing;
    while (q.step()) {
        JournalEvent e = readEvent(q);
        if (trips.empty() || trips.back().tripId != e.event.tripId)
            trips.emplace_back().tripId = e.event.tripId;
        TripSummary& t = trips.back();
        if (e.event.kind == jobs::TripEventKind::Fetched) {
            t.tripTime = e.event.tripTime;
            t.from = e.event.from;
            t.to = e.event.to;
            t.passengers = e.event.passengers;
        }
        if (!e.event.ride.empty())
            t.ride = e.event.ride;
        failing.apply(e);
        t.last = std::move(e);
    }
    for (TripSummary& t : trips)
        if (const auto f = failing.failure(t.tripId)) {
            t.failure = f->last;
            t.failingSince = f->since;
        }
    if (failingOnly)
        std::erase_if(trips, [](const TripSummary& t) { return !t.failure; });
    std::stable_sort(trips.begin(), trips.end(),
                     [](const TripSummary& a, const TripSummary& b) { return a.last.event.time < b.last.event.time; });
    return trips;
}

FailingTrips TripJournal::failing() const
{
    // Only the trips that ever failed can be failing (their own index).
    const std::string sql = std::string("SELECT ") + kEventColumns
                          + " WHERE e.trip IN (SELECT trip FROM events WHERE kind IN ('not_stored', 'confirm_refused', "
                            "'report_refused')) ORDER BY e.id";
    Query q(db_, file_, sql.c_str());
    FailingTrips failing;
    while (q.step())
        failing.apply(readEvent(q));
    return failing;
}

std::vector<RunRecord> TripJournal::runs() const
{
    Query q(db_, file_, "SELECT id, job, face, started, ended, outcome FROM runs ORDER BY id");
    std::vector<RunRecord> runs;
    while (q.step())
        runs.push_back(
            {q.integer(0), q.text(1), q.text(2), fromMillis(q.integer(3)), fromMillis(q.integer(4)), q.text(5)});
    return runs;
}

std::int64_t TripJournal::dataVersion() const
{
    return pragmaNumber(db_, file_, "PRAGMA data_version");
}

std::int64_t TripJournal::eventCount() const
{
    return pragmaNumber(db_, file_, "SELECT count(*) FROM events");
}

TripJournal::Space TripJournal::space() const
{
    return {pragmaNumber(db_, file_, "PRAGMA page_count"), pragmaNumber(db_, file_, "PRAGMA freelist_count")};
}

void TripJournal::limitPages(int pages)
{
    const std::string sql = "PRAGMA max_page_count=" + std::to_string(pages);
    exec(db_, file_, sql.c_str());
}

namespace {

// A driver's message may run over lines (PostgreSQL's DETAIL); a history keeps one line per event.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

std::string eventTextOverLines(const jobs::TripEvent& e)
{
    using K = jobs::TripEventKind;
    const std::string code = "code " + std::to_string(e.code) + (e.reason.empty() ? "" : ": " + e.reason);
    switch (e.kind) {
    case K::Fetched:
        return "opgehaald (status " + std::to_string(e.code) + "): " + tripText(e.tripTime, e.from, e.to)
             + (e.passengers.empty() ? "" : ", passagiers: " + e.passengers);
    case K::Booked: return "geboekt met ritnummer " + e.ride;
    case K::Changed: return "gewijzigd, ritnummer " + e.ride;
    case K::Cancelled: return "geannuleerd" + (e.ride.empty() ? "" : ", ritnummer " + e.ride);
    case K::Untouched: return "niets te doen";
    case K::NotStored: return "niet verwerkt: " + e.reason;
    case K::Confirmed: return "bevestigd";
    case K::ConfirmRefused: return "bevestiging geweigerd: " + code;
    case K::Reported: return "gemeld (" + e.reason + ")";
    case K::ReportRefused: return "melding geweigerd: " + code;
    case K::PutAside: return "terzijde gelegd: " + e.reason;
    }
    return {};
}

}  // namespace

std::string eventText(const jobs::TripEvent& e)
{
    return oneLine(eventTextOverLines(e));
}

std::string historyLine(const JournalEvent& e)
{
    return eventlog::timeStamp(e.event.time) + " - " + e.face + ", " + e.job + ": " + eventText(e.event);
}

std::string tripText(const std::string& tripTime, const std::string& from, const std::string& to)
{
    std::string text = tripTime.empty() ? "zonder datum" : tripTime;
    if (!from.empty() || !to.empty())
        text += ", " + from + " -> " + to;
    return text;
}

}  // namespace orvanta::tripjournal
