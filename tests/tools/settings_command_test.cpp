// orvanta-tool settings as an operator runs it: printing a settings file,
// changing it without a window, and what it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "config/password_protector.h"
#include "config/settings_map.h"
#include "config/settings_store.h"
#include "tests/support/host_side.h"
#include "tests/support/own_key_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

using orvanta::config::PasswordProtector;
using orvanta::config::SettingsMap;
using orvanta::config::SettingsStore;
using orvanta::test::readFile;
using orvanta::test::runTool;
using orvanta::test::TempDir;
using orvanta::test::ToolRun;
using orvanta::test::writeFile;

namespace {

// The key file lives in the fixture's folder and the tool sees the same one.
class SettingsCommand : public orvanta::test::OwnKeyFolder {
protected:
    // Where the key for this user's passwords is kept under the fixture's folder; its absence
    // serves as proof that no key was made.
    std::filesystem::path keyFile() const { return dir_.file("config") / "orvanta" / "password.key"; }

    // An operator's file: a comment, someone else's element, a list, the
    // database password under this user's key, the service's under a key this
    // user does not have.
    std::filesystem::path operatorsFile()
    {
        // A key with each byte set to 9 plays the part of another user's. What it protects has a
        // valid form but does not open with the key the tool finds.
        PasswordProtector::Key foreign;
        foreign.fill(9);
        const auto file = dir_.file("MorlekOrvanta.xml");
        // The empty Item1 counts in Count, so the list has three lines and the middle one must
        // survive. Settings left out here, such as AutoBevestigen and P_DATABASE, come out with
        // their defaults. Both passwords end in "geheim", so one search finds either of them in
        // the tool's output.
        writeFile(file, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
                        "<Configuration>\r\n"
                        "  <!-- ingesteld door de beheerder -->\r\n"
                        "  <FOrvanta>\r\n"
                        "    <FormVersion>0</FormVersion>\r\n"
                        "    <Koppelingsmethode_ItemIndex>1</Koppelingsmethode_ItemIndex>\r\n"
                        "    <StandaardLocaties_Lines>\r\n"
                        "      <Item0>KWSL=7</Item0>\r\n"
                        "      <Item1></Item1>\r\n"
                        "      <Item2>Caf\xE9=8</Item2>\r\n"
                        "      <Count>3</Count>\r\n"
                        "    </StandaardLocaties_Lines>\r\n"
                        "    <P_SQLSERVER_Text>dispatch</P_SQLSERVER_Text>\r\n"
                        "    <P_INLOGNAAM_Text>Zo\xEB</P_INLOGNAAM_Text>\r\n"
                        "    <P_PASWOORD_Text>"
                            + PasswordProtector::forCurrentUser().protect("db-geheim")
                            + "</P_PASWOORD_Text>\r\n"
                              "    <AutoIn_Checked>TRUE</AutoIn_Checked>\r\n"
                              "    <xInterval_Text>5</xInterval_Text>\r\n"
                              "    <SoapWachtwoord_Text>"
                            + PasswordProtector(foreign).protect("soap-geheim")
                            + "</SoapWachtwoord_Text>\r\n"
                              "    <Eigen_Instelling>bewaard</Eigen_Instelling>\r\n"
                              "  </FOrvanta>\r\n"
                              "</Configuration>\r\n");
        return file;
    }

    // Loads even though the service password does not open with this user's key, so the tests can
    // check the other values of an operator's file through the store.
    static SettingsMap load(const std::filesystem::path& file)
    {
        const auto protector = PasswordProtector::forCurrentUser();
        SettingsStore store(file, protector);
        SettingsMap map;
        store.load(map);
        return map;
    }
};

}  // namespace

