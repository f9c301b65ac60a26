#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <span>

#include "db/column_catalog.h"

#include "config/settings_record.h"
#include "db/connection.h"
#include "db/value.h"
#include "intake/intake_outcome.h"
#include "jobs/job_host.h"
#include "jobs/wait_notice.h"
#include "service/records.h"

namespace orvanta::intake {

// Link method 0: books, changes and cancels rides in `planning` through the planning connection.
class PlanningWriter {
public:
    PlanningWriter(const config::SettingsRecord& settings, jobs::JobHost& host, db::Connection& planning,
                   std::function<int()> random);

    // Status 0 and 6 need the trip date-time; 4 cancels; any other status does
    // nothing.
    TripWritten write(const service::Trip& trip, const db::DateTime& tripTime);

    // The table it writes under the write lock, for the check.
    static const char* tableWritten();

    // The booking of the trip written last.
    const WrittenRide& lastWritten() const { return last_; }

    // Every column the writer reads or writes (in `Constanten` and `planning`), for the check.
    static std::span<const db::NeededColumn> columnsUsed();
    // The column by which it finds a trip's row, once per trip.
    static db::NeededColumn lookUpColumn() { return {"planning", "pla_extern_ritnummer", db::ColumnUse::Number}; }

private:
    bool book(const service::Trip& trip, const db::DateTime& tripTime);
    // Writes the row inside the open transaction; returns its booking key, or
    // nothing when the row to rewrite is gone.
    std::optional<QString> store(const service::Trip& trip, const db::DateTime& tripTime, int company);
    TripWritten cancel(const service::Trip& trip);

    const config::SettingsRecord& settings_;
    jobs::JobHost& host_;
    db::Connection& planning_;
    std::function<int()> random_;
    jobs::WaitNotice waitNotice_;
    WrittenRide last_;
};

}  // namespace orvanta::intake
