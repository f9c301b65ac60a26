#pragma once

#include "config/database_connections.h"
#include "config/job_host.h"
#include "config/settings_record.h"
#include "intake/intake_cycle.h"

namespace orvanta::feedback {

enum class FeedbackKind { Status, Invoice };

// The status feedback (BEZETClick) and invoice feedback (FACTUURClick): rows
// of VELBOHIS in the start status are reported with updateTrip and, once
// accepted, moved to the end status. Link method 1 only.
class FeedbackJob {
public:
    FeedbackJob(const config::SettingsRecord& settings, config::JobHost& host,
                config::DatabaseConnections& connections, intake::ClientFactory makeClient);

    void BEZETClick() { run(FeedbackKind::Status); }
    void FACTUURClick() { run(FeedbackKind::Invoice); }

    // An error ends the run; it is logged here and then thrown to the caller,
    // whose error hook logs it again.
    void run(FeedbackKind kind);

private:
    void sendRows(FeedbackKind kind, service::WebServiceSoap& client);

    const config::SettingsRecord& settings_;
    config::JobHost& host_;
    config::DatabaseConnections& connections_;
    intake::ClientFactory makeClient_;
};

}  // namespace orvanta::feedback
