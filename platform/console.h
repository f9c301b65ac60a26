#pragma once

namespace orvanta::platform {

// A password typed at the terminal without being shown.
//
// Whether standard input is a terminal whose echo can be turned off. When it
// is, its settings are kept, and put back if the process is broken off
// (Ctrl+C) while the echo is off.
bool quietInputPossible();
// Turns the echo of standard input off (the Enter still moves to the next
// line) or back to what it was. Only after quietInputPossible().
void echoInput(bool on);

}  // namespace orvanta::platform
