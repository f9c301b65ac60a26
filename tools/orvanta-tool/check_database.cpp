#include <filesystem>
#include <map>
#include <set>

#include "db/connect_target.h"
#include "db/errors.h"
#include "db/statement.h"
#include "db/write_lock.h"
#include "feedback/feedback_job.h"
#include "intake/planning_writer.h"
#include "intake/ride_writer.h"
#include "jobs/database_connections.h"
#include "platform/ascii_case.h"
#include "tools/orvanta-tool/check_steps.h"

namespace orvanta::tool {
namespace {

// The check's jobs host: the connections log nothing a person needs here.
class QuietHost : public jobs::JobHost {
public:
    void log(const std::string&) override {}
    void atSafePoint() override {}
    void reportFetchFailure(const std::string&) override {}
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

// What to do about a failed login, by the driver manager's or driver's SQLSTATE.
std::string loginAdvice(const db::DbError& e)
{
    const std::string& state = e.sqlState();
    if (state == "IM002")
        return "the data source or the driver is not defined in an odbc.ini / odbcinst.ini this user reads";
    // unixODBC reports a driver library it cannot open with the general state 01000, hence its
    // place beside IM003.
    if (state == "IM003" || state == "01000")
        return "the ODBC driver does not load: install its package, or correct Driver= in odbcinst.ini";
    // psqlODBC says a refused password as a connection failure (08001).
    const std::string said = e.what();
    // This has to come before the test for class 08 below. A refused password that arrives as
    // 08001 would otherwise be answered with advice about host, port and firewall.
    if (state == "28000" || state == "28P01" || said.find("authentication failed") != std::string::npos)
        return "the database refused the login: check P_INLOGNAAM and P_PASWOORD";
    if (state == "HYT00" || state == "HYT01")
        return "the database did not answer in time: is the server up, and reachable from here?";
    if (state.starts_with("08"))
        return "the database server cannot be reached: check its host, port and firewall";
    return "check the data source and the login";
}

// Tells a database that does not answer from one that answers with an error. After a time-out the
// remaining steps are skipped, as each could wait just as long again; after another error they are
// still worth trying.
bool timedOut(const db::DbError& e)
{
    return e.sqlState() == "HYT00" || e.sqlState() == "HYT01";
}

// The tables and columns one configuration reads and writes, by table in the order first used.
struct Needs {
    // Kept beside the map because a std::map sorts by name, while the report should follow the
    // order of first use.
    std::vector<std::string> tables;
    std::map<std::string, std::vector<db::NeededColumn>> columns;
    std::vector<std::string> users;  // who needs them: "the ride writer", ...

