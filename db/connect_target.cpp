#include "db/connect_target.h"

#include "platform/odbc_headers.h"

#include <filesystem>
#include <map>
#include <utility>

#include "db/odbc_profile.h"
#include "platform/ascii_case.h"
#include "platform/odbc_places.h"

namespace orvanta::db {
namespace {

// The keys of a connection string, upper-cased; values without their braces.
std::map<std::string, std::string> connectionKeys(const std::string& text)
{
    std::map<std::string, std::string> keys;
    size_t i = 0;
    while (i < text.size()) {
        const size_t eq = text.find('=', i);
        if (eq == std::string::npos)
            break;
        std::string key = text.substr(i, eq - i), value;
        size_t j = eq + 1;
        if (j < text.size() && text[j] == '{') {
            // A semicolon inside braces belongs to the value: in "PWD={a;b};PORT=1" the search for
            // the end starts after the closing brace, so PWD is "a;b" and PORT is still found.
            // Without a closing brace the rest of the text is the value.
            const size_t close = text.find('}', j + 1);
            value = text.substr(j + 1, close == std::string::npos ? std::string::npos : close - j - 1);
            j = close == std::string::npos ? text.size() : close + 1;
        }
        const size_t end = text.find(';', j);
        if (value.empty())
            value = text.substr(j, end == std::string::npos ? std::string::npos : end - j);
        keys[platform::upperAscii(key)] = value;
        i = end == std::string::npos ? text.size() : end + 1;
    }
    return keys;
}

std::string profileValue(const std::string& dsn, const char* key)
{
    return odbcProfileValue(dsn, key, "odbc.ini");
}

// "host:port", "host" or the file; empty when none is named.
std::string where(const std::string& server, const std::string& port, const std::string& file)
{
    // A port without a server is dropped: the file is then the answer.
    if (!server.empty())
        return port.empty() ? server : server + ":" + port;
    return file;
}

}  // namespace

std::string userOdbcIni()
{
    return platform::userDataSources();
}

std::string systemOdbcIni()
{
    return platform::systemDataSources();
}

std::string whyDriverDoesNotLoad(const std::string& driver, std::string& library)
{
    library = driver;
    if (!platform::namesLibraryFile(driver)) {
        library = odbcProfileValue(driver, "Driver", "odbcinst.ini", 1023);
        if (library.empty())
            return "the driver " + driver + " is not defined in " + platform::driverDefinitions();
    }
    // A bare name is found in the driver manager's own folder, which it does
    // not tell: the login says whether it loads.
    if (!platform::namesLibraryFile(library))
        return {};
    std::error_code ec;
    if (!std::filesystem::exists(library, ec))
        return "the driver's library " + library + " is not there";
    if (const std::string why = platform::whyLibraryDoesNotLoad(library); !why.empty())
        return "the driver's library " + library + " does not load (" + why + ")";
    return {};
}

std::string connectionStringDriver(const std::string& connectionString)
{
    // Without a DRIVER key the lookup gives an empty text.
    return connectionKeys(connectionString)["DRIVER"];
}

std::optional<DataSourceDefinition> findDataSource(const std::string& dsn)
{
    std::optional<DataSourceDefinition> found;
    for (const auto& [mode, file] :
         {std::pair{UWORD(ODBC_USER_DSN), userOdbcIni()}, std::pair{UWORD(ODBC_SYSTEM_DSN), systemOdbcIni()}}) {
        SQLSetConfigMode(mode);
        if (odbcProfileHasSection(dsn, "odbc.ini")) {
            found = DataSourceDefinition{file, profileValue(dsn, "Driver"), profileValue(dsn, "Database")};
            break;
        }
    }
    SQLSetConfigMode(ODBC_BOTH_DSN);
    return found;
}

std::string describeConnectTarget(const ConnectSpec& spec)
{
    if (!spec.connectionString.empty()) {
        auto keys = connectionKeys(spec.connectionString);
        const std::string server = !keys["SERVER"].empty()     ? keys["SERVER"]
                                 : !keys["SERVERNAME"].empty() ? keys["SERVERNAME"]
                                                               : keys["HOST"];
        const std::string at = where(server, keys["PORT"], keys["DATABASE"]);
        return at.empty() ? std::string("de database") : "de database op " + at;
    }
    std::string server;
    // The key for the host differs by driver; the first one with a value wins. For a source
    // "ritten" with Server db1 and Port 5432 the result is "gegevensbron ritten (db1:5432)".
    for (const char* key : {"Server", "Servername", "Host"})
        if (server.empty())
            server = profileValue(spec.dsn, key);
    const std::string at = where(server, profileValue(spec.dsn, "Port"), profileValue(spec.dsn, "Database"));
    return "gegevensbron " + spec.dsn + (at.empty() ? std::string() : " (" + at + ")");
}

}  // namespace orvanta::db
