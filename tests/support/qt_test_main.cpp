// Test main for tests that use Qt Core or the databases: a QCoreApplication, UTF-8
// locale, and the process's own ODBC configuration.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <clocale>
#include <cstdlib>

#include "platform/user_account.h"
#include "tests/support/odbc_drivers.h"
#include "tests/support/test_databases.h"

int main(int argc, char** argv)
{
    orvanta::platform::setEnvironment("LC_ALL", "C.UTF-8");
    std::setlocale(LC_ALL, "");
    orvanta::test::useTestOdbcConfig();
    orvanta::test::keepDriversLoaded();
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
