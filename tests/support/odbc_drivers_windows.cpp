#include "tests/support/odbc_drivers.h"

namespace orvanta::test {

// The drivers live on the host's side of odbc32 (Wine) or are the system's:
// the test process holds nothing of them.
void keepDriversLoaded() {}

}  // namespace orvanta::test
