#include "platform/console.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace orvanta::platform {
namespace {

// The terminal as it was, put back also when the operator breaks off with
// Ctrl+C while echo is off.
termios savedTerminal;

void restoreTerminalAndDie(int sig)
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

std::vector<std::string> commandLineWords(int argc, char* argv[])
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void plainLineEnds()
{}

bool quietInputPossible()
{
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
        return false;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(sig, restoreTerminalAndDie);
    return true;
}

void echoInput(bool on)
{
    // Nothing typed is flushed: whatever is typed after the prompt is neither shown nor lost.
    termios quiet = savedTerminal;
    quiet.c_lflag &= tcflag_t(~ECHO);
    quiet.c_lflag |= ECHONL;  // the Enter still moves to the next line
    ::tcsetattr(STDIN_FILENO, TCSANOW, on ? &savedTerminal : &quiet);
}

}  // namespace orvanta::platform
