// `orvanta-tool settings FILE NAME=VALUE...` against the window: the same
// starting file and the same values typed into the controls and closed with
// "Ja" give the same bytes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cstdlib>
#include <optional>

#include "config/password_protector.h"
#include "config/settings_catalog.h"
#include "config/settings_store.h"
#include "platform/user_account.h"
#include "tests/app/window_fixture.h"
#include "tests/support/host_side.h"
#include "tests/support/modal_answer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

using namespace orvanta;
using orvanta::test::WindowUnderTest;

namespace {

// An operator's file: a comment, an element and an attribute of someone
// else's, names in another case, a list with a gap and a no-break space, the
// database password under this user's key ({DB}) and the service's under a
// key this user does not have ({SOAP}).
const char* const kOperatorsFile = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
                                   "<Configuration versie=\"2\">\r\n"
                                   "  <!-- ingesteld door de beheerder -->\r\n"
                                   "  <FOrvanta>\r\n"
                                   "    <FormVersion>0</FormVersion>\r\n"
                                   "    <koppelingsmethode_itemindex>1</koppelingsmethode_itemindex>\r\n"
                                   "    <StandaardLocaties_Lines>\r\n"
                                   "      <Item0>KWSL=7</Item0>\r\n"
                                   "      <Item2>Caf\xE9\xA0Noord=8</Item2>\r\n"
                                   "      <Count>3</Count>\r\n"
                                   "    </StandaardLocaties_Lines>\r\n"
                                   "    <P_SQLSERVER_Text>dispatch</P_SQLSERVER_Text><!-- de bron -->\r\n"
                                   "    <P_INLOGNAAM_Text>Zo\xEB</P_INLOGNAAM_Text>\r\n"
                                   "    <P_PASWOORD_Text>{DB}</P_PASWOORD_Text>\r\n"
                                   "    <AutoIn_Checked>yes</AutoIn_Checked>\r\n"
                                   "    <xInterval_Text>5</xInterval_Text>\r\n"
                                   "    <SoapWachtwoord_Text>{SOAP}</SoapWachtwoord_Text>\r\n"
                                   "    <Eigen_Instelling soort=\"x\">bewaard</Eigen_Instelling>\r\n"
                                   "  </FOrvanta>\r\n"
                                   "</Configuration>\r\n";

// Values the controls hold otherwise than they were given: a list of one
// empty line, a text longer than a line edit takes, a choice without its
// button, CR LF inside values.
const char* const kOddFile = "<Configuration><FOrvanta><FormVersion>0</FormVersion>"
                             "<StandaardLocaties_Lines><Item0></Item0><Count>1</Count></StandaardLocaties_Lines>"
                             "<Koppelingsmethode_ItemIndex>7</Koppelingsmethode_ItemIndex>"
                             "<xContant_Text>a&#xD;&#xA;b</xContant_Text>"
                             "<P_DATABASE_Text>{LONG}</P_DATABASE_Text>"
                             "</FOrvanta></Configuration>";

// One row of the table. Every entry of pairs is NAME=VALUE, exactly as the tool gets it on its
// command line. The name has to exist in the settings catalog and to be the object name of its
// control, except for a choice, which is set through the window's settings.
struct Case {
    const char* name;
    const char* start;  // nullptr: no file yet
    std::vector<std::string> pairs;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it when it prints the
// parameter, so a failure shows the case's name instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Only the first occurrence of the mark is replaced, and a text without the mark comes back
// unchanged. That lets startText run all three marks over either starting file.
std::string replaced(std::string text, const std::string& mark, const std::string& by)
{
    if (const size_t at = text.find(mark); at != std::string::npos)
        text.replace(at, mark.size(), by);
    return text;
}

class SettingsCommandBytes : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        for (const char* name : {orvanta::test::keyFolderVariable(), "DBUS_SESSION_BUS_ADDRESS"})
            if (const char* v = std::getenv(name))
                saved_.emplace_back(name, v);
        // the tool's key is the same
        orvanta::platform::setEnvironment(orvanta::test::keyFolderVariable(), dir_.file("config").string());
        orvanta::platform::unsetEnvironment("DBUS_SESSION_BUS_ADDRESS");
    }
    void TearDown() override
    {
        orvanta::platform::unsetEnvironment(orvanta::test::keyFolderVariable());
        for (const auto& [name, value] : saved_)
            orvanta::platform::setEnvironment(name, value);
    }

    std::string startText(const char* start)
    {
        // A key of nothing but nines stands for another user's key, so {SOAP} becomes a password
        // that was protected under a different key than {DB}.
        config::PasswordProtector::Key foreign;
        foreign.fill(9);
        std::string text = replaced(start, "{DB}", config::PasswordProtector::forCurrentUser().protect("db-geheim"));
        text = replaced(text, "{SOAP}", config::PasswordProtector(foreign).protect("soap-geheim"));
        // QLineEdit holds at most 32767 characters by default, so 40000 is more than the control
        // keeps.
        return replaced(text, "{LONG}", std::string(40000, 'x'));
    }

