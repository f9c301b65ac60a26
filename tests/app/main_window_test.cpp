// The main window on the offscreen platform: what the user sees and does.
#include <gtest/gtest.h>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include <chrono>

#include "eventlog/log_line.h"
#include "tests/app/window_fixture.h"
#include "tests/support/host_side.h"
#include "tests/support/modal_answer.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_databases.h"
#include "tests/support/time_zone.h"

// Failure messages show a place as "(x, y)".
void PrintTo(const QPoint& p, std::ostream* os)
{
    *os << "(" << p.x() << ", " << p.y() << ")";
}

using namespace orvanta;
using orvanta::test::WindowUnderTest;

namespace {

// Finds a widget by its object name. A missing one is reported by that name before the caller uses
// the null pointer, as the expectation does not end the test.
template <class W>
W* child(const WindowUnderTest& w, const char* name)
{
    W* c = w.window->findChild<W*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

TEST(MainWindow, FrameCaptionAndPages)
{
    WindowUnderTest w;
    EXPECT_EQ(w.window->size(), QSize(729, 444));
    EXPECT_EQ(w.window->minimumSize(), w.window->maximumSize());
    const Qt::WindowFlags flags = w.window->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(w.window->windowTitle().startsWith(QString::fromUtf8("Velbo Morlek® koppeling Orvanta - v")));

    auto* pages = child<QTabWidget>(w, "pages");
    EXPECT_EQ(pages->tabPosition(), QTabWidget::South);
    EXPECT_EQ(pages->geometry(), QRect(0, 29, 552, 271));
    QStringList titles;
    for (int i = 0; i < pages->count(); ++i)
        titles << pages->tabText(i);
    EXPECT_EQ(titles, (QStringList{"Acties", "Parameters", "Logboek", "Database", "Instellingen", "Retour", "Soap", "Ritten"}));
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(child<QLabel>(w, "sideImage")->geometry(), QRect(552, 29, 177, 271));
    EXPECT_FALSE(child<QLabel>(w, "sideImage")->pixmap().isNull());  // decoded from JPEG
    EXPECT_FALSE(child<QLabel>(w, "banner")->pixmap().isNull());     // decoded from PNG
    EXPECT_EQ(child<QStatusBar>(w, "statusBar")->geometry(), QRect(0, 425, 729, 19));
    EXPECT_EQ(child<QWidget>(w, "toolbar")->geometry(), QRect(0, 0, 729, 29));
}

TEST(MainWindow, ControlsTextsAndDefaults)
{
    WindowUnderTest w;
    EXPECT_EQ(child<QPushButton>(w, "HandmatigControleren")->text(), "Ontvang ritten handmatig");
    EXPECT_EQ(child<QPushButton>(w, "BEZET")->text(), "Bestemde ritten doorsturen");
    EXPECT_EQ(child<QPushButton>(w, "FACTUUR")->text(), "Factuurnummer doorsturen");
    EXPECT_EQ(child<QPushButton>(w, "FACTUUR")->geometry(), QRect(20, 172, 477, 57));
    EXPECT_EQ(child<QPushButton>(w, "BEZET")->font().pixelSize(), 16);
    EXPECT_EQ(child<QCheckBox>(w, "xFactuur")->text(), "Facturatie meldingen  verzenden");
    EXPECT_EQ(child<QCheckBox>(w, "AutoIn")->text(), "Automatische verwerking inschakelen");
    EXPECT_EQ(child<QGroupBox>(w, "Koppelingsmethode")->title(), "Koppeling");
    // findChildren gives the buttons in the order they were added to the box, so index 0 is the
    // first option made. The size is asserted next because the indexing below depends on it.
    const auto options = child<QGroupBox>(w, "Koppelingsmethode")->findChildren<QRadioButton*>();
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0]->text(), "Velbo Morlek Business Suite");
    EXPECT_TRUE(options[0]->isChecked());
    EXPECT_EQ(options[1]->text(), "Velbo Karst Business Suite");
    EXPECT_EQ(child<QToolButton>(w, "hideButton")->geometry(), QRect(2, 2, 25, 25));
    EXPECT_EQ(child<QToolButton>(w, "closeButton")->geometry(), QRect(35, 2, 25, 25));

