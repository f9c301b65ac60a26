#pragma once

#include <optional>
#include <string>

#include "config/settings_record.h"
#include "db/connection.h"
#include "jobs/job_host.h"
#include "jobs/silent_abort.h"

namespace orvanta::jobs {

// The two connections of the link, each built from the settings afresh
// before every connect: the planning connection (link method 0, SQL Server through FreeTDS) and
// the ride connection (link method 1, an ODBC data source named by P_SQLSERVER).
// A planning connection without a server says "Operation aborted" and throws
// SilentAbort.
class DatabaseConnections {
public:
    DatabaseConnections(const config::SettingsRecord& settings, JobHost& host);

    db::Connection& planningConnection() { return planning_; }
    db::Connection& rideConnection() { return rides_; }

    // Disconnects both; a job calls it when it ends, so no login outlives its run.
    void release()
    {
        planning_.release();
        rides_.release();
    }

    // Releases the connections when a job's run ends, errors included.
    class RunScope {
    public:
        explicit RunScope(DatabaseConnections& c) : c_(c) {}
        ~RunScope() { c_.release(); }
        RunScope(const RunScope&) = delete;
        RunScope& operator=(const RunScope&) = delete;

    private:
        DatabaseConnections& c_;
    };

    // The planning connection connects with this ODBC string instead of the SQL Server one
    // built from the settings (the empty-server check still applies): link method 0 on
    // another engine, for an operator's trial (--planning-odbc) and the tests.
    void setPlanningConnectionString(std::string connectionString) { planningOverride_ = std::move(connectionString); }

    // Driver=...;Server=...;Port=...;Database=...;UID=...;PWD=...;TDS_Version=7.4;ClientCharset=UTF-8,
    // each value braced where ODBC needs it (FreeTDS cannot take one with both "}" and ";").
    // P_SQLSERVER may be "host", "host,port" or "host\instance".
    static std::string sqlServerConnectionString(const config::SettingsRecord& settings);

private:
    db::ConnectSpec planningTarget();
    db::ConnectSpec rideTarget();

    const config::SettingsRecord& settings_;
    JobHost& host_;
    std::optional<std::string> planningOverride_;
    db::Connection planning_;
    db::Connection rides_;
};

}  // namespace orvanta::jobs
