// The settings file: its exact form, the load and capture rules, the
// protected passwords and a write-back that cannot leave half a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include <functional>
#include <optional>
#include <sstream>

#include "config/settings_map.h"
#include "config/settings_store.h"
#include "tests/support/temp_dir.h"

using namespace orvanta::config;
using orvanta::test::readFile;
using orvanta::test::TempDir;
using orvanta::test::writeFile;
using Lines = std::vector<std::string>;

namespace {

// Fills the whole key with one byte, so keys are repeatable and two fills give two different keys:
// 7 serves as this user's key and 8 as somebody else's.
PasswordProtector::Key key(std::uint8_t fill)
{
    PasswordProtector::Key k;
    k.fill(fill);
    return k;
}

// Built once and shared by the tests, so a password protected by one store opens in the next one.
const PasswordProtector& protector()
{
    static const PasswordProtector p(key(7));
    return p;
}

// Wraps body in the form's element with the line ends and two-space nesting the writer uses. body
// brings its own indentation and line ends; the table in LoadRules leaves them out, which the
// reader accepts.
std::string settingsFile(const std::string& body)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n  <FOrvanta>\r\n";
    return out + body + "  </FOrvanta>\r\n</Configuration>\r\n";
}

// Loads the settings file now in dir into fresh defaults.
SettingsMap reloaded(TempDir& dir, std::vector<std::string>* log = nullptr)
{
    // A new store and new controls for each call, so what comes back was read from disk and not
    // left over from the store that wrote it.
    SettingsStore store(dir.file("MorlekOrvanta.xml"), protector());
    SettingsMap controls;
    store.load(controls, [log](const std::string& line) {
        if (log)
            log->push_back(line);
    });
    return controls;
}

// Loads the file's text (written as given) into fresh defaults.
SettingsMap loaded(TempDir& dir, const std::string& bytes, std::vector<std::string>* log = nullptr)
{
    // Replaces whatever settings file the folder held, so one test can load several texts in turn.
    writeFile(dir.file("MorlekOrvanta.xml"), bytes);
    return reloaded(dir, log);
}

// Covers a start without a file: load leaves the defaults, capture takes the changed controls, and
// writeBack must then give the stored example to the byte.
TEST(SettingsStore, WorkedExampleByteForByte)
{
    TempDir dir;
    SettingsStore store(dir.file("MorlekOrvanta.xml"), protector());  // first start: no file
    SettingsMap controls;
    store.load(controls);
    controls.setChecked("AutoIn", true);
    controls.setText("xInterval", "5");
    controls.setText("StandaardVervoer", "T");  // not stored
    store.capture(controls);
    ASSERT_TRUE(store.writeBack());
    EXPECT_EQ(readFile(dir.file("MorlekOrvanta.xml")), readFile(ORVANTA_TEST_DATA_DIR "/settings/worked-example.xml"));

    // StandaardVervoer comes back as its default P although T was captured, because it is not
    // among the stored settings.
    const SettingsMap restored = reloaded(dir);
    EXPECT_TRUE(restored.checked("AutoIn"));
    EXPECT_EQ(restored.text("xInterval"), "5");
    EXPECT_EQ(restored.text("StandaardVervoer"), "P");
}

// The same store captures twice, first two lines and then none. Items of the longer list must not
// linger in the tree when the list shrinks.
TEST(SettingsStore, LineListsShrinkAndEmpty)
{
    TempDir dir;
    writeFile(dir.file("MorlekOrvanta.xml"), readFile(ORVANTA_TEST_DATA_DIR "/settings/worked-example.xml"));
    {
        SettingsStore store(dir.file("MorlekOrvanta.xml"), protector());
        SettingsMap c;
        store.load(c);
        c.setLines("StandaardLocaties", {"A=1", "B=2"});
        store.capture(c);
        // serialize() gives the text that would be written and leaves the file alone, so the
        // intermediate state can be checked before the second capture.
        const std::string text = store.serialize();
        EXPECT_NE(text.find("    <StandaardLocaties_Lines>\r\n      <Item0>A=1</Item0>\r\n      <Item1>B=2</Item1>\r\n"
                            "      <Count>2</Count>\r\n    </StandaardLocaties_Lines>\r\n"),
                  std::string::npos)
            << text;
        c.setLines("StandaardLocaties", {});
        store.capture(c);
        store.writeBack();
    }
    EXPECT_NE(readFile(dir.file("MorlekOrvanta.xml")).find("<StandaardLocaties_Lines>\r\n      <Count>0</Count>\r\n"),
              std::string::npos);
    const SettingsMap c = reloaded(dir);
    // A stored Count of 0 is a value of its own: it must replace the default lines, unlike a
    // missing element, which keeps them.
    EXPECT_TRUE(c.lines("StandaardLocaties").empty());  // not the four defaults
}

// One stored element body, the setting to look at afterwards and how its value should read as
// text.
struct LoadCase {
    const char* name;
    std::string body;
    std::string setting;
    std::string expected;  // text, "1"/"0" for checks, the index for the choice, lines joined by "|"
};

class LoadRules : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadRules, Apply)
{
    TempDir dir;
    const SettingsMap c = loaded(dir, settingsFile(GetParam().body));
    const std::string& s = GetParam().setting;
    std::string got;
    // The setting's name picks the getter, and any name not listed here is read as text. A new
    // check, choice or list in the table therefore needs its name added to these branches.
    if (s == "AutoIn" || s == "xBezet")
        got = c.checked(s) ? "1" : "0";
    else if (s == "Koppelingsmethode")
        got = std::to_string(c.choice(s));
    else if (s == "StandaardLocaties")
        for (const auto& line : c.lines(s))
            got += (got.empty() ? "" : "|") + line;
    else
        got = c.text(s);
    EXPECT_EQ(got, GetParam().expected);
}

