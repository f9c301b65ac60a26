#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "feedback/feedback_job.h"
#include "intake/intake_outcome.h"
#include "schedule/job_schedule.h"

namespace orvanta::shell {

// What one job run did, as the jobs returned it.
struct JobOutcome {
    schedule::Job job = schedule::Job::Intake;
    std::chrono::system_clock::time_point started, ended;
    intake::IntakeOutcome intake;        // an intake run
    feedback::FeedbackOutcome feedback;  // a feedback run
    bool ran = false;                    // false: a stop request came first
    bool abandoned = false;              // ended without a word (no database to connect to)
    std::string error;                   // why it failed; empty when it did not
    std::optional<std::int64_t> retried; // a failing trip tried again, not the job's own run

    bool failed() const { return !error.empty(); }
};

// "Ritten ophalen", "Bezetmeldingen", "Factuurmeldingen".
const char* jobName(schedule::Job job);

// "Ritten ophalen: 2 geboekt, 1 geannuleerd", "Bezetmeldingen: 3 gemeld",
// or "<job>: fout: <why>"; a retry "Rit N opnieuw: ...".
std::string outcomeText(const JobOutcome& outcome);

// "Ritten ophalen geweigerd: de service gaf antwoordcode N": an intake whose
// trip request the service refused.
std::string refusedFetchLine(const intake::IntakeOutcome& intake);

}  // namespace orvanta::shell
