#include <climits>
#include <ctime>
#include <functional>
#include <filesystem>
#include <map>
#include <set>

#include "db/connect_target.h"
#include "db/errors.h"
#include "db/ride_number.h"
#include "db/schema.h"
#include "db/sqlite_busy_limit.h"
#include "db/write_lock.h"
#include "feedback/feedback_job.h"
#include "intake/planning_writer.h"
#include "intake/ride_writer.h"
#include "jobs/database_connections.h"
#include "platform/ascii_case.h"
#include "shell/link_shell.h"
#include "tools/check/check_steps.h"

namespace orvanta::tool {
namespace {

// The check's face of the link: what the jobs log is not for the operator here.
class QuietFace : public shell::LinkFace {
public:
    void showLine(const std::string&, bool) override {}
};

// What to do about a failed login, by its cause.
std::string loginAdvice(const db::DbError& e)
{
    switch (e.cause()) {
    case db::DbCause::NoDataSource:
        return "the data source or the driver is not defined in an odbc.ini / odbcinst.ini this user reads";
    case db::DbCause::DriverNotLoaded:
        return "the ODBC driver does not load: install its package, or correct Driver= in odbcinst.ini";
    case db::DbCause::LoginRefused: return "the database refused the login: check P_INLOGNAAM and P_PASWOORD";
    case db::DbCause::TimeOut:
        return "the database did not answer in time: is the server up, and reachable from here?";
    case db::DbCause::Unreachable: return "the database server cannot be reached: check its host, port and firewall";
    default: return "check the data source and the login";
    }
}

// What the database refused, with its cause and what to do about it.
struct Refusals {
    std::string user;
    std::string sqliteFile;  // a SQLite data source's file
    std::string dbms;
    std::chrono::seconds limit;

    std::string operator()(const std::exception& failure, const std::string& rights,
                           const std::string& otherwise = {}) const
    {
        const auto* e = dynamic_cast<const db::DbError*>(&failure);
        const std::string said = failure.what();
        if (!e)
            return said + otherwise;
        switch (e->cause()) {
        case db::DbCause::NoRight:
            return said + "; grant the login " + user + " " + rights;
        case db::DbCause::NotNull:
            return said + "; a column the link does not fill must not be empty: give it a default, or let it be NULL";
        case db::DbCause::TooLong:
            return said + "; widen the column to what the link writes (" + db::schemaScriptForDbms(dbms) + " shows the widths)";
        case db::DbCause::NotWritable:
            return said + "; user " + currentUser() + " cannot write the database file "
                 + (sqliteFile.empty() ? std::string() : sqliteFile + " ")
                 + "or its folder (SQLite makes its journal beside the file): give that user write access to both";
        case db::DbCause::NotADatabase:
            return said + "; the file " + sqliteFile + " is no SQLite database: correct Database= of the data source";
        case db::DbCause::TimeOut:
            return said + "; another session holds a lock on the table or the database (or the server did not "
                          "answer) within the check's "
                 + std::to_string(limit.count()) + " s: end that session, or try again";
        default: break;
        }
        return said;
    }
};

// A trip no service sends: the highest trip number, and every text longer
// than the link writes, so each column gets as many characters as the writer
// ever puts there.
std::unique_ptr<service::Trip> madeUpTrip(int status)
{
    auto trip = std::make_unique<service::Trip>();
    trip->TripId = INT_MAX;
    trip->BookingNr = INT_MAX;
    trip->StatusCode = status;
    trip->Price = 12345.67;
    const std::string wide(200, 'W');
    for (service::Optional<std::string>* text :
         {&trip->FromAddress, &trip->FromNumber, &trip->FromCity, &trip->ToAddress, &trip->ToNumber, &trip->ToCity,
          &trip->FromFixedLocation, &trip->ToFixedLocation, &trip->PlacedBy, &trip->ProjectNumber, &trip->Remarks,
          &trip->FromFlightNumber, &trip->ToFlightNumber, &trip->FinancialLocation, &trip->ExtRemarks})
        text->set(wide);
    service::ArrayOfPassenger passengers;
    passengers.push_back(std::make_unique<service::Passenger>());
    passengers.back()->Name_.set(wide);
    passengers.back()->IsVIP = true;
    trip->Passengers.set(std::move(passengers));
    return trip;
}

db::DateTime now()
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, 0};
}