// A choice is held within -1 to 1, so 7 becomes 1 and -5 becomes -1, while text that is no number
// gives -1. In ListCountWithGap the Count of 3 covers items 0 to 2: the missing Item1 becomes an
// empty line and Item3 is outside, which joins to a||c. References that name no valid character,
// such as &#0; and &#xZZ;, stay as literal text.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadRules,
    ::testing::Values(
        LoadCase{"CheckYesAnyCase", "<autoin_checked>yes</autoin_checked>", "AutoIn", "1"},
        LoadCase{"CheckY", "<AutoIn_Checked>Y</AutoIn_Checked>", "AutoIn", "1"},
        LoadCase{"CheckOne", "<AutoIn_Checked>1</AutoIn_Checked>", "AutoIn", "1"},
        LoadCase{"CheckNumber", "<AutoIn_Checked>-7</AutoIn_Checked>", "AutoIn", "1"},
        LoadCase{"CheckZero", "<AutoIn_Checked>0</AutoIn_Checked>", "AutoIn", "0"},
        LoadCase{"CheckWord", "<AutoIn_Checked>wel</AutoIn_Checked>", "AutoIn", "0"},
        LoadCase{"CheckEmpty", "<AutoIn_Checked/>", "AutoIn", "0"},
        LoadCase{"ChoiceNotANumber", "<Koppelingsmethode_ItemIndex>abc</Koppelingsmethode_ItemIndex>",
                 "Koppelingsmethode", "-1"},
        LoadCase{"ChoiceAbove", "<Koppelingsmethode_ItemIndex>7</Koppelingsmethode_ItemIndex>", "Koppelingsmethode",
                 "1"},
        LoadCase{"ChoiceBelow", "<Koppelingsmethode_ItemIndex>-5</Koppelingsmethode_ItemIndex>", "Koppelingsmethode",
                 "-1"},
        LoadCase{"MissingKeepsDefault", "<StandaardDebiteur_Text>9</StandaardDebiteur_Text>", "xSR", "@"},
        LoadCase{"OtherLoadsBesideMissing", "<StandaardDebiteur_Text>9</StandaardDebiteur_Text>", "StandaardDebiteur",
                 "9"},
        LoadCase{"LeadingBlanksKept", "<xSR_Text>  x </xSR_Text>", "xSR", "  x "},
        LoadCase{"BlanksOnlyEmpty", "<xSR_Text>   </xSR_Text>", "xSR", ""},
        LoadCase{"Entities", "<xSR_Text>&lt;a&amp;b&gt; &quot;c&apos; &#x20AC;&#8364;&#0;&#xZZ; &x</xSR_Text>", "xSR",
                 "<a&b> \"c' \xe2\x82\xac\xe2\x82\xac&#0;&#xZZ; &x"},
        LoadCase{"ListCountWithGap",
                 "<StandaardLocaties_Lines><Item0>a</Item0><Item2>c</Item2><Count>3</Count>"
                 "<Item3>d</Item3></StandaardLocaties_Lines>",
                 "StandaardLocaties", "a||c"},
        LoadCase{"ListCountZero", "<StandaardLocaties_Lines><Item0>a</Item0><Count>0</Count></StandaardLocaties_Lines>",
                 "StandaardLocaties", ""},
        LoadCase{"ListWithoutCount", "<StandaardLocaties_Lines>x=1\ny=2</StandaardLocaties_Lines>", "StandaardLocaties",
                 "x=1|y=2"},
        // Blanks only read as empty in a line as in a value: so they read again after a write-back.
        LoadCase{"ListWithoutCountBlankLine", "<StandaardLocaties_Lines>x=1\n   \ny=2</StandaardLocaties_Lines>",
                 "StandaardLocaties", "x=1||y=2"},
        LoadCase{"FormVersionNegative", "<FormVersion>-1</FormVersion><xSR_Text>z</xSR_Text>", "xSR", "@"},
        LoadCase{"FormVersionNotANumber", "<FormVersion>v2</FormVersion><xSR_Text>z</xSR_Text>", "xSR", "@"},
        LoadCase{"VervoerNotStored", "<StandaardVervoer_Text>T</StandaardVervoer_Text>", "StandaardVervoer", "P"}),
    [](const auto& info) { return info.param.name; });

// The root's name must match in case, although setting elements such as autoin_checked are found
// in any case. With another root nothing is loaded and xSR keeps its default.
TEST(SettingsStore, OnlyUnderARootNamedConfiguration)
{
    TempDir dir;
    const SettingsMap c = loaded(dir, "<configuration><FOrvanta><xSR_Text>z</xSR_Text></FOrvanta></configuration>");
    EXPECT_EQ(c.text("xSR"), "@");
}

// A negative version makes the stored settings count as absent. The next write then holds version
// 0 and the defaults, so the old z is gone from the file.
TEST(SettingsStore, FormVersionBelowZeroIsWrittenAfresh)
{
    TempDir dir;
    writeFile(dir.file("MorlekOrvanta.xml"),
              settingsFile("    <FormVersion>-1</FormVersion>\r\n    <xSR_Text>z</xSR_Text>\r\n"));
    SettingsStore store(dir.file("MorlekOrvanta.xml"), protector());
    SettingsMap c;
    store.load(c);
    store.capture(c);
    const std::string text = store.serialize();
    EXPECT_NE(text.find("<FormVersion>0</FormVersion>"), std::string::npos);
    EXPECT_NE(text.find("<xSR_Text>@</xSR_Text>"), std::string::npos);
}

TEST(SettingsStore, EscapingAndEuroRoundTrip)
{
    TempDir dir;
    SettingsStore store(dir.file("MorlekOrvanta.xml"), protector());
    SettingsMap c;
    store.load(c);
    c.setText("xSR", "a<b&c\"d'e>");
    // The characters cover the three ways out: bytes that code page 1252 has (… and ë), characters
    // it lacks (東 and 🚕), and €, which is written as a reference even though the page has a byte
    // for it.
    c.setText("xContant", "\xe2\x82\xac 5 \xe2\x80\xa6 \xc3\xab \xe6\x9d\xb1 \xf0\x9f\x9a\x95");  // € 5 … ë 東 🚕
    store.capture(c);
    store.writeBack();
    const std::string bytes = readFile(dir.file("MorlekOrvanta.xml"));
    EXPECT_NE(bytes.find("<xSR_Text>a&lt;b&amp;c&quot;d&apos;e&gt;</xSR_Text>"), std::string::npos);
    // € and 東 as references, … and ë as code page 1252 bytes, and what 1252
    // cannot hold as a reference too: a "?" would lose it.
    EXPECT_NE(bytes.find("<xContant_Text>&#x20AC; 5 \x85 \xeb &#x6771; &#x1F695;</xContant_Text>"), std::string::npos);
    // The file is read back as well, because the bytes alone do not show that the reader turns the
    // references into the same characters.
    const SettingsMap back = reloaded(dir);
    EXPECT_EQ(back.text("xSR"), "a<b&c\"d'e>");
    EXPECT_EQ(back.text("xContant"), "\xe2\x82\xac 5 \xe2\x80\xa6 \xc3\xab \xe6\x9d\xb1 \xf0\x9f\x9a\x95");
}

