#pragma once

#include <optional>
#include <string>

namespace orvanta::db {

class Connection;

// The next ride number for VELBORIT: the procedure KQ_GET_NEXT_RIT_ID where
// the driver runs procedures, else the counter table KQ_RIT_TELLER bumped
// inside the caller's transaction (UPDATE first, so a concurrent writer waits
// instead of reading the same number).
// In a rehearsal the procedure is only looked for (a sequence's number is
// not given back by a rollback) and a number above the highest ride is used.
int nextRideNumber(Connection& connection);

// Where nextRideNumber takes the numbers from on this connection, in words.
std::string rideNumberSource(Connection& connection);

// Where the procedure is a function a query can call (PostgreSQL: psqlODBC
// runs it as one anyway), a ride number as a scalar subquery, to be drawn in
// another statement's round trip; nothing elsewhere, and in a rehearsal.
std::optional<std::string> rideNumberSubquery(Connection& connection);

}  // namespace orvanta::db
