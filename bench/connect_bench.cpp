// Connects in a loop: what one connect (plus the session preparation and a
// disconnect) leaves behind in the process, through a data source name and
// through a DSN-less connection string, on SQLite as the demo configures it.
//   connect_bench [CONNECTS [dsn|string [PAUSE_MS]]]   (default 5,000 dsn 0)
// A pause between connects lets the entries of unixODBC's profile cache (20 s)
// expire now and then, as they do in a service that connects once a minute.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "db/connection.h"
#include "db/statement.h"
#include "tests/support/temp_dir.h"

using namespace orvanta;

namespace {

long residentKiB()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:"))
            return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    const int connects = argc > 1 ? std::atoi(argv[1]) : 5000;
    const std::string how = argc > 2 ? argv[2] : "dsn";
    const int pauseMs = argc > 3 ? std::atoi(argv[3]) : 0;

    test::TempDir dir;
    const std::string file = dir.file("dispatch.db").string();
    test::writeFile(dir.file("odbcinst.ini"), "[SQLite3]\nDriver=libsqlite3odbc.so\n");
    test::writeFile(dir.file("odbc.ini"), "[bench]\nDriver=SQLite3\nDatabase=" + file + "\nTimeout=10000\n");
    test::writeFile(dir.file("user-odbc.ini"), "");
    setenv("ODBCSYSINI", dir.path().c_str(), 1);
    setenv("ODBCINI", dir.file("user-odbc.ini").c_str(), 1);

    db::Connection c("bench");
    c.setBeforeConnect([&] {
        return how == "string" ? db::ConnectSpec{"Driver=SQLite3;Database=" + file + ";Timeout=10000", {}, {}, {}}
                               : db::ConnectSpec{{}, "bench", "sa", {}};
    });
    c.execDirect("CREATE TABLE IF NOT EXISTS T (A INTEGER)");
    c.release();

    long warm = 0;
    const int warmUp = std::min(500, connects);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 1; i <= connects; ++i) {
        c.open();
        {
            db::Statement s(c, "SELECT COUNT(*) FROM T");
            s.execute();
            while (s.next()) {
            }
        }
        c.release();
        if (i == warmUp)
            warm = residentKiB();
        if (pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long end = residentKiB();
    std::printf("%d connects through %s in %.1f s: resident memory after %d: %ld KiB, at the end: %ld KiB "
                "(%+ld KiB, %.2f KiB per connect)\n",
                connects, how == "string" ? "a connection string" : "a data source name", seconds, warmUp, warm, end,
                end - warm, connects > warmUp ? double(end - warm) / (connects - warmUp) : 0.0);
    return 0;
}
