#pragma once

namespace orvanta::test {

// Keeps the ODBC drivers mapped after the driver manager lets go of them, so
// the leak checker of the sanitizer build can name what they keep.
void keepDriversLoaded();

}  // namespace orvanta::test
