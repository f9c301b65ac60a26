// The trip journal on a real SQLite file: what it keeps, for how long, and
// that a journal that cannot be written never stands in the way of a run.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/health_state.h"
#include "shell/trip_journal_keeper.h"
#include "tests/support/temp_dir.h"
#include "tests/tripjournal/journal_fixture.h"
#include "tripjournal/trip_journal.h"

using namespace std::chrono_literals;
using orvanta::jobs::TripEvent;
using orvanta::jobs::TripEventKind;
using orvanta::shell::TripJournalKeeper;
using orvanta::test::TempDir;
using orvanta::tripjournal::RunRecord;
using orvanta::tripjournal::Time;
using orvanta::tripjournal::TripJournal;
using namespace orvanta::test;

namespace {

std::int64_t eventsIn(const std::filesystem::path& file)
{
    return TripJournal(file, TripJournal::Mode::Read).eventCount();
}

}  // namespace

TEST(TripJournal, KeepsEachTripsEventsWithTheirRunAndFindsThemByRide)
{
    TempDir dir;
    TripJournal journal(dir.file("j.sqlite"), TripJournal::Mode::Write);
    journal.append(intakeRun(kStart), bookedTrip(7001, kStart));
    auto events = bookedTrip(7002, kStart + 1min);
    events.emplace_back(kStart + 1min, TripEventKind::ConfirmRefused, 7002, "onbekende rit").code = 300;
    journal.append(intakeRun(kStart + 1min), events);

    const auto history = journal.history(7002);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].event.from, "Stationsplein 1, Utrecht");
    EXPECT_EQ(history[2].kind, "confirm_refused");
    EXPECT_EQ(history[2].face, "service");
    EXPECT_EQ(orvanta::tripjournal::eventText(history[2].event), "bevestiging geweigerd: code 300: onbekende rit");
    EXPECT_EQ(journal.tripOfRide("8001"), 7001);
    EXPECT_EQ(journal.tripOfRide("9999"), std::nullopt);
    EXPECT_EQ(journal.runs().size(), 2u);

    // Read while it is open for writing (WAL).
    TripJournal reader(dir.file("j.sqlite"), TripJournal::Mode::Read);
    EXPECT_TRUE(std::filesystem::exists(dir.file("j.sqlite-shm")));
    const auto failing = reader.trips(std::nullopt, true);
    ASSERT_EQ(failing.size(), 1u);
    EXPECT_EQ(failing[0].tripId, 7002);
    EXPECT_EQ(failing[0].ride, "8002");
}

// Closed by the link, the WAL and its index stay: a reader who may not write
// the folder (the unit's group) still opens it.
TEST(TripJournal, KeepsItsWalForReadersThatCannotWriteTheFolder)
{
    TempDir dir;
    {
        TripJournal journal(dir.file("j.sqlite"), TripJournal::Mode::Write);
        journal.append(intakeRun(kStart), bookedTrip(7001, kStart));
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("j.sqlite-wal")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("j.sqlite-shm")));
    EXPECT_EQ(TripJournal(dir.file("j.sqlite"), TripJournal::Mode::Read).eventCount(), 2);
}

// A folder the link cannot make (here a file stands where it should be):
// one warning, the run goes on, one line when it writes again.
TEST(TripJournalKeeper, AJournalThatCannotBeWrittenIsSaidOnceAndOnceWhenItWritesAgain)
{
    TempDir dir;
    orvanta::test::writeFile(dir.file("state"), "a file, not a folder");
    const auto file = dir.file("state") / "j.sqlite";
    Said said;
    TripJournalKeeper keeper(file, said.say());
    for (int run = 0; run < 3; ++run)
        keeper.record(intakeRun(kStart + run * 1min), bookedTrip(7001 + run, kStart), kStart + run * 1min, 92);
    ASSERT_EQ(said.warnings.size(), 1u);
    EXPECT_EQ(said.warnings[0].rfind("Rittenjournaal niet bijgehouden: ", 0), 0u) << said.warnings[0];
    EXPECT_FALSE(keeper.problem().empty());
    EXPECT_TRUE(said.lines.empty());

    std::filesystem::remove(dir.file("state"));
    keeper.record(intakeRun(kStart + 5min), bookedTrip(7010, kStart), kStart + 5min, 92);
    EXPECT_EQ(said.lines, (std::vector<std::string>{"Rittenjournaal wordt weer bijgehouden in " + file.string()}));
    EXPECT_TRUE(keeper.problem().empty());
    EXPECT_EQ(said.warnings.size(), 1u);
    EXPECT_EQ(eventsIn(file), 2);  // that run's events; the ones before could not be kept
}

