// The log on disk, with lines stamped by a fixed clock.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "eventlog/daily_log_file.h"
#include "eventlog/log_line.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_dir.h"

using orvanta::eventlog::DailyLogFile;
using orvanta::eventlog::logLine;
using orvanta::test::readFile;
using orvanta::test::TempDir;
using orvanta::test::writeFile;
using namespace std::chrono;

namespace {

system_clock::time_point localTime(int y, int m, int d, int hh = 12, int mm = 0, int ss = 0)
{
    return orvanta::test::localClock(y, m, d, hh, mm, ss);
}

DailyLogFile::Clock fixed(system_clock::time_point when)
{
    return [when] { return when; };
}

std::vector<std::string> names(const std::filesystem::path& dir)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// A full disk as the kernel makes it for a file size limit: a write that
// crosses the limit is cut short there, the next one fails (EFBIG).
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uintmax_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = rlim_t(bytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);  // else the process is killed
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*signal_)(int);
};

}  // namespace

TEST(DailyLogFile, LinesGoToTheFileOfTheirOwnLocalDay)
{
    TempDir dir;
    const auto beforeMidnight = localTime(2026, 3, 31, 23, 59, 59);
    auto now = beforeMidnight;
    DailyLogFile log(dir.file("log"), [&now] { return now; });
    log.append(logLine(beforeMidnight, "laatste van maart"));
    now += seconds(2);
    log.append(logLine(now, "eerste van april"));
    log.append("zonder tijdstempel");  // dated by the clock

    EXPECT_EQ(names(dir.file("log")), (std::vector<std::string>{"orvanta-2026-03-31.log", "orvanta-2026-04-01.log"}));
    EXPECT_EQ(readFile(dir.file("log") / "orvanta-2026-03-31.log"), "31-03-2026 23:59:59 - laatste van maart\n");
    EXPECT_EQ(readFile(dir.file("log") / "orvanta-2026-04-01.log"),
              "01-04-2026 00:00:01 - eerste van april\nzonder tijdstempel\n");
}

TEST(DailyLogFile, LinesAreOnDiskAtOnceAndAppendedAfterARestart)
{
    TempDir dir;
    const auto t = localTime(2026, 6, 1);
    const auto file = dir.path() / "orvanta-2026-06-01.log";
    {
        DailyLogFile first(dir.path(), fixed(t));
        first.append(logLine(t, "een"));
        // Read while the writer still lives: nothing waits in a buffer.
        EXPECT_EQ(readFile(file), logLine(t, "een") + "\n");
    }
    DailyLogFile second(dir.path(), fixed(t));
    second.append(logLine(t, "twee"));
    EXPECT_EQ(readFile(file), logLine(t, "een") + "\n" + logLine(t, "twee") + "\n");
}

TEST(DailyLogFile, Utf8TextIsWrittenByteForByte)
{
    TempDir dir;
    const auto t = localTime(2026, 1, 2);
    const std::string message = "Zoë betaalt € 12,50 — 東京 🚕, tab\tend";
    DailyLogFile log(dir.path(), fixed(t));
    log.append(logLine(t, message));
    EXPECT_EQ(readFile(dir.path() / "orvanta-2026-01-02.log"), "02-01-2026 12:00:00 - " + message + "\n");
}

// A month of files is kept: day 31 before today stays, day 32 goes, and files
// that are not the log's own are never touched.
TEST(DailyLogFile, OpeningADayRemovesLogsOlderThan31Days)
{
    TempDir dir;
    const std::vector<std::string> kept = {
        "orvanta-2026-02-11.log",  // 31 days before 14 March 2026 (the first day opened)
        "orvanta-2026-02-12.log",  // 30 days: still kept when 15 March opens
        "orvanta-notes.log",      "orvanta-2020-01-01.log.gz", "orvanta-2020-13-01.log", "other-2020-01-01.log",
        "orvanta-2026-03-20.log",  // a later day (clock set back) is left alone
        "orvanta-2026-03-13.log",  // yesterday's: the link ran then, the clock is to be believed
    };
    const std::vector<std::string> removedAtOnce = {"orvanta-2026-02-10.log", "orvanta-2025-12-31.log",
                                                    "orvanta-1999-01-01.log"};
    for (const auto& n : kept)
        writeFile(dir.file(n), "x\n");
    for (const auto& n : removedAtOnce)
        writeFile(dir.file(n), "x\n");

    const auto day1 = localTime(2026, 3, 14, 23, 59, 59);
    DailyLogFile log(dir.path(), fixed(day1));
    log.append(logLine(day1, "a"));
    std::vector<std::string> expected = kept;
    expected.push_back("orvanta-2026-03-14.log");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(dir.path()), expected);

    // Another line of the same day does not clean up again: a day-old file put back stays.
    writeFile(dir.file("orvanta-2026-02-10.log"), "x\n");
    log.append(logLine(day1, "b"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("orvanta-2026-02-10.log")));

    // The next day's file makes day 11 February 32 days old.
    log.append(logLine(day1 + seconds(2), "c"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("orvanta-2026-02-10.log")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("orvanta-2026-02-11.log")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("orvanta-2026-02-12.log")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("orvanta-2026-03-15.log")));
}