    // From here the defaults are read through the settings, not the widgets, so this also checks
    // that each name finds its control and that the list keeps its order.
    app::WindowSettings& s = w.window->settings();
    EXPECT_EQ(s.text("StandaardTerminalCode"), "cen");
    EXPECT_EQ(s.text("xContant"), "CASH");
    EXPECT_EQ(s.text("P_INLOGNAAM"), "sa");
    EXPECT_EQ(s.text("SoapInlognaam"), "test");
    EXPECT_EQ(s.lines("StandaardLocaties"), (std::vector<std::string>{"KWSL=1", "Head Office=1", "Brug=1", "Cash=1"}));
    EXPECT_FALSE(s.checked("AutoIn"));
    EXPECT_EQ(s.choice("Koppelingsmethode"), 0);
    // -1 stands for no option chosen, and has to be read back as such and not as the default 0.
    s.setChoice("Koppelingsmethode", -1);
    EXPECT_EQ(s.choice("Koppelingsmethode"), -1);
}

TEST(MainWindow, PasswordsShowOneStarPerCharacter)
{
    WindowUnderTest w;
    for (const char* name : {"P_PASWOORD", "SoapWachtwoord"}) {
        auto* e = child<QLineEdit>(w, name);
        // The euro sign takes three bytes in UTF-8, so this text has 6 characters in 8 bytes; six
        // stars show that characters are counted.
        e->setText("g3h€im");
        EXPECT_EQ(e->displayText(), "******") << name;
    }
}

TEST(MainWindow, HintsInTheStatusBar)
{
    WindowUnderTest w;
    w.window->show();
    // The hints follow the mouse, so the window must be on the screen before any movement is sent
    // to it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    auto* pages = child<QTabWidget>(w, "pages");
    // The field has to lie on the current page to receive the mouse; the same holds for the
    // Database page further down.
    pages->setCurrentIndex(1);
    auto* bar = child<QStatusBar>(w, "statusBar");
    auto* interval = child<QLineEdit>(w, "xInterval");
    EXPECT_EQ(interval->toolTip(), "Interval controletijd nieuwe ritten");
    QTest::mouseMove(interval, QPoint(5, 5));
    EXPECT_EQ(bar->currentMessage(), "Interval controletijd nieuwe ritten");
    // This field has no hint: entering it must clear the one before, or the bar would describe the
    // wrong field.
    QTest::mouseMove(child<QLineEdit>(w, "StandaardDebiteur"), QPoint(5, 5));
    EXPECT_EQ(bar->currentMessage(), "");
    pages->setCurrentIndex(3);
    QTest::mouseMove(child<QLineEdit>(w, "P_DATABASE"), QPoint(5, 5));
    // The space at the end belongs to the expected text.
    EXPECT_EQ(bar->currentMessage(), "Databasenaam ");
}

TEST(MainWindow, TabOrderWithinPages)
{
    WindowUnderTest w;
    // The next widget that Tab reaches: the focus chain without what takes no keyboard focus.
    const auto nextTabStop = [](QWidget* from) {
        // The focus chain is a ring, so the walk ends when it is back at its start. Visibility is
        // not asked, which lets the pages that are not in front be checked too.
        for (QWidget* n = from->nextInFocusChain(); n != from; n = n->nextInFocusChain())
            if ((n->focusPolicy() & Qt::TabFocus) && n->isEnabled() && !n->focusProxy())
                return n;
        // Back at the start without finding another stop: the widget is its own successor, which
        // fails the comparison in the chain check by name.
        return from;
    };
    // Checks each neighbouring pair, so three names give two comparisons. What follows the last
    // name is left open. The message names the widget that Tab was pressed on.
    const auto chain = [&](std::initializer_list<const char*> names) {
        std::vector<QWidget*> ws;
        for (const char* n : names)
            ws.push_back(child<QWidget>(w, n));
        for (size_t i = 0; i + 1 < ws.size(); ++i)
            EXPECT_EQ(nextTabStop(ws[i])->objectName().toStdString(), ws[i + 1]->objectName().toStdString())
                << names.begin()[i];
    };
    chain({"HandmatigControleren", "FACTUUR", "BEZET"});
    chain({"StandaardDebiteur", "StandaardLocaties", "StandaardBedrijf", "StandaardTerminalCode", "StandaardFilter",
           "StandaardVervoer", "xContant", "xSR", "xInterval"});
    chain({"P_SQLSERVER", "P_INLOGNAAM", "P_PASWOORD", "P_DATABASE"});
    chain({"xBezet", "xbss", "xbes", "xFactuur", "xfss", "xfes"});
    chain({"SoapInlognaam", "SoapWachtwoord"});
    // With no focus on the tab bar, Tab cannot land on the page titles.
    EXPECT_EQ(child<QTabWidget>(w, "pages")->tabBar()->focusPolicy(), Qt::NoFocus);
}

