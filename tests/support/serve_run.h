#pragma once

// `orvanta-tool serve` as a child process of a test: its settings file, its
// arguments against the stand-in, and the run itself with its output files.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/password_protector.h"
#include "config/settings_map.h"
#include "config/settings_store.h"
#include "platform/fd_io.h"
#include "tests/support/child_process.h"
#include "tests/support/host_side.h"
#include "tests/support/standin.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_databases.h"

namespace orvanta::test {

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The settings file as the window writes it, passwords protected for this user.
inline void writeSettings(const std::filesystem::path& file, const std::map<std::string, std::string>& values)
{
    std::filesystem::remove(file);
    config::SettingsMap m;
    for (const auto& [name, value] : values)
        m.set(name, value);
    const auto protector = config::PasswordProtector::forCurrentUser();
    config::SettingsStore store(file, protector);
    config::SettingsMap before;
    store.load(before);  // only a loaded store captures
    store.capture(m);
    ASSERT_TRUE(store.writeBack());
}

inline std::vector<std::string> endpointArgs(const StandIn& s, const std::filesystem::path& settings)
{
    return {"--settings", settings.string(), "--endpoint", s.endpoint(), "--ca-file", ORVANTA_TEST_PKI_DIR "/ca.pem"};
}

// Intake with automatic confirmation from this database.
inline std::map<std::string, std::string> baseSettings(const TestDatabase& db)
{
    return {{"Koppelingsmethode", "1"},    {"P_SQLSERVER", db.dsn()}, {"P_INLOGNAAM", db.user()},
            {"P_PASWOORD", db.password()}, {"AutoIn", "1"},           {"AutoBevestigen", "1"}};
}

// One `orvanta-tool serve` child with its own environment and output files.
class ServeRun {
public:
    ServeRun(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
    {
        // The daily log file goes to this test's folder.
        std::map<std::string, std::string> all = {{stateFolderVariable(), dir.path().string()},
                                                  {"ASAN_OPTIONS", "detect_leaks=0"}};
        for (const auto& [k, v] : env)
            all[k] = v;
        ChildSpec spec;
        spec.unset = {"JOURNAL_STREAM", "NOTIFY_SOCKET", "WATCHDOG_USEC", "LOGS_DIRECTORY"};
        spec.output = dir.file("out");
        spec.errors = dir.file("err");
        // "stdout": as systemd says it, the device and inode of the stream it connected.
        writeFile(spec.output, "");
        if (all.count("JOURNAL_STREAM") && all["JOURNAL_STREAM"] == "stdout")
            if (const auto id = platform::identityAt(spec.output))
                all["JOURNAL_STREAM"] = std::to_string(id->device) + ":" + std::to_string(id->index);
        spec.environment.assign(all.begin(), all.end());
        spec.args = {localPath(ORVANTA_TOOL_PATH).string(), "serve"};
        spec.args.insert(spec.args.end(), args.begin(), args.end());
        child_ = std::make_unique<Child>(spec);
    }
    ServeRun(const ServeRun&) = delete;
    ServeRun& operator=(const ServeRun&) = delete;

    // A stop request as the service manager sends it: SIGTERM or SIGINT on
    // Linux (any signal there), Ctrl+Break on Windows.
    void signal(int sig) { child_->signal(sig); }
    // The exit code, 128 + the signal that ended it, or nothing when it runs on past the timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        return child_->wait(timeout);
    }

    std::string out() const { return readFile(dir.file("out")); }
    std::string err() const { return readFile(dir.file("err")); }
    std::vector<std::string> outLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(out());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The messages, without the journal prefix and the time stamp.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> m;
        for (std::string line : outLines()) {
            if (line.starts_with("<"))
                line = line.substr(3);
            m.push_back(line.size() > 22 ? line.substr(22) : line);
        }
        return m;
    }
    bool logged(const std::string& part) const { return out().find(part) != std::string::npos; }
    bool waitForLog(const std::string& part, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const
    {
        return waitUntil([&] { return logged(part); }, timeout);
    }

    TempDir dir;

private:
    std::unique_ptr<Child> child_;  // killed and waited for when the run goes
};

}  // namespace orvanta::test
