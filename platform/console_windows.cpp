#include "platform/console.h"

#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>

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

std::vector<std::string> commandLineWords(int, char*[])
{
    std::vector<std::string> words;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return words;
    for (int i = 1; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string word(size_t(size > 0 ? size - 1 : 0), '\0');
        if (size > 1)
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, word.data(), size, nullptr, nullptr);
        words.push_back(std::move(word));
    }
    LocalFree(wide);
    return words;
}

void plainLineEnds()
{
    // A service has no standard streams (-2): nothing to set there.
    for (std::FILE* stream : {stdout, stderr})
        if (const int fd = _fileno(stream); fd >= 0)
            _setmode(fd, _O_BINARY);
}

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