    // Can be called once for each user of the database. A table is entered in tables only when its
    // first column is seen, so a table shared by two users is looked up once, with the needs of
    // both gathered under its name.
    void add(std::span<const db::NeededColumn> needed, const std::string& user)
    {
        users.push_back(user);
        for (const db::NeededColumn& c : needed) {
            const std::string table(c.table);
            if (!columns.count(table))
                tables.push_back(table);
            columns[table].push_back(c);
        }
    }
};

}  // namespace

void checkDatabase(const CheckedLink& link, CheckReport& report)
{
    enum Step : size_t { Defined, Driver, Login, Columns, RideNumbers, Lock };
    const char* const steps[] = {"dispatch database",  "database driver", "database login",
                                 "tables and columns", "ride numbers",    "write lock"};
    const auto skipRest = [&](size_t from, const std::string& because) {
        for (size_t i = from; i < std::size(steps); ++i)
            report.skipped(steps[i], because);
    };
    if (!link.loaded)
        return skipRest(Defined, "the settings did not load");
    const config::SettingsRecord& s = link.loaded->settings;
    const int method = s.choice("Koppelingsmethode");
    const std::string server = s.text("P_SQLSERVER");
    if (server.empty())
        return skipRest(Defined, "P_SQLSERVER is empty (see settings)");

    // 1. Where the link would connect.
    std::string driver;
    std::string sqliteFile;  // a SQLite data source's file
    if (method == 1) {
        const auto defined = db::findDataSource(server);
        if (!defined) {
            report.problem(steps[Defined], "the data source " + server + " is not defined in " + db::userOdbcIni()
                                               + " (this user's) or " + db::systemOdbcIni()
                                               + " (the system's); add it there as [" + server
                                               + "] with Driver= and its server");
            return skipRest(Driver, "no data source");
        }
        if (defined->driver.empty()) {
            report.problem(steps[Defined], "the data source " + server + " in " + defined->file
                                               + " names no Driver=; add the driver's name from odbcinst.ini");
            return skipRest(Driver, "no driver");
        }
        report.ok(steps[Defined],
                  "data source " + server + " is defined in " + defined->file + " (driver " + defined->driver + ")");
        driver = defined->driver;
        if (platform::lowerAscii(driver).find("sqlite") != std::string::npos)
            sqliteFile = defined->database;
    } else {
        const std::string connectionString = link.options.planningOdbc.empty()
                                               ? jobs::DatabaseConnections::sqlServerConnectionString(s)
                                               : link.options.planningOdbc;
        report.ok(steps[Defined],
                  "link method 0 connects to " + db::describeConnectTarget({connectionString, {}, {}, {}})
                      + (link.options.planningOdbc.empty() ? " through FreeTDS" : " (--planning-odbc)"));
        driver = db::connectionStringDriver(connectionString);
    }

    // 2. Its driver, loaded as the driver manager would load it.
    std::string library;
    if (driver.empty()) {
        report.skipped(steps[Driver], "the connection string names no DRIVER");
    } else if (const std::string why = db::whyDriverDoesNotLoad(driver, library); !why.empty()) {
        report.problem(steps[Driver], why + "; install the driver's package, or correct its Driver= line");
        return skipRest(Login, "the driver does not load");
    } else {
        report.ok(steps[Driver], driver + " is defined (" + library + ")");
    }
    // SQLite makes a database file that is not there: an empty one, which the
    // check must not leave behind and the link would find without its tables.
    if (method == 1 && !sqliteFile.empty() && !std::filesystem::exists(sqliteFile)) {
        report.problem(steps[Login], "the database file " + sqliteFile + " of data source " + server
                                         + " is not there; correct its Database= line");
        return skipRest(Columns, "no database file");
    }

    // 3. The login, within its time-out.
    QuietHost host;
    jobs::DatabaseConnections connections(s, host);
    if (!link.options.planningOdbc.empty())
        connections.setPlanningConnectionString(link.options.planningOdbc);
    const jobs::DatabaseConnections::RunScope released(connections);
    db::Connection& db = method == 1 ? connections.rideConnection() : connections.planningConnection();
    db.setStatementTimeout(link.statementLimit);
    try {
        db.open();
        report.ok(steps[Login], "logged in as " + (s.text("P_INLOGNAAM").empty() ? "(no login)" : s.text("P_INLOGNAAM"))
                                    + " on " + db.dbmsName());
    } catch (const db::DbError& e) {
        report.problem(steps[Login], std::string(e.what()) + "; " + loginAdvice(e));
        return skipRest(Columns, "no login");
    }

    // 4. Every table and column the writer and each feedback that is on read or write.
    Needs needs;
    if (method == 1) {
        needs.add(intake::RideWriter::columnsUsed(), "the ride writer");
        if (s.checked("xBezet") || s.checked("xFactuur"))
            needs.add(feedback::FeedbackJob::columnsUsed(), "the feedback");
    } else {
        needs.add(intake::PlanningWriter::columnsUsed(), "the planning writer");
    }
    std::set<std::string> missingTables;
    try {
        std::vector<std::string> faults, seen;
        for (const std::string& table : needs.tables) {
            const std::vector<db::ColumnInfo> have = db.columns(table);
            if (have.empty()) {
                missingTables.insert(table);
                faults.push_back("table " + table + " is missing");
                continue;
            }
            for (const db::NeededColumn& need : needs.columns[table]) {
                const auto it = std::find_if(have.begin(), have.end(), [&](const db::ColumnInfo& c) {
                    return platform::sameIgnoringAsciiCase(c.name, need.column);
                });
                if (it == have.end())
                    faults.push_back(table + "." + std::string(need.column) + " is missing");
                else if (!db::canHold(it->sqlType, need.use))
                    faults.push_back(table + "." + std::string(need.column) + " is " + it->typeName
                                     + ", which cannot hold " + db::useInWords(need.use));
            }
            seen.push_back(table + " (" + std::to_string(needs.columns[table].size()) + " columns)");
        }
        if (!faults.empty())
            report.problem(steps[Columns], joined(faults, "; ") + ": needed by " + joined(needs.users, " and ")
                                               + "; add them as db/schema/ shows");
        else
            report.ok(steps[Columns], joined(seen) + " as " + joined(needs.users, " and ")
                                          + (needs.users.size() == 1 ? " uses them" : " use them"));
    } catch (const db::DbError& e) {
        report.problem(steps[Columns], std::string("the driver's catalog did not answer: ") + e.what());
        if (timedOut(e))
            return skipRest(RideNumbers, "the database did not answer in time");
    }

    // The writer's look-up of every trip: without an index it reads the whole table.
    if (const db::NeededColumn key = method == 1 ? intake::RideWriter::lookUpColumn()
                                                 : intake::PlanningWriter::lookUpColumn();
        !missingTables.count(std::string(key.table)))
        try {
            if (!db.isIndexed(std::string(key.table), std::string(key.column)))
                report.warning(steps[Columns],
                               "no index on " + std::string(key.table) + "." + std::string(key.column)
                                   + ": the writer finds every trip by it, so each look-up reads the whole table and "
                                     "a burst of trips slows down as the table grows; add the index db/schema/ shows");
        } catch (const db::DbError&) {
            // The catalog cannot tell: nothing to warn of.
        }

    // 5. Where new ride numbers come from; none is drawn (a sequence's number is not rolled back).
    if (method != 1) {
        report.ok(steps[RideNumbers], "link method 0 books by booking key, without ride numbers");
    } else {
        try {
            if (db.supportsProcedures()) {
                if (db.hasProcedure("KQ_GET_NEXT_RIT_ID"))
                    report.ok(steps[RideNumbers], "the procedure KQ_GET_NEXT_RIT_ID is there");
                else
                    report.problem(steps[RideNumbers], "the procedure KQ_GET_NEXT_RIT_ID is missing; add it as "
                                                       "db/schema/ shows (one integer output parameter NEXT_ID)");
            } else {
                // The column the link bumps and reads, not just the table: one row with a number.
                db::Statement counter(db, "SELECT NEXT_ID FROM KQ_RIT_TELLER");
                counter.execute();
                int rows = 0;
                bool numbers = true;
                while (counter.next()) {
                    ++rows;
                    const db::Value next = counter.value(0);
                    numbers = numbers && !next.isNull();
                    if (!next.isNull())
                        next.toInteger();  // a text that is no number throws: said below as no ride numbers
                }
                if (rows == 1 && numbers)
                    report.ok(steps[RideNumbers], "the counter table KQ_RIT_TELLER holds its one row with NEXT_ID");
                else if (rows == 1)
                    report.problem(steps[RideNumbers], "the counter KQ_RIT_TELLER.NEXT_ID holds no number; set it to "
                                                       "the last ride number given out");
                else
                    report.problem(steps[RideNumbers], "the counter table KQ_RIT_TELLER holds " + std::to_string(rows)
                                                           + " rows; it must hold exactly one (NEXT_ID)");
            }
        } catch (const db::DbError& e) {
            report.problem(steps[RideNumbers], std::string("no ride numbers: ") + e.what()
                                                   + "; add KQ_GET_NEXT_RIT_ID or KQ_RIT_TELLER as db/schema/ shows");
            if (timedOut(e))
                return skipRest(Lock, "the database did not answer in time");
        }
    }

    // 6. The write lock of every table written, taken and let go in a transaction rolled back.
    std::vector<std::string> written = {method == 1 ? "VELBORIT" : "planning"};
    if (method == 1 && (s.checked("xBezet") || s.checked("xFactuur")))
        written.push_back("VELBOHIS");
    std::vector<std::string> locked, notices;
    for (const std::string& table : written) {
        if (missingTables.count(table))
            continue;
        try {
            db.begin();
            // Let go, and the transaction rolled back, at the end of this scope.
            const db::WriteLock lock(db, table, [&](const std::string& why) {
                notices.push_back(why.empty() ? "another link holds the lock of " + table + "; waited for it" : why);
            });
            locked.push_back(table);
        } catch (const db::DbError& e) {
            // Not had in time, or the database failed: the next table's lock would wait as long again.
            report.problem(steps[Lock], table + ": " + e.what());
            db.rollback();
            break;
        }
        db.rollback();
    }
    if (locked.empty() && written.size() == missingTables.size())
        report.skipped(steps[Lock], "the tables are missing");
    else if (!locked.empty() && notices.empty())
        report.ok(steps[Lock], joined(locked) + ": can be locked (lock files in " + db::WriteLock::lockFolder()
                                   + "); nothing written, rolled back");
    else if (!notices.empty())
        report.warning(steps[Lock], joined(notices, "; "));
}

}  // namespace orvanta::tool
