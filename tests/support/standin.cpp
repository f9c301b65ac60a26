#include "tests/support/standin.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orvanta::test {

std::string RecordedRequest::header(const std::string& name) const
{
    // Header names compare without regard to case, as in HTTP; when a header is repeated, the
    // first one sent wins.
    for (const auto& [k, v] : headers)
        if (QString::fromStdString(k).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

StandIn::StandIn(const std::string& scenarioJson, const std::string& cert)
{
    setScenario(scenarioJson);
    const std::string script = ORVANTA_SOURCE_DIR "/tools/standin/orvanta-standin";
    const std::string pki = ORVANTA_TEST_PKI_DIR;
    ChildSpec spec;
    spec.args = {hostPython(),    hostPath(script),
                 "--cert",        hostPath(pki + "/" + cert + ".pem"),
                 "--key",         hostPath(pki + "/server.key"),
                 "--scenario",    hostPath(dir_.file("scenario.json")),
                 "--record",      hostPath(dir_.file("record.jsonl")),
                 "--port-file",   hostPath(dir_.file("port")),
                 "--max-seconds", "900"};
    program_ = std::make_unique<HostProgram>(spec, dir_.file("stop"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string port = readFile(dir_.file("port"));
        if (!port.empty()) {
            port_ = std::stoi(port);
            return;
        }
        if (program_->ended())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the stand-in service did not start");
}

StandIn::~StandIn() = default;

void StandIn::setScenario(const std::string& scenarioJson)
{
    // Replaced, not rewritten, so the stand-in sees a new file.
    writeFile(dir_.file("scenario.json.tmp"), scenarioJson);
    // A rename within one folder swaps the file in one step: a reader finds the old scenario or
    // the new one, not half of either.
    std::filesystem::rename(dir_.file("scenario.json.tmp"), dir_.file("scenario.json"));
}

std::string StandIn::endpoint() const
{
    return "https://localhost:" + std::to_string(port_) + "/WebService.asmx";
}

std::vector<RecordedRequest> StandIn::requests() const
{
    std::vector<RecordedRequest> out;
    std::istringstream lines(readFile(dir_.file("record.jsonl")));
    for (std::string line; std::getline(lines, line);) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        RecordedRequest r;
        r.conn = o["conn"].toInt();
        r.method = o["method"].toString().toStdString();
        r.path = o["path"].toString().toStdString();
        r.op = o["op"].toString().toStdString();
        // The body travels as base64, so bytes that are not valid UTF-8 survive the JSON line.
        r.body = QByteArray::fromBase64(o["body_b64"].toString().toLatin1()).toStdString();
        for (const QJsonValue& h : o["headers"].toArray())
            r.headers.emplace_back(h.toArray()[0].toString().toStdString(), h.toArray()[1].toString().toStdString());
        out.push_back(std::move(r));
    }
    return out;
}

int StandIn::connections() const
{
    std::set<int> ids;
    // A set, as one connection may carry several requests: conn values 1, 1 and 2 give 2.
    for (const auto& r : requests())
        ids.insert(r.conn);
    return int(ids.size());
}

std::string StandIn::caPem()
{
    return readFile(localPath(ORVANTA_TEST_PKI_DIR "/ca.pem"));
}

service::TransportOptions StandIn::trustingOptions()
{
    service::TransportOptions o = service::TransportOptions::defaults();
    o.extraCaPem = caPem();
    return o;
}

int closedPort()
{
    return freeLoopbackPort();
}

}  // namespace orvanta::test
