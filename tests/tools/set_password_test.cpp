// orvanta-tool set-password as an operator runs it: the password from a pipe
// or typed at a terminal, the settings file read back through the store.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "config/password_protector.h"
#include "config/settings_catalog.h"
#include "config/settings_map.h"
#include "config/settings_store.h"
#include "tests/support/own_key_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

using orvanta::config::PasswordProtector;
using orvanta::config::SettingsMap;
using orvanta::config::SettingsStore;
using orvanta::test::readFile;
using orvanta::test::TempDir;
using orvanta::test::writeFile;

namespace {

using orvanta::test::ToolRun;

// The key file lives in the fixture's folder and the tool sees the same one.
class SetPassword : public orvanta::test::OwnKeyFolder {
protected:
    ToolRun tool(const std::vector<std::string>& args, const std::string& input)
    {
        return orvanta::test::runTool(args, input);
    }

    // A settings file as an operator has it: values changed from the defaults,
    // the other password stored protected, a line list, a text in Latin-1 and
    // an element and a comment of someone else's.
    std::filesystem::path settingsFile(const std::string& otherPassword = "ander-geheim")
    {
        // The key has to be the one in the fixture's folder: the tool refuses to rewrite a file
        // whose other password it cannot open, so passwords protected here under a different key
        // would fail the tests that expect success.
        const auto protector = PasswordProtector::forCurrentUser();
        const std::string protectedDb = protector.protect(otherPassword);
        const std::string protectedSoap = protector.protect(otherPassword);
        const auto file = dir_.file("MorlekOrvanta.xml");
        // \xE9 and \xEB are é and ë as single ISO-8859-1 bytes, matching the encoding the
        // declaration names, so the store has to turn them into UTF-8 on loading. A hex escape in
        // C++ takes in each hex digit that follows it; here '=' and '<' end the two escapes.
        writeFile(file, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
                        "<Configuration>\r\n"
                        "  <!-- ingesteld door de beheerder -->\r\n"
                        "  <FOrvanta>\r\n"
                        "    <FormVersion>0</FormVersion>\r\n"
                        "    <Koppelingsmethode_ItemIndex>1</Koppelingsmethode_ItemIndex>\r\n"
                        "    <StandaardLocaties_Lines>\r\n"
                        "      <Item0>KWSL=7</Item0>\r\n"
                        "      <Item1>Caf\xE9=8</Item1>\r\n"
                        "      <Count>2</Count>\r\n"
                        "    </StandaardLocaties_Lines>\r\n"
                        "    <P_SQLSERVER_Text>dispatch</P_SQLSERVER_Text>\r\n"
                        "    <P_INLOGNAAM_Text>Zo\xEB</P_INLOGNAAM_Text>\r\n"
                        "    <P_PASWOORD_Text>"
                            + protectedDb
                            + "</P_PASWOORD_Text>\r\n"
                              "    <AutoIn_Checked>TRUE</AutoIn_Checked>\r\n"
                              "    <xInterval_Text>5</xInterval_Text>\r\n"
                              "    <SoapInlognaam_Text>klant</SoapInlognaam_Text>\r\n"
                              "    <SoapWachtwoord_Text>"
                            + protectedSoap
                            + "</SoapWachtwoord_Text>\r\n"
                              "    <Eigen_Instelling>bewaard</Eigen_Instelling>\r\n"
                              "  </FOrvanta>\r\n"
                              "</Configuration>\r\n");
        return file;
    }

    // Makes a new protector and store at each call, so a map taken before a tool run and one taken
    // after it each show the file as it stood at that moment.
    static SettingsMap load(const std::filesystem::path& file)
    {
        const auto protector = PasswordProtector::forCurrentUser();
        SettingsStore store(file, protector);
        SettingsMap map;
        store.load(map);
        return map;
    }

