#pragma once

namespace orvanta::db {

class Connection;

// The next ride number for VELBORIT: the procedure KQ_GET_NEXT_RIT_ID where
// the driver runs procedures, else the counter table KQ_RIT_TELLER bumped
// inside the caller's transaction (UPDATE first, so a concurrent writer waits
// instead of reading the same number).
int nextRideNumber(Connection& connection);

}  // namespace orvanta::db
