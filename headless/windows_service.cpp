#include "headless/windows_service.h"

#include "headless/service_signals.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace orvanta::headless::windows_service {
namespace {

// How long the manager may take to call the service in once the dispatcher
// runs; it gives a service 30 s to start in any case.
constexpr std::chrono::seconds kConnectBound{30};
// The event log message (headless/windows_service_messages.mc): "%1".
constexpr DWORD kEventText = 1;

struct State {
    std::mutex m;
    std::condition_variable cv;
    enum class Phase { waiting, connected, notService } phase = Phase::waiting;
    SERVICE_STATUS_HANDLE handle = nullptr;
    SERVICE_STATUS status{};
    std::wstring name;
    HANDLE eventSource = nullptr;
    HANDLE stoppedEvent = nullptr;
    bool stopPending = false, stopped = false;
};

State& state()
{
    static State s;
    return s;
}

// With the lock held.
void setStatus(State& s, DWORD current, int exitCode = 0, DWORD waitHint = 0)
{
    if (!s.handle || s.stopped)
        return;
    s.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.status.dwCurrentState = current;
    s.status.dwControlsAccepted = current == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    s.status.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    s.status.dwServiceSpecificExitCode = DWORD(exitCode);
    s.status.dwWaitHint = waitHint;
    if (current == SERVICE_START_PENDING || current == SERVICE_STOP_PENDING)
        ++s.status.dwCheckPoint;
    else
        s.status.dwCheckPoint = 0;
    ::SetServiceStatus(s.handle, &s.status);
    if (current == SERVICE_STOPPED)
        s.stopped = true;
}

DWORD WINAPI controlHandler(DWORD control, DWORD, void*, void*)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: {
        // As a console's Ctrl+C: noted at once, the loop stops the link.
        stopping();
        ServiceSignals::requestStop();
        return NO_ERROR;
    }
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI serviceMain(DWORD argc, LPWSTR* argv)
{
    State& s = state();
    std::unique_lock lock(s.m);
    s.name = argc > 0 && argv[0] ? argv[0] : L"";
    s.handle = ::RegisterServiceCtrlHandlerExW(s.name.c_str(), controlHandler, nullptr);
    if (!s.handle) {
        s.phase = State::Phase::notService;
        s.cv.notify_all();
        return;
    }
    s.eventSource = ::RegisterEventSourceW(nullptr, s.name.c_str());
    setStatus(s, SERVICE_START_PENDING, 0, DWORD(kConnectBound.count() * 1000));
    s.phase = State::Phase::connected;
    s.cv.notify_all();
    const HANDLE stoppedEvent = s.stoppedEvent;
    lock.unlock();
    // The dispatcher ends once the service says it stopped; the process ends with it.
    ::WaitForSingleObject(stoppedEvent, INFINITE);
}

std::wstring wide(const std::string& utf8)
{
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring w(size_t(std::max(n, 0)), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), n);
    return w;
}

// A line as the program writes it, with an optional "<N>" priority in front
// (as for the journal: 3 error, 4 warning, 6 information): errors and
// warnings go to the event log, without their prefix.
void forwardLine(std::string line, EventType unmarked)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.empty())
        return;
    EventType type = unmarked;
    if (line.size() >= 3 && line[0] == '<' && line[1] >= '0' && line[1] <= '7' && line[2] == '>') {
        const int priority = line[1] - '0';
        type = priority <= 3 ? EventType::error : priority == 4 ? EventType::warning : EventType::information;
        line.erase(0, 3);
    }
    if (type != EventType::information)
        reportEvent(type, line);
}

// Standard output or error (fd) into a pipe a thread reads line by line.
// A service starts without either, so the streams are opened first.
void redirect(FILE* stream, int fd, DWORD stdHandle, EventType unmarked)
{
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0))
        return;
    if (!std::freopen("NUL", "w", stream)) {
        ::CloseHandle(readEnd);
        ::CloseHandle(writeEnd);
        return;
    }
    const int pipeFd = _open_osfhandle(intptr_t(writeEnd), _O_WRONLY | _O_BINARY);
    if (pipeFd < 0 || _dup2(pipeFd, fd) != 0) {
        ::CloseHandle(readEnd);
        return;
    }
    ::SetStdHandle(stdHandle, reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
    std::setvbuf(stream, nullptr, _IONBF, 0);
    std::thread([readEnd, unmarked] {
        std::string pending;
        char buffer[4096];
        DWORD got = 0;
        while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            pending.append(buffer, got);
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                forwardLine(pending.substr(0, nl), unmarked);
                pending.erase(0, nl + 1);
            }
            // A line is short; a stream without line ends is cut so nothing grows.
            if (pending.size() > 16384) {
                forwardLine(pending, unmarked);
                pending.clear();
            }
        }
    }).detach();
}

