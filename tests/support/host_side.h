#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/child_process.h"

namespace orvanta::test {

// What a test shares with the programs of the host it reaches: on Linux one
// system; under Wine the ODBC drivers (through odbc32 and unixODBC) and the
// stand-in are Linux programs, which read Unix paths and the environment
// Wine was started with, not the test's.

// Whether the test runs on Windows (or Wine), for what Windows has otherwise
// (each skip says what).
bool onWindows();

// Whether the test runs under Wine, for the few things Wine does otherwise
// than Windows (each skip says which).
bool underWine();

// A file of the test as a host program names it (Wine: its Unix path).
std::string hostPath(const std::filesystem::path& file);
// A host program's path as the test opens it (Wine: its DOS path).
std::filesystem::path localPath(const std::string& hostFile);

// Where the driver manager reads odbc.ini and odbcinst.ini. Linux: the test
// process's own folder `own`, put into ODBCSYSINI/ODBCINI for it and the
// programs it starts. Windows: the folder the runner gave every test process
// in ODBCSYSINI (nothing when it gave none), which a test cannot change.
struct OdbcHome {
    std::filesystem::path folder;
    bool shared = false;  // the same for every test process: data source names per slot
};
std::optional<OdbcHome> odbcHome(const std::filesystem::path& own);
// Makes what odbc.ini and odbcinst.ini (their text) define known to the
// programs' own look-ups too. Linux: those files are what they read, nothing
// to do. Windows: written into the ODBC registry, where a Windows program
// looks (under Wine the connect itself goes to the host's files).
void registerOdbcConfig(const std::string& odbcIni, const std::string& odbcinstIni);

// The variable that puts the link's key file, and the one that puts its
// state folder (health, day's log), under a test's own folder: Linux
// XDG_CONFIG_HOME and XDG_STATE_HOME; Windows LOCALAPPDATA for both (the link
// then uses FOLDER/orvanta). The test's programs inherit them.
const char* keyFolderVariable();
const char* stateFolderVariable();
// Those as NAME=FOLDER, for a program's environment.
inline std::string keyFolderAt(const std::filesystem::path& folder)
{
    return std::string(keyFolderVariable()) + "=" + folder.string();
}
inline std::string stateFolderAt(const std::filesystem::path& folder)
{
    return std::string(stateFolderVariable()) + "=" + folder.string();
}

// A loopback port that was free a moment ago (bound, then let go).
int freeLoopbackPort();

// The host's Python, for the stand-in and the wire listeners.
std::string hostPython();

// A host program the test runs for as long as this lives. Linux: a child,
// stopped with SIGTERM and waited for. Under Wine a Linux program the test
// has no handle on: told `--stop-file FILE` and stopped by making that file.
// Its words name files by hostPath().
class HostProgram {
public:
    HostProgram(ChildSpec spec, const std::filesystem::path& stopFile);
    ~HostProgram();
    HostProgram(const HostProgram&) = delete;
    HostProgram& operator=(const HostProgram&) = delete;
    // Whether it has ended already (under Wine never known: false).
    bool ended();

private:
    std::unique_ptr<Child> child_;
    std::filesystem::path stopFile_;
};

}  // namespace orvanta::test
