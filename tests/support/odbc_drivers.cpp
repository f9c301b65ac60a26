#include "tests/support/odbc_drivers.h"

#include <dlfcn.h>

#include <string>

namespace orvanta::test {

void keepDriversLoaded()
{
    // unixODBC loads them from its driver folder by full path; the same path here
    // gives the same handle.
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu/odbc/", "/usr/lib/aarch64-linux-gnu/odbc/", "/usr/lib/odbc/"})
        for (const char* driver : {"libsqlite3odbc.so", "psqlodbcw.so", "libmaodbc.so", "libtdsodbc.so"})
            dlopen((std::string(folder) + driver).c_str(), RTLD_NOW | RTLD_NODELETE | RTLD_NOLOAD)
                || dlopen((std::string(folder) + driver).c_str(), RTLD_NOW | RTLD_NODELETE);
}

}  // namespace orvanta::test
