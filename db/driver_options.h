#pragma once

#include <optional>
#include <string>

#include "db/connection.h"

namespace orvanta::db {

// How the link connects to a server engine's driver so that a trip costs
// few round trips, in the connection string it makes from the target:
// - psqlODBC: Protocol=7.4-1, an error rolls back the transaction (which the
//   link does anyway) instead of a savepoint set and released around every
//   statement; a target's own "-0" (no rollback by the driver) is kept;
// - MariaDB Connector/ODBC: OPTION flag 2 (FOUND_ROWS) added to the target's
//   own flags, so an UPDATE counts the rows it found, not only those it changed.
struct DriverTarget {
    // In place of the target's own way of connecting, when set.
    std::optional<std::string> connectionString;
    // False for MariaDB reached without FOUND_ROWS: its UPDATE counts 0 for
    // a row rewritten with the values it held.
    bool countsFoundRows = true;
};
// A data source name or login that a connection string would have to quote
// beyond what these drivers read is left to SQLConnect, with the data
// source's own settings.
DriverTarget driverTarget(const ConnectSpec& spec);

}  // namespace orvanta::db
