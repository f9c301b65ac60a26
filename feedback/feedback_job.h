#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/settings_record.h"
#include "db/column_catalog.h"
#include "db/statement.h"
#include "jobs/client_factory.h"
#include "jobs/database_connections.h"
#include "jobs/job_host.h"
#include "jobs/trip_event.h"

namespace orvanta::feedback {

class HistoryRowKey;

enum class FeedbackKind { Status, Invoice };

// What one feedback run did, as values for the status line and the health state.
struct FeedbackOutcome {
    int reported = 0;         // accepted by the service (code 100) and moved to the end status
    int refused = 0;          // answered with another code; left in the start status
    jobs::TripEvents events;  // each row reported or refused, by its trip (EXTERN_1)
};

// The status feedback and the invoice feedback: rows
// of VELBOHIS in the start status are reported with updateTrip and, once
// accepted, moved to the end status. Link method 1 only.
class FeedbackJob {
public:
    FeedbackJob(const config::SettingsRecord& settings, jobs::JobHost& host, jobs::DatabaseConnections& connections,
                jobs::ClientFactory makeClient);

    // An error ends the run and is thrown to the caller, whose error hook logs
    // it once; a row the service refuses is a log line and the run goes on.
    FeedbackOutcome run(FeedbackKind kind);
    // The same into `outcome`, which keeps the rows reported so far when the run ends with an error.
    void run(FeedbackKind kind, FeedbackOutcome& outcome);
    // One trip's rows only (EXTERN_1), reported again as a run reports them.
    void reportAgain(FeedbackKind kind, std::int64_t tripId, FeedbackOutcome& outcome);

    // What a run does to the database, without the service: the selection
    // read, and a made-up row of the start status, which no table holds, moved
    // to the end status under the write lock. For the check, on a rehearsing
    // ride connection; the database's refusal is thrown.
    void rehearse(FeedbackKind kind);

    // The table it writes under the write lock, for the check.
    static const char* tableWritten();
    // Every column of VELBOHIS either feedback reads or writes, for the check.
    static std::span<const db::NeededColumn> columnsUsed();

private:
    void sendRows(FeedbackKind kind, service::WebServiceSoap& client, FeedbackOutcome& outcome);
    // The rows in the start status (of one trip only for reportAgain), read whole.
    std::vector<db::Row> startRows(FeedbackKind kind, db::Connection& db, const HistoryRowKey& key);
    // The end status as PROC_ID takes it.
    db::Value endStatus(FeedbackKind kind) const;

    const config::SettingsRecord& settings_;
    jobs::JobHost& host_;
    jobs::DatabaseConnections& connections_;
    jobs::ClientFactory makeClient_;
    std::optional<std::string> onlyTrip_;
};

}  // namespace orvanta::feedback