// Elements the program does not know must survive a start and a close, with their attributes and
// order.
TEST(SettingsStore, UnknownElementsAttributesAndCommentsSurvive)
{
    TempDir dir;
    writeFile(dir.file("MorlekOrvanta.xml"),
              "<?xml version=\"1.0\"?>\n<Configuration lang=\"nl\">\n<!-- handmatig -->\n<Ander a=\"1\">x</Ander>\n"
              "<FOrvanta>\n<Extra kind=\"a&amp;b\">waarde</Extra>\n<autoin_checked>yes</autoin_checked>\n"
              "</FOrvanta>\n</Configuration>\n");
    SettingsStore store(dir.file("MorlekOrvanta.xml"), protector());
    SettingsMap c;
    store.load(c);
    EXPECT_TRUE(c.checked("AutoIn"));
    store.capture(c);
    const std::string text = store.serialize();
    // The layout is redone with two-space steps and CRLF, but an element found under another
    // spelling keeps its name: autoin_checked stays and just its value becomes TRUE. FormVersion
    // was missing, so it is added after the elements already there.
    EXPECT_NE(text.find("<Configuration lang=\"nl\">\r\n  <!-- handmatig -->\r\n  <Ander a=\"1\">x</Ander>\r\n"
                        "  <FOrvanta>\r\n    <Extra kind=\"a&amp;b\">waarde</Extra>\r\n"
                        "    <autoin_checked>TRUE</autoin_checked>\r\n    <FormVersion>0</FormVersion>\r\n"),
              std::string::npos)
        << text;
}

TEST(SettingsStore, ByteOrderMarksDecideTheEncoding)
{
    TempDir dir;
    const std::string xml =
        "<Configuration><FOrvanta><xSR_Text>Zo\xc3\xab \xe2\x82\xac</xSR_Text></FOrvanta></Configuration>";
    EXPECT_EQ(loaded(dir, "\xEF\xBB\xBF" + xml).text("xSR"), "Zo\xc3\xab \xe2\x82\xac");
    // These two bytes are the little-endian UTF-16 mark, so each unit must follow with its low
    // byte first.
    std::string utf16 = "\xFF\xFE";
    for (const char16_t ch :
         std::u16string(u"<Configuration><FOrvanta><xSR_Text>Zo\u00eb \u20ac</xSR_Text></FOrvanta></Configuration>")) {
        // For the euro sign, U+20AC, this appends AC and then 20. All characters in the text fit
        // in one unit, so no surrogate pairs arise.
        utf16 += char(ch & 0xFF);
        utf16 += char(ch >> 8);
    }
    EXPECT_EQ(loaded(dir, utf16).text("xSR"), "Zo\xc3\xab \xe2\x82\xac");
    // No mark: code page 1252 whatever the declaration says.
    EXPECT_EQ(loaded(dir, "<?xml version=\"1.0\" encoding=\"utf-8\"?><Configuration><FOrvanta><xSR_Text>Zo\xeb \x80"
                          "</xSR_Text></FOrvanta></Configuration>")
                  .text("xSR"),
              "Zo\xc3\xab \xe2\x82\xac");
}

// Follows two passwords from clear text or an edit to their protected form on disk, back under the
// same key, and then under a different one.
TEST(SettingsStore, PasswordsNeverInClear)
{
    TempDir dir;
    std::vector<std::string> log;
    SettingsMap c = loaded(dir, settingsFile("    <P_PASWOORD_Text>geheim;1</P_PASWOORD_Text>\r\n"), &log);
    EXPECT_EQ(c.text("P_PASWOORD"), "geheim;1");  // clear text in an old file still loads
    {
        SettingsStore store(dir.file("MorlekOrvanta.xml"), protector());
        SettingsMap controls;
        store.load(controls);
        // The file had no element for this password, so the test covers a newly added one beside
        // P_PASWOORD, which was there in clear text.
        controls.setText("SoapWachtwoord", "s0ap\xe2\x82\xac");
        store.capture(controls);
        store.writeBack();
    }
    const std::string bytes = readFile(dir.file("MorlekOrvanta.xml"));
    // The whole file is searched, not just the two elements, so a clear copy left anywhere would
    // fail.
    EXPECT_EQ(bytes.find("geheim"), std::string::npos);
    EXPECT_EQ(bytes.find("s0ap"), std::string::npos);
    EXPECT_NE(bytes.find("<P_PASWOORD_Text>ORVP1:"), std::string::npos);
    const SettingsMap back = reloaded(dir);
    EXPECT_EQ(back.text("P_PASWOORD"), "geheim;1");
    EXPECT_EQ(back.text("SoapWachtwoord"), "s0ap\xe2\x82\xac");
    // The log was passed to the first load alone: reading a clear-text password must not be
    // reported as a failure.
    EXPECT_TRUE(log.empty());

    // Another user's key: the passwords load empty, one line says so, no value shown.
    const PasswordProtector other(key(8));
    SettingsStore foreign(dir.file("MorlekOrvanta.xml"), other);
    SettingsMap f;
    foreign.load(f, [&](const std::string& line) { log.push_back(line); });
    EXPECT_EQ(f.text("P_PASWOORD"), "");
    EXPECT_EQ(f.text("SoapWachtwoord"), "");
    // Two passwords failed to open, yet a single line is expected: the message is given once for
    // each load.
    EXPECT_EQ(log, Lines{"Een opgeslagen wachtwoord kon niet worden ontsleuteld en is leeg gelaten"});
}

TEST(SettingsStore, DamagedProtectedPasswordLoadsEmpty)
{
    // A marker with nothing, too little or no base64 behind it: empty password, one line, no crash.
    for (const std::string& value :
         std::vector<std::string>{"ORVP1:", "ORVP1:AAAA", "ORVP1:!!!!", "ORVP1:" + std::string(80, 'A')}) {
        // A new folder and log for each value, so the expected single line cannot come from an
        // earlier value.
        TempDir dir;
        std::vector<std::string> log;
        // The last value's 80 letters decode to 60 bytes, so it passes as base64 and has to fail
        // at the opening instead.
        const SettingsMap c = loaded(dir, settingsFile("    <P_PASWOORD_Text>" + value + "</P_PASWOORD_Text>\r\n"),
                                     &log);
        EXPECT_EQ(c.text("P_PASWOORD"), "") << value;
        EXPECT_EQ(log, Lines{"Een opgeslagen wachtwoord kon niet worden ontsleuteld en is leeg gelaten"}) << value;
    }
}

TEST(SettingsStore, ReadOnlyFileIsLeftAlone)
{
    TempDir dir;
    const std::string original = readFile(ORVANTA_TEST_DATA_DIR "/settings/worked-example.xml");
    writeFile(dir.file("MorlekOrvanta.xml"), original);
    ::chmod(dir.file("MorlekOrvanta.xml").c_str(), 0444);
    SettingsStore store(dir.file("MorlekOrvanta.xml"), protector());
    // The store must report this although the tests run as root, who could write a file of mode
    // 0444 all the same.
    EXPECT_TRUE(store.readOnly());
    SettingsMap c;
    store.load(c);
    EXPECT_EQ(c.text("xInterval"), "5");
    c.setText("xInterval", "9");
    store.capture(c);
    // The refusal is a false result, not an exception. The edit to 9 was captured but must not
    // reach the file.
    EXPECT_FALSE(store.writeBack());
    EXPECT_EQ(readFile(dir.file("MorlekOrvanta.xml")), original);
}

