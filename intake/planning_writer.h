#pragma once

#include <QDateTime>

#include <functional>

#include "config/job_host.h"
#include "config/settings_record.h"
#include "db/connection.h"
#include "db/value.h"
#include "intake/wait_notice.h"
#include "service/records.h"

namespace orvanta::intake {

// Link method 0: books, changes and cancels rides in `planning` through `ADO`.
class PlanningWriter {
public:
    PlanningWriter(const config::SettingsRecord& settings, config::JobHost& host, db::Connection& ado,
                   std::function<int()> random);

    // Status 0 and 6 need the trip date-time; 4 cancels; any other status does
    // nothing. False when the trip was not stored (said in the log) and must
    // not be confirmed.
    bool write(const service::Trip& trip, const db::DateTime& tripTime);

private:
    bool book(const service::Trip& trip, const db::DateTime& tripTime);
    void cancel(const service::Trip& trip);

    const config::SettingsRecord& settings_;
    config::JobHost& host_;
    db::Connection& ado_;
    std::function<int()> random_;
    WaitNotice waitNotice_;
};

}  // namespace orvanta::intake
