#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>

#include "app/hint_filter.h"
#include "app/trips_page.h"
#include "app/version/version_information_reader.h"
#include "config/settings_catalog.h"
#include "eventlog/log_line.h"
#include "platform/journal_stdout.h"

namespace orvanta::app {
// An odd pixel is left over at the right or bottom: half(365) is 182. For a window 3 pixels too
// wide half(-3) is -2, where plain division would give -1.
QPoint centredOn(const QRect& screen, const QSize& window)
{
    // Halves rounded down, also for a window larger than the screen; not
    // QRect::center(), whose right and bottom edges lie one pixel inside.
    const auto half = [](int n) { return n >= 0 ? n / 2 : -((1 - n) / 2); };
    return screen.topLeft() + QPoint(half(screen.width() - window.width()), half(screen.height() - window.height()));
}

QString versionCaption(const QString& executablePath)
{
    VersionInformationReader reader;
    reader.FileName = executablePath.toStdString();
    reader.Read();
    return QString::fromUtf8("Velbo Morlek® koppeling Orvanta - v")
         + QString::fromStdString(reader.value("InternalFileVersion"));
}

MainWindow::MainWindow(shell::ShellOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint),
      settings_(this)
{
    setObjectName("FOrvanta");
    buildLayout();
    config::applyDefaults(settings_);
    qApp->installEventFilter(new HintFilter(this, statusBar_));

    const bool ownStore = !options.settingsFile.empty();
    shell_ = std::make_unique<shell::LinkShell>(settings_, static_cast<shell::LinkFace&>(*this), std::move(options));
    if (ownStore)
        shell_->openSettingsStore();
    // The page after the others: it reads the journal whose place the shell was given.
    trips_ = new TripsPage(shell_->options().journalFile, shell_->options().clock);
    pages_->addTab(trips_, QStringLiteral("Ritten"));
    // Said in the log as a run's lines are; no box stops the link.
    trips_->retry = [this](std::int64_t trip) {
        try {
            const auto result = shell_->retry(trip);
            if (result.failing)
                shell_->logError("Rit " + std::to_string(trip) + " mislukt opnieuw: " + result.reason);
            else
                shell_->log("Rit " + std::to_string(trip) + " gelukt");
        } catch (const std::exception& e) {
            shell_->logError(e.what());
        }
    };
    trips_->putAside = [this](std::int64_t trip, const std::string& reason) {
        try {
            shell_->putAside(trip, reason);
        } catch (const std::exception& e) {
            shell_->logError(e.what());
        }
        showHealth();
    };

    buildTray();
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager& manager) { sessionCloseRequest(manager); });
    setWindowTitle(versionCaption(QCoreApplication::applicationFilePath()));

    // Centred on the whole screen, also where no window manager places it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(centredOn(screen->geometry(), size()));
}

// Runs on every destruction, also when confirmClose() has captured already. An exception leaving a
// destructor would end the program, so it becomes a line on standard error.
MainWindow::~MainWindow()
{
    if (shell_) {
        try {
            shell_->captureSettings();
        } catch (const std::exception& e) {
            platform::stderrLine("orvanta: the settings could not be captured: " + std::string(e.what()));
        }
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shownOnce_)
        return;  // shown again from the tray: nothing is reloaded
    // Set before the load, so a showing that happens during it does not start a second one.
    shownOnce_ = true;
    shell_->loadStoredSettings();
}

void MainWindow::buildTray()
{
    tray_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/pictures/tray.png")), this);
    tray_->setObjectName("trayIcon");
    tray_->setToolTip(QString::fromUtf8("Velbo Morlek® Orvanta Soap Koppeling"));
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName("trayMenu");
    QAction* details = trayMenu_->addAction(QIcon(QStringLiteral(":/pictures/tool4.png")), QStringLiteral("Details"));
    details->setObjectName("Details");
    trayMenu_->addSeparator()->setObjectName("trayMenuSeparator");
    QAction* quit = trayMenu_->addAction(QIcon(QStringLiteral(":/pictures/tool0.png")), QStringLiteral("Afsluiten"));
    quit->setObjectName("Afsluiten");
    connect(details, &QAction::triggered, this, [this] { showFromTray(); });
    connect(quit, &QAction::triggered, this, [this] { quitFromTray(); });
    tray_->setContextMenu(trayMenu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            showFromTray();
    });
    // Without a notification area (common on Linux desktops, or not up yet at
    // login) the link starts anyway; Qt adds the icon once one appears.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        addLogLine(QStringLiteral("Geen systeemvak beschikbaar: het venster blijft zichtbaar"));
    tray_->show();
    notify = [this](const QString& title, const QString& text) {
        tray_->showMessage(title, text, QSystemTrayIcon::Warning);
    };
}

// Goes through the shell and not straight to log_, so shell_ must exist before the first call.
void MainWindow::addLogLine(const QString& message)
{
    shell_->log(message.toStdString());
}

// The error flag is ignored: error lines look like the others.
void MainWindow::showLine(const std::string& line, bool)
{
    log_->appendPlainText(QString::fromStdString(line));
}

