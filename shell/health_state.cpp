#include "shell/health_state.h"


#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/durable_file.h"
#include "shell/job_outcome.h"
#include "tripjournal/trip_journal.h"

namespace orvanta::shell {
namespace {

const char* const kJobKeys[] = {"intake", "status_feedback", "invoice_feedback"};
// Far more than the link writes (a few lines): a file past it is none of its.
constexpr std::uintmax_t kLargestFile = 1 << 20;

// A piece of a file that is no health state, short enough for a reason line.
std::string shown(const std::string& text)
{
    constexpr size_t kMost = 60;
    return text.size() <= kMost ? text : text.substr(0, kMost) + "...";
}

// A line break inside a value would end its line early, and parse() would take the rest for a line
// of its own.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

// An unset time becomes empty text, which time() turns back into an unset one; fractions of a
// second are dropped.
std::string seconds(const std::optional<HealthState::Time>& t)
{
    return t ? std::to_string(std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count())
             : std::string();
}

std::optional<HealthState::Time> time(const std::string& key, const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    try {
        size_t used = 0;
        const long long s = std::stoll(text, &used);
        // Within what the clock can hold: a time past it would wrap round.
        const auto latest = std::chrono::duration_cast<std::chrono::seconds>(
            HealthState::Time::max().time_since_epoch());
        if (used == text.size() && s >= 0 && s < latest.count())
            return HealthState::Time(std::chrono::seconds(s));
    } catch (const std::exception&) {
    }
    throw std::runtime_error(key + " is no time: " + shown(text));
}

// A whole number of at least `least`, the whole text.
int number(const std::string& key, const std::string& value, int least, const char* what)
{
    size_t used = 0;
    int n = 0;
    try {
        n = std::stoi(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != value.size() || n < least)
        throw std::runtime_error(key + " is no " + what + ": " + shown(value));
    return n;
}

}  // namespace

void HealthState::record(const JobOutcome& outcome)
{
    JobHealth& job = of(outcome.job);
    job.lastRun = outcome.ended;
    job.lastOutcome = oneLine(outcomeText(outcome));
    job.lastFailed = outcome.failed();
    // After a failure the earlier lastSuccess stays, so it still tells when the job last worked.
    if (!job.lastFailed)
        job.lastSuccess = outcome.ended;
}

void HealthState::recordFailing(const tripjournal::FailingTrips& failing)
{
    const auto all = failing.all();
    failingTrips = int(all.size());
    failingSince.reset();
    failingOldest.clear();
    if (!all.empty()) {
        failingSince = all.front().since;
        failingOldest = "rit " + std::to_string(all.front().tripId) + ": "
                      + tripjournal::eventText(all.front().last.event);
    }
}

std::string HealthState::serialize() const
{
    std::ostringstream out;
    out << "# Health of an Orvanta link, rewritten after every job run (times in seconds since 1970, UTC)\n";
    out << "settings=" << oneLine(settingsFile) << "\n";
    out << "started=" << seconds(started) << "\n";
    out << "interval_minutes=" << intervalMinutes << "\n";
    if (!logUnwritten.empty())
        out << "log_unwritten=" << oneLine(logUnwritten) << "\n";
    for (size_t i = 0; i < jobs.size(); ++i) {
        const std::string k = kJobKeys[i];
        out << k << ".last_run=" << seconds(jobs[i].lastRun) << "\n";
        out << k << ".last_outcome=" << jobs[i].lastOutcome << "\n";
        out << k << ".last_failed=" << (jobs[i].lastFailed ? 1 : 0) << "\n";
        out << k << ".last_success=" << seconds(jobs[i].lastSuccess) << "\n";
    }
    out << "trip_journal_problem=" << oneLine(journalProblem) << "\n";
    out << "failing_trips=" << failingTrips << "\n";
    out << "failing_since=" << seconds(failingSince) << "\n";
    out << "failing_oldest=" << oneLine(failingOldest) << "\n";
    return out.str();
}

HealthState HealthState::parse(const std::string& text)
{
    HealthState s;
    std::istringstream in(text);
    std::string line;
    // Every field the link writes must be there, and nothing else: a file of
    // another shape is not read as a healthy link.
    std::set<std::string> missing = {"settings", "started", "interval_minutes"};
    for (const char* job : kJobKeys)
        for (const char* field : {".last_run", ".last_outcome", ".last_failed", ".last_success"})
            missing.insert(std::string(job) + field);
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error("not a health line: " + shown(line));
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // Written only while the day's log cannot be written.
        if (key == "log_unwritten" && s.logUnwritten.empty() && !value.empty()) {
            s.logUnwritten = value;
            continue;
        }
        // Not in the files of links from before the trip journal.
        if (key == "trip_journal_problem") {
            s.journalProblem = value;
            continue;
        }
        if (key == "failing_trips") {
            s.failingTrips = number(key, value, 0, "count");
            continue;
        }
        if (key == "failing_since") {
            s.failingSince = time(key, value);
            continue;
        }
        if (key == "failing_oldest") {
            s.failingOldest = value;
            continue;
        }
        if (missing.erase(key) == 0)
            throw std::runtime_error("not a field of a health state, or given twice: " + shown(key));
        if (key == "settings") {
            s.settingsFile = value;
        } else if (key == "started") {
            s.started = time(key, value);
            if (!s.started)
                throw std::runtime_error("started is empty");
        } else if (key == "interval_minutes") {
            s.intervalMinutes = number(key, value, 1, "number of minutes");
        } else {
            for (size_t i = 0; i < s.jobs.size(); ++i) {
                const std::string k = std::string(kJobKeys[i]) + ".";
                if (key.rfind(k, 0) != 0)
                    continue;
                const std::string field = key.substr(k.size());
                JobHealth& job = s.jobs[i];
                if (field == "last_run")
                    job.lastRun = time(key, value);
                else if (field == "last_outcome")
                    job.lastOutcome = value;
                else if (field == "last_failed" && (value == "0" || value == "1"))
                    job.lastFailed = value == "1";
                else if (field == "last_failed")
                    throw std::runtime_error(key + " is neither 0 nor 1: " + shown(value));
                else if (field == "last_success")
                    job.lastSuccess = time(key, value);
            }
        }
    }
    if (!missing.empty())
        throw std::runtime_error("no " + *missing.begin() + " in the health state");
    return s;
}

void HealthState::writeTo(const std::filesystem::path& file) const
{
    const std::filesystem::path folder = file.parent_path();
    std::filesystem::create_directories(folder);
    platform::Replacement readable;
    // Readable as the folder allows (the service's group reads its state).
    readable.prepare = platform::modeAsUmaskLeaves;
    try {
        platform::replaceDurably(file, serialize(), readable);
    } catch (const std::exception& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
}

HealthState HealthState::readFrom(const std::filesystem::path& file)
{
    // Only a file of the size the link writes is read: a pipe, a device or a
    // link to one would hold a reader (status, a monitor) for ever.
    std::error_code ec;
    const std::filesystem::file_status kind = std::filesystem::status(file, ec);
    if (ec)
        throw std::runtime_error(file.string() + ": " + ec.message());
    if (!std::filesystem::is_regular_file(kind))
        throw std::runtime_error(file.string() + ": not a regular file");
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec)
        throw std::runtime_error(file.string() + ": " + ec.message());
    if (size > kLargestFile)
        throw std::runtime_error(file.string() + ": " + std::to_string(size)
                                 + " bytes, more than a health state holds");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error(file.string() + ": " + std::strerror(errno));
    std::string text(kLargestFile + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    if (text.size() > kLargestFile)  // grew since it was measured
        throw std::runtime_error(file.string() + ": more than a health state holds");
    try {
        return parse(text);
    } catch (const std::exception& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
}

}  // namespace orvanta::shell