// A return from main without stopped(): the manager still hears of the end.
void stoppedAtExit()
{
    stopped(0);
}

}  // namespace

bool connect()
{
    State& s = state();
    {
        std::lock_guard lock(s.m);
        if (s.phase != State::Phase::waiting)
            return s.phase == State::Phase::connected;
        s.stoppedEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    std::thread([] {
        static wchar_t emptyName[] = L"";
        SERVICE_TABLE_ENTRYW table[] = {{emptyName, serviceMain}, {nullptr, nullptr}};
        if (!::StartServiceCtrlDispatcherW(table)) {
            // Not started by the service manager (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT).
            State& st = state();
            std::lock_guard lock(st.m);
            if (st.phase == State::Phase::waiting)
                st.phase = State::Phase::notService;
            st.cv.notify_all();
        }
    }).detach();
    {
        std::unique_lock lock(s.m);
        if (!s.cv.wait_for(lock, kConnectBound, [&] { return s.phase != State::Phase::waiting; }))
            s.phase = State::Phase::notService;
        if (s.phase != State::Phase::connected)
            return false;
    }
    // The program's lines marked as the journal's, so errors and warnings are told apart.
    _putenv_s("ORVANTA_EVENT_LOG", "1");
    redirect(stdout, 1, STD_OUTPUT_HANDLE, EventType::information);
    redirect(stderr, 2, STD_ERROR_HANDLE, EventType::error);
    std::atexit(stoppedAtExit);
    return true;
}

bool connected()
{
    std::lock_guard lock(state().m);
    return state().phase == State::Phase::connected;
}

std::wstring serviceName()
{
    std::lock_guard lock(state().m);
    return state().name;
}

void running()
{
    State& s = state();
    std::lock_guard lock(s.m);
    if (!s.stopPending)
        setStatus(s, SERVICE_RUNNING);
}

void stopping()
{
    State& s = state();
    {
        std::lock_guard lock(s.m);
        if (!s.handle || s.stopPending || s.stopped)
            return;
        s.stopPending = true;
        setStatus(s, SERVICE_STOP_PENDING, 0, 10000);
    }
    // The manager waits as long as the checkpoint moves: it moves until the
    // stop bound, and past the bound the process ends.
    std::thread([] {
        const auto until = std::chrono::steady_clock::now() + kStopBound;
        State& st = state();
        while (std::chrono::steady_clock::now() < until) {
            if (::WaitForSingleObject(st.stoppedEvent, 2000) == WAIT_OBJECT_0)
                return;
            std::lock_guard lock(st.m);
            setStatus(st, SERVICE_STOP_PENDING, 0, 10000);
        }
        reportEvent(EventType::error, "Stoppen duurde langer dan " + std::to_string(kStopBound.count())
                                          + " s: het programma stopt zonder verder te wachten");
        {
            std::lock_guard lock(st.m);
            setStatus(st, SERVICE_STOPPED, 1);
        }
        ::ExitProcess(1);
    }).detach();
}

void stopped(int exitCode)
{
    std::fflush(stdout);
    std::fflush(stderr);
    State& s = state();
    std::lock_guard lock(s.m);
    if (!s.handle || s.stopped)
        return;
    setStatus(s, SERVICE_STOPPED, exitCode);
    ::SetEvent(s.stoppedEvent);
}

void reportEvent(EventType type, const std::string& text)
{
    HANDLE source = nullptr;
    {
        std::lock_guard lock(state().m);
        source = state().eventSource;
    }
    if (!source)
        return;
    const std::wstring w = wide(text);
    const wchar_t* strings[] = {w.c_str()};
    const WORD kind = type == EventType::error     ? EVENTLOG_ERROR_TYPE
                    : type == EventType::warning ? EVENTLOG_WARNING_TYPE
                                                 : EVENTLOG_INFORMATION_TYPE;
    ::ReportEventW(source, kind, 0, kEventText, nullptr, 1, 0, strings, nullptr);
}

int serve(const std::function<int()>& run)
{
    connect();
    const int rc = run();
    stopped(rc);
    return rc;
}

}  // namespace orvanta::headless::windows_service
