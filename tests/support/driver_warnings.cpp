#include "tests/support/driver_warnings.h"

#include <gtest/gtest.h>

#include <QString>

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace orvanta::test {

void failOnDriverWarnings(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

void keepDriversLoaded()
{
    // unixODBC loads them from its driver folder by full path; the same path here
    // gives the same handle.
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu/odbc/", "/usr/lib/aarch64-linux-gnu/odbc/", "/usr/lib/odbc/"})
        for (const char* driver : {"libsqlite3odbc.so", "psqlodbcw.so", "libmaodbc.so", "libtdsodbc.so"})
            dlopen((std::string(folder) + driver).c_str(), RTLD_NOW | RTLD_NODELETE | RTLD_NOLOAD) ||
                dlopen((std::string(folder) + driver).c_str(), RTLD_NOW | RTLD_NODELETE);
}

}  // namespace orvanta::test