    // The values typed into the window's controls, closed with "Ja", written back as at the end of main().
    void throughTheWindow(const std::filesystem::path& file, const std::vector<std::string>& pairs)
    {
        // The protector and the store are declared outside the inner block and so outlive the
        // window, which works with a pointer to the store.
        const auto protector = config::PasswordProtector::forCurrentUser();
        config::SettingsStore store(file, protector);
        {
            // The block ends the window's life before writeBack() runs, so the file is written
            // from what the store captured and not from live controls.
            WindowUnderTest w;
            w.window->setSettingsStore(&store);
            w.window->show();
            for (const std::string& pair : pairs) {
                // Split at the first '=' only, as list lines contain the sign themselves:
                // "StandaardLocaties=KWSL=7" gives the name StandaardLocaties and the value
                // "KWSL=7".
                const size_t eq = pair.find('=');
                const std::string name = pair.substr(0, eq);
                const QString value = QString::fromStdString(pair.substr(eq + 1));
                const QString objectName = QString::fromStdString(name);
                // The result is used without a check, so a name that the catalog lacks must not
                // appear in the table. The kind decides which widget class is looked up.
                switch (config::findSetting(name)->kind) {
                case config::SettingKind::Lines:
                    w.window->findChild<QPlainTextEdit*>(objectName)->setPlainText(value);
                    break;
                case config::SettingKind::Check:
                    // "TRUE" in upper or lower case and "1" tick the box, other values clear it:
                    // "true" for xFactuur ticks, "FALSE" for AutoIn clears.
                    w.window->findChild<QCheckBox*>(objectName)->setChecked(value.toUpper() == "TRUE" || value == "1");
                    break;
                case config::SettingKind::Choice: w.window->settings().setChoice(name, value.toInt()); break;
                default: w.window->findChild<QLineEdit*>(objectName)->setText(value);
                }
            }
            // The answer has to be arranged before close(), because the question is modal and
            // close() does not return until it is answered.
            test::answerNextModal("&Ja");
            w.window->close();
            // ASSERT_TRUE leaves the function it stands in with a plain return, so this helper
            // must keep returning void.
            ASSERT_TRUE(store.captured());
        }
        ASSERT_TRUE(store.writeBack());
    }

    test::TempDir dir_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_P(SettingsCommandBytes, SameBytesAsTheWindow)
{
    // Both ways start from equal files in separate folders; the window's run comes first, then the
    // tool's, and the two results are compared.
    const Case& c = GetParam();
    const auto byWindow = dir_.file("window") / config::SettingsStore::kFileName;
    const auto byCommand = dir_.file("command") / config::SettingsStore::kFileName;
    std::filesystem::create_directories(byWindow.parent_path());
    std::filesystem::create_directories(byCommand.parent_path());
    // Without a starting text the folders exist but hold no settings file, so both ways have to
    // create it.
    if (c.start) {
        // The text is made once and written twice. Calling startText for each file would make
        // equal bytes depend on protect() giving the same output for the same password every time.
        const std::string start = startText(c.start);
        test::writeFile(byWindow, start);
        test::writeFile(byCommand, start);
    }
    throughTheWindow(byWindow, c.pairs);

    std::vector<std::string> args = {"settings", byCommand.string()};
    args.insert(args.end(), c.pairs.begin(), c.pairs.end());
    const test::ToolRun r = test::runTool(args);
    // A failed run stops here with the tool's error text, before its file is compared.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Compares raw bytes, not parsed settings, so line ends, comments, the encoding and elements
    // of someone else's count as well.
    EXPECT_EQ(test::readFile(byCommand), test::readFile(byWindow));
}

// The last argument names the tests after the cases, so names must be unique and hold only
// letters, digits and underscores. Some literals are split, as in "a\xe2\x80\xa8" "b", because a
// hex escape swallows every hex digit that follows it and b would become part of the last byte.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsCommandBytes,
    testing::Values(Case{"NewFile",
                         nullptr,
                         {"Koppelingsmethode=1", "P_SQLSERVER=dispatch", "P_INLOGNAAM=Zo\xc3\xab", "AutoIn=TRUE",
                          "AutoBevestigen=TRUE", "xBezet=TRUE", "xbss=1", "xbes=2", "xInterval=5",
                          "SoapInlognaam=klant", "StandaardLocaties=KWSL=7\nCaf\xc3\xa9=8\n",
                          "StandaardTerminalCode= a & <b> \"c\" 'd' \xe2\x82\xac \xe2\x98\x83 "}},
                    Case{"OperatorsFileOneChange", kOperatorsFile, {"xInterval=7"}},
                    Case{"OperatorsFileNoChange", kOperatorsFile, {"xInterval=5"}},
                    Case{"OperatorsFileMany",
                         kOperatorsFile,
                         {"Koppelingsmethode=0", "AutoIn=FALSE", "xFactuur=true", "xfss=3", "P_DATABASE=planning",
                          "StandaardLocaties="}},
                    Case{"ListLineEnds", kOperatorsFile, {"StandaardLocaties=a\r\nb\rc\n\nd\n"}},
                    Case{"ListSeparatorsAndNoBreakSpace",
                         kOperatorsFile,
                         {"StandaardLocaties=a\xe2\x80\xa8"
                          "b\xe2\x80\xa9"
                          "c\xef\xb7\x90"
                          "d\xef\xb7\x91"
                          "e\xc2\xa0"
                          "f"}},
                    Case{"ListOfEmptyLines", kOperatorsFile, {"StandaardLocaties=\n"}},
                    Case{"LineEditKeepsLineEnds", kOperatorsFile, {"P_DATABASE=a\nb\rc\td\xc2\xa0"}},
                    Case{"ValuesTheControlsChange", kOddFile, {"xSR=#"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
