#pragma once

// `orvanta-tool serve` as a child process of a test: its settings file, its
// arguments against the stand-in, and the run itself with its output files.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/password_protector.h"
#include "config/settings_map.h"
#include "config/settings_store.h"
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
        std::map<std::string, std::string> all = {{"XDG_STATE_HOME", dir.path().string()},
                                                  {"ASAN_OPTIONS", "detect_leaks=0"}};
        for (const auto& [k, v] : env)
            all[k] = v;
        pid_ = fork();
        if (pid_ == 0) {
            unsetenv("JOURNAL_STREAM");
            unsetenv("NOTIFY_SOCKET");
            unsetenv("WATCHDOG_USEC");
            unsetenv("LOGS_DIRECTORY");
            for (const auto& [k, v] : all)
                setenv(k.c_str(), v.c_str(), 1);
            const int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // "stdout": as systemd says it, the device and inode of the stream it connected.
            struct stat st {};
            if (all.count("JOURNAL_STREAM") && all["JOURNAL_STREAM"] == "stdout" && fstat(out, &st) == 0)
                setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<std::string> argv = {ORVANTA_TOOL_PATH, "serve"};
            argv.insert(argv.end(), args.begin(), args.end());
            std::vector<char*> p;
            for (auto& a : argv)
                p.push_back(a.data());
            p.push_back(nullptr);
            execv(p[0], p.data());
            _exit(127);
        }
    }
    ~ServeRun()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    ServeRun(const ServeRun&) = delete;
    ServeRun& operator=(const ServeRun&) = delete;

    void signal(int sig) { kill(pid_, sig); }
    // The exit code, 128 + the signal that ended it, or nothing when it runs on past the timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::optional<int> code;
        waitUntil(
            [&] {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) != pid_)
                    return false;
                pid_ = -1;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            timeout);
        return code;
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
    pid_t pid_ = -1;
};

}  // namespace orvanta::test
