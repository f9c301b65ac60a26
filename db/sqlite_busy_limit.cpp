#include "db/sqlite_busy_limit.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "db/odbc_profile.h"
#include "platform/ascii_case.h"

namespace orvanta::db {
namespace {

// The data source's value for `key` in odbc.ini (user or system), or "".
std::string dataSourceValue(const std::string& dsn, const char* key)
{
    return odbcProfileValue(dsn, key, "odbc.ini");
}

long halfOf(std::chrono::seconds limit, const std::string& configured)
{
    long ms = long(limit.count()) * 500;
    char* end = nullptr;
    const long own = std::strtol(configured.c_str(), &end, 10);
    if (!configured.empty() && end && *end == '\0' && own > 0)
        ms = std::min(ms, own);
    return std::max(ms, 1L);
}

}  // namespace

bool isSqliteDriver(const std::string& driver)
{
    return platform::lowerAscii(driver).find("sqlite") != std::string::npos;
}

std::optional<std::string> sqliteWithBusyLimit(const ConnectSpec& spec, std::chrono::seconds limit)
{
    if (limit.count() <= 0)
        return std::nullopt;
    if (spec.connectionString.empty()) {
        // The driver reads what the connection string leaves out from the
        // data source; a name it would have to quote is left to SQLConnect.
        if (spec.dsn.empty() || spec.dsn.find_first_of(";{}=") != std::string::npos
            || !isSqliteDriver(dataSourceValue(spec.dsn, "Driver")))
            return std::nullopt;
        return "DSN=" + spec.dsn + ";Timeout=" + std::to_string(halfOf(limit, dataSourceValue(spec.dsn, "Timeout")));
    }
    // key=value pairs; the SQLite driver takes no braces, so none to honour.
    std::string out, driver, timeout;
    std::size_t i = 0;
    const std::string& s = spec.connectionString;
    while (i <= s.size()) {
        const std::size_t end = std::min(s.find(';', i), s.size());
        const std::string part = s.substr(i, end - i);
        const std::size_t eq = part.find('=');
        const std::string key = platform::lowerAscii(part.substr(0, eq));
        const std::string value = eq == std::string::npos ? "" : part.substr(eq + 1);
        if (key == "driver")
            driver = value;
        if (key == "timeout")
            timeout = value;
        else if (!part.empty())
            out += part + ";";
        i = end + 1;
    }
    if (!isSqliteDriver(driver))
        return std::nullopt;
    return out + "Timeout=" + std::to_string(halfOf(limit, timeout));
}

}  // namespace orvanta::db
