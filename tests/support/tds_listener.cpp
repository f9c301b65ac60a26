#include "tests/support/tds_listener.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orvanta::test {

TdsListener::TdsListener()
{
    const std::string script = ORVANTA_SOURCE_DIR "/tests/support/tds_listener.py";
    ChildSpec spec;
    spec.args = {hostPython(), hostPath(script), hostPath(dir_.file("port")), hostPath(dir_.file("record.jsonl")),
                 hostPath(dir_.file("answers.json"))};
    program_ = std::make_unique<HostProgram>(spec, dir_.file("stop"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        if (const std::string port = readFile(dir_.file("port")); !port.empty()) {
            port_ = std::stoi(port);
            return;
        }
        if (program_->ended())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the TDS listener did not start");
}

TdsListener::~TdsListener() = default;

void TdsListener::answer(const std::string& match, const std::string& columnsJson, const std::string& rowsJson)
{
    QJsonObject o;
    o["match"] = QString::fromStdString(match);
    // Both texts must be JSON arrays. Text that does not parse, or holds something else, gives an
    // empty array here and no error, so a slip in a test shows up as missing columns or rows.
    o["columns"] = QJsonDocument::fromJson(QByteArray::fromStdString(columnsJson)).array();
    o["rows"] = QJsonDocument::fromJson(QByteArray::fromStdString(rowsJson)).array();
    add(o);
}

void TdsListener::answerCount(const std::string& match, int rows)
{
    QJsonObject o;
    o["match"] = QString::fromStdString(match);
    o["count"] = rows;
    add(o);
}

void TdsListener::answerNothingFrom(const std::string& match)
{
    QJsonObject o;
    o["match"] = QString::fromStdString(match);
    o["silent"] = true;
    add(o);
}

void TdsListener::answerErrorAfterCount(const std::string& match, int number, const std::string& message,
                                        const std::string& countIn)
{
    QJsonObject error;
    error["number"] = number;
    error["message"] = QString::fromStdString(message);
    error["count_in"] = QString::fromStdString(countIn);
    QJsonObject o;
    o["match"] = QString::fromStdString(match);
    o["error_after_count"] = error;
    add(o);
}

void TdsListener::add(const QJsonObject& answer)
{
    answers_.push_back(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString());
    std::string all = "[";
    // A comma goes before each rule but the first: rules a and b give [a,b].
    for (std::size_t i = 0; i < answers_.size(); ++i)
        all += (i ? "," : "") + answers_[i];
    // Replaced whole: the listener reads the file at every request.
    writeFile(dir_.file("answers.json.tmp"), all + "]");
    std::filesystem::rename(dir_.file("answers.json.tmp"), dir_.file("answers.json"));
}

std::vector<QJsonObject> TdsListener::requests() const
{
    std::vector<QJsonObject> out;
    std::istringstream lines(readFile(dir_.file("record.jsonl")));
    for (std::string line; std::getline(lines, line);)
        out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return out;
}

std::vector<QJsonObject> TdsListener::calls() const
{
    std::vector<QJsonObject> out;
    for (const QJsonObject& r : requests())
        if (r["kind"] == "rpc")
            out.push_back(r);
    return out;
}

std::vector<QJsonObject> TdsListener::callsOf(const std::string& sqlPart) const
{
    std::vector<QJsonObject> out;
    // A call without a statement is left out even for an empty sqlPart, which find would otherwise
    // match at position 0.
    for (const QJsonObject& c : calls())
        if (const std::string sql = statementOf(c); !sql.empty() && sql.find(sqlPart) != std::string::npos)
            out.push_back(c);
    return out;
}

std::string statementOf(const QJsonObject& call)
{
    // The parameter is found by name, in upper or lower case, and not by its position; a call
    // without one gives an empty string.
    for (const QJsonValue& p : call["params"].toArray())
        if (p["name"].toString().compare(QLatin1String("@stmt"), Qt::CaseInsensitive) == 0)
            return p["value"].toString().toStdString();
    return {};
}

std::vector<QJsonObject> markerParams(const QJsonObject& call)
{
    // Anchored at both ends and case-sensitive: @P1 and @P12 match, while @stmt, @params and @p1
    // do not. Static, so the pattern is built once and shared by later calls.
    static const QRegularExpression marker(QStringLiteral("^@P\\d+$"));
    std::vector<QJsonObject> out;
    for (const QJsonValue& p : call["params"].toArray())
        if (marker.match(p["name"].toString()).hasMatch())
            out.push_back(p.toObject());
    return out;
}

}  // namespace orvanta::test
