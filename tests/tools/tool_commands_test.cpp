// orvanta-tool's commands called in this process through runToolCommand, as
// its main calls them: exit codes and what they print, without the binary.
// Each test leaves the process as it found it (environment, umask, locale).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/user_account.h"
#include "tests/support/host_side.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tools/orvanta-tool/tool_commands.h"

using orvanta::test::readFile;
using orvanta::test::TempDir;
using orvanta::test::writeFile;

namespace {

// The commands ask Qt for the program's folder; gtest_main makes no application.
class QtApplication : public testing::Environment {
public:
    void SetUp() override { app_ = new QCoreApplication(argc_, argv_); }
    void TearDown() override { delete app_; }

private:
    int argc_ = 1;
    char name_[16] = "tool_commands";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication* app_ = nullptr;
};
[[maybe_unused]] const auto* const kQt = testing::AddGlobalTestEnvironment(new QtApplication);

struct Answer {
    int exitCode;
    std::string out, err;
};

// Standard output and error are taken at their descriptors: some lines go
// through C's stdio, others through iostreams.
class Capture {
public:
    explicit Capture(int fd) : fd_(fd), file_(std::tmpfile()), saved_(dup(fd))
    {
        flushAll();
        dup2(fileno(file_), fd_);
    }
    ~Capture() { std::fclose(file_); }
    std::string finish()
    {
        flushAll();
        dup2(saved_, fd_);
        close(saved_);
        std::string text;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;)
            text += char(c);
        return text;
    }

private:
    static void flushAll()
    {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
    }
    int fd_;
    std::FILE* file_;
    int saved_;
};

Answer run(const std::vector<std::string>& args)
{
    Capture out(STDOUT_FILENO), err(STDERR_FILENO);
    const int code = orvanta::tool::runToolCommand(args);
    return {code, out.finish(), err.finish()};
}

std::optional<std::string> variable(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

// Points the health and key folders into a fresh folder and checks that the
// command left the rest of the process as it was.
class ToolCommands : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : kVariables)
            saved_.push_back(variable(name));
        orvanta::platform::setEnvironment(orvanta::test::stateFolderVariable(), dir_.file("state").string());
        orvanta::platform::setEnvironment(orvanta::test::keyFolderVariable(), dir_.file("config").string());
        orvanta::platform::unsetEnvironment("DBUS_SESSION_BUS_ADDRESS");
        umask_ = ::umask(022);
        ::umask(umask_);
        locale_ = std::setlocale(LC_ALL, nullptr);
    }
    void TearDown() override
    {
        const mode_t now = ::umask(umask_);
        EXPECT_EQ(now, umask_) << "the command changed the umask";
        EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), locale_) << "the command changed the locale";
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            if (saved_[i])
                orvanta::platform::setEnvironment(kVariables[i], *saved_[i]);
            else
                orvanta::platform::unsetEnvironment(kVariables[i]);
        }
    }

    TempDir dir_;

private:
    const char* const kVariables[3] = {orvanta::test::stateFolderVariable(), orvanta::test::keyFolderVariable(),
                                       "DBUS_SESSION_BUS_ADDRESS"};
    std::vector<std::optional<std::string>> saved_;
    mode_t umask_ = 0;
    std::string locale_;
};

struct Refusal {
    std::vector<std::string> args;
    int exitCode;
    std::string says;  // on standard error
};

}  // namespace

// A command line the tool cannot take: its exit code (2, but 3 for the
// monitoring commands status and check), one line saying why, nothing on
// standard output; and the same answer from the built binary, which is only
// main around this call.
TEST_F(ToolCommands, UsageErrorsAnswerWithTheCommandsExitCode)
{
    const std::string settings = dir_.file("Klant.xml").string();
    for (const Refusal& c : std::vector<Refusal>{
             {{"frobnicate"}, 2, "unknown command: frobnicate\nusage: orvanta-tool call"},
             {{}, 2, "usage: orvanta-tool call"},
             {{"status", "--warning", "0", "--settings", settings}, 3, "--warning"},
             {{"status", "--settings"}, 3, "--settings"},
             {{"check", "--statement-limit", "0", "--settings", settings}, 3, "--statement-limit"},
             {{"check", "extra"}, 3, "extra"},
             {{"settings"}, 2, "settings"},
             {{"set-password", settings}, 2, "set-password"},
             {{"intake", "--statement-limit", "0"}, 2, "--statement-limit"},
             {{"trip", "--settings", settings}, 2, "trip"},
             {{"call", "retrieveTrips"}, 2, "call"},
         }) {
        std::string line;
        for (const auto& a : c.args)
            line += " " + a;
        const Answer a = run(c.args);
        EXPECT_EQ(a.exitCode, c.exitCode) << line << "\n" << a.err;
        EXPECT_TRUE(a.out.empty()) << line << "\n" << a.out;
        EXPECT_NE(a.err.find(c.says), std::string::npos) << line << "\n" << a.err;
        const orvanta::test::ToolRun binary = orvanta::test::runTool(
            c.args, std::nullopt, {orvanta::test::stateFolderAt(dir_.file("state"))});
        EXPECT_EQ(binary.exitCode, a.exitCode) << line;
        EXPECT_EQ(binary.err, a.err) << line;
    }
}

