// Program start. The full window grows here; for now it shows the service it
// is built for and an empty event log.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "service/service_constants.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velbo Orvanta Soap koppeling");

    QWidget window;
    window.setWindowTitle(QString::fromUtf8("Velbo Morlek® koppeling Orvanta - v" ORVANTA_VERSION));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(
        QString::fromStdString("Service: " + orvanta::service::ServiceEndpoint()), &window));
    auto* log = new QPlainTextEdit(&window);
    log->setObjectName("Logboek");
    layout->addWidget(log);
    window.resize(560, 420);
    window.show();
    return QApplication::exec();
}
