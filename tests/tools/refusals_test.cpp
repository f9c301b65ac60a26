// What a mistaken path, an odd value or a wrong host can do to the operator's
// commands: each is refused with one clear line and the documented exit code,
// and no file changes by a byte. The real binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/host_side.h"
#include "tests/support/own_key_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

using orvanta::test::readFile;
using orvanta::test::runTool;
using orvanta::test::ToolRun;
using orvanta::test::writeFile;

namespace {

const std::string kSettingsFile = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
                                  "<Configuration>\r\n"
                                  "  <FOrvanta>\r\n"
                                  "    <AutoIn_Checked>TRUE</AutoIn_Checked>\r\n"
                                  "    <xInterval_Text>5</xInterval_Text>\r\n"
                                  "  </FOrvanta>\r\n"
                                  "</Configuration>\r\n";

// One line on standard error, nothing on standard output.
void expectOneLine(const ToolRun& r, const std::string& says)
{
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
}

class SettingsRefusals : public orvanta::test::OwnKeyFolder {};

}  // namespace

// A settings file behind a link is changed where it lives; the link stays.
TEST_F(SettingsRefusals, AFileBehindALinkIsChangedWhereItLives)
{
    const auto real = dir_.file("real.xml"), link = dir_.file("link.xml");
    writeFile(real, kSettingsFile);
    if (orvanta::test::underWine())
        GTEST_SKIP() << "Wine makes no symbolic links";
    std::filesystem::create_symlink(real, link);
    for (const char* command : {"settings", "set-password"}) {
        const ToolRun r = std::string(command) == "settings"
                            ? runTool({"settings", link.string(), "AutoIn=FALSE"})
                            : runTool({"set-password", link.string(), "SoapWachtwoord"}, std::string("geheim\n"));
        EXPECT_EQ(r.exitCode, 0) << command << r.err;
        EXPECT_TRUE(std::filesystem::is_symlink(link)) << command;
    }
    EXPECT_NE(readFile(real).find("<AutoIn_Checked>FALSE</AutoIn_Checked>"), std::string::npos) << readFile(real);
    EXPECT_NE(readFile(real).find("<SoapWachtwoord_Text>"), std::string::npos) << readFile(real);
}

TEST_F(SettingsRefusals, WhatIsNoSettingsFileIsLeftAsItWas)
{
    const auto foreign = dir_.file("fonts.conf");
    const std::string fonts = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                              "<fontconfig><dir>/usr/share/fonts</dir></fontconfig>\n";
    writeFile(foreign, fonts);
    if (orvanta::test::underWine())
        GTEST_SKIP() << "Wine makes no symbolic links";
    std::filesystem::create_symlink(dir_.file("gone.xml"), dir_.file("dangling.xml"));

    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    for (const Case& c : std::vector<Case>{
             {{"settings", foreign.string(), "AutoIn=TRUE"}, "is not a settings file (its root element is <fontconfig>"},
             {{"settings", dir_.file("nope/deeper/x.xml").string(), "AutoIn=TRUE"}, "no folder"},
             {{"settings", dir_.file("dangling.xml").string(), "AutoIn=TRUE"}, "which does not exist"}}) {
        const ToolRun r = runTool(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[1] << r.err;
        expectOneLine(r, c.says);
    }
    EXPECT_EQ(readFile(foreign), fonts);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("nope")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("gone.xml")));
    const ToolRun r = runTool({"set-password", foreign.string(), "SoapWachtwoord"}, std::string("geheim\n"));
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(readFile(foreign), fonts);
}

// Values no setting means, and characters XML 1.0 cannot hold: refused,
// naming the setting (and its range); the file keeps its bytes.
TEST_F(SettingsRefusals, ValuesNoSettingMeansAreRefused)
{
    const auto file = dir_.file("MorlekOrvanta.xml");
    writeFile(file, kSettingsFile);
    struct Case {
        std::string pair, says;
    };
    for (const Case& c : std::vector<Case>{
             {"xInterval=abc", "xInterval takes a whole number from 1 to 35791: abc"},
             {"xInterval=-5", "xInterval takes a whole number from 1 to 35791"},
             {"xInterval=0", "xInterval takes a whole number from 1 to 35791"},
             {"xInterval=99999999", "xInterval takes a whole number from 1 to 35791"},
             {"xInterval=99999999999999999999", "xInterval takes a whole number from 1 to 35791"},
             {"xbss=1.5", "xbss takes a whole number from 0 to 2147483647"},
             {"StandaardDebiteur=2147483648", "StandaardDebiteur takes a whole number from 0 to 2147483647"},
             {"SoapInlognaam=a\x01" "b", "SoapInlognaam: the value holds the control character U+0001"},
             {"SoapInlognaam=a\x1b[31m", "U+001B"},
             {"P_INLOGNAAM=a\x7f", "U+007F"},
             {"StandaardLocaties=KWSL=1\n\x02", "U+0002"},
             {"SoapInlognaam=a\xc2\x85", "U+0085"}}) {
        const ToolRun r = runTool({"settings", file.string(), c.pair});
        EXPECT_EQ(r.exitCode, 2) << c.pair << r.err;
        expectOneLine(r, c.says);
        EXPECT_EQ(readFile(file), kSettingsFile) << c.pair;
    }
    // In range: stored.
    const ToolRun r = runTool({"settings", file.string(), "xInterval=35791", "StandaardLocaties=KWSL=1\nCash=2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(readFile(file).find("<xInterval_Text>35791</xInterval_Text>"), std::string::npos);
}

// --service-host: a host name or a bracketed IPv6 address, a port from 1 to
// 65535; anything else refused at start, before any call.
TEST(ServiceHostOption, OnlyAHostThatCanWorkIsTaken)
{
    for (const char* host : {"localhost:99999", "::1", "[::1", "localhost:80:90", "localhost:0", "host name",
                                    "[::1]x", "[]", "localhost:", ":443", ""}) {
        const ToolRun r = runTool({"intake", "--service-host", host, "Koppelingsmethode=1"});
        EXPECT_EQ(r.exitCode, 2) << host << r.out << r.err;
        expectOneLine(r, "--service-host takes a host name or a bracketed IPv6 address");
    }
    for (const char* host : {"trips.example.com", "localhost:1", "127.0.0.1:65535", "[::1]", "[::1]:8443",
                                    "[2001:db8::1]:443", "trips-b.example"}) {
        // Taken: the run gets as far as the service (nothing listens there).
        const ToolRun r = runTool({"serve", "--service-host", host, "--settings", "/nonexistent/s.xml"});
        EXPECT_EQ(r.err.find("--service-host takes"), std::string::npos) << host << r.err;
    }
}