// Handles waiting events, user input included, so a click or a close can arrive in the middle of a
// job. Code that calls this must expect state to have changed on return.
void MainWindow::atSafePoint()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool MainWindow::showErrorBox(const std::string& message)
{
    // Not modal: an unattended link must go on fetching while nobody clicks.
    // A new failure replaces the text of the box that is open.
    if (!errorBox_) {
        errorBox_ = new QMessageBox(QMessageBox::Critical, QApplication::applicationName(), QString(),
                                    QMessageBox::Ok, this);
        errorBox_->setObjectName("errorBox");
        errorBox_->setWindowModality(Qt::NonModal);
        errorBox_->setAttribute(Qt::WA_DeleteOnClose);
        connect(errorBox_, &QMessageBox::finished, errorBox_, &QWidget::close);
    }
    errorBox_->setText(QString::fromStdString(message));
    errorBox_->show();
    errorBox_->raise();
    return true;
}

void MainWindow::jobEnded(const shell::JobOutcome&)
{
    if (trips_->isVisible())
        trips_->refresh();
    showHealth();
}

void MainWindow::showHealth()
{
    // The tooltip says when the link last fetched trips without a failure, and how many trips fail.
    const shell::HealthState& health = shell_->health();
    QString tip = QString::fromUtf8("Velbo Morlek® Orvanta Soap Koppeling");
    if (const auto& success = health.of(schedule::Job::Intake).lastSuccess)
        tip += QStringLiteral("\nLaatst geslaagd ophalen: ") + QString::fromStdString(eventlog::timeStamp(*success));
    if (health.failingTrips > 0)
        tip += health.failingTrips == 1 ? QStringLiteral("\n1 rit mislukt")
                                        : QStringLiteral("\n%1 ritten mislukken").arg(health.failingTrips);
    tray_->setToolTip(tip);
    // The sign while anything fails; one notice when it starts and one when all is well again.
    const bool failing = health.failingTrips > 0;
    if (failing == trayWarns_)
        return;
    trayWarns_ = failing;
    tray_->setIcon(failing ? warningTrayIcon() : QIcon(QStringLiteral(":/pictures/tray.png")));
    if (failing)
        notify(QStringLiteral("Ritten mislukken"), QString::fromStdString(health.failingOldest));
    else
        notify(QStringLiteral("Alle ritten weer in orde"), QStringLiteral("Geen rit mislukt meer"));
}

QIcon MainWindow::warningTrayIcon() const
{
    QPixmap icon = QIcon(QStringLiteral(":/pictures/tray.png")).pixmap(32, 32);
    QPainter paint(&icon);
    const QIcon sign = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    sign.paint(&paint, QRect(14, 14, 18, 18));
    return QIcon(icon);
}

void MainWindow::runIntakeNow()
{
    shell_->schedule().runIntakeNow();
}

void MainWindow::runStatusFeedbackNow()
{
    shell_->schedule().runStatusFeedbackNow();
}

void MainWindow::runInvoiceFeedbackNow()
{
    shell_->schedule().runInvoiceFeedbackNow();
}

// Enter means yes and Escape means no. Only a yes stops the timers; after a no the schedule is
// left as it was.
bool MainWindow::askCloseQuestion()
{
    QMessageBox box(QMessageBox::Question, QString::fromUtf8("Velbo Morlek® bevestiging"),
                    QStringLiteral("Wenst u de software af te sluiten?"), QMessageBox::NoButton, this);
    QPushButton* yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&Nee"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    if (box.clickedButton() != yes)
        return false;
    shell_->schedule().stopTimers();
    return true;
}

// Lets the close go through without asking. A failure to capture the settings is logged and does
// not hold up the exit, but it does skip onCloseConfirmed.
void MainWindow::confirmClose()
{
    closeConfirmed_ = true;
    try {
        shell_->captureSettings();
        if (onCloseConfirmed)
            onCloseConfirmed();
    } catch (const std::exception& e) {
        shell_->logError(e.what());
    }
    tray_->hide();
    hide();
    // A job that let this close through runs to its end first: the main
    // loop quits only when control returns to it.
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (closeConfirmed_) {
        event->accept();
        return;
    }
    // Refused first, since confirmClose() hides the window and quits by itself; after a no the
    // window simply stays.
    event->ignore();
    if (askCloseQuestion())
        confirmClose();
}

void MainWindow::sessionCloseRequest(QSessionManager& manager)
{
    if (closeConfirmed_)
        return;
    // Without permission to interact no question may be shown, and the close goes on unasked.
    if (manager.allowsInteraction()) {
        const bool ok = askCloseQuestion();
        // Hands the interaction back to the session manager whatever the answer, before a no
        // cancels the logout.
        manager.release();
        if (!ok) {
            manager.cancel();
            return;
        }
    }
    confirmClose();
}

void MainWindow::hideToTray()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();  // the icon brings it back
    else
        showMinimized();  // no icon to come back by
}

// showNormal() undoes both ways of hideToTray(), hidden and minimised; the other two calls bring
// the window to the front and give it the focus.
void MainWindow::showFromTray()
{
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::quitFromTray()
{
    // "Afsluiten" means exit to a user: the close question, with the window shown first.
    showFromTray();
    close();
}

}  // namespace orvanta::app
