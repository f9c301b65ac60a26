#include "feedback/feedback_job.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "db/errors.h"
#include "db/write_transaction.h"
#include "feedback/history_row_key.h"
#include "jobs/wait_notice.h"
#include "platform/ascii_case.h"
#include "service/errors.h"
#include "service/value_text.h"

namespace orvanta::feedback {
namespace {

struct Statuses {
    const char* start;
    const char* end;
};

Statuses statusSettings(FeedbackKind kind)
{
    return kind == FeedbackKind::Status ? Statuses{"xbss", "xbes"} : Statuses{"xfss", "xfes"};
}

// Kept beside sendRows(): a column it comes to read or write goes here too.
constexpr db::NeededColumn kColumnsUsed[] = {
    {"VELBOHIS", "PROC_ID", db::ColumnUse::Number}, {"VELBOHIS", "BEDRAG_15", db::ColumnUse::Number},
    {"VELBOHIS", "FAK_OMS_1", db::ColumnUse::Text}, {"VELBOHIS", "FAKTUUR", db::ColumnUse::Any},
    {"VELBOHIS", "EXTERN_1", db::ColumnUse::Text},  {"VELBOHIS", "DEBITEUR", db::ColumnUse::Number},
};

}  // namespace

const char* FeedbackJob::tableWritten()
{
    return "VELBOHIS";
}

std::span<const db::NeededColumn> FeedbackJob::columnsUsed()
{
    return kColumnsUsed;
}

FeedbackJob::FeedbackJob(const config::SettingsRecord& settings, jobs::JobHost& host,
                         jobs::DatabaseConnections& connections, jobs::ClientFactory makeClient)
    : settings_(settings), host_(host), connections_(connections), makeClient_(std::move(makeClient))
{}

FeedbackOutcome FeedbackJob::run(FeedbackKind kind)
{
    FeedbackOutcome outcome;
    run(kind, outcome);
    return outcome;
}

void FeedbackJob::run(FeedbackKind kind, FeedbackOutcome& outcome)
{
    outcome = {};
    const auto client = makeClient_();
    if (settings_.choice("Koppelingsmethode") != 1)
        return;
    // The connection is let go when the run ends, so no login outlives it.
    // A failure goes to the error hook, which says it: once, as an error line,
    // as for every job.
    const jobs::DatabaseConnections::RunScope connectionsOfThisRun(connections_);
    sendRows(kind, *client, outcome);
}

void FeedbackJob::reportAgain(FeedbackKind kind, std::int64_t tripId, FeedbackOutcome& outcome)
{
    onlyTrip_ = std::to_string(tripId);
    run(kind, outcome);
    onlyTrip_.reset();
}

std::vector<db::Row> FeedbackJob::startRows(FeedbackKind kind, db::Connection& db, const HistoryRowKey& key)
{
    const Statuses statuses = statusSettings(kind);
    // Numbers here are read strictly, the whole text a number: they are bound as integer parameters.
    const int debtor = service::parseInteger(settings_.text("StandaardDebiteur"));
    const int start = service::parseInteger(settings_.text(statuses.start));

    std::string columns = "PROC_ID, BEDRAG_15, FAK_OMS_1, FAKTUUR, EXTERN_1, DEBITEUR";
    for (const std::string& k : key.quotedKeyColumns())
        columns += ", " + k;
    std::string sql = "SELECT " + columns + " FROM VELBOHIS WHERE DEBITEUR = ? AND PROC_ID = ? AND EXTERN_1 > ?";
    if (kind == FeedbackKind::Invoice)
        sql += " AND FAKTUUR IS NOT NULL";
    if (onlyTrip_)
        sql += " AND EXTERN_1 = ?";

    // The selection is read whole first, so writing PROC_ID back never runs
    // into an open cursor on the same table.
    db::Statement select(db, sql);
    select.bind(0, debtor);
    select.bind(1, start);
    select.bind(2, "");  // empty, not null: "present and not empty"
    if (onlyTrip_)
        select.bind(3, *onlyTrip_);
    select.execute();
    return select.rows();
}

db::Value FeedbackJob::endStatus(FeedbackKind kind) const
{
    // Read at the moment of use, as every setting.
    const std::string end = settings_.text(statusSettings(kind).end);
    return end.empty() ? db::Value::null(db::Value::Kind::Integer) : db::Value(service::parseInteger(end));
}

void FeedbackJob::rehearse(FeedbackKind kind)
{
    db::Connection& db = connections_.rideConnection();
    db.open();
    const HistoryRowKey key(db);
    db::Row madeUp;
    for (db::Row& row : startRows(kind, db, key))
        madeUp = std::move(row);
    if (madeUp.names.empty()) {
        const auto add = [&](const std::string& name, db::Value value) {
            madeUp.names.push_back(name);
            madeUp.values.push_back(std::move(value));
        };
        add("PROC_ID", service::parseInteger(settings_.text(statusSettings(kind).start)));
        add("EXTERN_1", db::Value::null(db::Value::Kind::Text));
        add("DEBITEUR", service::parseInteger(settings_.text("StandaardDebiteur")));
        for (const std::string& k : key.keyColumns())
            add(k, db::Value::null(db::Value::Kind::Integer));
    }
    // No trip has this number, and a key column is never NULL: the row matches none.
    for (std::size_t i = 0; i < madeUp.names.size(); ++i) {
        const auto same = [&](std::string_view column) {
            return platform::sameIgnoringAsciiCase(madeUp.names[i], column);
        };
        const bool keyColumn = std::any_of(key.keyColumns().begin(), key.keyColumns().end(), same);
        if (same("EXTERN_1"))
            madeUp.values[i] = db::Value("-1");
        else if (keyColumn)
            madeUp.values[i] = db::Value::null(madeUp.values[i].kind());
    }
    jobs::WaitNotice waitNotice(host_);
    db::inWriteLockedTransaction(db, "VELBOHIS", waitNotice.callback(), [&] {
        key.stillUnreported(db, madeUp);
        key.changeProcId(db, madeUp, endStatus(kind));
        return true;
    });
}

void FeedbackJob::sendRows(FeedbackKind kind, service::WebServiceSoap& client, FeedbackOutcome& outcome)
{
    db::Connection& db = connections_.rideConnection();
    db.open();
    const HistoryRowKey key(db);
    const std::vector<db::Row> rows = startRows(kind, db, key);

    service::TripUpdate update;
    jobs::WaitNotice waitNotice(host_);
    for (const db::Row& row : rows) {
        if (host_.shouldStop())
            return;  // the rows before are reported and moved; the rest wait for the next run
        const std::string tripNumber = row["EXTERN_1"].toText();
        update.TripId = service::parseInteger(tripNumber);
        update.ExtRemarks.set(row["FAK_OMS_1"].toText());
        update.StatusCode = 3;
        update.Price = kind == FeedbackKind::Invoice ? row["BEDRAG_15"].toDouble() : 0.0;

        // Each row is reported and moved under the write lock, after making
        // sure no other link running at the same time reported it already.
        std::optional<int> refusedCode;
        std::string refusedMessage;
        const bool reported = db::inWriteLockedTransaction(db, "VELBOHIS", waitNotice.callback(), [&] {
            if (!key.stillUnreported(db, row))
                return false;
            // Read at the moment of use, as every setting.
            const std::string login = settings_.text("SoapInlognaam");
            const std::string passwd = settings_.text("SoapWachtwoord");
            const auto reply = client.updateTrip(login, passwd, update);
            host_.atSafePoint();
            // A reply without a record carries no acceptance: as refused, code 0.
            const int code = reply ? reply->Code : 0;
            if (code != 100) {
                refusedCode = code;
                refusedMessage = reply ? reply->Message_.value() : "geen antwoord";
                return false;
            }
            key.setProcId(db, row, endStatus(kind));
            return true;
        });
        const auto event = [&](jobs::TripEventKind kind) -> jobs::TripEvent& {
            return outcome.events.emplace_back(host_.now(), kind, update.TripId);
        };
        if (reported) {
            ++outcome.reported;
            event(jobs::TripEventKind::Reported).reason = kind == FeedbackKind::Invoice ? "factuur" : "bezet";
        } else if (refusedCode) {
            ++outcome.refused;
            jobs::TripEvent& refused = event(jobs::TripEventKind::ReportRefused);
            refused.code = *refusedCode;
            refused.reason = (kind == FeedbackKind::Invoice ? "factuur: " : "bezet: ") + refusedMessage;
            host_.log("Fout bijwerken rit " + tripNumber + " code: " + std::to_string(*refusedCode));
        } else {
            continue;  // reported by another link in the meantime
        }
        host_.atSafePoint();
        host_.atSafePoint();
    }
}

}  // namespace orvanta::feedback