TEST(SettingsStore, BrokenXmlStopsAndTouchesNothing)
{
    TempDir dir;
    for (const std::string broken : {"<Configuration><FOrvanta></Configuration>", "gewoon tekst", "<a></b>"}) {
        writeFile(dir.file("MorlekOrvanta.xml"), broken);
        try {
            // The constructor itself must throw, before load could fill any controls with defaults
            // that a later write-back would store.
            SettingsStore store(dir.file("MorlekOrvanta.xml"), protector());
            FAIL() << broken;
        } catch (const SettingsFileError& e) {
            // The message has to name the file, followed by a colon and the reason, so the
            // operator knows which file to mend.
            EXPECT_NE(std::string(e.what()).find("MorlekOrvanta.xml: "), std::string::npos) << e.what();
        }
        EXPECT_EQ(readFile(dir.file("MorlekOrvanta.xml")), broken);
    }
    writeFile(dir.file("MorlekOrvanta.xml"), " \r\n ");  // white space only: an empty tree
    // Nothing is asserted because the constructor returning is the check: an exception here fails
    // the test.
    SettingsStore store(dir.file("MorlekOrvanta.xml"), protector());
}

TEST(SettingsStore, RandomValuesRoundTrip)
{
    // A fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937 rng(20261215);
    // Characters of more than one byte are whole pieces, so joining them at random cannot produce
    // malformed UTF-8, which would not read back unchanged.
    const std::vector<std::string> pieces = {
        "a", "Z", "9", " ", "&", "<", ">", "\"", "'", "=", ";", "\xc3\xab", "\xe2\x82\xac", "\xc5\x93", "\xe2\x84\xa2",
        "#", "\t"};
    const auto randomText = [&](int maxLen) {
        std::string s;
        // Gives 0 to maxLen - 1 pieces, so empty values occur too; the length counts pieces, not
        // bytes.
        const int n = int(rng() % unsigned(maxLen));
        for (int i = 0; i < n; ++i)
            s += pieces[rng() % pieces.size()];
        // Leading and trailing blanks stay, but blanks only read back as empty.
        return s.find_first_not_of(" \t") == std::string::npos ? std::string() : s;
    };
    for (int round = 0; round < 30; ++round) {
        TempDir dir;
        SettingsMap c;
        c.setText("P_SQLSERVER", randomText(20));
        c.setText("P_PASWOORD", randomText(20));
        c.setText("xInterval", randomText(5));
        c.setChecked("AutoIn", rng() % 2);
        // The remainder is 0, 1 or 2, so the choice is -1, 0 or 1. These are the values that a
        // load leaves as they are.
        c.setChoice("Koppelingsmethode", int(rng() % 3) - 1);
        std::vector<std::string> lines;
        for (int i = int(rng() % 4); i > 0; --i)
            lines.push_back(randomText(10));
        c.setLines("StandaardLocaties", lines);
        {
            SettingsStore store(dir.file("MorlekOrvanta.xml"), protector());
            // The load runs as at a start but fills a map that is thrown away; the random values
            // come from c in the capture after it.
            SettingsMap ignored;
            store.load(ignored);
            store.capture(c);
            ASSERT_TRUE(store.writeBack());
        }
        const SettingsMap back = reloaded(dir);
        for (const char* name : {"P_SQLSERVER", "P_PASWOORD", "xInterval"})
            EXPECT_EQ(back.text(name), c.text(name)) << name;
        EXPECT_EQ(back.checked("AutoIn"), c.checked("AutoIn"));
        EXPECT_EQ(back.choice("Koppelingsmethode"), c.choice("Koppelingsmethode"));
        // Compares the lists line by line, so empty lines must survive as well, and a list of one
        // empty line differs from an empty list.
        EXPECT_EQ(back.lines("StandaardLocaties"), lines);
    }
}

// Every file in the folder but the settings file itself.
std::vector<std::string> strayFiles(const TempDir& dir)
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename() != "MorlekOrvanta.xml")
            out.push_back(entry.path().filename().string());
    return out;
}

// A write-back must replace the file in one step. The test kills a process that writes without
// pause and expects the old text or the new text, whole, whatever the moment.
TEST(SettingsStore, KillDuringWriteBackLeavesTheOldFileWhole)
{
    TempDir dir;
    const auto file = dir.file("MorlekOrvanta.xml");
    const std::string old = readFile(ORVANTA_TEST_DATA_DIR "/settings/worked-example.xml");
    writeFile(file, old);
    // 20000 lines of 28 characters make more than half a megabyte, so a write takes long enough
    // for a kill to land inside it.
    const std::vector<std::string> many(20000, "Locatie met een lange naam=1");
    std::string written;
    {
        // This store works out the new text without writing it, so the file still holds the old
        // text and written can serve as the second permitted outcome.
        SettingsStore probe(file, protector());
        SettingsMap c;
        probe.load(c);
        c.setLines("StandaardLocaties", many);
        probe.capture(c);
        written = probe.serialize();
    }
    std::mt19937 rng(7);
    int midWrite = 0;  // kills that caught a temporary file before its rename
    for (int round = 0; round < 15; ++round) {
        writeFile(file, old);
        // Files left by killed children stay in the folder through all rounds, so a new write
        // shows only as a name that is not in this list.
        const auto before = strayFiles(dir);  // left by earlier rounds
        // The child reports through this pipe once it has loaded and captured, so the time that
        // takes does not count against the wait for a temporary file.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            SettingsStore store(file, protector());
            SettingsMap c;
            store.load(c);
            c.setLines("StandaardLocaties", many);
            store.capture(c);
            // Writing starts now: the parent kills only after this byte.
            if (::write(ready[1], "w", 1) != 1)
                _exit(2);
            // Writes until it is killed. The loop has no other end, so the parent must reach the
            // kill in each round.
            for (;;)
                store.writeBack();
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its own write end, so if the child dies early this read returns 0
        // and the test fails instead of hanging.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // Kill once a temporary file shows that a write is under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto writing = [&] {
            for (const std::string& name : strayFiles(dir))
                if (std::find(before.begin(), before.end(), name) == before.end())
                    return true;
            return false;
        };
        // The deadline keeps the test from waiting forever if no temporary file appears; the kill
        // then happens anyway.
        while (!writing() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // A delay of 0 to 499 microseconds spreads the kills over different stages of the write.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 500));
        kill(child, SIGKILL);
        // Waits until the child is really gone, so nothing can change the file between the reads
        // below.
        waitpid(child, nullptr, 0);
        const std::string now = readFile(file);
        EXPECT_TRUE(now == old || now == written) << "round " << round << ": " << now.size() << " bytes";
        // A new name still in the folder after the kill belongs to a write that did not reach its
        // rename.
        midWrite += writing() ? 1 : 0;
    }
    // Without this check the test could pass although every kill fell between two writes and
    // proved nothing.
    EXPECT_GT(midWrite, 0) << "no kill landed in the middle of a write-back";
    // The next write-back clears what the killed ones left behind.
    SettingsStore store(file, protector());
    SettingsMap c;
    store.load(c);
    store.capture(c);
    // The controls were not edited, yet this write-back must still remove the leftovers, which the
    // empty list below confirms.
    ASSERT_TRUE(store.writeBack());
    EXPECT_EQ(strayFiles(dir), std::vector<std::string>{});
}

