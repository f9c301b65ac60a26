#include "app/trips_page.h"

#include <QCheckBox>
#include <QColor>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "eventlog/log_line.h"

namespace orvanta::app {
namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The time of day of an event today: "hh:nn:ss" of its stamp.
QString clockTime(tripjournal::Time t)
{
    return q(eventlog::timeStamp(t)).mid(11);
}

}  // namespace

TripsPage::TripsPage(std::optional<std::filesystem::path> journalFile, platform::Clock clock, QWidget* parent)
    : QWidget(parent), journalFile_(std::move(journalFile)), clock_(std::move(clock))
{
    setObjectName("tripsPage");
    setAutoFillBackground(true);  // white, as the other pages
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(3);
    auto* row = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setObjectName("tripSearch");
    search_->setPlaceholderText(QStringLiteral("Rit, ritnummer, naam of straat"));
    search_->setClearButtonEnabled(true);
    failingOnly_ = new QCheckBox(QStringLiteral("Alleen mislukte"), this);
    failingOnly_->setObjectName("tripsFailingOnly");
    row->addWidget(search_, 1);
    row->addWidget(failingOnly_);
    column->addLayout(row);

    list_ = new QTreeWidget(this);
    list_->setObjectName("tripList");
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setHeaderLabels({QStringLiteral("Rit"), QStringLiteral("Datum/tijd"), QStringLiteral("Van \u2192 naar"),
                            QStringLiteral("Ritnummer"), QStringLiteral("Laatste stand"), QStringLiteral("Tijd")});
    list_->header()->setStretchLastSection(false);
    // The page is 552 pixels wide: room for every column, the state the widest.
    const int widths[] = {48, 104, 130, 62, 140, 52};
    for (int c = 0; c < 6; ++c)
        list_->header()->resizeSection(c, widths[c]);
    column->addWidget(list_, 3);
    notice_ = new QLabel(this);
    notice_->setObjectName("tripsNotice");
    notice_->hide();
    column->addWidget(notice_);
    history_ = new QPlainTextEdit(this);
    history_->setObjectName("tripHistory");
    history_->setReadOnly(true);
    history_->setLineWrapMode(QPlainTextEdit::NoWrap);
    column->addWidget(history_, 2);
    auto* actions = new QHBoxLayout;
    retryButton_ = new QPushButton(QStringLiteral("Opnieuw"), this);
    retryButton_->setObjectName("tripRetry");
    reason_ = new QLineEdit(this);
    reason_->setObjectName("tripReason");
    reason_->setPlaceholderText(QStringLiteral("Reden om terzijde te leggen"));
    putAsideButton_ = new QPushButton(QStringLiteral("Negeren"), this);
    putAsideButton_->setObjectName("tripPutAside");
    actions->addWidget(retryButton_);
    actions->addWidget(reason_, 1);
    actions->addWidget(putAsideButton_);
    column->addLayout(actions);

    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(failingOnly_, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] { showHistory(); });
    connect(reason_, &QLineEdit::textChanged, this, [this] { showHistory(); });
    connect(retryButton_, &QPushButton::clicked, this, [this] {
        if (const auto* t = chosen(); t && retry)
            retry(t->tripId);
        refresh();
    });
    connect(putAsideButton_, &QPushButton::clicked, this, [this] {
        const auto* t = chosen();
        const std::string reason = reason_->text().trimmed().toStdString();
        if (t && putAside && !reason.empty()) {
            putAside(t->tripId, reason);
            reason_->clear();
        }
        refresh();
    });
}

const tripjournal::TripSummary* TripsPage::chosen() const
{
    const QTreeWidgetItem* item = list_->currentItem();
    if (!item)
        return nullptr;
    const std::int64_t trip = item->data(0, Qt::UserRole).toLongLong();
    for (const auto& t : listed_)
        if (t.tripId == trip)
            return &t;
    return nullptr;
}

void TripsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

bool TripsPage::matches(const tripjournal::TripSummary& t, const QString& search) const
{
    if (search.isEmpty())
        return true;
    for (const std::string* field : {&t.ride, &t.passengers, &t.from, &t.to})
        if (q(*field).contains(search, Qt::CaseInsensitive))
            return true;
    return QString::number(t.tripId) == search;
}

void TripsPage::refresh()
{
    const std::int64_t chosen = list_->currentItem() ? list_->currentItem()->data(0, Qt::UserRole).toLongLong() : -1;
    listed_.clear();
    notice_->hide();
    if (journalFile_) {
        try {
            const tripjournal::TripJournal journal(*journalFile_, tripjournal::TripJournal::Mode::Read);
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(clock_().time_since_epoch());
            const QDateTime midnight(QDateTime::fromMSecsSinceEpoch(now.count()).date(), QTime(0, 0));
            const tripjournal::Time today{std::chrono::milliseconds(midnight.toMSecsSinceEpoch())};
            const QString search = search_->text().trimmed();
            const bool failing = failingOnly_->isChecked();
            for (auto& t : journal.trips(today, failing))
                if (matches(t, search))
                    listed_.push_back(std::move(t));
            // A trip or ride number from before today is looked up in the whole journal.
            bool number = false;
            const qlonglong n = search.toLongLong(&number);
            if (number && listed_.empty()) {
                std::optional<std::int64_t> trip = journal.tripOfRide(search.toStdString());
                if (!trip && !journal.history(n).empty())
                    trip = n;
                if (trip)
                    for (auto& t : journal.trips(std::nullopt, failing, *trip))
                        listed_.push_back(std::move(t));
            }
        } catch (const std::exception& e) {
            notice_->setText(q(e.what()));
            notice_->show();
        }
    }
    list_->clear();
    QTreeWidgetItem* keep = nullptr;
    // The newest on top: the trip a caller asks about is most likely a recent one.
    for (auto it = listed_.rbegin(); it != listed_.rend(); ++it) {
        const auto& t = *it;
        const auto& shown = t.failure ? *t.failure : t.last;
        auto* item = new QTreeWidgetItem(list_, {QString::number(t.tripId), q(t.tripTime),
                                                 q(t.from) + QStringLiteral(" \u2192 ") + q(t.to), q(t.ride),
                                                 q(tripjournal::eventText(shown.event)), clockTime(t.last.event.time)});
        item->setData(0, Qt::UserRole, qlonglong(t.tripId));
        if (t.failure)
            for (int c = 0; c < item->columnCount(); ++c)
                item->setForeground(c, QColor(0xb0, 0, 0));
        if (t.tripId == chosen)
            keep = item;
    }
    std::reverse(listed_.begin(), listed_.end());
    list_->setCurrentItem(keep ? keep : list_->topLevelItem(0));
    showHistory();
}

void TripsPage::showHistory()
{
    // Only a failing trip can be tried again or put aside (with a reason).
    const auto* t = chosen();
    retryButton_->setEnabled(t && t->failure);
    putAsideButton_->setEnabled(t && t->failure && !reason_->text().trimmed().isEmpty());
    history_->clear();
    const QTreeWidgetItem* item = list_->currentItem();
    if (!item || !journalFile_)
        return;
    try {
        const tripjournal::TripJournal journal(*journalFile_, tripjournal::TripJournal::Mode::Read);
        QStringList lines;
        for (const auto& e : journal.history(item->data(0, Qt::UserRole).toLongLong()))
            lines << q(tripjournal::historyLine(e));
        history_->setPlainText(lines.join('\n'));
    } catch (const std::exception& e) {
        history_->setPlainText(q(e.what()));
    }
}

}  // namespace orvanta::app
