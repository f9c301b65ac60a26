#pragma once

#include <functional>
#include <memory>
#include <string>

#include "config/settings_record.h"
#include "intake/intake_outcome.h"
#include "jobs/client_factory.h"
#include "jobs/database_connections.h"
#include "jobs/job_host.h"

namespace orvanta::intake {

class PlanningWriter;
class RideWriter;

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

    // A trip once more, as the journal holds it: written through its writer
    // as an intake writes it (under the write lock, found again by its trip
    // number, so never a second ride), then confirmed when confirmations are on.
    void writeAgain(const service::Trip& trip, IntakeOutcome& outcome);
    // Its confirmation sent again.
    void confirmAgain(std::int32_t tripId, const std::string& ride, IntakeOutcome& outcome);

private:
    void writeAndConfirm(const service::Trip& trip, PlanningWriter& planning, RideWriter& rides,
                         service::WebServiceSoap& confirming, IntakeOutcome& outcome);
    void confirm(std::int32_t tripId, const std::string& ride, service::WebServiceSoap& confirming,
                 IntakeOutcome& outcome);
    jobs::TripEvent& event(IntakeOutcome& outcome, jobs::TripEventKind kind, std::int64_t trip,
                           std::string reason = {}) const;

    const config::SettingsRecord& settings_;
    jobs::JobHost& host_;
    jobs::DatabaseConnections& connections_;
    jobs::ClientFactory makeClient_;
    std::function<int()> random_;
};

}  // namespace orvanta::intake