// Runs the store over the file as one start and one confirmed close do.
void oneRun(const std::filesystem::path& file, const std::function<void(SettingsMap&)>& edit = {})
{
    // The store exists only within this call, so the next oneRun starts from the file alone.
    SettingsStore store(file, protector());
    SettingsMap c;
    store.load(c);
    if (edit)
        edit(c);
    store.capture(c);
    // A failed assertion here returns from this helper only; the calling test is marked as failed
    // but goes on.
    ASSERT_TRUE(store.writeBack());
}

TEST(SettingsStore, CommentsComeBackByteForByte)
{
    TempDir dir;
    const auto file = dir.file("MorlekOrvanta.xml");
    // 8-bit text: 0x80 is the euro sign of the file's code page; a comment
    // over two lines keeps its own line ends.
    const std::vector<std::string> comments = {"<!-- R&D don't -->", "<!-- \x80 &amp; &#x20AC; <b> -->",
                                               "<!--twee\r\nregels\nen \xeb\x81-->", "<!---->"};
    // Puts the comments before the root, in the root, and before and after a setting, as each
    // place could be treated differently by the writer.
    writeFile(file, "<?xml version=\"1.0\"?>\r\n" + comments[0] + "\r\n<Configuration>\r\n  " + comments[1]
                        + "\r\n  <FOrvanta>\r\n    " + comments[2] + "\r\n    <xSR_Text>z</xSR_Text>\r\n    "
                        + comments[3] + "\r\n  </FOrvanta>\r\n</Configuration>\r\n");
    std::string first;
    // The first run may change the layout or add settings, so its result becomes the reference;
    // runs 2 and 3 must then match it exactly.
    for (int run = 1; run <= 3; ++run) {
        oneRun(file);
        const std::string bytes = readFile(file);
        for (const std::string& comment : comments)
            EXPECT_NE(bytes.find(comment), std::string::npos) << "run " << run << ": " << comment << "\n" << bytes;
        if (run == 1)
            first = bytes;
        else
            EXPECT_EQ(bytes, first) << "run " << run;
    }
}

// The comment splits the value into text and markup. The value must read without it, and the
// write-back must put neither line breaks nor indentation inside the element, or they would become
// part of the value.
TEST(SettingsStore, CommentInsideAValueKeepsTheValue)
{
    TempDir dir;
    const auto file = dir.file("MorlekOrvanta.xml");
    writeFile(file,
              settingsFile(
                  "    <xSR_Text>R<!--x--></xSR_Text>\r\n    <P_DATABASE_Text><!-- db -->D&amp;B</P_DATABASE_Text>\r\n"
                  "    <Extra>e<!--y--><Sub>s</Sub></Extra>\r\n"));
    EXPECT_EQ(reloaded(dir).text("xSR"), "R");
    EXPECT_EQ(reloaded(dir).text("P_DATABASE"), "D&B");
    for (int run = 1; run <= 2; ++run) {
        oneRun(file);
        const std::string bytes = readFile(file);
        EXPECT_NE(bytes.find("    <xSR_Text>R<!--x--></xSR_Text>\r\n"), std::string::npos) << bytes;
        EXPECT_NE(bytes.find("    <P_DATABASE_Text><!-- db -->D&amp;B</P_DATABASE_Text>\r\n"), std::string::npos)
            << bytes;
        // Extra is no setting, but its mix of text, comment and child element must stay on one
        // line in the same way.
        EXPECT_NE(bytes.find("    <Extra>e<!--y--><Sub>s</Sub></Extra>\r\n"), std::string::npos) << bytes;
        const SettingsMap back = reloaded(dir);
        EXPECT_EQ(back.text("xSR"), "R");
        EXPECT_EQ(back.text("P_DATABASE"), "D&B");
    }
}

TEST(SettingsStore, SecondWriteBackIsTheFirstByteForByte)
{
    // A run that changes nothing on screen changes nothing in the file, the
    // protected passwords included.
    TempDir dir;
    const auto file = dir.file("MorlekOrvanta.xml");
    writeFile(file, readFile(ORVANTA_TEST_DATA_DIR "/fuzz/settings_file/hand-edited.xml"));
    // This first run puts both passwords into the file, so the second run has protected texts to
    // leave alone.
    oneRun(file, [](SettingsMap& c) {
        c.setText("P_PASWOORD", "db-geheim");
        c.setText("SoapWachtwoord", "soap-geheim");
    });
    const std::string first = readFile(file);
    oneRun(file);
    // Would fail if the second run protected the unchanged passwords anew and got different text
    // for them.
    EXPECT_EQ(readFile(file), first);
    const SettingsMap back = reloaded(dir);
    EXPECT_EQ(back.text("P_PASWOORD"), "db-geheim");
    EXPECT_EQ(back.text("SoapWachtwoord"), "soap-geheim");
}

