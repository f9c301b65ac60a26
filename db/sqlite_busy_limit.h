#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "db/connection.h"

namespace orvanta::db {

// sqliteodbc ignores the query time-out: how long a statement waits for
// another writer is its own Timeout key (milliseconds, 100 s when unset),
// spent once while preparing and once more while running, besides SQLite's
// busy time-out. For a target on that driver (a data source name or a
// connection string), the connection string that keeps every wait within
// `limit`: Timeout at half of it, or what the target sets where that is less.
// Nothing for other drivers.
// Whether an ODBC driver (its name or library) is the SQLite driver.
bool isSqliteDriver(const std::string& driver);

std::optional<std::string> sqliteWithBusyLimit(const ConnectSpec& spec, std::chrono::seconds limit);

}  // namespace orvanta::db
