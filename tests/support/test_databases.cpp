#include "tests/support/test_databases.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "db/odbc_quote.h"
#include "db/schema.h"
#include "platform/durable_file.h"
#include "platform/fd_io.h"
#include "platform/lock_file.h"
#include "platform/user_account.h"
#include "tests/support/host_side.h"
#include "tests/support/temp_dir.h"

namespace orvanta::test {
namespace {

// Made on first use and kept until the process exits, so the ini files and the SQLite file share
// one folder.
TempDir& odbcDir()
{
    static TempDir dir;
    return dir;
}

int databaseSlot();

// Where the driver manager reads its configuration (host_side.h).
const OdbcHome& home()
{
    static const OdbcHome h = [] {
        if (auto given = odbcHome(odbcDir().path()))
            return *given;
        throw std::runtime_error("no ODBCSYSINI for the tests' ODBC configuration (run the tests through ctest)");
    }();
    return h;
}

// One per test process: where the folder is shared, one per slot.
std::string slotSuffix()
{
    return home().shared ? "_" + std::to_string(databaseSlot()) : std::string();
}

std::string sqliteFile()
{
    return (home().folder / ("dispatch" + slotSuffix() + ".db")).string();
}

// Test processes run side by side on one PostgreSQL and one MariaDB: each
// takes a database of its own there (orvanta_test, orvanta_test_1, ...,
// made by scripts/test-postgres and scripts/test-mariadb), held by a lock
// on a slot file for the process's life. CTest never runs more processes at
// once than there are slots; a run with more waits for a free slot.
constexpr int kDatabaseSlots = 4;

int databaseSlot()
{
    // Open until the process ends: the slot is this process's till then.
    static std::unique_ptr<platform::LockFile> held;
    static const int slot = [] {
        std::filesystem::create_directories(ORVANTA_TEST_SLOT_DIR);
        std::vector<std::unique_ptr<platform::LockFile>> files;
        for (int i = 0; i < kDatabaseSlots; ++i) {
            const std::string path = ORVANTA_TEST_SLOT_DIR "/slot-" + std::to_string(i);
            auto file = std::make_unique<platform::LockFile>();
            std::string why;
            if (!file->open(path, why))
                throw std::runtime_error("cannot open " + path + ": " + why);
            if (file->tryLock()) {
                held = std::move(file);
                return i;
            }
            files.push_back(std::move(file));
        }
        const int i = int(platform::processId() % kDatabaseSlots);
        while (!files[size_t(i)]->tryLock())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        held = std::move(files[size_t(i)]);
        return i;
    }();
    return slot;
}

// The server's settings; `ownSlot`: its database the one of this process's slot.
std::optional<TestServer> readServer(const std::string& envFile, bool ownSlot = true)
{
    std::ifstream in(localPath(envFile));
    if (!in)
        return std::nullopt;
    TestServer server;
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "PORT")
            server.port = std::stoi(value);
        else if (key == "USER")
            server.user = value;
        else if (key == "PASSWORD")
            server.password = value;
        else if (key == "DATABASE")
            server.database = value;
        else if (key == "DATA_DIR")
            server.dataDir = value;
    }
    if (!server.port)
        return std::nullopt;
    if (const int slot = ownSlot ? databaseSlot() : 0; slot > 0)
        server.database += "_" + std::to_string(slot);
    return server;
}

// The build's test server, or another one a benchmark started (its durable ones).
std::string serverDir(const char* variable, const char* builtIn)
{
    const char* dir = std::getenv(variable);
    return dir && *dir ? dir : builtIn;
}

}  // namespace

const char* engineName(Engine e)
{
    switch (e) {
    case Engine::SQLite: return "SQLite";
    case Engine::PostgreSQL: return "PostgreSQL";
    case Engine::MariaDB: return "MariaDB";
    }
    return "?";
}

std::vector<Engine> allEngines()
{
    return {Engine::SQLite, Engine::PostgreSQL, Engine::MariaDB};
}

std::optional<TestServer> testPostgres()
{
    return readServer(serverDir("ORVANTA_TEST_PG_DIR", ORVANTA_TEST_PG_DIR) + "/pg.env");
}

