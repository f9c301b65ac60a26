#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::test {

// A program a test starts: its words (the first one the program, by path or
// found on PATH), the variables set (an empty value on Windows removes it)
// or removed (`unset`) in its environment, and the files of its standard
// streams (none given: the null device).
struct ChildSpec {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::string> unset;
    std::filesystem::path input, output, errors;
};

// One running child; ended (killed) and waited for when this goes.
class Child {
public:
    explicit Child(const ChildSpec& spec);  // throws when it cannot be started
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The exit code (Linux: 128 + the signal that ended it) once it has
    // ended, waiting at most `limit`; nothing while it runs.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // Asks it to stop as the system asks a service: SIGTERM; Windows:
    // Ctrl+Break to its own console process group.
    void requestStop();
    void kill();
    // Linux: sends the signal. Windows: SIGINT and SIGTERM are requestStop(),
    // SIGKILL (9) kill(); no other signal is there.
    void signal(int sig);
    long pid() const { return pid_; }

private:
    std::intptr_t handle_ = 0;
    long pid_ = -1;
    std::optional<int> exit_;
};

// Starts a program of the host that the test does not wait for (under Wine a
// Linux program, of which a Windows one gets no handle); it must end by
// itself.
void startOnHost(const ChildSpec& spec);

}  // namespace orvanta::test
