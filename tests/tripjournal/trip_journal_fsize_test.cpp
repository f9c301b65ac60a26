// A full disk as the process meets it: a file size limit (setrlimit, POSIX),
// apart from the other journal tests so a build without it leaves this file out.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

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

TEST(TripJournalKeeper, AFileSizeLimitIsSaidOnceAndTheNextRunWritesAgain)
{
    TempDir dir;
    const auto file = dir.file("j.sqlite");
    Said said;
    TripJournalKeeper keeper(file, said.say());
    keeper.record(intakeRun(kStart), bookedTrip(7001, kStart), kStart, 92);
    ASSERT_TRUE(said.warnings.empty());

    const auto previous = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = std::filesystem::file_size(file) + 4096;
    setrlimit(RLIMIT_FSIZE, &tight);
    for (int run = 1; run < 3; ++run)
        keeper.record(intakeRun(kStart + run * 1min), bookedTrip(7001 + run, kStart, std::string(400000, 'r')),
                      kStart + run * 1min, 92);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(said.warnings.size(), 1u);
    EXPECT_FALSE(keeper.problem().empty());

    keeper.record(intakeRun(kStart + 5min), bookedTrip(7010, kStart), kStart + 5min, 92);
    EXPECT_EQ(said.lines.size(), 1u);
    EXPECT_TRUE(keeper.problem().empty());
    EXPECT_EQ(TripJournal(file, TripJournal::Mode::Read).eventCount(), 4);
}