// A damaged file is put aside under a name that says so, and a new journal begun.
TEST(TripJournalKeeper, ADamagedFileIsPutAsideAndANewOneBegun)
{
    struct Case {
        const char* name;
        std::string content;
    };
    for (const Case& c :
         {Case{"garbage", std::string(8192, 'x')}, Case{"truncated header", "SQLite format 3"},
          Case{"a page of another kind", "SQLite format 3" + std::string(1, '\0') + std::string(4080, '\x7f')}}) {
        TempDir dir;
        const auto file = dir.file("j.sqlite");
        orvanta::test::writeFile(file, c.content);
        const std::string before = c.content;
        Said said;
        TripJournalKeeper keeper(file, said.say());
        keeper.record(intakeRun(kStart), bookedTrip(7001, kStart), kStart, 92);
        ASSERT_EQ(said.warnings.size(), 1u) << c.name;
        EXPECT_NE(said.warnings[0].find("Rittenjournaal beschadigd, bewaard als " + file.string() + ".beschadigd-"),
                  std::string::npos)
            << said.warnings[0];
        EXPECT_TRUE(keeper.problem().empty()) << c.name;
        EXPECT_EQ(eventsIn(file), 2) << c.name;
        int aside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with("j.sqlite.beschadigd-")) {
                ++aside;
                EXPECT_EQ(orvanta::test::readFile(entry.path()), before) << c.name;
            }
        EXPECT_EQ(aside, 1) << c.name;
    }
}

// A full disk: SQLite's page limit, and a file size limit on the process.
TEST(TripJournal, AFullDiskFailsTheWriteAndKeepsWhatWasThere)
{
    TempDir dir;
    TripJournal journal(dir.file("j.sqlite"), TripJournal::Mode::Write);
    journal.append(intakeRun(kStart), bookedTrip(7001, kStart));
    journal.limitPages(int(journal.space().pages));
    try {
        journal.append(intakeRun(kStart), bookedTrip(7002, kStart, std::string(200000, 'r')));
        FAIL() << "written past the limit";
    } catch (const orvanta::tripjournal::JournalError& e) {
        EXPECT_FALSE(e.damaged());
        EXPECT_NE(std::string(e.what()).find("full"), std::string::npos) << e.what();
    }
    EXPECT_EQ(journal.eventCount(), 2);  // the run is all or nothing
    EXPECT_EQ(journal.runs().size(), 1u);
}

// In the link's own time: removed after the days kept, at most once a day, the space given back.
TEST(TripJournalKeeper, OldEventsGoOnceADayAndTheFileGivesTheSpaceBack)
{
    TempDir dir;
    const auto file = dir.file("j.sqlite");
    Said said;
    TripJournalKeeper keeper(file, said.say());
    orvanta::jobs::TripEvents many;
    for (int trip = 0; trip < 2000; ++trip)
        for (auto& e : bookedTrip(trip, kStart, std::string(200, 'r')))
            many.push_back(e);
    keeper.record(intakeRun(kStart), many, kStart, 92);
    keeper.record(intakeRun(kStart + 50 * 24h), bookedTrip(9001, kStart + 50 * 24h), kStart + 50 * 24h, 92);
    const auto full = TripJournal(file, TripJournal::Mode::Read).space();
    EXPECT_EQ(eventsIn(file), 4002);

    // Day 93: the first day's events are older than 92 days.
    const Time day93 = kStart + 93 * 24h;
    keeper.record(intakeRun(day93), bookedTrip(9002, day93), day93, 92);
    {
        TripJournal read(file, TripJournal::Mode::Read);
        EXPECT_EQ(read.eventCount(), 4);
        EXPECT_TRUE(read.history(5).empty());
        EXPECT_EQ(read.history(9001).size(), 2u);
        EXPECT_EQ(read.runs().size(), 2u);  // the first run went with its events
        const auto space = read.space();
        EXPECT_EQ(space.freePages, 0);
        EXPECT_LT(space.pages, full.pages / 4) << full.pages;
    }
    // The same day again: no second pass, even with fewer days kept.
    keeper.record(intakeRun(day93 + 1h), {}, day93 + 1h, 1);
    EXPECT_EQ(eventsIn(file), 4);
    keeper.record(intakeRun(day93 + 25h), bookedTrip(9003, day93 + 25h), day93 + 25h, 1);
    EXPECT_EQ(eventsIn(file), 2);  // only this run's: the day-93 events are more than a day old now
    EXPECT_TRUE(said.warnings.empty());
}

