// Test main for widget tests: a QApplication on the offscreen platform
// (unless the test runs under a real display), UTF-8, our own ODBC set-up.
#include <gtest/gtest.h>

#include <QApplication>

#include <dlfcn.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "tests/support/test_databases.h"

namespace {

void failOnDriverWarnings(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QStringLiteral("QODBCDriver::disconnect")) || message.contains(QStringLiteral("QODBCDriver::cleanup")))
        ADD_FAILURE() << "Qt SQL warning: " << message.toStdString();
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

int main(int argc, char** argv)
{
    // Keep the ODBC drivers mapped after the driver manager lets go of them, so
    // the leak checker of the sanitizer build can name what they keep.
    for (const char* driver : {"libsqlite3odbc.so", "psqlodbcw.so", "libtdsodbc.so"})
        dlopen(driver, RTLD_NOW | RTLD_NODELETE);
    qInstallMessageHandler(failOnDriverWarnings);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "");
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    orvanta::test::useTestOdbcConfig();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velbo Orvanta Soap koppeling"));
    QApplication::setQuitOnLastWindowClosed(false);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
