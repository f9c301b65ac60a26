#pragma once

#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/window_settings.h"
#include "config/settings_store.h"
#include "platform/clock.h"
#include "shell/link_shell.h"

class QMenu;
class QMessageBox;
class QPlainTextEdit;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QSessionManager;

namespace orvanta::app {

class TripsPage;

// The main window: the settings controls, the three job buttons, the event
// log, the close question and the notification-area icon, as the face of the
// link's shell (which runs the timers and the jobs).
class MainWindow : public QWidget, private shell::LinkFace {
public:
    // The shell's options: the settings file (its store is opened here, and
    // throws config::SettingsFileError when it cannot be read), where the
    // health and the day's log are kept; tests put in manual timers, a client
    // for the stand-in service and a fixed clock.
    explicit MainWindow(shell::ShellOptions options = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    static constexpr int kLogLimit = 100000;  // lines kept; the oldest go first

    // One event-log line, stamped now; also in the day's file.
    void addLogLine(const QString& message);
    // The three job buttons.
    void runIntakeNow();
    void runStatusFeedbackNow();
    void runInvoiceFeedbackNow();
    bool askCloseQuestion();  // true lets the close go on

    // Window and tray.
    void hideToTray();    // the toolbar's hide button; minimised where no tray icon can bring it back
    void showFromTray();  // the tray menu's "Details" and a double click on the icon
    void quitFromTray();  // the tray menu's "Afsluiten": the window shown, then the close question

    WindowSettings& settings() { return settings_; }
    shell::LinkShell& link() { return *shell_; }
    jobs::DatabaseConnections& connections() { return shell_->connections(); }
    QSystemTrayIcon& trayIcon() { return *tray_; }
    bool jobRunning() const { return shell_->schedule().jobRunning(); }
    bool closeConfirmed() const { return closeConfirmed_; }

    // Whether the tray icon shows the warning sign (a trip is failing).
    bool trayWarns() const { return trayWarns_; }
    // How a notice reaches the desktop: the tray icon's message (the desktop's
    // notification service where there is one); tests count them.
    std::function<void(const QString& title, const QString& text)> notify;

    // Called once a close has been let through, before the program ends.
    std::function<void()> onCloseConfirmed;

    // Another settings store than the shell's own (tests): loaded at the first
    // showing, captured when a close goes on (or at destruction if none did).
    void setSettingsStore(config::SettingsStore* store) { shell_->useSettingsStore(store); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The shell's face.
    void showLine(const std::string& line, bool error) override;
    void atSafePoint() override;
    bool showErrorBox(const std::string& message) override;
    void jobEnded(const shell::JobOutcome& outcome) override;

    void buildLayout();
    void buildTray();
    QIcon warningTrayIcon() const;
    void showHealth();  // the tray's tooltip and sign
    void sessionCloseRequest(QSessionManager& manager);
    void confirmClose();

    WindowSettings settings_;
    std::unique_ptr<shell::LinkShell> shell_;  // the connections, the timers and the jobs
    QPlainTextEdit* log_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QTabWidget* pages_ = nullptr;
    TripsPage* trips_ = nullptr;
    QPointer<QMessageBox> errorBox_;  // the failed trip request's box while it is open
    QToolButton* hideButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    bool closeConfirmed_ = false;
    bool shownOnce_ = false;
    bool trayWarns_ = false;
};

// Where a window of the given size stands centred on the screen.
QPoint centredOn(const QRect& screen, const QSize& window);

// "Velbo Morlek® koppeling Orvanta - v" + the file version of the executable.
QString versionCaption(const QString& executablePath);

}  // namespace orvanta::app