std::optional<TestServer> testMariaDb()
{
    return readServer(serverDir("ORVANTA_TEST_MARIADB_DIR", ORVANTA_TEST_MARIADB_DIR) + "/mariadb.env");
}

void useTestOdbcConfig()
{
    const auto dir = home().folder;
    std::string dsns;
    // A shared folder names every slot's data sources, the same text from
    // every process; this process uses its own slot's.
    const auto pg = readServer(ORVANTA_TEST_PG_DIR "/pg.env", false);
    const auto maria = readServer(ORVANTA_TEST_MARIADB_DIR "/mariadb.env", false);
    std::vector<int> slotNumbers = {pg || maria ? databaseSlot() : 0};
    if (home().shared)
        slotNumbers = {0, 1, 2, 3};
    static_assert(kDatabaseSlots == 4);
    for (const int slot : slotNumbers) {
        const std::string suffix = home().shared ? "_" + std::to_string(slot) : std::string();
        const std::string database = slot > 0 ? "_" + std::to_string(slot) : std::string();
        dsns += "[orvanta_sqlite" + suffix
              + "]\nDriver=SQLite3\nDatabase=" + hostPath(dir / ("dispatch" + suffix + ".db")) + "\nTimeout=10000\n\n";
        if (pg)
            dsns += "[orvanta_pg" + suffix + "]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort="
                  + std::to_string(pg->port) + "\nDatabase=" + pg->database + database + "\n\n";
        if (maria)
            dsns += "[orvanta_maria" + suffix + "]\nDriver=MariaDB Unicode\nServer=127.0.0.1\nPort="
                  + std::to_string(maria->port) + "\nDatabase=" + maria->database + database + "\n\n";
    }
    const std::string drivers = "[SQLite3]\nDriver=libsqlite3odbc.so\n\n"
                                "[PostgreSQL Unicode]\nDriver=psqlodbcw.so\n\n"
                                "[MariaDB Unicode]\nDriver=libmaodbc.so\n\n"
                                "[FreeTDS]\nDriver=libtdsodbc.so\n";
    // Whole or not at all: other test processes may be reading the shared files.
    platform::replaceDurably(dir / "odbcinst.ini", drivers);
    platform::replaceDurably(dir / "odbc.ini", dsns);
    registerOdbcConfig(dsns, drivers);
    if (!std::filesystem::exists(dir / "user-odbc.ini"))
        platform::replaceDurably(dir / "user-odbc.ini", "");
    // The data source names are the same in every test process but the SQLite
    // file is not: the write locks of this process and the programs it starts
    // are kept apart from those of other test processes.
    platform::setEnvironment("ORVANTA_LOCK_DIR", odbcDir().path().string());
}

// Only gives the answer: the caller has to issue GTEST_SKIP itself. SQLite needs no server and is
// never skipped.
bool skipWithoutEngine(Engine e)
{
    return (e == Engine::PostgreSQL && !testPostgres()) || (e == Engine::MariaDB && !testMariaDb());
}

TestDatabase::TestDatabase(Engine engine) : engine_(engine)
{
    static std::atomic<int> counter{0};
    if (engine == Engine::SQLite) {
        dsn_ = "orvanta_sqlite" + slotSuffix();
        user_ = "sa";
        std::filesystem::remove(sqliteFile());
    } else {
        const auto server = engine == Engine::PostgreSQL ? testPostgres() : testMariaDb();
        if (!server)
            throw std::runtime_error(std::string("no test ") + engineName(engine) + " (run the tests through ctest)");
        dsn_ = (engine == Engine::PostgreSQL ? "orvanta_pg" : "orvanta_maria") + slotSuffix();
        user_ = server->user;
        password_ = server->password;
    }
    connection_ = std::make_unique<db::Connection>("test-inspect-" + std::to_string(++counter));
    connection_->setBeforeConnect([this] { return db::ConnectSpec{{}, dsn_, user_, password_}; });
    switch (engine) {
    case Engine::PostgreSQL:
        connection_->execDirect("DROP SCHEMA public CASCADE");
        connection_->execDirect("CREATE SCHEMA public");
        db::applySchema(*connection_, db::schemaScript("postgresql"));
        break;
    case Engine::MariaDB: {
        std::vector<std::string> drops;
        {
            db::Statement tables(*connection_, "SELECT table_name FROM information_schema.tables "
                                               "WHERE table_schema = DATABASE() AND table_type <> 'SEQUENCE'");
            tables.execute();
            while (tables.next())
                drops.push_back("DROP TABLE IF EXISTS `" + tables.value(0).toText() + "`");
        }
        drops.push_back("DROP SEQUENCE IF EXISTS KQ_RIT_SEQ");
        drops.push_back("DROP PROCEDURE IF EXISTS KQ_GET_NEXT_RIT_ID");
        for (const std::string& sql : drops)
            connection_->execDirect(sql);
        db::applySchema(*connection_, db::schemaScript("mariadb"));
        break;
    }
    case Engine::SQLite: db::applySchema(*connection_, db::schemaScript("sqlite")); break;
    }
}

