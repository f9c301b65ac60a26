#include "eventlog/daily_log_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include "platform/fd_io.h"
#include "platform/journal_stdout.h"
#include "platform/state_folder.h"

namespace orvanta::eventlog {
namespace {

using namespace std::chrono;

std::optional<int> digits(std::string_view s)
{
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// "dd-mm-yyyy" at the start of a log line.
std::optional<year_month_day> lineDate(const std::string& line)
{
    if (line.size() < 10 || line[2] != '-' || line[5] != '-')
        return std::nullopt;
    const auto d = digits(std::string_view(line).substr(0, 2));
    const auto m = digits(std::string_view(line).substr(3, 2));
    const auto y = digits(std::string_view(line).substr(6, 4));
    if (!d || !m || !y)
        return std::nullopt;
    const year_month_day date{year(*y), month(unsigned(*m)), day(unsigned(*d))};
    return date.ok() ? std::optional(date) : std::nullopt;
}

// "orvanta-YYYY-MM-DD.log" and nothing else.
std::optional<year_month_day> nameDate(const std::string& name)
{
    if (name.size() != 22 || !name.starts_with("orvanta-") || !name.ends_with(".log") || name[12] != '-'
        || name[15] != '-')
        return std::nullopt;
    const auto y = digits(std::string_view(name).substr(8, 4));
    const auto m = digits(std::string_view(name).substr(13, 2));
    const auto d = digits(std::string_view(name).substr(16, 2));
    if (!y || !m || !d)
        return std::nullopt;
    const year_month_day date{year(*y), month(unsigned(*m)), day(unsigned(*d))};
    return date.ok() ? std::optional(date) : std::nullopt;
}

year_month_day localDate(system_clock::time_point when)
{
    const std::time_t t = system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    return year_month_day{year(local.tm_year + 1900), month(unsigned(local.tm_mon + 1)), day(unsigned(local.tm_mday))};
}

}  // namespace

std::filesystem::path DailyLogFile::defaultFolder()
{
    // Without a state folder: beside the working directory, as the log must not end a job.
    return platform::stateFolder().value_or(std::filesystem::path(".") / "orvanta") / "log";
}

DailyLogFile::DailyLogFile(std::filesystem::path folder, Clock clock, std::ostream* errors)
    : folder_(std::move(folder)), clock_(std::move(clock)), errors_(errors)
{}

DailyLogFile::~DailyLogFile()
{
    if (fd_ >= 0)
        platform::closeFile(fd_);
}

std::filesystem::path DailyLogFile::fileOf(year_month_day d) const
{
    char name[32];
    std::snprintf(name, sizeof name, "orvanta-%04d-%02u-%02u.log", int(d.year()), unsigned(d.month()),
                  unsigned(d.day()));
    return folder_ / name;
}

bool DailyLogFile::failing() const
{
    const std::lock_guard lock(mutex_);
    return failing_;
}

void DailyLogFile::append(const std::string& line) noexcept
{
    try {
        const std::lock_guard lock(mutex_);
        const year_month_day day = lineDate(line).value_or(localDate(clock_()));
        if ((fd_ < 0 || day != day_) && !openDay(day))
            return;
        // One write per line: with O_APPEND another writer's lines never interleave inside it,
        // and what has been written survives a crash of this process.
        const std::string text = (cut_ ? "\n" : "") + line + "\n";
        // A full disk may take part of the line: it is cut off again, back to
        // this length, or the next line, once there is room, is glued onto it.
        const std::int64_t before = platform::fileSize(fd_).value_or(-1);
        size_t done = 0;
        while (done < text.size()) {
            const std::int64_t n = platform::writeFile(fd_, text.data() + done, text.size() - done);
            if (n < 0) {
                const int err = errno;
                if (done > 0 && (before < 0 || platform::truncateFile(fd_, before) != 0))
                    cut_ = true;  // the next line then starts on a line of its own
                failed(fileOf(day_).string(), err);
                // Closed so the next line tries afresh (the disk may have room again).
                platform::closeFile(fd_);
                fd_ = -1;
                return;
            }
            done += size_t(n);
        }
        cut_ = false;
        if (failing_) {
            failing_ = false;
            say("orvanta: the log can be written to " + fileOf(day_).string() + " again", false);
        }
    } catch (...) {
        // Out of memory or a broken clock: the line is lost, the caller goes on.
    }
}

bool DailyLogFile::openDay(year_month_day day)
{
    if (fd_ >= 0) {
        platform::closeFile(fd_);
        fd_ = -1;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) {
        failed(folder_.string(), ec.value());
        return false;
    }
    const std::filesystem::path file = fileOf(day);
    const bool newDay = day != day_;
    fd_ = platform::openFile(file, platform::OpenFor::Appending, 0640);
    if (fd_ < 0) {
        failed(file.string(), errno);
        return false;
    }
    day_ = day;
    if (newDay) {
        cut_ = false;  // that was another file
        removeOldFiles(day);
    }
    return true;
}

// A file's age counts from the day being opened, but never from more than a
// day after the newest earlier file: one line dated far ahead (a clock set
// forward, then back) would otherwise make the whole month look old. A file
// dated after that day (the clock set back) is never old.
void DailyLogFile::removeOldFiles(year_month_day opened)
{
    std::vector<std::pair<sys_days, std::filesystem::path>> logs;
    std::optional<sys_days> newestEarlier;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const auto date = nameDate(it->path().filename().string());
        if (!date)
            continue;
        logs.emplace_back(sys_days(*date), it->path());
        if (*date < opened)
            newestEarlier = std::max(newestEarlier.value_or(sys_days(*date)), sys_days(*date));
    }
    if (!newestEarlier)
        return;
    const sys_days oldest = std::min(sys_days(opened), *newestEarlier + days(1)) - days(kKeepDays);
    for (const auto& [date, file] : logs) {
        if (date < oldest) {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
    }
}

void DailyLogFile::failed(const std::string& what, int err)
{
    // Said once while it lasts: a full disk would otherwise repeat it for every line.
    if (failing_)
        return;
    failing_ = true;
    say("orvanta: the log cannot be written to " + what + ": " + std::strerror(err), true);
}

void DailyLogFile::say(const std::string& line, bool error)
{
    if (errors_)
        *errors_ << line << std::endl;
    else
        platform::stderrLine(line, error);
}

}  // namespace orvanta::eventlog
