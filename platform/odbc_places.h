#pragma once

#include <string>

namespace orvanta::platform {

// Where the ODBC driver manager keeps its configuration, said as a reader of
// a message looks for it. Linux (unixODBC): the user's data sources in
// $ODBCINI or ~/.odbc.ini, the system's in $ODBCSYSINI/odbc.ini or
// /etc/odbc.ini, the drivers in $ODBCSYSINI (/etc)/$ODBCINSTINI
// (odbcinst.ini). Windows: the ODBC registry keys.
std::string userDataSources();
std::string systemDataSources();
std::string driverDefinitions();

// Whether a driver name is a library's path rather than a name defined there.
bool namesLibraryFile(const std::string& driver);
// Loads the library and lets go of it at once, as the driver manager loads a
// driver for a connect: empty when it loads, else the system's reason.
std::string whyLibraryDoesNotLoad(const std::string& library);

// Keeps the driver manager's configuration library loaded for the process's
// life (see odbc_places.cpp); nothing to do on Windows.
void holdOdbcConfigurationLibrary();

}  // namespace orvanta::platform
