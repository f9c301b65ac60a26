#include "db/driver_options.h"

#include <cstdlib>

#include "db/connect_target.h"
#include "db/odbc_profile.h"
#include "db/odbc_quote.h"
#include "platform/ascii_case.h"

namespace orvanta::db {
namespace {

enum class Driver { Other, PostgreSQL, MariaDB };

// By the driver's name and, for a name odbcinst.ini defines, its library.
Driver driverKind(std::string driver)
{
    if (driver.size() >= 2 && driver.front() == '{' && driver.back() == '}')
        driver = driver.substr(1, driver.size() - 2);
    const std::string name = platform::lowerAscii(driver + " " + odbcProfileValue(driver, "Driver", "odbcinst.ini"));
    if (name.find("psqlodbc") != std::string::npos || name.find("postgres") != std::string::npos)
        return Driver::PostgreSQL;
    if (name.find("maodbc") != std::string::npos || name.find("mariadb") != std::string::npos
        || name.find("myodbc") != std::string::npos || name.find("mysql") != std::string::npos)
        return Driver::MariaDB;
    return Driver::Other;
}

constexpr unsigned long kFoundRows = 2;

unsigned long flags(const std::string& option)
{
    return std::strtoul(option.c_str(), nullptr, 10);
}

// The string's part for `key`'s value (braces removed), or "".
std::string valueOf(const std::vector<std::string>& parts, const std::string& key)
{
    for (const std::string& part : parts)
        if (partKey(part) == key) {
            std::string value = part.substr(part.find('=') + 1);
            if (value.size() >= 2 && value.front() == '{' && value.back() == '}')
                value = value.substr(1, value.size() - 2);
            return value;
        }
    return {};
}

}  // namespace

DriverTarget driverTarget(const ConnectSpec& spec)
{
    DriverTarget target;
    std::vector<std::string> parts;
    std::string dsn = spec.dsn;
    if (!spec.connectionString.empty()) {
        for (std::string& part : connectionStringParts(spec.connectionString))
            if (!part.empty())
                parts.push_back(std::move(part));
        dsn = valueOf(parts, "DSN");
    }
    std::string driver = valueOf(parts, "DRIVER");
    if (driver.empty() && !dsn.empty())
        driver = odbcProfileValue(dsn, "Driver", "odbc.ini");
    const Driver kind = driverKind(driver);
    if (kind == Driver::Other)
        return target;

    // What the string or else the data source already says.
    const auto current = [&](const char* key) {
        const std::string own = valueOf(parts, platform::upperAscii(key));
        return !own.empty() || dsn.empty() ? own : odbcProfileValue(dsn, key, "odbc.ini");
    };
    std::string key, value;
    if (kind == Driver::PostgreSQL) {
        const std::string protocol = current("Protocol");
        if (protocol.size() >= 2 && protocol.compare(protocol.size() - 2, 2, "-0") == 0)
            return target;
        key = "PROTOCOL";
        value = "7.4-1";
    } else {
        // OPTIONS is the same setting under its other name.
        std::string option = current("OPTION");
        if (option.empty())
            option = current("OPTIONS");
        const unsigned long own = flags(option);
        if (own & kFoundRows)
            return target;
        target.countsFoundRows = false;
        key = "OPTION";
        value = std::to_string(own | kFoundRows);
    }

    if (spec.connectionString.empty()) {
        // SQLConnect takes any name and login as they are; a connection
        // string only what the driver manager reads unquoted (the name) and
        // what odbcValue quotes for these drivers (the login).
        if (spec.dsn.empty() || spec.dsn.find_first_of(";{}=") != std::string::npos || spec.dsn.front() == ' '
            || spec.dsn.back() == ' ')
            return target;
        parts = {"DSN=" + spec.dsn};
        if (!spec.user.empty())
            parts.push_back("UID=" + odbcValue(spec.user));
        if (!spec.password.empty())
            parts.push_back("PWD=" + odbcValue(spec.password));
    }
    std::string out;
    for (const std::string& part : parts)
        if (const std::string k = partKey(part); k != key && !(key == "OPTION" && k == "OPTIONS"))
            out += part + ";";
    target.connectionString = out + key + "=" + value;
    target.countsFoundRows = true;
    return target;
}

}  // namespace orvanta::db
