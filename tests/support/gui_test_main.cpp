// Test main for widget tests: a QApplication on the offscreen platform
// (unless the test runs under a real display), UTF-8, our own ODBC set-up.
#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>
#include <cstdlib>

#include "platform/user_account.h"
#include "tests/support/odbc_drivers.h"
#include "tests/support/test_databases.h"

int main(int argc, char** argv)
{
    orvanta::platform::setEnvironment("LC_ALL", "C.UTF-8");
    std::setlocale(LC_ALL, "");
    if (!getenv("QT_QPA_PLATFORM"))
        orvanta::platform::setEnvironment("QT_QPA_PLATFORM", "offscreen");
    orvanta::test::useTestOdbcConfig();
    orvanta::test::keepDriversLoaded();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velbo Orvanta Soap koppeling"));
    QApplication::setQuitOnLastWindowClosed(false);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
