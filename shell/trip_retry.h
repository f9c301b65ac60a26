#pragma once

#include <cstdint>
#include <string>

#include "config/settings_record.h"
#include "jobs/client_factory.h"
#include "jobs/database_connections.h"
#include "jobs/job_host.h"
#include "shell/job_outcome.h"
#include "shell/trip_journal_keeper.h"

namespace orvanta::shell {

// A failing trip tried again, each of its open failures as a run would mend
// it: a trip not stored written again from what the journal holds (then
// confirmed when confirmations are on), a refused confirmation sent again, a
// refused feedback row reported again. What happened goes into `outcome`.
// Throws what the jobs throw, and std::runtime_error when the journal does
// not hold the trip as the service sent it.
void retryTrip(std::int64_t tripId, const config::SettingsRecord& settings, jobs::JobHost& host,
               jobs::DatabaseConnections& connections, const jobs::ClientFactory& makeClient,
               TripJournalKeeper& journal, JobOutcome& outcome);

// Who puts a trip aside: the user who ran sudo, else the one logged in; "onbekend" when none is known.
std::string operatorName();

}  // namespace orvanta::shell
