// Program start: the main window, the notification-area icon and the event loop.
#include <QApplication>

#include <clocale>

#include "app/main_window.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Velbo Orvanta Soap koppeling"));
    // Hidden to the tray is still running; only the close question ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    orvanta::app::TFOrvanta FOrvanta;
    FOrvanta.show();
    return QApplication::exec();
}
