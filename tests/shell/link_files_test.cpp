// Where a link's health and day's log lie, for every face and unit: serve
// under systemd, a trial run of a unit, status and the window must agree.
#include "shell/link_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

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

}  // namespace
