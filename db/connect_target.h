#pragma once

#include <string>

#include "db/connection.h"

namespace orvanta::db {

// Where a connection goes, in words for a dispatcher: the data source's name
// with its server and port (from the ODBC configuration), or the server and
// port of a connection string; a file database by its file. Never the login.
std::string describeConnectTarget(const ConnectSpec& spec);

}  // namespace orvanta::db
