#pragma once

#include <QJsonObject>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/host_side.h"
#include "tests/support/temp_dir.h"

namespace orvanta::test {

// tests/support/tds_listener.py as a child process on a free loopback port:
// it plays SQL Server's side of TDS well enough for FreeTDS to log in and run
// statements, and records every request it reads (see the script for the
// format of a record).
class TdsListener {
public:
    TdsListener();
    ~TdsListener();
    TdsListener(const TdsListener&) = delete;
    TdsListener& operator=(const TdsListener&) = delete;

    int port() const { return port_; }

    // A SELECT whose text holds `match` answers with these columns
    // ([["name", "nvarchar"|"int"|"bigint"], ...]) and rows (JSON arrays);
    // any other SELECT gives no rows.
    void answer(const std::string& match, const std::string& columnsJson, const std::string& rowsJson);
    // A statement changing rows whose text holds `match` counts `rows` rows.
    void answerCount(const std::string& match, int rows);
    // ... or, from a statement holding `match` on, the session answers nothing at all.
    void answerNothingFrom(const std::string& match);
    // ... or answers with a count, then this error (class 16), then the
    // statement's end marked failed. `countIn` is the token the count comes
    // in: "DONEINPROC" (a trigger's statement, as a trigger without SET
    // NOCOUNT ON that changes a row and then raises makes SQL Server answer),
    // "DONEPROC" (a procedure the statement runs) or "DONE" (an earlier
    // statement of a batch).
    void answerErrorAfterCount(const std::string& match, int number, const std::string& message,
                               const std::string& countIn = "DONEINPROC");

    // Every request read so far, in order ("kind": login, batch, rpc, tm, ...).
    std::vector<QJsonObject> requests() const;
    // The RPC requests only; and those carrying a statement whose text holds `sqlPart`.
    std::vector<QJsonObject> calls() const;
    std::vector<QJsonObject> callsOf(const std::string& sqlPart) const;

private:
    void add(const QJsonObject& answer);

    TempDir dir_;
    std::vector<std::string> answers_;
    std::unique_ptr<HostProgram> program_;
    int port_ = 0;
};

// The statement text an RPC carries (its @stmt), "" when it carries none.
std::string statementOf(const QJsonObject& call);
// The parameters of an RPC that stand for the statement's markers (@P1,
// @P2, ... as its declaration names them), in order.
std::vector<QJsonObject> markerParams(const QJsonObject& call);

}  // namespace orvanta::test
