#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "schedule/job_schedule.h"
#include "tripjournal/failing_trips.h"

namespace orvanta::shell {

struct JobOutcome;

// The link's health at a glance, kept in a small file rewritten whole after
// every job run, so that `orvanta-tool status` (or a monitor calling it) can
// read it while the link runs: per job its last run, what it did, whether it
// failed and when it last succeeded.
struct HealthState {
    using Time = std::chrono::system_clock::time_point;
    struct JobHealth {
        std::optional<Time> lastRun;
        std::string lastOutcome;  // outcomeText of the last run, on one line
        bool lastFailed = false;
        std::optional<Time> lastSuccess;
    };

    std::string settingsFile;
    std::optional<Time> started;    // when the link began this state
    int intervalMinutes = 0;        // xInterval in force at the last run
    std::array<JobHealth, 3> jobs;  // by schedule::Job
    // The folder of the day's log when its last line could not be written; empty when it could.
    std::string logUnwritten;
    std::string journalProblem;  // why the trip journal is not written; empty while it is
    // The trips failing now: how many, since when the longest failing one fails, and that one's failure.
    int failingTrips = 0;
    std::optional<Time> failingSince;
    std::string failingOldest;  // "rit 7006: niet verwerkt: ..."

    JobHealth& of(schedule::Job job) { return jobs[size_t(job)]; }
    const JobHealth& of(schedule::Job job) const { return jobs[size_t(job)]; }

    // A finished run: the last run, its outcome, and the last success when it did not fail.
    void record(const JobOutcome& outcome);
    void recordFailing(const tripjournal::FailingTrips& failing);

    std::string serialize() const;
    // Throws std::runtime_error naming what is wrong.
    static HealthState parse(const std::string& text);

    // Written whole through a temporary file and a rename: a reader sees the
    // old state or the new one. Throws std::runtime_error.
    void writeTo(const std::filesystem::path& file) const;
    // Throws std::runtime_error when the file cannot be read or parsed.
    static HealthState readFrom(const std::filesystem::path& file);
};

}  // namespace orvanta::shell
