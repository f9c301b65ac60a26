#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/settings_record.h"
#include "db/column_catalog.h"
#include "db/connection.h"
#include "db/value.h"
#include "intake/intake_outcome.h"
#include "jobs/job_host.h"
#include "jobs/wait_notice.h"
#include "service/records.h"

namespace orvanta::intake {

// Link method 1: books, changes and cancels rides in VELBORIT through the ride connection.
class RideWriter {
public:
    RideWriter(const config::SettingsRecord& settings, jobs::JobHost& host, db::Connection& rides);

    // Status 0 and 6 need the trip date-time; 4 cancels; any other status does
    // nothing. The memo lines are collected into the list given (emptied by the
    // caller).
    TripWritten write(const service::Trip& trip, const db::DateTime& tripTime, std::vector<std::string>& memoLines);

    // The table it writes under the write lock, for the check.
    static const char* tableWritten();

    // The ride of the trip written last.
    const WrittenRide& lastWritten() const { return last_; }

    // Every column of VELBORIT the writer reads or writes, for the check.
    static std::span<const db::NeededColumn> columnsUsed();
    // The column by which it finds a trip's ride, once per trip.
    static db::NeededColumn lookUpColumn() { return {"VELBORIT", "EXTERN_1", db::ColumnUse::Text}; }

private:
    bool book(const service::Trip& trip, const db::DateTime& tripTime, std::vector<std::string>& memoLines);
    TripWritten cancel(const service::Trip& trip);
    // Writes the ride inside the open transaction; returns its ride number, or
    // nothing when the ride to rewrite is gone.
    std::optional<int> store(const service::Trip& trip, const db::DateTime& tripTime,
                             std::vector<std::string>& memoLines);

    const config::SettingsRecord& settings_;
    jobs::JobHost& host_;
    db::Connection& db_;
    jobs::WaitNotice waitNotice_;
    WrittenRide last_;
};

// The cash test of RC: the first ten characters of the financial location,
// cleaned, in capitals and stripped, against the cash setting in capitals and stripped.
bool isCashLocation(const std::string& financialLocation, const std::string& cashSetting);

}  // namespace orvanta::intake