TEST(TripJournal, PruningGoesInBoundedBatches)
{
    TempDir dir;
    TripJournal journal(dir.file("j.sqlite"), TripJournal::Mode::Write);
    orvanta::jobs::TripEvents many;
    for (int trip = 0; trip < 50; ++trip)
        for (auto& e : bookedTrip(trip, kStart))
            many.push_back(e);
    journal.append(intakeRun(kStart), many);
    EXPECT_EQ(journal.prune(kStart + 1h, 10, 3), 30);
    EXPECT_EQ(journal.eventCount(), 70);
    EXPECT_EQ(journal.prune(kStart + 1h, 10, 100), 70);
    EXPECT_EQ(journal.runs().size(), 0u);
}

TEST(TripJournalHealth, TheHealthStateShowsAJournalThatIsNotWritten)
{
    orvanta::shell::HealthState state;
    state.settingsFile = "/srv/Klant.xml";
    state.started = kStart;
    state.intervalMinutes = 5;
    state.journalProblem = "rittenjournaal /x: openen: disk I/O error";
    EXPECT_EQ(orvanta::shell::HealthState::parse(state.serialize()).journalProblem, state.journalProblem);
    // A state from before the journal still reads.
    std::string old = state.serialize();
    old.erase(old.find("trip_journal_problem="));
    EXPECT_EQ(orvanta::shell::HealthState::parse(old).journalProblem, "");
}

// Failing, defined once: until a later event mends the same thing, or it is put
// aside; aside, the same failure again stays aside, another way of failing counts.
TEST(FailingTrips, FailUntilMendedOrPutAsideAndCountAgainOnlyForAnotherFailure)
{
    using orvanta::tripjournal::FailingTrips;
    using Change = FailingTrips::Change;
    const auto ev = [](TripEventKind kind, int minute, std::string reason = {}, int code = 0) {
        TripEvent e(kInstant(minute), kind, 7006, std::move(reason));
        e.code = code;
        return orvanta::tripjournal::JournalEvent{e, orvanta::jobs::tripEventName(kind), 0, "Ritten ophalen",
                                                  "service"};
    };
    FailingTrips failing;
    EXPECT_EQ(failing.apply(ev(TripEventKind::Fetched, 0)), Change::None);
    EXPECT_EQ(failing.apply(ev(TripEventKind::NotStored, 0, "geweigerd")), Change::Started);
    EXPECT_EQ(failing.apply(ev(TripEventKind::NotStored, 5, "geweigerd")), Change::None);
    EXPECT_EQ(failing.failure(7006)->since, kInstant(0));  // failing since the first time
    EXPECT_EQ(failing.apply(ev(TripEventKind::Booked, 10)), Change::Ended);
    EXPECT_EQ(failing.apply(ev(TripEventKind::ConfirmRefused, 10, "onbekend", 300)), Change::Started);
    // A status report accepted mends no confirmation.
    EXPECT_EQ(failing.apply(ev(TripEventKind::Reported, 11, "bezet")), Change::None);
    EXPECT_EQ(failing.apply(ev(TripEventKind::PutAside, 12, "klant belt (door jan)")), Change::Ended);
    EXPECT_EQ(failing.apply(ev(TripEventKind::ConfirmRefused, 15, "onbekend", 300)), Change::None);
    EXPECT_EQ(failing.size(), 0u);
    EXPECT_EQ(failing.apply(ev(TripEventKind::ConfirmRefused, 20, "geblokkeerd", 400)), Change::Started);
    EXPECT_EQ(failing.apply(ev(TripEventKind::Confirmed, 25)), Change::Ended);
    // Mended, the aside is forgotten: the old failure counts again.
    EXPECT_EQ(failing.apply(ev(TripEventKind::ConfirmRefused, 30, "onbekend", 300)), Change::Started);
}
