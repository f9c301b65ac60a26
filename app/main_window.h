#pragma once

#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

#include "app/window_settings.h"
#include "config/database_connections.h"
#include "config/job_host.h"
#include "config/settings_store.h"
#include "intake/intake_cycle.h"
#include "schedule/job_schedule.h"

class QMenu;
class QPlainTextEdit;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QSessionManager;

namespace orvanta::app {

// What the window takes from outside, so tests can put in manual timers, a
// client for the stand-in service and a fixed clock.
struct WindowServices {
    schedule::JobSchedule::TimerFactory makeTimer = [] { return std::make_unique<schedule::QtJobTimer>(); };
    intake::ClientFactory makeClient;  // empty: the factory's defaults (the built-in service)
    std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
    std::function<void(config::DatabaseConnections&)> prepareConnections;  // tests: database seams
    std::function<void(const std::string& line)> logFile;  // every log line also goes here (the daily file)
};

// The main window: the settings controls, the three job buttons, the four
// timers, the event log, the close question and the notification-area icon.
class TFOrvanta : public QWidget, private config::JobHost {
public:
    explicit TFOrvanta(WindowServices services = {}, QWidget* parent = nullptr);
    ~TFOrvanta() override;

    static constexpr int kLogLimit = 100000;  // lines kept; the oldest go first

    // The application core.
    void Loggen(const QString& message);
    void Rittenophalen();
    void HandmatigControlerenClick();
    void BEZETClick();
    void FACTUURClick();
    void MainTimerTimer();
    void UpdateTimerTimer();
    void BestemTimerTimer();
    void FactuurTimerTimer();
    bool FormCloseQuery();  // the close question; true lets the close go on
    void ApplicationEvents1Exception(const std::exception& error);

    // Window and tray.
    void BtnDockClick();
    void BtnSluitClick();
    void Details1Click();
    void TrayIcon1DblClick();
    void Afsluiten1Click();

    WindowSettings& settings() { return settings_; }
    config::DatabaseConnections& connections() { return *connections_; }
    schedule::JobTimer& MainTimer() { return schedule_->MainTimer(); }
    schedule::JobTimer& UpdateTimer() { return schedule_->UpdateTimer(); }
    schedule::JobTimer& BestemTimer() { return schedule_->BestemTimer(); }
    schedule::JobTimer& FactuurTimer() { return schedule_->FactuurTimer(); }
    QSystemTrayIcon& TrayIcon1() { return *tray_; }
    bool jobRunning() const { return schedule_->jobRunning(); }
    bool closeConfirmed() const { return closeConfirmed_; }

    // Called once a close has been let through, before the program ends.
    std::function<void()> onCloseConfirmed;

    // The settings store: loaded at the first showing, captured when a close
    // goes on (or at destruction if none did). The caller writes it back.
    void setSettingsStore(config::SettingsStore* store) { store_ = store; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // JobHost for the jobs.
    void log(const std::string& message) override { Loggen(QString::fromStdString(message)); }
    void letMessagesThrough() override;
    void showError(const std::string& message) override;
    std::chrono::system_clock::time_point now() const override { return services_.clock(); }

    void buildLayout();
    void buildTray();
    void FormCreate();
    void sessionCloseRequest(QSessionManager& manager);
    void confirmClose();

    WindowServices services_;
    WindowSettings settings_;
    std::unique_ptr<config::DatabaseConnections> connections_;
    std::unique_ptr<schedule::JobSchedule> schedule_;  // the four timers, the job guard, the error hook
    QPlainTextEdit* log_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QToolButton* btnDock_ = nullptr;
    QToolButton* btnSluit_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    bool closeConfirmed_ = false;
    bool shownOnce_ = false;
    config::SettingsStore* store_ = nullptr;
};

// Where a window of the given size stands centred on the screen.
QPoint centredOn(const QRect& screen, const QSize& window);

// "Velbo Morlek® koppeling Orvanta - v" + the file version of the executable.
QString versionCaption(const QString& executablePath);

}  // namespace orvanta::app
