// Where a link's health and day's log lie, for every face and unit: serve
// under systemd, a trial run of a unit, status and the window must agree.
#include "shell/link_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using orvanta::shell::linkFiles;
using orvanta::shell::linkName;

struct FilesCase {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* health;  // "": in the user's state folder
    const char* logs;    // "": in the user's state folder
};

class LinkFilesFromEnvironment : public testing::TestWithParam<FilesCase> {};

TEST_P(LinkFilesFromEnvironment, AreTheUnitsFoldersOrTheUsers)
{
    const FilesCase& c = GetParam();
    const auto& environment = c.environment;
    // The user's state folder is the process's own.
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string before = saved ? saved : "";
    ::setenv("XDG_STATE_HOME", "/home/x/state", 1);
    const auto files = linkFiles("/etc/orvanta/k.xml", [&](const std::string& n) -> std::optional<std::string> {
        const auto it = environment.find(n);
        return it == environment.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    saved ? ::setenv("XDG_STATE_HOME", before.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    const std::string own = linkName("/etc/orvanta/k.xml");
    EXPECT_EQ(files.healthFile, std::filesystem::path(*c.health ? c.health : "/home/x/state/orvanta/health/" + own));
    EXPECT_EQ(files.logFolder, std::filesystem::path(*c.logs ? c.logs : "/home/x/state/orvanta/log/" + own));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinkFilesFromEnvironment,
    testing::Values(
        FilesCase{"NoUnit", {}, "", ""},
        FilesCase{"EmptyIsUnset", {{"STATE_DIRECTORY", ""}, {"LOGS_DIRECTORY", ""}}, "", ""},
        FilesCase{"Service",
                  {{"STATE_DIRECTORY", "/var/lib/orvanta"}, {"LOGS_DIRECTORY", "/var/log/orvanta"}},
                  "/var/lib/orvanta/health",
                  "/var/log/orvanta"},
        FilesCase{"TwoLogFolders", {{"LOGS_DIRECTORY", "/var/log/orvanta:/var/log/other"}}, "", "/var/log/orvanta"},
        FilesCase{"Instance",
                  {{"STATE_DIRECTORY", "/var/lib/orvanta:/var/lib/orvanta/instance/b"},
                   {"LOGS_DIRECTORY", "/var/log/orvanta/instance/b"},
                   {"ORVANTA_INSTANCE", "b"}},
                  "/var/lib/orvanta/instance/b/health",
                  "/var/log/orvanta/instance/b"},
        // systemd joins its folders with ":", which an instance name may hold.
        FilesCase{"InstanceWithAColon",
                  {{"STATE_DIRECTORY", "/var/lib/orvanta:/var/lib/orvanta/instance/a:b"},
                   {"LOGS_DIRECTORY", "/var/log/orvanta/instance/a:b"},
                   {"ORVANTA_INSTANCE", "a:b"}},
                  "/var/lib/orvanta/instance/a:b/health",
                  "/var/log/orvanta/instance/a:b"}),
    [](const auto& info) { return std::string(info.param.name); });

// A unit run by hand sees the folders its unit file gives it, so that its
// trial run, serve under systemd and status find the same files.
TEST(UnitRun, GivesTheUnitsFoldersUnderItsRoot)
{
    ::setenv("ORVANTA_ROOT", "/tmp/copy", 1);
    const auto instance = orvanta::shell::unitRun("a:b");
    const auto service = orvanta::shell::unitRun();
    ::unsetenv("ORVANTA_ROOT");
    EXPECT_EQ(instance.settingsFile, "/tmp/copy/etc/orvanta/a:b.xml");
    EXPECT_EQ(instance.optionsFile, "/tmp/copy/etc/orvanta/a:b.env");
    EXPECT_EQ(instance.files().healthFile, "/tmp/copy/var/lib/orvanta/instance/a:b/health");
    EXPECT_EQ(instance.files().logFolder, "/tmp/copy/var/log/orvanta/instance/a:b");
    EXPECT_EQ(*instance.lookup()("XDG_CONFIG_HOME"), "/tmp/copy/var/lib/orvanta/config");
    EXPECT_EQ(service.settingsFile, "/tmp/copy/etc/orvanta/MorlekOrvanta.xml");
    EXPECT_EQ(service.files().healthFile, "/tmp/copy/var/lib/orvanta/health");
    EXPECT_EQ(service.files().logFolder, "/tmp/copy/var/log/orvanta");
    EXPECT_EQ(*service.lookup()("XDG_CONFIG_HOME"), "/tmp/copy/var/lib/orvanta/config");
    EXPECT_EQ(orvanta::shell::unitRun("b").settingsFile, "/etc/orvanta/b.xml");
}

// What systemd gives a unit's process, read from the unit file itself:
// Environment=, STATE_DIRECTORY and LOGS_DIRECTORY from StateDirectory= and
// LogsDirectory=, the settings file of ExecStart=, the EnvironmentFile=.
struct UnitFileRun {
    std::map<std::string, std::string> environment;
    std::string settingsFile, optionsFile;
};

UnitFileRun readUnitFile(const std::string& unit, const std::string& instance)
{
    UnitFileRun run;
    std::istringstream in(orvanta::test::readFile(std::string(ORVANTA_SOURCE_DIR "/packaging/") + unit));
    const auto words = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream w(text);
        for (std::string word; w >> word;)
            out.push_back(word);
        return out;
    };
    const auto joined = [](const std::string& base, const std::vector<std::string>& folders) {
        std::string out;
        for (const auto& f : folders)
            out += (out.empty() ? "" : ":") + base + f;
        return out;
    };
    for (std::string line; std::getline(in, line);) {
        for (size_t at; (at = line.find("%i")) != std::string::npos;)
            line.replace(at, 2, instance);
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "Environment")
            for (const std::string& a : words(value))
                run.environment[a.substr(0, a.find('='))] = a.substr(a.find('=') + 1);
        else if (key == "StateDirectory")
            run.environment["STATE_DIRECTORY"] = joined("/var/lib/", words(value));
        else if (key == "LogsDirectory")
            run.environment["LOGS_DIRECTORY"] = joined("/var/log/", words(value));
        else if (key == "EnvironmentFile")
            run.optionsFile = value.substr(value.starts_with("-") ? 1 : 0);
        else if (key == "ExecStart") {
            const auto argv = words(value);
            for (size_t i = 0; i + 1 < argv.size(); ++i)
                if (argv[i] == "--settings")
                    run.settingsFile = argv[i + 1];
        }
    }
    return run;
}

// The environment a trial (or serve --instance) puts in place is the one the
// unit files give: a change to either shows here.
TEST(UnitRun, IsWhatTheUnitFilesGive)
{
    ::unsetenv("ORVANTA_ROOT");
    for (const auto& [unit, instance] : {std::pair{"orvanta.service", ""}, std::pair{"orvanta@.service", "klant:b"}}) {
        const UnitFileRun fromFile = readUnitFile(unit, instance);
        const orvanta::shell::UnitRun run = orvanta::shell::unitRun(instance);
        const std::map<std::string, std::string> environment(run.environment.begin(), run.environment.end());
        EXPECT_EQ(environment, fromFile.environment) << unit;
        EXPECT_EQ(run.settingsFile.string(), fromFile.settingsFile) << unit;
        EXPECT_EQ(run.optionsFile.string(), fromFile.optionsFile) << unit;
    }
}

}  // namespace
