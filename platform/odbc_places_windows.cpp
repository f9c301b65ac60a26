#include "platform/odbc_places.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

namespace orvanta::platform {

std::string userDataSources()
{
    return "HKEY_CURRENT_USER\\Software\\ODBC\\ODBC.INI";
}

std::string systemDataSources()
{
    return "HKEY_LOCAL_MACHINE\\Software\\ODBC\\ODBC.INI";
}

std::string driverDefinitions()
{
    return "HKEY_LOCAL_MACHINE\\Software\\ODBC\\ODBCINST.INI";
}

bool namesLibraryFile(const std::string& driver)
{
    return driver.find_first_of("/\\") != std::string::npos;
}

std::string whyLibraryDoesNotLoad(const std::string& library)
{
    const HMODULE module = LoadLibraryExW(std::filesystem::path(library).c_str(), nullptr, 0);
    if (!module)
        return std::system_category().message(int(GetLastError()));
    FreeLibrary(module);
    return {};
}

// odbccp32 is linked into the program: nothing is unloaded per connect.
void holdOdbcConfigurationLibrary() {}

}  // namespace orvanta::platform