TEST(MainWindow, CloseQuestion)
{
    WindowUnderTest w;
    w.window->show();
    int captured = 0;
    // Counts the confirmed closes; a refused one must leave it at 0.
    w.window->onCloseConfirmed = [&] { ++captured; };

    QString title, text;
    // The answer is set up before the click, because the click does not return until the question
    // has been answered.
    test::answerNextModal("&Nee", [&](const QString& t, const QString& x) { title = t, text = x; });
    child<QToolButton>(w, "closeButton")->click();
    EXPECT_EQ(title, QString::fromUtf8("Velbo Morlek® bevestiging"));
    EXPECT_EQ(text, "Wenst u de software af te sluiten?");
    EXPECT_TRUE(w.window->isVisible());
    // A refused close must not have stopped the link: its timer still runs.
    EXPECT_TRUE(w.armingTimer().isActive());
    EXPECT_EQ(captured, 0);

    test::answerNextModal("");  // Escape is "&Nee"
    w.window->close();
    EXPECT_TRUE(w.window->isVisible());

    // Started by hand so that they are running when the close is confirmed; otherwise finding them
    // stopped would prove nothing.
    w.intakeTimer().start();
    w.statusFeedbackTimer().start();
    test::answerNextModal("&Ja");
    w.window->close();
    EXPECT_TRUE(w.window->closeConfirmed());
    EXPECT_FALSE(w.window->isVisible());
    for (auto* t : w.timers)
        EXPECT_FALSE(t->isActive());
    // One call for three attempts: the two refused closes added nothing.
    EXPECT_EQ(captured, 1);
}

TEST(MainWindow, WithoutNotificationAreaDockMinimises)
{
    WindowUnderTest w;  // the offscreen platform has no notification area
    // The rest of the test holds only without a notification area, so it ends here on a platform
    // that has one.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    // The whole log is compared: the notice is there once, and nothing else was written while the
    // window was made.
    EXPECT_EQ(w.logMessages(), std::vector<std::string>{"Geen systeemvak beschikbaar: het venster blijft zichtbaar"});
    w.window->show();
    child<QToolButton>(w, "hideButton")->click();
    EXPECT_TRUE(w.window->isMinimized());
    // The menu exists even though no icon can be shown, so its items can be triggered directly.
    QMenu* menu = w.window->trayIcon().contextMenu();
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* a : menu->actions())
        items << (a->isSeparator() ? "-" : a->text());
    // The order matters below, where the items are picked by position: 0 is Details, 1 the
    // separator, 2 Afsluiten.
    EXPECT_EQ(items, (QStringList{"Details", "-", "Afsluiten"}));
    menu->actions()[0]->trigger();  // Details
    EXPECT_FALSE(w.window->isMinimized());
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_EQ(w.window->trayIcon().toolTip(), QString::fromUtf8("Velbo Morlek® Orvanta Soap Koppeling"));

    // "Afsluiten" asks the close question.
    QString text;
    test::answerNextModal("&Nee", [&](const QString&, const QString& x) { text = x; });
    menu->actions()[2]->trigger();
    EXPECT_EQ(text, "Wenst u de software af te sluiten?");
    EXPECT_TRUE(w.window->isVisible());
}

// Amsterdam's rules, written out so no zone database is needed.
constexpr const char* kAmsterdamRules = "CET-1CEST,M3.5.0,M10.5.0/3";

using std::chrono::system_clock;
using namespace std::chrono_literals;

// Builds a moment in UTC, so that the local time in an expected line comes from the time zone
// rules alone.
system_clock::time_point utc(std::chrono::year_month_day day, std::chrono::milliseconds sinceMidnight)
{
    return std::chrono::sys_days(day) + sinceMidnight;
}

// One moment and the full line it must give; the name becomes part of the test's name.
struct StampCase {
    const char* name;
    system_clock::time_point when;
    const char* line;
};

class EventLogLine : public ::testing::TestWithParam<StampCase> {};

