#include "jobs/database_connections.h"

#include <atomic>

#include "db/errors.h"
#include "db/odbc_quote.h"

namespace orvanta::jobs {
namespace {

std::string uniqueName(const char* base)
{
    static std::atomic<int> counter{0};
    return std::string(base) + "#" + std::to_string(++counter);
}

// ODBC quoting as FreeTDS reads it: it does not undo a doubled "}" inside
// braces, so a value with "}" goes unquoted when it can (no ";", no leading
// "{" or edge blank), and one that cannot be written either way is refused.
std::string freeTdsValue(const std::string& value)
{
    if (value.find('}') == std::string::npos)
        return db::odbcValue(value);
    const bool plainEnough = value.find(';') == std::string::npos && value.front() != '{' && value.front() != ' '
                          && value.back() != ' ';
    if (!plainEnough)
        throw db::DbError("The FreeTDS driver cannot take a login value that holds both \"}\" and \";\"");
    return value;
}

}  // namespace

DatabaseConnections::DatabaseConnections(const config::SettingsRecord& settings, JobHost& host)
    : settings_(settings), host_(host), planning_(uniqueName("planning")), rides_(uniqueName("rides"))
{
    planning_.setBeforeConnect([this] { return planningTarget(); });
    rides_.setBeforeConnect([this] { return rideTarget(); });
}

std::string DatabaseConnections::sqlServerConnectionString(const config::SettingsRecord& settings)
{
    std::string server = settings.text("P_SQLSERVER");
    std::string port;
    // "host,port" as SQL Server users write it; FreeTDS wants the port apart.
    if (const size_t comma = server.rfind(','); comma != std::string::npos) {
        port = server.substr(comma + 1);
        server.resize(comma);
    } else if (server.find('\\') == std::string::npos) {
        port = "1433";  // a named instance ("host\instance") finds its own port
    }
    std::string s = "Driver=" + freeTdsValue(ORVANTA_FREETDS_DRIVER) + ";Server=" + freeTdsValue(server);
    if (!port.empty())
        s += ";Port=" + freeTdsValue(port);
    s += ";Database=" + freeTdsValue(settings.text("P_DATABASE")) + ";UID=" + freeTdsValue(settings.text("P_INLOGNAAM"))
       + ";PWD=" + freeTdsValue(settings.text("P_PASWOORD")) + ";TDS_Version=7.4;ClientCharset=UTF-8";
    return s;
}

db::ConnectSpec DatabaseConnections::planningTarget()
{
    if (settings_.text("P_SQLSERVER").empty()) {
        host_.log("Operation aborted");
        throw SilentAbort();
    }
    db::ConnectSpec spec;
    spec.connectionString = planningOverride_ ? *planningOverride_ : sqlServerConnectionString(settings_);
    return spec;
}

db::ConnectSpec DatabaseConnections::rideTarget()
{
    db::ConnectSpec spec;
    spec.dsn = settings_.text("P_SQLSERVER");
    spec.user = settings_.text("P_INLOGNAAM");
    spec.password = settings_.text("P_PASWOORD");
    return spec;
}

}  // namespace orvanta::jobs
