#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "service/http_transport.h"
#include "tests/support/host_side.h"
#include "tests/support/temp_dir.h"

namespace orvanta::test {

// One request as the stand-in recorded it.
struct RecordedRequest {
    int conn = 0;  // connection number, from 1
    std::string method, path, op;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;                                          // raw bytes
    std::string header(const std::string& name) const;         // "" when absent
};

// The stand-in trip service as a child process on a free loopback port,
// answering from a scenario (JSON, see tools/standin/README.md).
class StandIn {
public:
    // cert: "server" (localhost), "wronghost", "expired" or "selfsigned" (no trusted CA).
    explicit StandIn(const std::string& scenarioJson = "{}", const std::string& cert = "server");
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    // Takes effect from the next request on.
    void setScenario(const std::string& scenarioJson);
    std::string endpoint() const;  // https://localhost:PORT/WebService.asmx
    int port() const { return port_; }
    std::vector<RecordedRequest> requests() const;
    int connections() const;  // distinct connections that carried a request

    static std::string caPem();                          // the test CA
    static service::TransportOptions trustingOptions();  // system store + the test CA

private:
    TempDir dir_;
    std::unique_ptr<HostProgram> program_;
    int port_ = 0;
};

// A loopback port with nothing listening on it.
int closedPort();

}  // namespace orvanta::test