// The tables and columns one configuration reads and writes, by table in the order first used.
struct Needs {
    std::vector<std::string> tables;
    std::map<std::string, std::vector<db::NeededColumn>> columns;
    std::vector<std::string> users;  // who needs them: "the ride writer", ...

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

void checkDatabase(CheckedLink& link, CheckReport& report)
{
    const config::SettingsMap defaults;
    const config::SettingsRecord& s = link.loaded ? link.loaded->settings : defaults;
    const int method = link.loaded ? s.choice("Koppelingsmethode") : -1;
    const bool feedbackOn = method == 1 && (s.checked("xBezet") || s.checked("xFactuur"));
    const std::string writerStep = method == 0 ? "planning writer" : "ride writer";
    std::vector<std::string> steps = {"dispatch database",  "database driver", "database login",
                                      "tables and columns", "ride numbers",    writerStep};
    if (method == 1 && s.checked("xBezet"))
        steps.push_back("status feedback");
    if (method == 1 && s.checked("xFactuur"))
        steps.push_back("invoice feedback");
    enum Step : size_t { Defined, Driver, Login, Columns, RideNumbers, Writer, Feedback };
    const auto skipRest = [&](size_t from, const std::string& because) {
        for (size_t i = from; i < steps.size(); ++i)
            report.skipped(steps[i], because);
    };
    if (!link.loaded)
        return skipRest(Defined, "the settings did not load");
    const std::string server = s.text("P_SQLSERVER");
    if (server.empty())
        return skipRest(Defined, "P_SQLSERVER is empty (see settings)");

    // 1. Where the link would connect.
    std::string driver;
    std::string sqliteFile;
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
        if (db::isSqliteDriver(driver)) {
            sqliteFile = defined->database;
            link.databaseFolder = std::filesystem::absolute(sqliteFile).parent_path();
        }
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
    if (!sqliteFile.empty() && !std::filesystem::exists(sqliteFile)) {
        report.problem(steps[Login], "the database file " + sqliteFile + " of data source " + server
                                         + " is not there; correct its Database= line");
        return skipRest(Columns, "no database file");
    }

    // 3. The login, on the connection as the link's shell makes it, within its time-outs.
    config::SettingsMap settings;
    config::copySettings(s, settings);
    shell::ShellOptions shellOptions;
    shellOptions.statementLimit = link.statementLimit;
    shellOptions.planningConnectionString = link.options.planningOdbc;
    QuietFace face;
    shell::LinkShell shell(settings, face, shellOptions);
    jobs::DatabaseConnections& connections = shell.connections();
    const jobs::DatabaseConnections::RunScope released(connections);
    db::Connection& db = method == 1 ? connections.rideConnection() : connections.planningConnection();
    const std::string user = s.text("P_INLOGNAAM").empty() ? "(no login)" : s.text("P_INLOGNAAM");
    Refusals refusal{user, sqliteFile, {}, link.statementLimit};
    try {
        db.open();
        refusal.dbms = db.dbmsName();
        report.ok(steps[Login], "logged in as " + user + " on " + db.dbmsName());
    } catch (const db::DbError& e) {
        const bool refused = e.cause() == db::DbCause::NotWritable || e.cause() == db::DbCause::NotADatabase
                          || e.cause() == db::DbCause::NoRight;
        report.problem(steps[Login], refused ? refusal(e, "the right to log in") : std::string(e.what()) + "; "
                                                                                        + loginAdvice(e));
        return skipRest(Columns, "no login");
    }
    const std::string schema = db::schemaScriptForDbms(refusal.dbms);

    // 4. Every table and column the writer and each feedback that is on read or write.
    Needs needs;
    if (method == 1) {
        needs.add(intake::RideWriter::columnsUsed(), "the ride writer");
        if (feedbackOn)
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
                                               + "; add them as " + schema + " shows");
        else
            report.ok(steps[Columns], joined(seen) + " as " + joined(needs.users, " and ")
                                          + (needs.users.size() == 1 ? " uses them" : " use them"));
    } catch (const db::DbError& e) {
        report.problem(steps[Columns], "the driver's catalog did not answer: " + refusal(e, "the right to read "
                                                                                            "the catalog"));
        if (e.isTimeOut())
            return skipRest(RideNumbers, "the database did not answer in time");
        if (e.cause() == db::DbCause::NotADatabase)
            return skipRest(RideNumbers, "no database");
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

    // Each of the link's own writes, in a transaction rolled back: what the
    // database refuses is the link's next run's failure.
    // The table's write lock is first taken and let go on its own, so that
    // what the lock says (another link holds it, the machine's lock file
    // cannot be used) reaches the check, not only the link's log.
    const auto rehearsed = [&](const std::function<void()>& body, const std::string& step, const std::string& table,
                               const std::string& rights, const std::string& done, const std::string& otherwise = {}) {
        std::vector<std::string> notices;
        try {
            db.beginRehearsal();
            {
                const db::WriteLock lock(db, table, [&](const std::string& why) {
                    notices.push_back(why.empty() ? "another link holds the write lock of " + table + "; waited for it"
                                                  : why);
                });
            }
            body();
            db.endRehearsal();
            if (notices.empty())
                report.ok(step, done + " (lock files in " + db::WriteLock::lockFolder() + "); rolled back, nothing kept");
            else
                report.warning(step, done + "; rolled back, nothing kept; but " + joined(notices, "; "));
            return true;
        } catch (const std::exception& e) {
            db.endRehearsal();
            report.problem(step, refusal(e, rights, otherwise));
            return false;
        }
    };

    // 5. Where new ride numbers come from; none is drawn that a rollback cannot give back.
    if (method != 1) {
        report.ok(steps[RideNumbers], "link method 0 books by booking key, without ride numbers");
    } else if (!missingTables.count(intake::RideWriter::tableWritten())) {
        const std::string source = db::rideNumberSource(db);
        int next = 0;
        bool timedOut = false;
        const bool numbered = [&] {
            try {
                db.beginRehearsal();
                next = db::nextRideNumber(db);
                db.endRehearsal();
                return true;
            } catch (const std::exception& e) {
                db.endRehearsal();
                const auto* dbError = dynamic_cast<const db::DbError*>(&e);
                timedOut = dbError && dbError->isTimeOut();
                report.problem(steps[RideNumbers], "no ride numbers: " + refusal(e, "SELECT and UPDATE on it")
                                                       + (dbError && dbError->cause() != db::DbCause::Other
                                                              ? ""
                                                              : "; " + source + " is needed as " + schema + " shows"));
                return false;
            }
        }();
        // Each step after would wait as long again.
        if (timedOut)
            return skipRest(Writer, "the database did not answer in time");
        if (numbered)
            report.ok(steps[RideNumbers],
                      db.supportsProcedures()
                          ? source + " is there (not called: a number it gives is not given back)"
                          : source + " gives the next number (" + std::to_string(next) + "); rolled back");
    } else {
        report.skipped(steps[RideNumbers], "the table is missing");
    }

    // 6. The writer's own booking and change of a made-up trip, write lock included.
    const char* const written = method == 0 ? intake::PlanningWriter::tableWritten() : intake::RideWriter::tableWritten();
    if (missingTables.count(written)) {
        report.skipped(steps[Writer], "the table is missing");
    } else {
        const db::DateTime tripTime = now();
        rehearsed(
            [&] {
                for (const int status : {0, 6}) {
                    const auto trip = madeUpTrip(status);
                    if (method == 0) {
                        intake::PlanningWriter(settings, shell, db, [] { return 0; }).write(*trip, tripTime);
                    } else {
                        std::vector<std::string> memo;
                        if (intake::RideWriter(settings, shell, db).write(*trip, tripTime, memo)
                            != intake::TripWritten::Booked)
                            throw std::runtime_error("the made-up trip was not booked");
                    }
                }
            },
            steps[Writer], written, std::string("SELECT, INSERT and UPDATE on ") + written,
            std::string("a made-up trip with the longest texts booked and changed in ") + written
                + " as the link writes it, under the write lock");
    }

    // 7. Each feedback that is on: its selection and the move of a made-up row.
    for (size_t i = Feedback; i < steps.size(); ++i) {
        const feedback::FeedbackKind kind =
            steps[i] == "status feedback" ? feedback::FeedbackKind::Status : feedback::FeedbackKind::Invoice;
        if (missingTables.count(feedback::FeedbackJob::tableWritten())) {
            report.skipped(steps[i], "the table is missing");
            continue;
        }
        feedback::FeedbackJob job(settings, shell, connections, {});
        rehearsed([&] { job.rehearse(kind); }, steps[i], feedback::FeedbackJob::tableWritten(),
                  std::string("SELECT and UPDATE on ") + feedback::FeedbackJob::tableWritten(),
                  std::string("its rows read and a made-up row moved to its end status in ")
                      + feedback::FeedbackJob::tableWritten() + " under the write lock",
                  std::string("; the feedback reads StandaardDebiteur and its status numbers (")
                      + (kind == feedback::FeedbackKind::Status ? "xbss, xbes" : "xfss, xfes")
                      + ") as whole numbers: write each as one");
    }
}

}  // namespace orvanta::tool
