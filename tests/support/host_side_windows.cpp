#include "tests/support/host_side.h"

// Winsock before the rest of Windows.
#include <winsock2.h>

#include <windows.h>

#include <cstdlib>
#include <sstream>
#include <utility>

#include "platform/odbc_headers.h"

namespace orvanta::test {
namespace {

// Wine's own conversions; not there on Windows itself, where host and test are one.
using ToUnix = char*(__cdecl*)(LPCWSTR);
using ToDos = WCHAR*(__cdecl*)(LPCSTR);

template <typename F>
F wineFunction(const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

}  // namespace

void registerOdbcConfig(const std::string& odbcIni, const std::string& odbcinstIni)
{
    for (const auto& [text, file] : {std::pair{odbcIni, L"odbc.ini"}, std::pair{odbcinstIni, L"odbcinst.ini"}}) {
        std::istringstream lines(text);
        std::wstring section;
        for (std::string line; std::getline(lines, line);) {
            if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
                section = std::filesystem::path(line.substr(1, line.size() - 2)).wstring();
                if (std::wstring(file) == L"odbc.ini")  // a user data source, as the ODBC administrator adds it
                    SQLWritePrivateProfileStringW(L"ODBC Data Sources", section.c_str(), L"", file);
                continue;
            }
            const size_t eq = line.find('=');
            if (section.empty() || eq == std::string::npos)
                continue;
            const auto u8 = [](const std::string& s) {
                return std::filesystem::path(std::u8string(s.begin(), s.end())).wstring();
            };
            SQLWritePrivateProfileStringW(section.c_str(), u8(line.substr(0, eq)).c_str(), u8(line.substr(eq + 1)).c_str(),
                                          file);
        }
    }
}

bool onWindows()
{
    return true;
}

bool underWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::string hostPath(const std::filesystem::path& file)
{
    static const auto toUnix = wineFunction<ToUnix>("wine_get_unix_file_name");
    if (!toUnix)
        return file.string();
    char* unix = toUnix(std::filesystem::absolute(file).c_str());
    if (!unix)
        return file.string();
    std::string path = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return path;
}

std::filesystem::path localPath(const std::string& hostFile)
{
    static const auto toDos = wineFunction<ToDos>("wine_get_dos_file_name");
    if (!toDos)
        return hostFile;
    WCHAR* dos = toDos(hostFile.c_str());
    if (!dos)
        return hostFile;
    std::filesystem::path path(dos);
    HeapFree(GetProcessHeap(), 0, dos);
    return path;
}

std::optional<OdbcHome> odbcHome(const std::filesystem::path&)
{
    const char* folder = std::getenv("ODBCSYSINI");
    if (!folder || !*folder)
        return std::nullopt;
    return OdbcHome{localPath(folder), true};
}

const char* keyFolderVariable()
{
    return "LOCALAPPDATA";
}

const char* stateFolderVariable()
{
    return "LOCALAPPDATA";
}

int freeLoopbackPort()
{
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    closesocket(s);
    WSACleanup();
    return ntohs(addr.sin_port);
}

std::string hostPython()
{
    return "/usr/bin/python3";
}

HostProgram::HostProgram(ChildSpec spec, const std::filesystem::path& stopFile) : stopFile_(stopFile)
{
    std::filesystem::remove(stopFile_);
    spec.args.push_back("--stop-file");
    spec.args.push_back(hostPath(stopFile_));
    // Wine hands a Linux program the test's own output streams: one left
    // running would hold the test runner's pipe open.
    spec.args.insert(spec.args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" </dev/null >/dev/null 2>&1"});
    startOnHost(spec);
}

HostProgram::~HostProgram()
{
    const HANDLE made = CreateFileW(stopFile_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (made != INVALID_HANDLE_VALUE)
        CloseHandle(made);
}

bool HostProgram::ended()
{
    return false;
}

}  // namespace orvanta::test
