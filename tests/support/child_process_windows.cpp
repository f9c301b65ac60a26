#include "tests/support/child_process.h"

#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <system_error>

namespace orvanta::test {
namespace {

std::wstring wide(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

// One word as the C runtime's parser reads it back.
std::wstring quoted(const std::wstring& word)
{
    if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos)
        return word;
    std::wstring q = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        q.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        q += c;
    }
    q.append(backslashes * 2, L'\\');
    return q + L"\"";
}

std::wstring commandLine(const ChildSpec& spec)
{
    std::wstring line;
    for (const auto& a : spec.args)
        line += (line.empty() ? L"" : L" ") + quoted(wide(a));
    return line;
}

// This process's environment with the child's changes, as CreateProcessW takes it.
std::wstring environmentBlock(const ChildSpec& spec)
{
    std::map<std::wstring, std::wstring, bool (*)(const std::wstring&, const std::wstring&)> vars(
        [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
    if (wchar_t* all = GetEnvironmentStringsW()) {
        for (const wchar_t* p = all; *p; p += wcslen(p) + 1) {
            const std::wstring entry = p;
            const size_t eq = entry.find(L'=', 1);
            if (eq != std::wstring::npos)
                vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        FreeEnvironmentStringsW(all);
    }
    for (const auto& name : spec.unset)
        vars.erase(wide(name));
    for (const auto& [name, value] : spec.environment) {
        if (value.empty())
            vars.erase(wide(name));
        else
            vars[wide(name)] = wide(value);
    }
    std::wstring block;
    for (const auto& [name, value] : vars)
        block += name + L"=" + value + L'\0';
    return block + L'\0';
}

HANDLE openStream(const std::filesystem::path& file, bool input)
{
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE h = CreateFileW(file.empty() ? L"NUL" : file.c_str(), input ? GENERIC_READ : GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                                 input ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + file.string() + " for a child");
    return h;
}

PROCESS_INFORMATION spawn(const ChildSpec& spec, DWORD flags)
{
    std::wstring line = commandLine(spec);
    std::wstring env = environmentBlock(spec);
    PROCESS_INFORMATION info{};
    BOOL started = FALSE;
    DWORD error = 0;
    // Wine's process start fails now and then ("Internal error") on a loaded
    // machine, where the same start a moment later goes through.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0)
            Sleep(250);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = openStream(spec.input, true);
        startup.hStdOutput = openStream(spec.output, false);
        startup.hStdError = openStream(spec.errors, false);
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags | CREATE_UNICODE_ENVIRONMENT,
                                 env.data(), nullptr, &startup, &info);
        error = GetLastError();
        CloseHandle(startup.hStdInput);
        CloseHandle(startup.hStdOutput);
        CloseHandle(startup.hStdError);
        if (!started && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
            break;  // no such program: another try changes nothing
    }
    if (!started)
        throw std::runtime_error("cannot start " + spec.args.at(0) + ": " + std::system_category().message(int(error)));
    if (info.hThread)
        CloseHandle(info.hThread);
    return info;
}

}  // namespace

Child::Child(const ChildSpec& spec)
{
    // A process group of its own: Ctrl+Break reaches it and not the test.
    const PROCESS_INFORMATION info = spawn(spec, CREATE_NEW_PROCESS_GROUP);
    handle_ = reinterpret_cast<std::intptr_t>(info.hProcess);
    pid_ = long(info.dwProcessId);
}

Child::~Child()
{
    if (!exit_) {
        TerminateProcess(reinterpret_cast<HANDLE>(handle_), 1);
        WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), 10000);
    }
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::optional<int> Child::wait(std::chrono::milliseconds limit)
{
    if (!exit_ && WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), DWORD(limit.count())) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(reinterpret_cast<HANDLE>(handle_), &code);
        exit_ = int(code);
    }
    return exit_;
}

void Child::requestStop()
{
    if (!exit_)
        GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, DWORD(pid_));
}

void Child::kill()
{
    if (!exit_)
        TerminateProcess(reinterpret_cast<HANDLE>(handle_), 1);
}

void Child::signal(int sig)
{
    if (sig == SIGINT || sig == SIGTERM)
        requestStop();
    else if (sig == 9)
        kill();
}

void startOnHost(const ChildSpec& spec)
{
    const PROCESS_INFORMATION info = spawn(spec, 0);
    if (info.hProcess)
        CloseHandle(info.hProcess);
}

}  // namespace orvanta::test
