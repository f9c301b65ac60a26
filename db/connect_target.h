#pragma once

#include <optional>
#include <string>

#include "db/connection.h"

namespace orvanta::db {

// Where a connection goes, in words for a dispatcher: the data source's name
// with its server and port (from the ODBC configuration), or the server and
// port of a connection string; a file database by its file. Never the login.
std::string describeConnectTarget(const ConnectSpec& spec);

// Where the driver manager finds a data source: the odbc.ini that defines it
// (the user's, $ODBCINI or ~/.odbc.ini, before the system's, $ODBCSYSINI/odbc.ini
// or /etc/odbc.ini, as it reads them) and the driver it names.
struct DataSourceDefinition {
    std::string file;
    std::string driver;    // empty: the entry names none
    std::string database;  // its Database= (a file database's file); empty: none
};
std::optional<DataSourceDefinition> findDataSource(const std::string& dsn);
// Those two files, as the environment names them.
std::string userOdbcIni();
std::string systemOdbcIni();

// Whether the driver manager could load an ODBC driver: by its name in
// odbcinst.ini, or a library path as a data source or connection string may
// give it. Empty when it is defined and its library, given by path, loads;
// else why not. `library` gets its library.
std::string whyDriverDoesNotLoad(const std::string& driver, std::string& library);
// The driver a DSN-less connection string names (its DRIVER key).
std::string connectionStringDriver(const std::string& connectionString);

}  // namespace orvanta::db