TestDatabase::~TestDatabase() = default;

std::string TestDatabase::sqlitePath()
{
    return sqliteFile();
}

std::string TestDatabase::connectionString() const
{
    if (engine_ == Engine::SQLite)
        return "DRIVER=SQLite3;Database=" + hostPath(sqliteFile()) + ";Timeout=10000";
    return connectionStringThrough(serverPort());
}

int TestDatabase::serverPort() const
{
    const auto server = engine_ == Engine::MariaDB ? testMariaDb() : testPostgres();
    return server ? server->port : 0;
}

std::string TestDatabase::connectionStringThrough(int port) const
{
    if (engine_ == Engine::MariaDB)
        return "DRIVER={MariaDB Unicode};Server=127.0.0.1;Port=" + std::to_string(port)
             + ";Database=" + db::odbcValue(testMariaDb()->database) + ";UID=" + db::odbcValue(user_)
             + ";PWD=" + db::odbcValue(password_);
    return "DRIVER={PostgreSQL Unicode};Servername=127.0.0.1;Port=" + std::to_string(port)
         + ";Database=" + db::odbcValue(testPostgres()->database) + ";UID=" + db::odbcValue(user_)
         + ";PWD=" + db::odbcValue(password_);
}

std::string TestDatabase::dsnThrough(int port) const
{
    // A user data source of its own per port, added to this process's odbc.ini.
    const std::string name = dsn_ + "_via_" + std::to_string(port);
    const bool maria = engine_ == Engine::MariaDB;
    std::ofstream out(home().folder / "user-odbc.ini", std::ios::app);
    out << "[" << name << "]\nDriver=" << (maria ? "MariaDB Unicode\nServer" : "PostgreSQL Unicode\nServername")
        << "=127.0.0.1\nPort=" << port << "\nDatabase=" << (maria ? testMariaDb()->database : testPostgres()->database)
        << "\n\n";
    return name;
}

void TestDatabase::exec(const std::string& sql, const std::vector<db::Value>& values)
{
    db::Statement s(*connection_, sql);
    s.bindAll(values);
    s.execute();
}

std::vector<db::Row> TestDatabase::select(const std::string& sql, const std::vector<db::Value>& values)
{
    db::Statement s(*connection_, sql);
    s.bindAll(values);
    s.execute();
    return s.rows();
}

db::Row TestDatabase::row(const std::string& sql, const std::vector<db::Value>& values)
{
    auto rows = select(sql, values);
    // EXPECT_EQ records the failure but does not stop the test, hence the empty row when there is
    // nothing to return.
    EXPECT_EQ(rows.size(), 1u) << sql;
    return rows.empty() ? db::Row{} : rows.front();
}

int TestDatabase::count(const std::string& table, const std::string& where, const std::vector<db::Value>& values)
{
    // An empty `where` counts the whole table. The -1 can never be a real count, so it fails a
    // comparison with 0 too.
    const auto rows = select("SELECT COUNT(*) FROM " + table + (where.empty() ? "" : " WHERE " + where), values);
    return rows.empty() ? -1 : int(rows.front().values.at(0).toInteger());
}

}  // namespace orvanta::test
