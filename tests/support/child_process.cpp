#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace orvanta::test {
namespace {

pid_t spawn(const ChildSpec& spec)
{
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& name : spec.unset)
            unsetenv(name.c_str());
        for (const auto& [name, value] : spec.environment)
            setenv(name.c_str(), value.c_str(), 1);
        const auto redirect = [](const std::filesystem::path& file, int fd, int flags) {
            const int opened = open(file.empty() ? "/dev/null" : file.c_str(), flags, 0600);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        };
        redirect(spec.input, 0, O_RDONLY);
        redirect(spec.output, 1, O_WRONLY | O_CREAT | O_TRUNC);
        redirect(spec.errors, 2, O_WRONLY | O_CREAT | O_TRUNC);
        std::vector<std::string> words = spec.args;
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0)
        throw std::runtime_error("cannot start " + spec.args.at(0));
    return pid;
}

}  // namespace

Child::Child(const ChildSpec& spec) : pid_(spawn(spec)) {}

Child::~Child()
{
    if (!exit_) {
        ::kill(pid_t(pid_), SIGKILL);
        waitpid(pid_t(pid_), nullptr, 0);
    }
}

std::optional<int> Child::wait(std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!exit_) {
        int status = 0;
        if (waitpid(pid_t(pid_), &status, WNOHANG) == pid_t(pid_)) {
            exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exit_;
}

void Child::requestStop()
{
    if (!exit_)
        ::kill(pid_t(pid_), SIGTERM);
}

void Child::kill()
{
    if (!exit_)
        ::kill(pid_t(pid_), SIGKILL);
}

void Child::signal(int sig)
{
    if (!exit_)
        ::kill(pid_t(pid_), sig);
}

void startOnHost(const ChildSpec& spec)
{
    // Reaped at once by a child of its own, so no zombie is left.
    const pid_t middle = fork();
    if (middle == 0) {
        spawn(spec);
        _exit(0);
    }
    waitpid(middle, nullptr, 0);
}

}  // namespace orvanta::test
