#include "platform/console.h"

#include <windows.h>

#include <cstdio>

namespace orvanta::platform {
namespace {

// The console's input mode as it was, put back also when the operator breaks
// off with Ctrl+C while echo is off.
DWORD savedMode = 0;
bool quiet = false;

BOOL WINAPI restoreConsole(DWORD)
{
    if (quiet)
        SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedMode);
    return FALSE;  // then the default: the process ends
}

}  // namespace

bool quietInputPossible()
{
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &savedMode))
        return false;
    SetConsoleCtrlHandler(restoreConsole, TRUE);
    return true;
}

void echoInput(bool on)
{
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (on) {
        SetConsoleMode(in, savedMode);
        if (quiet)
            std::fputs("\n", stderr);  // the Enter the console did not show
    } else {
        SetConsoleMode(in, savedMode & ~DWORD(ENABLE_ECHO_INPUT));
    }
    quiet = !on;
}

}  // namespace orvanta::platform