// The window and orvanta-tool write their lines through the one formatter.
TEST_P(EventLogLine, SameInTheWindowAndTheTool)
{
    if (test::onWindows() && GetParam().name != std::string("Winter"))
        GTEST_SKIP() << "the Windows C runtime takes TZ without its summer-time rules, and no time before 1970";
    const test::PinnedTimeZone zone(kAmsterdamRules);
    const system_clock::time_point when = GetParam().when;
    EXPECT_EQ(eventlog::logLine(when, "tekst"), GetParam().line);

    WindowUnderTest w(nullptr, [when] { return when; });
    w.window->addLogLine("tekst");
    const QString last = w.window->findChild<QPlainTextEdit*>("Logboek")->toPlainText().split('\n').last();
    EXPECT_EQ(last.toStdString(), GetParam().line);
}

// Winter is UTC+1, so 12:05:09.7 becomes 13:05:09 with the fraction dropped. Summer is UTC+2,
// which takes 22:30 into the next day. In the last case 22:59:59.5 is 23:59:59 local time;
// rounding towards 1970 would give midnight on 1 January. GoogleTest needs the names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, EventLogLine,
    ::testing::Values(StampCase{"Winter", utc(2024y / 3 / 7, 12h + 5min + 9s + 700ms), "07-03-2024 13:05:09 - tekst"},
                      StampCase{"SummerPastMidnight", utc(2024y / 7 / 1, 22h + 30min), "02-07-2024 00:30:00 - tekst"},
                      // Before 1970 a part of a second still rounds down, not towards 1970.
                      StampCase{"BeforeTheEpoch", utc(1969y / 12 / 31, 22h + 59min + 59s + 500ms),
                                "31-12-1969 23:59:59 - tekst"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MainWindow, LogLinesAreStampedAndCapped)
{
    const test::PinnedTimeZone zone(kAmsterdamRules);
    const auto when = utc(2024y / 3 / 7, 12h + 5min + 9s);
    WindowUnderTest w(nullptr, [when] { return when; });
    w.window->addLogLine("een regel");
    QPlainTextEdit* log = w.window->findChild<QPlainTextEdit*>("Logboek");
    EXPECT_EQ(log->toPlainText().split('\n').last().toStdString(), "07-03-2024 13:05:09 - een regel");

    // A full log (filled in one edit: quick), then two lines more: the two
    // oldest go, the count stays at the cap.
    QTextCursor end(log->document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    // Each text begins with a line break and so adds one block. Counting from the blocks already
    // there ends exactly at the limit, with nothing dropped yet.
    for (int i = log->blockCount(); i < app::MainWindow::kLogLimit; ++i)
        end.insertText(QStringLiteral("\nvulregel ") + QString::number(i));
    end.endEditBlock();
    ASSERT_EQ(log->blockCount(), app::MainWindow::kLogLimit);
    // Block numbers start at 0, so this is the third line. Once two have gone it must be the
    // first, which shows that the oldest lines are the ones removed.
    const QString third = log->document()->findBlockByNumber(2).text();
    w.window->addLogLine("nieuw 1");
    w.window->addLogLine("nieuw 2");
    EXPECT_EQ(log->blockCount(), app::MainWindow::kLogLimit);
    EXPECT_EQ(log->document()->firstBlock().text(), third);
    EXPECT_EQ(log->document()->lastBlock().previous().text().toStdString(), "07-03-2024 13:05:09 - nieuw 1");
    EXPECT_EQ(log->document()->lastBlock().text().toStdString(), "07-03-2024 13:05:09 - nieuw 2");
}

// The link method is read and set by the option buttons' ids, whatever the
// order the buttons were made in.
TEST(WindowSettings, ChoiceFollowsTheButtonGroupIds)
{
    QWidget window;
    auto* box = new QGroupBox(QStringLiteral("Koppeling"), &window);
    // The setting is looked up by the object name of its box, so it has to be the setting's name.
    box->setObjectName("Koppelingsmethode");
    auto* karst = new QRadioButton(QStringLiteral("Velbo Karst Business Suite"), box);
    auto* morlek = new QRadioButton(QStringLiteral("Velbo Morlek Business Suite"), box);
    auto* group = new QButtonGroup(box);
    // Made and added in the reverse order of their ids: code that went by position would take 0
    // for Karst and fail here.
    group->addButton(karst, 1);
    group->addButton(morlek, 0);
    app::WindowSettings s(&window);

    s.setChoice("Koppelingsmethode", 1);
    EXPECT_TRUE(karst->isChecked());
    EXPECT_FALSE(morlek->isChecked());
    EXPECT_EQ(s.choice("Koppelingsmethode"), 1);

    // Changed on the button itself, as a user would, to show that the setting reads the buttons
    // and not a remembered value.
    morlek->setChecked(true);
    EXPECT_EQ(s.choice("Koppelingsmethode"), 0);
    s.setChoice("Koppelingsmethode", 0);
    EXPECT_TRUE(morlek->isChecked());
    EXPECT_FALSE(karst->isChecked());

    // An exclusive group does not let its checked button be unchecked on its own, so choosing none
    // is a case apart. The click further down shows that the group is exclusive again afterwards.
    s.setChoice("Koppelingsmethode", -1);
    EXPECT_FALSE(morlek->isChecked());
    EXPECT_FALSE(karst->isChecked());
    EXPECT_EQ(s.choice("Koppelingsmethode"), -1);
    s.setChoice("Koppelingsmethode", 1);  // exclusive again after none
    morlek->click();
    EXPECT_FALSE(karst->isChecked());
}

struct CentreCase {
    QRect screen;
    QSize window;
    QPoint at;
};

// (screen - window) / 2, rounded down, from the screen's own corner.
TEST(MainWindow, CentredOnTheScreen)
{
    // The odd differences show the rounding: (800 - 729) / 2 = 35.5 gives 35, and (700 - 729) / 2
    // = -14.5 gives -15, where plain integer division would give -14. The third screen starts at x
    // = 1280, which is added to its 595.
    const CentreCase cases[] = {
        {{0, 0, 1280, 1024}, {729, 444}, {275, 290}},
        {{0, 0, 800, 600}, {729, 444}, {35, 78}},
        {{1280, 0, 1920, 1080}, {729, 444}, {1280 + 595, 318}},
        {{0, 0, 700, 400}, {729, 444}, {-15, -22}},  // larger than the screen
    };
    for (const CentreCase& c : cases)
        EXPECT_EQ(app::centredOn(c.screen, c.window), c.at) << c.screen.width() << "x" << c.screen.height();

    WindowUnderTest w;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // On a screen at least as large as the window the differences are not negative, so the integer
    // divisions below round down as the window's own placement does.
    ASSERT_GE(screen.width(), 729);
    ASSERT_GE(screen.height(), 444);
    EXPECT_EQ(w.window->pos(),
              QPoint(screen.x() + (screen.width() - 729) / 2, screen.y() + (screen.height() - 444) / 2));
}

TEST(MainWindow, ScreenshotOfEveryPage)
{
    // Test artifacts: build/screenshots/<page>.png, and what the README shows:
    // the demo's settings, and the log after its first minute (the five demo
    // trips received, booked and confirmed).
    test::TestDatabase database(test::Engine::SQLite);
    test::StandIn standin(test::readFile(ORVANTA_SOURCE_DIR "/tools/demo/demo-trips.json"));
    // The clock stands still, so the stamps in the pictured log are the same at each run.
    WindowUnderTest w(&standin, [] { return test::localClock(2026, 12, 16, 8, 1, 0); });
    auto& s = w.window->settings();
    s.setChoice("Koppelingsmethode", 1);
    // The server field takes the test database's DSN, so the trips are booked there.
    s.setText("P_SQLSERVER", database.dsn());
    s.setChecked("AutoIn", true);
    s.setChecked("AutoBevestigen", true);
    s.setChecked("xBezet", true);
    s.setChecked("xFactuur", true);
    w.window->show();
    // The timers are fired by hand, the arming one first, so the test waits for no real interval.
    w.armingTimer().fire();
    w.intakeTimer().fire();
    // Checked before the pictures are made: without the booked trips they would show an empty run.
    EXPECT_EQ(database.count("VELBORIT"), 3);
    auto* pages = child<QTabWidget>(w, "pages");
    const QDir dir(QStringLiteral(ORVANTA_SCREENSHOT_DIR));
    // Saving a picture does not create its folder; an existing folder is fine here.
    QDir().mkpath(dir.path());
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        const QPixmap shot = w.window->grab();
        // A pixmap's size is in device pixels, so this also expects a display scale of 1.
        EXPECT_EQ(shot.size(), QSize(729, 444));
        // The file is named after the page's title in lower case: "Acties" becomes acties.png.
        // Renaming a page therefore renames its picture.
        EXPECT_TRUE(shot.save(dir.filePath(pages->tabText(i).toLower() + ".png")));
    }
}

}  // namespace
