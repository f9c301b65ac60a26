#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "tripjournal/trip_journal.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace orvanta::app {

// The page "Ritten": today's trips from the link's journal (trip, date-time,
// from -> to, ride number, last state, time of the last event), a search
// field, "Alleen mislukte", and the chosen trip's history below. It only
// reads the journal, when it is shown, searched, or a run ended.
class TripsPage : public QWidget {
public:
    TripsPage(std::optional<std::filesystem::path> journalFile, platform::Clock clock, QWidget* parent = nullptr);

    // Reads the journal again, keeping the chosen trip.
    void refresh();
    // "Opnieuw" and "Negeren" on the chosen failing trip: what the window does with them.
    std::function<void(std::int64_t trip)> retry;
    std::function<void(std::int64_t trip, const std::string& reason)> putAside;

    // The trips listed now, in the list's order.
    const std::vector<tripjournal::TripSummary>& listed() const { return listed_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showHistory();
    const tripjournal::TripSummary* chosen() const;
    bool matches(const tripjournal::TripSummary& trip, const QString& search) const;

    std::optional<std::filesystem::path> journalFile_;
    platform::Clock clock_;
    QLineEdit* search_ = nullptr;
    QCheckBox* failingOnly_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QPlainTextEdit* history_ = nullptr;
    QLabel* notice_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    QPushButton* putAsideButton_ = nullptr;
    QLineEdit* reason_ = nullptr;
    std::vector<tripjournal::TripSummary> listed_;
};

}  // namespace orvanta::app
