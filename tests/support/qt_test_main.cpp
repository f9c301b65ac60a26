// Test main for tests that use Qt Core or Qt Sql: a QCoreApplication, UTF-8
// locale, and the process's own ODBC configuration.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <dlfcn.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "tests/support/test_databases.h"

namespace {

// The ODBC driver of Qt reports failures of close and clean-up only as
// warnings (a connection closed with a statement still open stays open on
// the server): in a test they are failures.
void failOnDriverWarnings(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QStringLiteral("QODBCDriver::disconnect")) || message.contains(QStringLiteral("QODBCDriver::cleanup")))
        ADD_FAILURE() << "Qt SQL warning: " << message.toStdString();
    else
        fprintf(stderr, "%s\n", qPrintable(message));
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
    orvanta::test::useTestOdbcConfig();
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
