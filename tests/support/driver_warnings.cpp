#include "tests/support/driver_warnings.h"

#include <gtest/gtest.h>

#include <QString>

#include <dlfcn.h>

#include <cstdio>

namespace orvanta::test {

void failOnDriverWarnings(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QStringLiteral("QODBCDriver::disconnect")) || message.contains(QStringLiteral("QODBCDriver::cleanup")))
        ADD_FAILURE() << "Qt SQL warning: " << message.toStdString();
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

void keepDriversLoaded()
{
    for (const char* driver : {"libsqlite3odbc.so", "psqlodbcw.so", "libtdsodbc.so"})
        dlopen(driver, RTLD_NOW | RTLD_NODELETE);
}

}  // namespace orvanta::test