TEST_F(ToolCommands, HelpAndVersion)
{
    Answer a = run({"--version"});
    EXPECT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.out, "orvanta-tool " ORVANTA_FILE_VERSION "\n");
    EXPECT_TRUE(a.err.empty()) << a.err;

    for (const char* help : {"--help", "-h"}) {
        a = run({help});
        EXPECT_EQ(a.exitCode, 0) << help;
        EXPECT_EQ(a.err.rfind("usage: orvanta-tool call", 0), 0u) << a.err;
        // Every command the dispatch knows is in the text.
        for (const char* command : {"intake", "feedback", "serve", "status", "check", "trip ", "trips", "retry",
                                    "ignore", "set-password", "settings", "--version"})
            EXPECT_NE(a.err.find(std::string("orvanta-tool ") + command), std::string::npos) << command;
    }
}

// settings FILE prints the file's settings and leaves it as it was.
TEST_F(ToolCommands, SettingsPrintsAFilesSettings)
{
    const auto file = dir_.file("Klant.xml");
    const std::string text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
                             "<Configuration>\r\n"
                             "  <FOrvanta>\r\n"
                             "    <xInterval_Text>7</xInterval_Text>\r\n"
                             "    <P_INLOGNAAM_Text>planner</P_INLOGNAAM_Text>\r\n"
                             "  </FOrvanta>\r\n"
                             "</Configuration>\r\n";
    writeFile(file, text);
    const Answer a = run({"settings", file.string()});
    EXPECT_EQ(a.exitCode, 0) << a.err;
    for (const char* line : {"\nxInterval              7\n", "\nP_INLOGNAAM            planner\n"})
        EXPECT_NE(a.out.find(line), std::string::npos) << line << a.out;
    EXPECT_EQ(readFile(file), text);
}

// check without a settings file: one PROBLEM (exit 2), and every step that
// needs the settings SKIPPED for that reason, none of them tried: each line is
// the settings' PROBLEM, a folder's OK, such a SKIPPED or the verdict.
TEST_F(ToolCommands, CheckWithoutSettingsTriesNothingThatNeedsThem)
{
    const auto file = dir_.file("Klant.xml");
    const Answer a = run({"check", "--settings", file.string()});
    EXPECT_EQ(a.exitCode, 2) << a.out << a.err;
    std::set<std::string> skipped;
    std::istringstream lines(a.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("SKIPPED  ", 0) == 0) {
            const auto colon = line.find(": the settings did not load");
            EXPECT_NE(colon, std::string::npos) << line;
            skipped.insert(line.substr(9, colon - 9));
        } else {
            EXPECT_TRUE(line.rfind("PROBLEM  settings " + file.string() + ": settings file not found", 0) == 0
                        || (line.rfind("OK       ", 0) == 0 && line.find(" folder: ") != std::string::npos)
                        || line == "check: 1 problem that would stop the link")
                << line;
        }
    }
    for (const char* step :
         {"password P_PASWOORD", "password SoapWachtwoord", "database login", "ride writer", "trip request"})
        EXPECT_EQ(skipped.count(step), 1u) << step << "\n" << a.out;
    EXPECT_FALSE(std::filesystem::exists(file));
}

// status of a link that never ran: UNKNOWN, exit 3, as a monitor expects.
TEST_F(ToolCommands, StatusWithoutAHealthStateIsUnknown)
{
    const Answer a = run({"status", "--settings", dir_.file("Klant.xml").string()});
    EXPECT_EQ(a.exitCode, 3) << a.err;
    EXPECT_EQ(a.out.rfind("UNKNOWN - no health state", 0), 0u) << a.out;
}