    // Every setting but `except`, as text.
    static std::map<std::string, std::string> valuesBut(const SettingsMap& map, std::string_view except)
    {
        std::map<std::string, std::string> out;
        for (const auto& s : orvanta::config::settingsCatalog()) {
            if (s.name == except)
                continue;
            // The entry is made before the kind is looked at, so a setting with an empty value or
            // an empty list still has its key and two results compare name by name.
            std::string& v = out[std::string(s.name)];
            using Kind = orvanta::config::SettingKind;
            // Each kind is read through its own accessor. Lines get a newline behind each one, so
            // an empty last line still counts: {"a", ""} gives "a\n\n" where {"a"} gives "a\n".
            if (s.kind == Kind::Lines)
                for (const auto& line : map.lines(s.name))
                    v += line + "\n";
            else if (s.kind == Kind::Check)
                v = map.checked(s.name) ? "on" : "off";
            else if (s.kind == Kind::Choice)
                v = std::to_string(map.choice(s.name));
            else
                v = map.text(s.name);
        }
        return out;
    }
};

// The parameter is the setting's name as the command line takes it; the element in the file is
// that name with "_Text" behind it.
class SetPasswordByName : public SetPassword, public testing::WithParamInterface<const char*> {};

}  // namespace

TEST_P(SetPasswordByName, StoresItProtectedAndLeavesTheRestAsItWas)
{
    const std::string name = GetParam();
    const auto file = settingsFile();
    // Has to be loaded before the tool runs, because the tool rewrites this same file.
    const SettingsMap before = load(file);
    ASSERT_EQ(before.text("P_INLOGNAAM"), "Zoë");  // the fixture reads as meant

    // The newline ends the typed line and is not part of the password, as the loaded value below
    // shows. The euro sign has no byte in ISO-8859-1, the file's encoding, so the protected form
    // must bring back text that this encoding cannot hold.
    const ToolRun r = tool({"set-password", file.string(), name}, "nieuw €-geheim; }{\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;

    const std::string text = readFile(file);
    EXPECT_NE(text.find("<" + name + "_Text>" + PasswordProtector::kMarker), std::string::npos) << text;
    // Searching for the first word alone finds a password stored in plain form even if its euro
    // sign or spaces were written another way.
    EXPECT_EQ(text.find("nieuw"), std::string::npos) << text;
    // This element and the comment are not settings of the catalog, so comparing the two maps
    // would not notice their loss; the raw text does.
    EXPECT_NE(text.find("<Eigen_Instelling>bewaard</Eigen_Instelling>"), std::string::npos) << text;
    EXPECT_NE(text.find("<!-- ingesteld door de beheerder -->"), std::string::npos) << text;
    const SettingsMap after = load(file);
    EXPECT_EQ(after.text(name), "nieuw €-geheim; }{");
    // The other password is part of this comparison in its opened form, so emptying it or
    // protecting it under another key fails here.
    EXPECT_EQ(valuesBut(after, name), valuesBut(before, name));
}

// The parameter also becomes the last part of the test's name, where GoogleTest accepts only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Passwords, SetPasswordByName, testing::Values("P_PASWOORD", "SoapWachtwoord"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(SetPassword, WrongUsageIsExit2AndLeavesTheFileAlone)
{
    const auto file = settingsFile();
    const std::string original = readFile(file);
    const std::vector<std::vector<std::string>> usages = {
        {"set-password"},
        {"set-password", file.string()},
        {"set-password", file.string(), "P_INLOGNAAM"},
        {"set-password", file.string(), "p_paswoord"},
        {"set-password", file.string(), "SoapWachtwoord", "geheim"},  // never from the command line
    };
    for (const auto& args : usages) {
        // A password waits on standard input at each run, so exit code 2 comes from the arguments
        // and not from a missing password, which ends with 1.
        const ToolRun r = tool(args, "geheim\n");
        EXPECT_EQ(r.exitCode, 2) << args.back() << ": " << r.err;
        EXPECT_NE(r.err.find("set-password"), std::string::npos) << r.err;
    }
    EXPECT_EQ(readFile(file), original);
}

TEST_F(SetPassword, RefusesWhatWouldLoseOrInventSettings)
{
    // The other password was protected under another key (another user or machine):
    // writing the file would empty it.
    const auto file = settingsFile();
    const std::string original = readFile(file);
    const auto keyFile = dir_.file("config") / "orvanta" / "password.key";
    // Must come after settingsFile(), which needs the key to protect both passwords. From here on
    // the tool cannot open what the file holds.
    std::filesystem::remove(keyFile);
    const ToolRun foreign = tool({"set-password", file.string(), "SoapWachtwoord"}, "geheim\n");
    EXPECT_EQ(foreign.exitCode, 1);
    // The message has to name the password that would be lost, not the one being set.
    EXPECT_NE(foreign.err.find("P_PASWOORD"), std::string::npos) << foreign.err;
    EXPECT_EQ(readFile(file), original);

    // A mistyped file name does not make a new settings file.
    const ToolRun missing = tool({"set-password", dir_.file("MorlekOrvanta.xm").string(), "P_PASWOORD"}, "x\n");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("MorlekOrvanta.xm")));

    // No password at all on standard input.
    const ToolRun empty = tool({"set-password", file.string(), "P_PASWOORD"}, "");
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(readFile(file), original);
}

