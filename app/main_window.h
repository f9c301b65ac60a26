#pragma once

#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

#include <filesystem>
#include <optional>

#include "app/window_settings.h"
#include "config/settings_store.h"
#include "platform/clock.h"
#include "shell/link_shell.h"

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
    jobs::ClientFactory makeClient;  // empty: the factory's defaults (the built-in service)
    platform::Clock clock = platform::systemClock();
    std::function<void(jobs::DatabaseConnections&)> prepareConnections;  // tests: database seams
    std::optional<std::filesystem::path> logFolder;                      // the daily log file's folder; none: no file
    std::optional<std::filesystem::path> healthFile;  // where the health state is kept; none: not kept
    std::string settingsFile;                         // named in the health state
    int minuteMs = 60000;                             // a minute of the timers (shortened for the demo's test)
};

// The main window: the settings controls, the three job buttons, the event
// log, the close question and the notification-area icon, as the face of the
// link's shell (which runs the timers and the jobs).
class MainWindow : public QWidget, private shell::LinkFace {
public:
    explicit MainWindow(WindowServices services = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    static constexpr int kLogLimit = 100000;  // lines kept; the oldest go first

    // One event-log line, stamped now; also in the day's file.
    void addLogLine(const QString& message);
    // The three job buttons.
    void HandmatigControlerenClick();
    void BEZETClick();
    void FACTUURClick();
    bool FormCloseQuery();  // the close question; true lets the close go on

    // Window and tray.
    void BtnDockClick();
    void BtnSluitClick();
    void Details1Click();
    void TrayIcon1DblClick();
    void Afsluiten1Click();

    WindowSettings& settings() { return settings_; }
    shell::LinkShell& link() { return *shell_; }
    jobs::DatabaseConnections& connections() { return shell_->connections(); }
    QSystemTrayIcon& TrayIcon1() { return *tray_; }
    bool jobRunning() const { return shell_->schedule().jobRunning(); }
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
    // The shell's face.
    void showLine(const std::string& line, bool error) override;
    void letMessagesThrough() override;
    void showError(const std::string& message) override;
    void jobEnded(const shell::JobOutcome& outcome) override;

    void buildLayout();
    void buildTray();
    void sessionCloseRequest(QSessionManager& manager);
    void confirmClose();

    WindowServices services_;
    WindowSettings settings_;
    std::unique_ptr<shell::LinkShell> shell_;  // the connections, the timers and the jobs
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
