#pragma once

#include <string>
#include <vector>

namespace orvanta::platform {

// Lines on standard output and error end with "\n" alone, as on Linux (the
// Windows C runtime's text mode would write "\r\n"): what the programs print
// is the same on both. Called once at the start.
void plainLineEnds();

// The words the program was started with after its own name, UTF-8 (on
// Windows from the wide command line: main's argv is in the ANSI code page).
std::vector<std::string> commandLineWords(int argc, char* argv[]);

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