// The clock of a link that runs for months is set ahead or back for a while.
// The folder holds a month of files up to the real day (every other day) and
// one stale file; the case's lines are dated by the clock, in turn, the last
// on the real day or the next. Whatever the clock did, what is left is every
// file up to 30 days before the real day by its own date, and nothing older.
struct ClockJumpCase {
    const char* name;
    std::vector<int> clock;  // the days the clock shows, relative to the real day
};

class DailyLogFileClockJump : public testing::TestWithParam<ClockJumpCase> {};

TEST_P(DailyLogFileClockJump, RemovesNoFileYoungerThan31Days)
{
    TempDir dir;
    const sys_days real = sys_days(2026y / December / 16);
    const auto nameOf = [&](int offset) {
        const year_month_day d{real + days(offset)};
        char name[32];
        std::snprintf(name, sizeof name, "orvanta-%04d-%02u-%02u.log", int(d.year()), unsigned(d.month()),
                      unsigned(d.day()));
        return std::string(name);
    };
    std::vector<std::string> expected;
    for (int offset = -30; offset <= 0; offset += 2) {
        writeFile(dir.file(nameOf(offset)), "x\n");
        expected.push_back(nameOf(offset));
    }
    writeFile(dir.file(nameOf(-45)), "x\n");

    auto now = system_clock::time_point();
    DailyLogFile log(dir.path(), [&now] { return now; });
    for (const int offset : GetParam().clock) {
        const year_month_day d{real + days(offset)};
        now = localTime(int(d.year()), int(unsigned(d.month())), int(unsigned(d.day())));
        log.append(logLine(now, "regel"));
        if (offset >= -30)
            expected.push_back(nameOf(offset));
    }
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(names(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DailyLogFileClockJump,
                         testing::Values(ClockJumpCase{"NormalDayChange", {0, 1}},
                                         ClockJumpCase{"ForwardFortyDaysThenBack", {0, 40, 0}},
                                         ClockJumpCase{"ForwardTwentyDaysThenBack", {0, 20, 0, 1}},
                                         ClockJumpCase{"ForwardFortyDaysAtStartThenBack", {40, 0}},
                                         ClockJumpCase{"BackFortyDays", {0, -40, -39, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A line the disk has room for only in part is taken back: the next line,
// once there is room, does not end up glued onto half of it.
TEST(DailyLogFile, ALineCutShortByAFullDiskIsLeftOutWhole)
{
    TempDir dir;
    const auto t = localTime(2026, 12, 16, 9, 49, 53);
    const auto file = dir.file("orvanta-2026-12-16.log");
    std::ostringstream errors;
    DailyLogFile log(dir.path(), fixed(t), &errors);
    log.append(logLine(t, "eerste"));
    {
        const FileSizeLimit full(std::filesystem::file_size(file) + 10);  // "16-12-2026" fits, the rest not
        log.append(logLine(t, "Ritopdracht (status 1) geboekt met ritnummer 116"));
    }
    log.append(logLine(t, "derde"));
    EXPECT_EQ(readFile(file), logLine(t, "eerste") + "\n" + logLine(t, "derde") + "\n");
}

// A disk that fills up, gets room, and fills up again: each time it is said,
// and so is each recovery, once.
TEST(DailyLogFile, EveryFailureAndEveryRecoveryIsSaidOnce)
{
    TempDir dir;
    const auto t = localTime(2026, 12, 16);
    const auto file = dir.file("orvanta-2026-12-16.log");
    std::ostringstream errors;
    DailyLogFile log(dir.path(), fixed(t), &errors);
    std::string kept;
    const auto write = [&](const std::string& message, bool room) {
        log.append(logLine(t, message));
        if (room)
            kept += logLine(t, message) + "\n";
    };
    write("een", true);
    for (const std::string round : {"a", "b"}) {
        {
            const FileSizeLimit full(std::filesystem::file_size(file));
            write(round + " vol 1", false);
            write(round + " vol 2", false);
        }
        write(round + " ruimte 1", true);
        write(round + " ruimte 2", true);
    }
    const std::string failure = "orvanta: the log cannot be written to " + file.string() + ": File too large";
    const std::string recovery = "orvanta: the log can be written to " + file.string() + " again";
    EXPECT_EQ(linesOf(errors.str()), (std::vector<std::string>{failure, recovery, failure, recovery}));
    EXPECT_EQ(readFile(file), kept);
}

struct UnwritableCase {
    const char* name;
    // Makes the log folder unusable inside dir; returns the folder to give the log.
    std::filesystem::path (*prepare)(const std::filesystem::path& dir);
};

class DailyLogFileUnwritable : public testing::TestWithParam<UnwritableCase> {};

TEST_P(DailyLogFileUnwritable, SaysItOnceAndNeverThrows)
{
    TempDir dir;
    const std::filesystem::path folder = GetParam().prepare(dir.path());
    const auto t = localTime(2026, 5, 5);
    std::ostringstream errors;
    DailyLogFile log(folder, fixed(t), &errors);
    for (int i = 0; i < 3; ++i)
        EXPECT_NO_THROW(log.append(logLine(t, "regel " + std::to_string(i))));
    log.append(logLine(t + hours(24), "volgende dag"));
    const std::string said = errors.str();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(folder.string()), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Cases, DailyLogFileUnwritable,
                         testing::Values(
                             // Works as root too, where permission bits do not stop anything.
                             UnwritableCase{"FolderUnderAFile",
                                            [](const std::filesystem::path& dir) {
                                                writeFile(dir / "plain", "");
                                                return dir / "plain" / "log";
                                            }},
                             UnwritableCase{"DiskFull",
                                            [](const std::filesystem::path& dir) {
                                                // Every day's file is /dev/full: opens, but each write fails with ENOSPC.
                                                for (const char* day : {"05", "06"})
                                                    std::filesystem::create_symlink(
                                                        "/dev/full",
                                                        dir / (std::string("orvanta-2026-05-") + day + ".log"));
                                                return dir;
                                            }}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FolderCase {
    const char* name;
    const char* xdgStateHome;  // nullptr: unset
    const char* home;
    const char* expected;
    const char* logsDirectory = nullptr;  // systemd's LogsDirectory=
};

class DailyLogFileDefaultFolder : public testing::TestWithParam<FolderCase> {
protected:
    void SetUp() override
    {
        for (const char* v : {"XDG_STATE_HOME", "HOME", "LOGS_DIRECTORY"})
            if (const char* s = std::getenv(v))
                saved_.emplace_back(v, s);
    }
    void TearDown() override
    {
        unsetenv("XDG_STATE_HOME");
        unsetenv("LOGS_DIRECTORY");
        for (const auto& [name, value] : saved_)
            setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_P(DailyLogFileDefaultFolder, FollowsXdgStateHome)
{
    const FolderCase& c = GetParam();
    if (c.xdgStateHome)
        setenv("XDG_STATE_HOME", c.xdgStateHome, 1);
    else
        unsetenv("XDG_STATE_HOME");
    setenv("HOME", c.home, 1);
    // The unit's log folder does not move the user's (the link's files under a unit: link_files_test).
    c.logsDirectory ? setenv("LOGS_DIRECTORY", c.logsDirectory, 1) : unsetenv("LOGS_DIRECTORY");
    EXPECT_EQ(DailyLogFile::defaultFolder(), std::filesystem::path(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DailyLogFileDefaultFolder,
    testing::Values(FolderCase{"Set", "/var/lib/orvanta", "/home/x", "/var/lib/orvanta/orvanta/log"},
                    FolderCase{"Unset", nullptr, "/home/x", "/home/x/.local/state/orvanta/log"},
                    FolderCase{"Empty", "", "/home/x", "/home/x/.local/state/orvanta/log"},
                    FolderCase{"Service", "/var/lib/orvanta", "/home/x", "/var/lib/orvanta/orvanta/log",
                               "/var/log/orvanta"}),
    [](const auto& info) { return std::string(info.param.name); });
