#pragma once

namespace orvanta::shell {

// Milliseconds in one of the link's minutes: 60000, or ORVANTA_MINUTE_MS when
// set to a positive number (ORVANTA_MINUTE_MS=200: a minute of 200 ms), so
// the demo's run and the tests of every face run their timers in shortened time.
int minuteLengthMs();

}  // namespace orvanta::shell