TEST_F(SettingsCommand, PrintsEverySettingAndChangesNothing)
{
    const auto file = operatorsFile();
    const std::string before = readFile(file);
    const ToolRun r = runTool({"settings", file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "StandaardDebiteur      0\n"
                     "StandaardBedrijf       1\n"
                     "StandaardTerminalCode  cen\n"
                     "StandaardLocaties      KWSL=7\n"
                     "\n"
                     "                       Café=8\n"
                     "StandaardFilter        @\n"
                     "xContant               CASH\n"
                     "xSR                    @\n"
                     "xInterval              5\n"
                     "P_SQLSERVER            dispatch\n"
                     "P_INLOGNAAM            Zoë\n"
                     "P_PASWOORD             set\n"
                     "P_DATABASE\n"
                     "Koppelingsmethode      1 (Velbo Karst Business Suite)\n"
                     "AutoIn                 TRUE\n"
                     "AutoBevestigen         FALSE\n"
                     "xRittenDagen           92\n"
                     "xBezet                 FALSE\n"
                     "xbss                   0\n"
                     "xbes                   0\n"
                     "xFactuur               FALSE\n"
                     "xfss                   0\n"
                     "xfes                   0\n"
                     "SoapInlognaam          test\n"
                     "SoapWachtwoord         set (does not open with this user's password key)\n");
    EXPECT_EQ(r.out.find("geheim"), std::string::npos);
    EXPECT_EQ(readFile(file), before);

    const ToolRun missing = runTool({"settings", dir_.file("MorlekOrvanta.xm").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("no settings file there"), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("MorlekOrvanta.xm")));
}

TEST_F(SettingsCommand, ChangeKeepsTheRestOfTheFile)
{
    const auto file = operatorsFile();
    const std::string before = readFile(file);
    // Only the first '=' separates name and value, and a newline separates the lines of a list:
    // the third argument sets StandaardLocaties to "Station=4" and "Head Office=1". AutoBevestigen
    // is not in the file yet, so this run also adds an element, while xInterval goes from 5 to 2
    // and Koppelingsmethode from 1 to 0.
    const ToolRun r = runTool({"settings", file.string(), "xInterval=2", "AutoBevestigen=TRUE",
                               "StandaardLocaties=Station=4\nHead Office=1", "Koppelingsmethode=0"});
    EXPECT_EQ(r.exitCode, 0) << r.err;

    const std::string after = readFile(file);
    // The indentation and the line end are part of the search, so the layout around the comment
    // has to survive as well.
    EXPECT_NE(after.find("  <!-- ingesteld door de beheerder -->\r\n"), std::string::npos) << after;
    EXPECT_NE(after.find("<Eigen_Instelling>bewaard</Eigen_Instelling>"), std::string::npos) << after;
    // Both passwords as they were, also the one this user cannot open.
    for (const char* name : {"P_PASWOORD_Text>", "SoapWachtwoord_Text>"}) {
        // The '>' in the name makes this the opening tag. The piece cut out runs up to the next
        // '<', giving "P_PASWOORD_Text>" and the protected value behind it. Comparing that stored
        // form is the only check possible for the foreign password, which load() cannot open.
        const size_t at = before.find(name);
        const std::string element = before.substr(at, before.find('<', at) - at);
        EXPECT_NE(after.find(element), std::string::npos) << name;
    }
    const SettingsMap loaded = load(file);
    EXPECT_EQ(loaded.text("xInterval"), "2");
    EXPECT_TRUE(loaded.checked("AutoBevestigen"));
    EXPECT_EQ(loaded.choice("Koppelingsmethode"), 0);
    // The given lines replace the list as a whole; none of the three old ones stays behind.
    EXPECT_EQ(loaded.lines("StandaardLocaties"), (std::vector<std::string>{"Station=4", "Head Office=1"}));
    EXPECT_EQ(loaded.text("P_INLOGNAAM"), "Zoë");
    EXPECT_EQ(loaded.text("P_PASWOORD"), "db-geheim");
    EXPECT_TRUE(loaded.checked("AutoIn"));
}

TEST_F(SettingsCommand, MakesAFileWithoutTouchingAPasswordKey)
{
    std::filesystem::create_directories(dir_.file("nieuw"));  // a missing folder is refused
    const auto file = dir_.file("nieuw") / "MorlekOrvanta.xml";
    const ToolRun r = runTool({"settings", file.string(), "AutoIn=TRUE", "P_SQLSERVER=dispatch"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Loading comes before the check on the key file, so that check also shows that reading a file
    // without passwords makes no key.
    const SettingsMap loaded = load(file);
    EXPECT_TRUE(loaded.checked("AutoIn"));
    EXPECT_EQ(loaded.text("P_SQLSERVER"), "dispatch");
    EXPECT_EQ(loaded.text("SoapInlognaam"), "test");   // the rest as the window starts
    EXPECT_FALSE(std::filesystem::exists(keyFile()));  // no password, so no key
}

TEST_F(SettingsCommand, LeavesReadOnlyAndBrokenFilesAlone)
{
    const auto file = operatorsFile();
    const std::string before = readFile(file);
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read
                                           | std::filesystem::perms::others_read);
    ToolRun r = runTool({"settings", file.string(), "xInterval=2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(file), before);

    const auto broken = dir_.file("broken.xml");
    writeFile(broken, "<Configuration><FOrvanta>");
    r = runTool({"settings", broken.string(), "xInterval=2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(broken.string()), std::string::npos) << r.err;
    EXPECT_EQ(readFile(broken), "<Configuration><FOrvanta>");
    EXPECT_EQ(runTool({"settings", broken.string()}).exitCode, 1);

    r = runTool({"settings", dir_.path().string(), "xInterval=2"});  // a folder of that name
    EXPECT_EQ(r.exitCode, 1);
}

namespace {

// One argument the settings command must turn down, with the message expected for it.
struct Refused {
    // Ends the test's name, so it has to be unique in the table and made of letters, digits or
    // underscores.
    const char* name;
    // A std::string because one case builds its 32768 characters at run time.
    std::string pair;
    // A piece of the expected error text, not the whole line.
    const char* says;
};

// GoogleTest finds this through argument-dependent lookup, so it must stand in the namespace of
// Refused. Without it a failure would dump the bytes of the struct; with it the case shows up
// under its short name.
void PrintTo(const Refused& r, std::ostream* os)
{
    *os << r.name;
}

class SettingsCommandRefuses : public SettingsCommand, public testing::WithParamInterface<Refused> {};

}  // namespace

// Beside a good pair, so that a change made before the refusal would show.
TEST_P(SettingsCommandRefuses, WithExit2AndChangesNothing)
{
    if (orvanta::test::onWindows()
        && (GetParam().name == std::string("LongerThanTheField") || GetParam().name == std::string("NotUtf8")))
        GTEST_SKIP()
            << "a Windows command line is UTF-16 of at most 32767 characters: this word cannot reach a program";
    const auto file = operatorsFile();
    const std::string before = readFile(file);
    const ToolRun r = runTool({"settings", file.string(), "xInterval=9", GetParam().pair});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("geheim"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(file), before);
}

// Several cases sit right at a limit. Koppelingsmethode takes 0 and 1, so 2 and -1 are the nearest
// wrong numbers, and 32768 characters is one more than the 32767 allowed. "AutoIn" lacks the '=',
// while "xBezet=" has one with an empty value, which is no boolean. A lone \xE9 announces a
// three-byte UTF-8 character whose other two bytes do not follow.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsCommandRefuses,
    testing::Values(Refused{"DatabasePassword", "P_PASWOORD=geheim", "set-password"},
                    Refused{"ServicePassword", "SoapWachtwoord=geheim", "set-password"},
                    Refused{"UnknownName", "Intervalminuten=5", "unknown setting: Intervalminuten"},
                    Refused{"NameInAnotherCase", "autoin=TRUE", "unknown setting: autoin"},
                    Refused{"NoValue", "AutoIn", "expected NAME=VALUE"},
                    Refused{"ChoiceOutOfRange", "Koppelingsmethode=2", "Koppelingsmethode takes 0"},
                    Refused{"NoChoice", "Koppelingsmethode=-1", "Koppelingsmethode takes 0"},
                    Refused{"ChoiceByName", "Koppelingsmethode=Karst", "Koppelingsmethode takes 0"},
                    Refused{"CheckNotBoolean", "AutoIn=ja", "AutoIn takes TRUE or FALSE"},
                    Refused{"CheckEmpty", "xBezet=", "xBezet takes TRUE or FALSE"},
                    Refused{"NotStored", "StandaardVervoer=T", "StandaardVervoer is not kept"},
                    Refused{"LongerThanTheField", "xSR=" + std::string(32768, 'x'), "at most 32767 characters"},
                    Refused{"NotUtf8", "xSR=Caf\xE9", "not UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsCommand, UsageWithoutAFile)
{
    // The first element is written out as a vector because the type of the list is deduced from
    // it; a bare braced list gives no type. Asking for help ends with 2, just like leaving out the
    // file.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"settings"}, {"settings", "--help"}}) {
        const ToolRun r = runTool(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("usage: orvanta-tool settings FILE"), std::string::npos) << r.err;
    }
}

namespace {

// Automatic intake without confirmation books the same trips at every run:
// said on standard error in one line, whatever the command did, its exit code
// and what it printed unchanged.
struct Confirmation {
    const char* name;
    // These follow the file name on the command line in the order given.
    std::vector<std::string> pairs;  // none: the file is printed
    // Judged by the settings as they are after the change, not by the pairs alone.
    bool warned;
};

void PrintTo(const Confirmation& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsCommandConfirmation : public SettingsCommand, public testing::WithParamInterface<Confirmation> {};

}  // namespace

// The operator's file has AutoIn on and AutoBevestigen off.
TEST_P(SettingsCommandConfirmation, WarnsOfAutomaticIntakeWithoutConfirmation)
{
    const auto file = operatorsFile();
    std::vector<std::string> args = {"settings", file.string()};
    args.insert(args.end(), GetParam().pairs.begin(), GetParam().pairs.end());
    const ToolRun r = runTool(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string warning = "warning: AutoIn staat aan maar AutoBevestigen uit: de ritten worden niet bevestigd, "
                                "dus worden elke ronde dezelfde ritten opnieuw opgehaald en geboekt\n";
    // A change reports where it was stored on standard error; printing writes no such line.
    const std::string stored = GetParam().pairs.empty() ? "" : "settings stored in " + file.string() + "\n";
    // Compared whole, so the order is fixed as well: first the stored line, then the warning, and
    // nothing else on standard error.
    EXPECT_EQ(r.err, stored + (GetParam().warned ? warning : ""));
    // Standard output carries only the settings, so a script reading it does not meet the warning
    // there.
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
    if (GetParam().pairs.empty()) {
        EXPECT_NE(r.out.find("AutoBevestigen         FALSE\n"), std::string::npos) << r.out;
    }
}

// "xInterval=2" leaves AutoIn on and AutoBevestigen off, so a change to something else still
// warns. Switching AutoBevestigen on or AutoIn off ends the condition in that same run. The last
// case gives AutoIn=TRUE although the file already has it, together with the confirmation, and
// stays silent.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsCommandConfirmation,
    testing::Values(Confirmation{"Printed", {}, true}, Confirmation{"SomethingElseChanged", {"xInterval=2"}, true},
                    Confirmation{"ConfirmationSwitchedOn", {"AutoBevestigen=TRUE"}, false},
                    Confirmation{"AutomaticIntakeSwitchedOff", {"AutoIn=FALSE"}, false},
                    Confirmation{"BothSwitchedOn", {"AutoIn=TRUE", "AutoBevestigen=TRUE", "xBezet=TRUE"}, false}),
    [](const auto& info) { return std::string(info.param.name); });
