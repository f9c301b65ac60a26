#pragma once

#include <optional>
#include <string>

#include "config/job_host.h"
#include "config/settings_record.h"
#include "db/connection.h"

namespace orvanta::config {

// The two connections of the link, each built from the settings afresh
// before every connect: `ADO` (link method 0, SQL Server through FreeTDS) and
// `myLocalOne` (link method 1, an ODBC data source named by P_SQLSERVER).
class DatabaseConnections {
public:
    DatabaseConnections(const SettingsRecord& settings, JobHost& host);

    db::Connection& ADO() { return ado_; }
    db::Connection& myLocalOne() { return myLocalOne_; }

    // Disconnects both; a job calls it when it ends, so no login outlives its run.
    void release()
    {
        ado_.release();
        myLocalOne_.release();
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

    // For tests: `ADO` connects with this ODBC string instead of the SQL Server
    // one built from the settings (the empty-server check still applies).
    void setPlanningDatabaseForTests(std::string connectionString) { adoOverride_ = std::move(connectionString); }

    // Driver=...;Server=...;Port=...;Database=...;UID=...;PWD=...;TDS_Version=7.4;ClientCharset=UTF-8,
    // every value quoted. P_SQLSERVER may be "host", "host,port" or "host\instance".
    static std::string sqlServerConnectionString(const SettingsRecord& settings);

private:
    db::ConnectSpec adoTarget();
    db::ConnectSpec myLocalOneTarget();

    const SettingsRecord& settings_;
    JobHost& host_;
    std::optional<std::string> adoOverride_;
    db::Connection ado_;
    db::Connection myLocalOne_;
};

}  // namespace orvanta::config
