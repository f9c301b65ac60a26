#include "shell/health_state.h"


#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/durable_file.h"
#include "shell/job_outcome.h"

namespace orvanta::shell {
namespace {

const char* const kJobKeys[] = {"intake", "status_feedback", "invoice_feedback"};

std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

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
    throw std::runtime_error(key + " is no time: " + text);
}

}  // namespace

void HealthState::record(const JobOutcome& outcome)
{
    JobHealth& job = of(outcome.job);
    job.lastRun = outcome.ended;
    job.lastOutcome = oneLine(outcomeText(outcome));
    job.lastFailed = outcome.failed();
    if (!job.lastFailed)
        job.lastSuccess = outcome.ended;
}

std::string HealthState::serialize() const
{
    std::ostringstream out;
    out << "# Health of an Orvanta link, rewritten after every job run (times in seconds since 1970, UTC)\n";
    out << "settings=" << oneLine(settingsFile) << "\n";
    out << "started=" << seconds(started) << "\n";
    out << "interval_minutes=" << intervalMinutes << "\n";
    for (size_t i = 0; i < jobs.size(); ++i) {
        const std::string k = kJobKeys[i];
        out << k << ".last_run=" << seconds(jobs[i].lastRun) << "\n";
        out << k << ".last_outcome=" << jobs[i].lastOutcome << "\n";
        out << k << ".last_failed=" << (jobs[i].lastFailed ? 1 : 0) << "\n";
        out << k << ".last_success=" << seconds(jobs[i].lastSuccess) << "\n";
    }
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
            throw std::runtime_error("not a health line: " + line);
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (missing.erase(key) == 0)
            throw std::runtime_error("not a field of a health state, or given twice: " + key);
        if (key == "settings") {
            s.settingsFile = value;
        } else if (key == "started") {
            s.started = time(key, value);
            if (!s.started)
                throw std::runtime_error("started is empty");
        } else if (key == "interval_minutes") {
            size_t used = 0;
            try {
                s.intervalMinutes = std::stoi(value, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used == 0 || used != value.size() || s.intervalMinutes < 1)
                throw std::runtime_error("interval_minutes is no number of minutes: " + value);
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
                    throw std::runtime_error(key + " is neither 0 nor 1: " + value);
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
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error(file.string() + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return parse(text.str());
    } catch (const std::exception& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
}

}  // namespace orvanta::shell
