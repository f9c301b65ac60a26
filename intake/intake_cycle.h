#pragma once

#include <functional>
#include <memory>

#include "config/settings_record.h"
#include "intake/intake_outcome.h"
#include "jobs/client_factory.h"
#include "jobs/database_connections.h"
#include "jobs/job_host.h"

namespace orvanta::intake {

// One intake run: fetch the trips, hand each to the writer of the link method,
// confirm it. Errors that end the run are thrown to the caller (the schedule's
// error hook logs them); jobs::SilentAbort ends it without a word.
class IntakeCycle {
public:
    IntakeCycle(const config::SettingsRecord& settings, jobs::JobHost& host, jobs::DatabaseConnections& connections,
                jobs::ClientFactory makeClient, std::function<int()> random = {});

    // What the run booked and cancelled; a service that did not hand out the
    // trips is its failure (a failed call is also told to the host's
    // reportFetchFailure; a refusing answer code is not).
    IntakeOutcome run();
    // The same into `outcome`, which keeps what the run did so far when it
    // ends with an error (the trips before it were booked and confirmed).
    void run(IntakeOutcome& outcome);

private:
    const config::SettingsRecord& settings_;
    jobs::JobHost& host_;
    jobs::DatabaseConnections& connections_;
    jobs::ClientFactory makeClient_;
    std::function<int()> random_;
};

}  // namespace orvanta::intake
