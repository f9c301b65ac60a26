// The window and its settings file: a restart restores every stored setting.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <map>

#include "config/settings_catalog.h"
#include "config/settings_store.h"
#include "tests/app/window_fixture.h"
#include "tests/support/modal_answer.h"
#include "tests/support/temp_dir.h"

using namespace orvanta;
using orvanta::test::WindowUnderTest;

namespace {

// Both stores of the restart test use this one key, so the passwords written by the first can be
// read by the second. The object is built on the first call and kept; the fixed key keeps the test
// independent of the user's own.
const config::PasswordProtector& protector()
{
    static const config::PasswordProtector p([] {
        config::PasswordProtector::Key k;
        k.fill(3);
        return k;
    }());
    return p;
}

// A value for every setting that differs from its default.
void setEverything(app::WindowSettings& s)
{
    // The setting's name is part of its text, as in " xSR & €", so two settings exchanged by
    // mistake would show. The leading space, the ampersand, the empty line and the trailing space
    // check that the file preserves them.
    for (const auto& info : config::settingsCatalog()) {
        const std::string name(info.name);
        switch (info.kind) {
        case config::SettingKind::Lines:
            s.setLines(name, {"Station=4", "",
                              "Z\xc3\xbc"
                              "rich=5 "});
            break;
        case config::SettingKind::Check: s.setChecked(name, true); break;
        case config::SettingKind::Choice: s.setChoice(name, 1); break;
        default: s.setText(name, " " + name + " & \xe2\x82\xac");
        }
    }
}

// Every setting as the edits check it: text, "1"/"0", the index, lines joined by "|".
std::map<std::string, std::string> everything(const app::WindowSettings& s)
{
    // The lines "Station=4", "" and "Zürich=5 " become "Station=4||Zürich=5 |", so an empty line
    // still counts. A list without lines gets no entry in the map.
    std::map<std::string, std::string> out;
    for (const auto& info : config::settingsCatalog()) {
        const std::string name(info.name);
        switch (info.kind) {
        case config::SettingKind::Lines:
            for (const auto& line : s.lines(name))
                out[name] += line + "|";
            break;
        case config::SettingKind::Check: out[name] = s.checked(name) ? "1" : "0"; break;
        case config::SettingKind::Choice: out[name] = std::to_string(s.choice(name)); break;
        default: out[name] = s.text(name);
        }
    }
    return out;
}

// Plays two runs of the program on one file: load, edit, refuse a close, hide and show, close and
// write, then a new store and window that must show the edits.
TEST(SettingsPersistence, RestartRestoresEveryStoredSetting)
{
    test::TempDir dir;
    const auto file = dir.file(config::SettingsStore::kFileName);
    // A file whose values differ from the edits below: a second load would show.
    test::writeFile(file, "<Configuration><FOrvanta><FormVersion>0</FormVersion><xSR_Text>uit bestand</xSR_Text>"
                          "<StandaardLocaties_Lines><Item0>Bestand=9</Item0><Count>1</Count></StandaardLocaties_Lines>"
                          "<AutoBevestigen_Checked>FALSE</AutoBevestigen_Checked>"
                          "<Koppelingsmethode_ItemIndex>0</Koppelingsmethode_ItemIndex>"
                          "<P_DATABASE_Text>uit bestand</P_DATABASE_Text></FOrvanta></Configuration>");
    {
        // Store and window live in this block only, so nothing in memory can carry a value over to
        // the second run.
        config::SettingsStore store(file, protector());
        WindowUnderTest w;
        w.window->setSettingsStore(&store);
        w.window->show();
        EXPECT_TRUE(store.loaded());
        EXPECT_EQ(w.window->settings().text("xSR"), "uit bestand");
        setEverything(w.window->settings());
        // Taken after the edits, as the reference for the check that hiding and showing leaves
        // them alone.
        const auto edited = everything(w.window->settings());

        test::answerNextModal("&Nee");
        w.window->close();
        EXPECT_FALSE(store.captured());  // a refused close changes nothing

        w.window->hide();  // to the tray and back: nothing reloaded
        w.window->show();
        EXPECT_EQ(everything(w.window->settings()), edited);

        test::answerNextModal("&Ja");
        w.window->close();
        EXPECT_TRUE(store.captured());
        // Closing only captures the values in the store; this call puts them in the file that the
        // second run reads.
        ASSERT_TRUE(store.writeBack());
    }
    config::SettingsStore store(file, protector());
    WindowUnderTest w;
    w.window->setSettingsStore(&store);
    EXPECT_EQ(w.window->settings().text("xSR"), "@");  // defaults until the first showing
    w.window->show();
    const app::WindowSettings& s = w.window->settings();
    for (const auto& info : config::settingsCatalog()) {
        const std::string name(info.name);
        // setEverything gave this one " StandaardVervoer & €" too, so finding "P" shows that the
        // edit did not survive the restart.
        if (name == "StandaardVervoer") {
            EXPECT_EQ(s.text(name), "P");  // not stored: back to "P" at every start
            continue;
        }
        switch (info.kind) {
        case config::SettingKind::Lines:
            EXPECT_EQ(s.lines(name), (std::vector<std::string>{"Station=4", "",
                                                               "Z\xc3\xbc"
                                                               "rich=5 "}));
            break;
        case config::SettingKind::Check: EXPECT_TRUE(s.checked(name)) << name; break;
        case config::SettingKind::Choice: EXPECT_EQ(s.choice(name), 1); break;
        default: EXPECT_EQ(s.text(name), " " + name + " & \xe2\x82\xac") << name;
        }
    }
    const std::string bytes = test::readFile(file);
    // In clear, the password would be " P_PASWOORD & €". The search stops at the ampersand, so it
    // would also find the form that XML escapes to "&amp;".
    EXPECT_EQ(bytes.find("P_PASWOORD &"), std::string::npos);  // the passwords are not in clear
    EXPECT_EQ(bytes.find("SoapWachtwoord &"), std::string::npos);
}

// Here the window goes out of scope without close() and without a question, and its destruction
// alone has to hand the values to the store.
TEST(SettingsPersistence, DestroyedWithoutCloseStillCaptures)
{
    test::TempDir dir;
    config::SettingsStore store(dir.file(config::SettingsStore::kFileName), protector());
    {
        WindowUnderTest w;
        w.window->setSettingsStore(&store);
        w.window->show();
        // Set after show(), because the first showing loads the settings and could replace an
        // earlier edit.
        w.window->settings().setText("xInterval", "9");
    }
    EXPECT_TRUE(store.captured());
    // The store outlives the window, so its text can be checked without writing a file.
    EXPECT_NE(store.serialize().find("<xInterval_Text>9</xInterval_Text>"), std::string::npos);
}

}  // namespace
