// The window's page "Ritten" on the offscreen platform: today's trips from the
// journal the window's own runs kept, searched and narrowed to the failing ones.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/trips_page.h"
#include "tests/app/window_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_databases.h"

using namespace orvanta;
using test::WindowUnderTest;

namespace {

QStringList column(const QTreeWidget* list, int c)
{
    QStringList values;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        values << list->topLevelItem(i)->text(c);
    return values;
}

// A window whose journal is its own, on a database that refuses trip 6, after one intake.
struct WindowWithJournal {
    explicit WindowWithJournal(const std::string& scenario)
        : standin(scenario),
          w(&standin, {}, [this](shell::ShellOptions& o) { o.journalFile = dir.file("ritten.sqlite"); })
    {
        database.exec("CREATE TRIGGER refuse BEFORE INSERT ON VELBORIT WHEN NEW.EXTERN_1 = '6' "
                      "BEGIN SELECT RAISE(ABORT, 'rit_6_geweigerd'); END");
        auto& s = w.window->settings();
        s.setChoice("Koppelingsmethode", 1);
        s.setText("P_SQLSERVER", database.dsn());
        s.setChecked("AutoBevestigen", true);
        w.window->show();
        w.window->findChild<QPushButton*>("HandmatigControleren")->click();
        auto* pages = w.window->findChild<QTabWidget*>("pages");
        pages->setCurrentIndex(pages->count() - 1);
    }
    test::TempDir dir;
    test::TestDatabase database{test::Engine::SQLite};
    test::StandIn standin;
    WindowUnderTest w;
};

}  // namespace

TEST(TripsPage, ListsTodaysTripsSearchesThemAndShowsTheChosenOnesHistory)
{
    WindowWithJournal fixture(R"({"trips":[
        {"TripId":5,"StatusCode":0,"DateTime":"2027-01-09T09:02:00","FromAddress":"Stationsplein","ToAddress":"Dorpsstraat",
         "Passengers":[{"GroupSize":1,"Name":"J. Jansen"}]},
        {"TripId":6,"StatusCode":0,"DateTime":"2027-01-09T10:15:00","FromAddress":"Markt","ToAddress":"Kerkweg"}]})");
    auto& w = fixture.w;
    auto& database = fixture.database;
    ASSERT_EQ(database.count("VELBORIT"), 1);

    auto* pages = w.window->findChild<QTabWidget*>("pages");
    ASSERT_EQ(pages->tabText(pages->currentIndex()), "Ritten");
    auto* list = w.window->findChild<QTreeWidget*>("tripList");
    auto* history = w.window->findChild<QPlainTextEdit*>("tripHistory");
    auto* search = w.window->findChild<QLineEdit*>("tripSearch");
    auto* failing = w.window->findChild<QCheckBox*>("tripsFailingOnly");
    ASSERT_TRUE(list && history && search && failing);
    EXPECT_EQ(failing->text(), "Alleen mislukte");
    EXPECT_EQ(column(list, 0), (QStringList{"6", "5"}));  // the newest on top
    EXPECT_EQ(column(list, 1), (QStringList{"2027-01-09 10:15", "2027-01-09 09:02"}));
    EXPECT_EQ(column(list, 2)[1], QString::fromUtf8("Stationsplein \u2192 Dorpsstraat"));
    EXPECT_EQ(column(list, 3), (QStringList{"", "1001"}));
    EXPECT_TRUE(column(list, 4)[0].startsWith("niet verwerkt: ")) << column(list, 4)[0].toStdString();
    EXPECT_EQ(column(list, 4)[1], "bevestigd");

    // The chosen trip's history, oldest first.
    list->setCurrentItem(list->topLevelItem(1));
    const QStringList lines = history->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 3) << history->toPlainText().toStdString();
    EXPECT_TRUE(lines[0].contains("opgehaald")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("proefrun, Ritten ophalen: geboekt met ritnummer 1001")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith("bevestigd"));
    QDir().mkpath(QStringLiteral(ORVANTA_SCREENSHOT_DIR));  // an artifact: the page with trips
    EXPECT_TRUE(w.window->grab().save(QStringLiteral(ORVANTA_SCREENSHOT_DIR "/ritten-gevuld.png")));

    failing->setChecked(true);
    EXPECT_EQ(column(list, 0), (QStringList{"6"}));
    EXPECT_TRUE(history->toPlainText().contains("rit_6_geweigerd")) << history->toPlainText().toStdString();
    failing->setChecked(false);

    struct Search {
        const char* text;
        QStringList trips;
    };
    for (const Search& c : {Search{"5", {"5"}}, Search{"1001", {"5"}}, Search{"jans", {"5"}}, Search{"kerk", {"6"}},
                            Search{"Nergens", {}}}) {
        search->setText(c.text);
        EXPECT_EQ(column(list, 0), c.trips) << c.text;
    }
}

