// Program start: the main window with its notification-area icon over the
// link's shell, the event loop, and the settings written back at the end.
#include <QApplication>
#include <QMessageBox>

#include <clocale>
#include <iostream>
#include <memory>
#include <string_view>

#include "app/main_window.h"
#include "app/version/version_information_reader.h"
#include "platform/console.h"
#include "platform/executable_path.h"
#include "platform/journal_stdout.h"
#include "shell/link_files.h"

int main(int argc, char* argv[])
{
    orvanta::platform::plainLineEnds();
    // Answered before the application is made, which needs a display: the
    // version the caption shows, from this executable's own version resource.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        orvanta::app::VersionInformationReader reader;
        reader.FileName = orvanta::platform::executablePath();
        reader.Read();
        const std::string version = reader.value("InternalFileVersion");
        if (version.empty()) {
            orvanta::platform::stderrLine("orvanta: this executable carries no version");
            return 1;
        }
        std::cout << "orvanta " << version << std::endl;
        return 0;
    }
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Velbo Orvanta Soap koppeling"));
    // Hidden to the tray is still running; only the close question ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // What the link said outlives the window: every log line also goes to the
    // day's file, and its health is kept for `orvanta-tool status`; both by
    // settings file, so two links of one user are told apart.
    orvanta::shell::ShellOptions options;
    options.useFiles(orvanta::shell::userLinkFiles(orvanta::shell::settingsFileBesideProgram()));
    options.faceName = "venster";

    std::unique_ptr<orvanta::app::MainWindow> window;
    try {
        window = std::make_unique<orvanta::app::MainWindow>(std::move(options));
    } catch (const std::exception& e) {
        // A settings file that cannot be read, or not as XML, stops the start; the file is left as it is.
        QMessageBox::critical(nullptr, QApplication::applicationName(), QString::fromStdString(e.what()));
        return 1;
    }
    window->show();
    const int result = QApplication::exec();
    // The window is hidden: what the write-back has to say goes to standard error.
    try {
        if (const auto notice = window->link().writeBackSettings())
            std::cerr << "orvanta: " << *notice << std::endl;
    } catch (const std::exception& e) {
        orvanta::platform::stderrLine("orvanta: " + std::string(e.what()));
    }
    return result;
}
