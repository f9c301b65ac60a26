#include "feedback/feedback_job.h"

#include <QSqlField>
#include <QSqlRecord>

#include <stdexcept>

#include "db/errors.h"
#include "feedback/history_row_key.h"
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

// The whole text must be a whole number, as a parameter bound as an integer requires.
int wholeNumber(const std::string& text)
{
    return service::parseInteger(text);
}

}  // namespace

FeedbackJob::FeedbackJob(const config::SettingsRecord& settings, config::JobHost& host,
                         config::DatabaseConnections& connections, intake::ClientFactory makeClient)
    : settings_(settings), host_(host), connections_(connections), makeClient_(std::move(makeClient))
{
}

void FeedbackJob::run(FeedbackKind kind)
{
    const auto client = makeClient_();
    if (settings_.choice("Koppelingsmethode") != 1)
        return;
    try {
        sendRows(kind, *client);
    } catch (const std::exception& e) {
        host_.log(e.what());
        throw;
    }
}

void FeedbackJob::sendRows(FeedbackKind kind, service::WebServiceSoap& client)
{
    db::Connection& db = connections_.myLocalOne();
    const Statuses statuses = statusSettings(kind);
    const int debtor = wholeNumber(settings_.text("StandaardDebiteur"));
    const int start = wholeNumber(settings_.text(statuses.start));

    db.open();
    const HistoryRowKey key(db);
    QString columns = QStringLiteral("PROC_ID, BEDRAG_15, FAK_OMS_1, FAKTUUR, EXTERN_1, DEBITEUR");
    for (const QString& k : key.keyColumns())
        columns += QStringLiteral(", ") + k;
    QString sql = QStringLiteral("SELECT %1 FROM VELBOHIS WHERE DEBITEUR = ? AND PROC_ID = ? AND EXTERN_1 > ?")
                      .arg(columns);
    if (kind == FeedbackKind::Invoice)
        sql += QStringLiteral(" AND FAKTUUR IS NOT NULL");

    // The selection is read whole first, so writing PROC_ID back never runs
    // into an open cursor on the same table.
    std::vector<QSqlRecord> rows;
    {
        QSqlQuery select = db.prepare(sql);
        select.bindValue(0, debtor);
        select.bindValue(1, start);
        select.bindValue(2, QString(QLatin1String("")));  // empty, not null: "present and not empty"
        db::Connection::exec(select);
        while (select.next())
            rows.push_back(select.record());
    }

    const std::string login = settings_.text("SoapInlognaam");
    const std::string passwd = settings_.text("SoapWachtwoord");
    service::TripUpdate update;
    for (const QSqlRecord& row : rows) {
        const std::string tripNumber = row.value(QStringLiteral("EXTERN_1")).toString().toStdString();
        update.TripId = wholeNumber(tripNumber);
        update.ExtRemarks.set(row.value(QStringLiteral("FAK_OMS_1")).toString().toStdString());
        update.StatusCode = 3;
        update.Price = kind == FeedbackKind::Invoice ? row.value(QStringLiteral("BEDRAG_15")).toDouble() : 0.0;

        const auto reply = client.updateTrip(login, passwd, update);
        host_.letMessagesThrough();
        // A reply without a record carries no acceptance: as refused, code 0.
        const int code = reply ? reply->Code : 0;
        if (code == 100) {
            const std::string end = settings_.text(statuses.end);
            const QVariant procId = end.empty() ? QVariant(QMetaType::fromType<int>()) : QVariant(wholeNumber(end));
            key.setProcId(db, row, procId);
        } else {
            host_.log("Fout bijwerken rit " + tripNumber + " code: " + std::to_string(code));
        }
        host_.letMessagesThrough();
        host_.letMessagesThrough();
    }
}

}  // namespace orvanta::feedback