// A journal not there yet: an empty list and a line saying why, no error box.
TEST(TripsPage, AJournalNotThereYetIsAnEmptyListWithALine)
{
    test::TempDir dir;
    app::TripsPage page(dir.file("nog-niet.sqlite"), platform::systemClock());
    page.refresh();
    EXPECT_TRUE(page.listed().empty());
    EXPECT_TRUE(page.findChild<QLabel*>("tripsNotice")->text().contains("geen rittenjournaal"));
}

// "Opnieuw" and "Negeren" on a failing trip's history, in the window.
TEST(TripsPage, AFailingTripIsTriedAgainOrPutAsideFromItsHistory)
{
    const std::string trips = R"({"trips":[{"TripId":5,"StatusCode":0,"DateTime":"2027-01-09T09:02:00"},
                                           {"TripId":6,"StatusCode":0,"DateTime":"2027-01-09T10:15:00"}])";
    WindowWithJournal fixture(trips + R"(,"confirm_codes":{"5":300}})");
    auto& w = fixture.w;
    auto& database = fixture.database;
    auto& standin = fixture.standin;
    auto* list = w.window->findChild<QTreeWidget*>("tripList");
    auto* failing = w.window->findChild<QCheckBox*>("tripsFailingOnly");
    auto* retry = w.window->findChild<QPushButton*>("tripRetry");
    auto* putAside = w.window->findChild<QPushButton*>("tripPutAside");
    auto* reason = w.window->findChild<QLineEdit*>("tripReason");
    ASSERT_TRUE(retry && putAside && reason);
    EXPECT_EQ(retry->text(), "Opnieuw");
    EXPECT_EQ(putAside->text(), "Negeren");
    failing->setChecked(true);
    ASSERT_EQ(column(list, 0), (QStringList{"6", "5"}));
    EXPECT_TRUE(w.window->trayWarns());

    // The service takes trip 5's confirmation now: tried again, it no longer fails.
    standin.setScenario(trips + "}");
    list->setCurrentItem(list->topLevelItem(1));
    ASSERT_TRUE(retry->isEnabled());
    retry->click();
    EXPECT_EQ(column(list, 0), (QStringList{"6"}));
    EXPECT_EQ(database.count("VELBORIT", "EXTERN_1 = '5'"), 1);

    // Trip 6 stays refused: put aside with a reason (none, no button).
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_FALSE(putAside->isEnabled());
    reason->setText("klant belt zelf");
    ASSERT_TRUE(putAside->isEnabled());
    putAside->click();
    EXPECT_TRUE(column(list, 0).isEmpty());
    failing->setChecked(false);
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_TRUE(w.window->findChild<QPlainTextEdit*>("tripHistory")
                    ->toPlainText()
                    .contains("terzijde gelegd: klant belt zelf"));
    EXPECT_FALSE(retry->isEnabled());
    EXPECT_FALSE(w.window->trayWarns());
}