// Typed at a terminal: asked twice, never echoed.
TEST_F(SetPassword, FromATerminalWithoutEcho)
{
    const auto file = settingsFile();
    int master = -1;
    // forkpty returns twice: 0 in a child whose standard streams are a new pseudo-terminal, and
    // the child's pid here, where master is the other end of that terminal. The tool therefore
    // sees a terminal and asks for the password instead of reading a pipe.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set after the fork, so only the tool inherits it. In an AddressSanitizer build a leak
        // report at exit would make the exit code non-zero and hide the result under test.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        // The list of arguments ends at a null pointer, and a variadic call does not convert
        // nullptr to char* by itself, hence the cast.
        execl(ORVANTA_TOOL_PATH, ORVANTA_TOOL_PATH, "set-password", file.c_str(), "SoapWachtwoord", (char*)nullptr);
        // Reached only if execl failed. _exit skips the exit handlers and stream buffers copied
        // from the test process, which would otherwise run or be flushed a second time.
        _exit(127);
    }
    // Keeps the whole terminal output, so a prompt split over two reads is still found and the
    // search for an echoed password at the end covers the full session.
    std::string seen;
    // Reads what the terminal shows until `want` appears (or 10 s pass).
    const auto readUntil = [&](const std::string& want) {
        for (int i = 0; i < 100 && seen.find(want) == std::string::npos; ++i) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[256];
                const ssize_t n = read(master, buf, sizeof buf);
                // On Linux, reading the master fails once the child has closed its side, so the
                // end of the tool also ends the wait.
                if (n <= 0)
                    break;
                seen.append(buf, size_t(n));
            }
        }
        return seen.find(want) != std::string::npos;
    };
    // Typing has to wait for the prompt: a line sent before the tool switches echo off would be
    // echoed by the terminal itself.
    EXPECT_TRUE(readUntil("Password for SoapWachtwoord: ")) << seen;
    // 13 characters and the newline make 14 bytes.
    ASSERT_EQ(write(master, "getypt-geheim\n", 14), 14);
    EXPECT_TRUE(readUntil("Again: ")) << seen;
    ASSERT_EQ(write(master, "getypt-geheim\n", 14), 14);
    // The result is left unchecked, since the exit code and the stored value decide; the call
    // mainly gives the tool time to finish and takes in its last output.
    readUntil("stored in");
    int status = 0;
    // waitpid gives 0 while the tool runs, so this waits at most 100 times 0.1 s. Once it has
    // collected the tool, the call below returns -1 and leaves status as it was.
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        usleep(100000);
    if (waitpid(pid, &status, WNOHANG) == 0) {  // still waiting for input: the test has failed already
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // Closed only after the tool has ended, because closing the master hangs up the terminal and
    // could end the tool with a signal.
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    EXPECT_EQ(seen.find("getypt"), std::string::npos) << seen;
    EXPECT_EQ(load(file).text("SoapWachtwoord"), "getypt-geheim");
}