// Runs `body` in a child process for at most `limit`: a store that loops
// must fail the test, not hang it. Returns the child's exit code, -1 when it
// had to be killed.
int boundedRun(const std::function<int()>& body, std::chrono::seconds limit)
{
    const pid_t child = fork();
    if (child == 0) {
        int code = 4;
        try {
            // The child has its own copy of memory, and a failed expectation inside it would not
            // reach the parent. body must therefore report through its return value; an exception
            // turns into 3.
            code = body();
        } catch (...) {
            code = 3;
        }
        _exit(code);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG waitpid returns 0 while the child still runs, so this loop looks every 5 ms
    // until the child ends or the limit passes.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Collects the killed child so that it does not stay behind as a zombie.
            waitpid(child, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // 100 stands for a child ended by a signal, such as a crash, which has no exit code of its
    // own.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Gives the line exactly as the writer lays it out, so the same helper builds both input and
// expected output. The value goes in unescaped, so it must not hold markup characters.
std::string listItem(int i, const std::string& value)
{
    const std::string name = "Item" + std::to_string(i);
    return "      <" + name + ">" + value + "</" + name + ">\r\n";
}

// Takes the count as text because the table needs numbers that do not fit in an int.
std::string listCount(const std::string& count)
{
    return "      <Count>" + count + "</Count>\r\n";
}

// inner must be complete indented lines, such as those from listItem and listCount.
std::string locations(const std::string& inner)
{
    return "    <StandaardLocaties_Lines>\r\n" + inner + "    </StandaardLocaties_Lines>\r\n";
}

const std::string threeItems = listItem(0, "a") + listItem(1, "b") + listItem(2, "c");
// Nearly nine quadrillion: code that took one step for each counted item would not end within the
// time limit.
constexpr const char* kHuge = "8888888888888882";

struct StatedCountCase {
    const char* name;
    std::string items;          // the list's items as the file holds them
    std::string count;          // and the Count it states
    // No value means that the operator changed nothing, while an empty list means that all lines
    // were deleted.
    std::optional<Lines> edit;  // typed by the operator before the close
    // What the controls show after the load, before edit is applied.
    Lines loaded;
    std::string written;  // the list element after the write-back
};

// GoogleTest calls this to print a parameter in its messages; without it the whole structure would
// be dumped.
void PrintTo(const StatedCountCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatedCount : public ::testing::TestWithParam<StatedCountCase> {};

// Whatever Count a file states, a start and a close take what the list holds:
// the write-back returns at once, the list comes back right, and the next
// write-back changes nothing.
TEST_P(StatedCount, WriteBackReturnsAndTheListComesBack)
{
    const StatedCountCase& p = GetParam();
    TempDir dir;
    const auto file = dir.file("MorlekOrvanta.xml");
    // A second setting follows the list, so the test also notices if the odd Count disturbs what
    // comes after it.
    writeFile(file, settingsFile(locations(p.items + listCount(p.count)) + "    <xSR_Text>z</xSR_Text>\r\n"));
    // The load happens in a child process, so the lines it saw come back through this file.
    const auto shown = dir.file("shown");
    const int code = boundedRun(
        [&] {
            SettingsStore store(file, protector());
            SettingsMap c;
            store.load(c);
            std::string lines;
            for (const std::string& line : c.lines("StandaardLocaties"))
                lines += line + "\n";
            // Each line ends in a line feed, so empty ones survive: a, an empty line and c are
            // written as a\n\nc\n and split into the same three below.
            writeFile(shown, lines);
            if (p.edit)
                c.setLines("StandaardLocaties", *p.edit);
            store.capture(c);
            return store.writeBack() ? 0 : 1;
        },
        std::chrono::seconds(10));
    ASSERT_EQ(code, 0) << "-1: the load and write-back did not end within 10 s";
    Lines loaded;
    std::istringstream in(readFile(shown));
    for (std::string line; std::getline(in, line);)
        loaded.push_back(line);
    EXPECT_EQ(loaded, p.loaded);

    const std::string bytes = readFile(file);
    const std::string end = "</StandaardLocaties_Lines>\r\n";
    // Cuts out the list element from its indentation to its closing line end, so the comparison
    // covers the order of items and Count too. If the opening tag is missing, from is the largest
    // size_t and the assertion below stops the test.
    const size_t from = bytes.find("    <StandaardLocaties_Lines>"), to = bytes.find(end);
    ASSERT_LT(from, to) << bytes;
    EXPECT_EQ(bytes.substr(from, to + end.size() - from), locations(p.written));
    const SettingsMap back = reloaded(dir);
    // Without an edit the list must come back as it was first shown, which need not be what the
    // stated Count suggested.
    EXPECT_EQ(back.lines("StandaardLocaties"), p.edit.value_or(p.loaded));
    EXPECT_EQ(back.text("xSR"), "z");
    // The second run loads the corrected Count and changes nothing, so the file must already have
    // reached its final form.
    ASSERT_EQ(boundedRun(
                  [&] {
                      SettingsStore store(file, protector());
                      SettingsMap c;
                      store.load(c);
                      store.capture(c);
                      return store.writeBack() ? 0 : 1;
                  },
                  std::chrono::seconds(10)),
              0);
    EXPECT_EQ(readFile(file), bytes);
}

// In ItemFarOff, Item999999 moves up to Item1 and Count becomes 2; the new Item1 stands after
// Count because added elements go to the end. SmallerThanPresent keeps Item2 in the file, since a
// Count of 2 covers items 0 and 1 only. SmallerShrunk then removes Item1, which was the list's,
// and still leaves Item2. HugeShrunk removes both, because there all three items belonged to the
// list.
INSTANTIATE_TEST_SUITE_P(
    Table, StatedCount,
    ::testing::Values(
        StatedCountCase{"Huge", threeItems, kHuge, std::nullopt, {"a", "b", "c"}, threeItems + listCount("3")},
        StatedCountCase{
            "HugeShrunk", threeItems, kHuge, Lines{"a"}, {"a", "b", "c"}, listItem(0, "a") + listCount("1")},
        StatedCountCase{"HugeEmptied", threeItems, kHuge, Lines{}, {"a", "b", "c"}, listCount("0")},
        // A gap inside the list is an empty line, as with a Count that fits.
        StatedCountCase{"HugeWithGap",
                        listItem(0, "a") + listItem(2, "c"),
                        kHuge,
                        std::nullopt,
                        {"a", "", "c"},
                        listItem(0, "a") + listItem(2, "c") + listCount("3") + "      <Item1/>\r\n"},
        // An item far off stays, without a million empty lines before it.
        StatedCountCase{"HugeItemFarOff",
                        listItem(0, "a") + listItem(999999, "z"),
                        kHuge,
                        std::nullopt,
                        {"a", "z"},
                        listItem(0, "a") + listCount("2") + listItem(1, "z")},
        StatedCountCase{"ItemFarOff",
                        listItem(0, "a") + listItem(999999, "z"),
                        "1000000",
                        std::nullopt,
                        {"a", "z"},
                        listItem(0, "a") + listCount("2") + listItem(1, "z")},
        StatedCountCase{"LargestNumber",
                        threeItems,
                        "999999999999999999",
                        Lines{"x", "y"},
                        {"a", "b", "c"},
                        listItem(0, "x") + listItem(1, "y") + listCount("2")},
        StatedCountCase{"Beyond32Bits",
                        threeItems,
                        "2147483648",
                        Lines{"a", "b"},
                        {"a", "b", "c"},
                        listItem(0, "a") + listItem(1, "b") + listCount("2")},
        StatedCountCase{
            "LargerThanPresent", threeItems, "5", std::nullopt, {"a", "b", "c"}, threeItems + listCount("3")},
        // Below zero the list is empty; the items beyond a Count are not the
        // list's and stay as they were, like any element the program does not use.
        StatedCountCase{"MinusOne", threeItems, "-1", std::nullopt, {}, threeItems + listCount("0")},
        StatedCountCase{"SmallerThanPresent", threeItems, "2", std::nullopt, {"a", "b"}, threeItems + listCount("2")},
        StatedCountCase{"SmallerShrunk",
                        threeItems,
                        "2",
                        Lines{"a"},
                        {"a", "b"},
                        listItem(0, "a") + listItem(2, "c") + listCount("1")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsStore, UnopenedPasswordIsWrittenBackUnchanged)
{
    TempDir dir;
    const auto file = dir.file("MorlekOrvanta.xml");
    const PasswordProtector other(key(8));  // another machine's key
    // Both texts are well formed but were made under key 8, so the store with key 7 can open
    // neither.
    const std::string db = other.protect("db-geheim"), soap = other.protect("soap-geheim");
    writeFile(file, settingsFile("    <P_PASWOORD_Text>" + db + "</P_PASWOORD_Text>\r\n    <SoapWachtwoord_Text>" + soap
                                 + "</SoapWachtwoord_Text>\r\n"));
    std::vector<std::string> log;
    {
        SettingsStore store(file, protector());
        SettingsMap c;
        store.load(c, [&](const std::string& line) { log.push_back(line); });
        // The control shows an empty password. Capturing that emptiness must not replace the
        // stored text, since the operator did not clear it.
        EXPECT_EQ(c.text("P_PASWOORD"), "");
        c.setText("SoapWachtwoord", "nieuw");  // typed by the operator: that one is replaced
        store.capture(c);
        ASSERT_TRUE(store.writeBack());
    }
    EXPECT_EQ(log, Lines{"Een opgeslagen wachtwoord kon niet worden ontsleuteld en is leeg gelaten"});
    const std::string bytes = readFile(file);
    // The protected text must be the same to the byte, or the machine that has its key could no
    // longer open it.
    EXPECT_NE(bytes.find("<P_PASWOORD_Text>" + db + "</P_PASWOORD_Text>"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find(soap), std::string::npos);
    EXPECT_EQ(reloaded(dir).text("SoapWachtwoord"), "nieuw");
    // Where the key is at hand again, the old password is there.
    SettingsStore back(file, other);
    SettingsMap c;
    back.load(c);
    EXPECT_EQ(c.text("P_PASWOORD"), "db-geheim");
}

struct ModeCase {
    const char* name;
    mode_t mode;
};

class WriteBackKeeps : public ::testing::TestWithParam<ModeCase> {};

// A write-back that puts a new file in place of the old one would give it the mode and group of a
// fresh file, so the store has to carry both over.
TEST_P(WriteBackKeeps, ModeAndGroup)
{
    TempDir dir;
    const auto file = dir.file("MorlekOrvanta.xml");
    writeFile(file, readFile(ORVANTA_TEST_DATA_DIR "/settings/worked-example.xml"));
    ASSERT_EQ(::chmod(file.c_str(), GetParam().mode), 0);
    const gid_t group = 4321;  // root may give the file any group
    // An owner of -1 leaves the owner as it is and changes the group alone. Giving an arbitrary
    // group needs root.
    ASSERT_EQ(::chown(file.c_str(), uid_t(-1), group), 0);
    oneRun(file, [](SettingsMap& c) { c.setText("xInterval", "7"); });
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type from st_mode, which leaves the permission bits to compare with
    // the table.
    EXPECT_EQ(st.st_mode & 07777, GetParam().mode);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(reloaded(dir).text("xInterval"), "7");
}

// The modes differ in what the group and others may do, so one fixed mode for new files could not
// satisfy all four.
INSTANTIATE_TEST_SUITE_P(Table, WriteBackKeeps,
                         ::testing::Values(ModeCase{"OwnerOnly", 0600}, ModeCase{"GroupReads", 0640},
                                           ModeCase{"GroupWrites", 0660}, ModeCase{"AllRead", 0644}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs `body` in a child process as the user "nobody" (the tests run as root,
// for whom permissions do not count); returns its exit code.
int asNobody(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first: once the user has changed, the process no longer has the right to
        // change its group. Exit code 99 means that the switch failed.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(99);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // As in boundedRun, the result must fit an exit code, and 100 means that a signal ended the
    // child.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// make puts the unreadable thing at the given path, and reason is the system's error text that the
// message must contain.
struct UnreadableCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string reason;
    // Set where permissions decide the outcome, because root would read the file regardless.
    bool asNobody;
};

class UnreadableSettingsFile : public ::testing::TestWithParam<UnreadableCase> {};

// A file that is there but cannot be read stops the start like one that is not
// XML, and is never replaced by defaults.
TEST_P(UnreadableSettingsFile, StopsAndIsKept)
{
    // The folder is then opened to others with mode 0755, or the user nobody could not reach the
    // file inside and would fail for a different reason.
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const auto file = dir.file("MorlekOrvanta.xml");
    GetParam().make(file);
    // symlink_status looks at the link itself, so replacing the link by a regular file would show
    // as a change of type.
    const auto typeBefore = std::filesystem::symlink_status(file).type();
    // Goes through a full start and close, so a store that takes the failed read for an empty file
    // would write defaults and return 1. The result is a number because it may have to cross a
    // process boundary.
    const auto check = [&]() -> int {
        try {
            SettingsStore store(file, protector());
            SettingsMap c;
            store.load(c);
            store.capture(c);
            store.writeBack();
            return 1;
        } catch (const SettingsFileError& e) {
            const std::string what = e.what();
            return what.find(file.string()) != std::string::npos && what.find(GetParam().reason) != std::string::npos
                     ? 0
                     : 2;
        }
    };
    const int failure = GetParam().asNobody ? asNobody(check) : check();
    EXPECT_EQ(failure, 0) << "1: loaded and written back, 2: a message without the file or the reason";
    // Still what it was: the folder, the link, the old text.
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), typeBefore);
    // Only the permission case has text to compare; a folder and a link to an unreadable file have
    // none.
    if (typeBefore == std::filesystem::file_type::regular) {
        EXPECT_EQ(readFile(file), readFile(ORVANTA_TEST_DATA_DIR "/settings/worked-example.xml"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableSettingsFile,
    ::testing::Values(
        UnreadableCase{"AFolder", [](const auto& f) { std::filesystem::create_directory(f); }, "Is a directory", false},
        // Reading /proc/self/mem at offset 0 fails with EIO: a real read error.
        UnreadableCase{"ReadError", [](const auto& f) { std::filesystem::create_symlink("/proc/self/mem", f); },
                       "Input/output error", false},
        UnreadableCase{"NoReadPermission",
                       [](const auto& f) {
                           // Mode 0200 lets the owner write but not read, so nothing but the
                           // store's own check keeps the text from being overwritten.
                           writeFile(f, readFile(ORVANTA_TEST_DATA_DIR "/settings/worked-example.xml"));
                           ::chmod(f.c_str(), 0200);
                           ::chown(f.c_str(), 65534, 65534);
                       },
                       "Permission denied", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsStore, FolderWithoutWritePermissionFileWrittenInPlace)
{
    // A root-owned program folder with an operator-owned settings file.
    TempDir dir, state;
    ::chmod(dir.path().c_str(), 0755);
    ::chown(state.path().c_str(), 65534, 65534);
    // The folder stays root's with mode 0755, so nobody can change this file, once it owns it, but
    // cannot create another beside it or rename one over it.
    const auto file = dir.file("MorlekOrvanta.xml");
    const std::string old = readFile(ORVANTA_TEST_DATA_DIR "/settings/worked-example.xml");
    writeFile(file, old);
    ::chmod(file.c_str(), 0600);
    ::chown(file.c_str(), 65534, 65534);
    struct stat before {};
    ::stat(file.c_str(), &before);
    // Set before the fork so that the child inherits it and keeps its copy in the folder it owns.
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    // Lies in the state folder because the child cannot create a file in the program folder.
    const auto said = state.file("said");
    // Returns 0 when the settings were written, 1 when writeBack declined and 2 when it threw; the
    // notice or the error text goes to said for the checks below.
    const int code = asNobody([&] {
        SettingsStore store(file, protector());
        SettingsMap c;
        store.load(c);
        c.setText("xInterval", "7");
        store.capture(c);
        try {
            const auto written = store.writeBack();
            writeFile(said, written.notice.value_or("no notice"));
            return written ? 0 : 1;
        } catch (const SettingsFileError& e) {
            writeFile(said, e.what());
            return 2;
        }
    });
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(code, 0) << readFile(said);
    EXPECT_EQ(reloaded(dir).text("xInterval"), "7");
    struct stat after {};
    ::stat(file.c_str(), &after);
    // The same inode shows that the file was rewritten in place and not replaced by a new one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(strayFiles(dir), std::vector<std::string>{});
    // The whole old text was kept first, in the user's state folder.
    std::vector<std::string> copies;
    std::filesystem::path copy;
    // Searches all levels under the state folder's orvanta directory, so the test depends neither
    // on the copy's name nor on its depth.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(state.path() / "orvanta"))
        if (entry.is_regular_file()) {
            copies.push_back(readFile(entry.path()));
            copy = entry.path();
        }
    // Exactly one copy is expected, with the whole text from before the write.
    EXPECT_EQ(copies, std::vector<std::string>{old});
    // The notice the faces pass on says where the old text is.
    EXPECT_EQ(readFile(said), "the folder of " + file.string()
                                  + " takes no new file; the settings were written into "
                                    "the file in place (the previous text is kept in "
                                  + copy.string() + ")");
}

// Writing in place can leave the settings file cut short, so the rule here is weaker than for a
// rename: after a kill, the file or a kept copy must be whole.
TEST(SettingsStore, KillDuringInPlaceWriteLeavesOneWholeCopy)
{
    TempDir dir, state;
    ::chmod(dir.path().c_str(), 0755);
    ::chown(state.path().c_str(), 65534, 65534);
    const auto file = dir.file("MorlekOrvanta.xml");
    const std::string old = readFile(ORVANTA_TEST_DATA_DIR "/settings/worked-example.xml");
    const std::vector<std::string> many(20000, "Locatie met een lange naam=1");
    std::string written;
    {
        // Runs as root just to work out the new text; the file is put back to its old state at the
        // start of each round.
        writeFile(file, old);
        SettingsStore probe(file, protector());
        SettingsMap c;
        probe.load(c);
        c.setLines("StandaardLocaties", many);
        probe.capture(c);
        written = probe.serialize();
    }
    // Takes an error code because the folder does not exist until the child makes its first copy;
    // the loop then has no entries and the result is empty. Files without the .previous extension
    // do not count as copies.
    const auto copies = [&] {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(state.path() / "orvanta", ec))
            if (entry.path().extension() == ".previous")
                out.push_back(readFile(entry.path()));
        return out;
    };
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    std::mt19937 rng(11);
    for (int round = 0; round < 8; ++round) {
        writeFile(file, old);
        ::chmod(file.c_str(), 0600);
        ::chown(file.c_str(), 65534, 65534);
        // Clears the copies of the round before, so that any copy found below comes from this
        // round's child.
        std::filesystem::remove_all(state.path() / "orvanta");
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(99);
            SettingsStore store(file, protector());
            SettingsMap c;
            store.load(c);
            c.setLines("StandaardLocaties", many);
            store.capture(c);
            // Keeps writing until killed. From the second pass on, the text before the write is
            // already the new one, so a copy may hold either text.
            for (;;)
                store.writeBack();
        }
        // The copy is there before the file is touched: kill after it shows.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (copies().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // Up to 2999 microseconds after the copy appears, which spreads the kills over the
        // in-place write and the passes that follow.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const std::string now = readFile(file);
        const auto kept = copies();
        ASSERT_FALSE(kept.empty()) << "round " << round << ": no copy of the old text was kept";
        // Accepts the old or the new text, in the file or in any copy. A settings file cut halfway
        // is allowed as long as one kept copy is complete.
        const bool whole = now == old || now == written
                        || std::any_of(kept.begin(), kept.end(),
                                       [&](const std::string& c) { return c == old || c == written; });
        EXPECT_TRUE(whole) << "round " << round << ": no whole copy anywhere";
    }
    unsetenv("XDG_STATE_HOME");
}

}  // namespace

// The journal's days kept, newer than the file format: a file that never set
// it keeps its bytes; once set, it is written and read back.
TEST(SettingsStore, TheJournalsDaysAreWrittenOnlyOnceSet)
{
    TempDir dir;
    writeFile(dir.file("MorlekOrvanta.xml"), readFile(ORVANTA_TEST_DATA_DIR "/settings/worked-example.xml"));
    const auto writeBack = [&](const std::string& days) {
        SettingsStore store(dir.file("MorlekOrvanta.xml"), protector());
        SettingsMap c;
        store.load(c);
        c.setText("xRittenDagen", days);
        store.capture(c);
        ASSERT_TRUE(store.writeBack());
    };
    writeBack("92");
    EXPECT_EQ(readFile(dir.file("MorlekOrvanta.xml")), readFile(ORVANTA_TEST_DATA_DIR "/settings/worked-example.xml"));
    EXPECT_EQ(reloaded(dir).text("xRittenDagen"), "92");
    writeBack("30");
    EXPECT_NE(readFile(dir.file("MorlekOrvanta.xml")).find("<xRittenDagen_Text>30</xRittenDagen_Text>"),
              std::string::npos);
    EXPECT_EQ(reloaded(dir).text("xRittenDagen"), "30");
    writeBack("92");  // back to the default: still in the file, as set
    EXPECT_NE(readFile(dir.file("MorlekOrvanta.xml")).find("<xRittenDagen_Text>92</xRittenDagen_Text>"),
              std::string::npos);
}
