#include "platform/odbc_places.h"

#include <dlfcn.h>

#include <cstdlib>

namespace orvanta::platform {

std::string userDataSources()
{
    if (const char* file = std::getenv("ODBCINI"); file && *file)
        return file;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.odbc.ini";
}

std::string systemDataSources()
{
    if (const char* folder = std::getenv("ODBCSYSINI"); folder && *folder)
        return std::string(folder) + "/odbc.ini";
    return "/etc/odbc.ini";
}

std::string driverDefinitions()
{
    const char* folder = std::getenv("ODBCSYSINI");
    const char* file = std::getenv("ODBCINSTINI");
    return std::string(folder && *folder ? folder : "/etc") + "/" + (file && *file ? file : "odbcinst.ini");
}

bool namesLibraryFile(const std::string& driver)
{
    return driver.find('/') != std::string::npos;
}

std::string whyLibraryDoesNotLoad(const std::string& library)
{
    void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return why ? why : "?";
    }
    dlclose(handle);
    return {};
}

void holdOdbcConfigurationLibrary()
{
    // sqliteodbc opens unixODBC's configuration library (libodbcinst) for each
    // connection and closes it with the connection. Unless the process holds
    // it too, the library is unloaded each time and the profile cache it
    // filled while reading the data source is lost unfreed: 3.7 KiB a connect
    // for as long as the service runs. Held here for the process's life, its
    // cache is reused (an entry is read afresh once it is 20 s old).
    [[maybe_unused]] static void* const configurationLibrary = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
}

}  // namespace orvanta::platform
