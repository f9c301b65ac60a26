#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orvanta::service {

struct TransportOptions {
    // PEM text of CAs trusted besides the system store; by default the one
    // baked into the build.
    std::string extraCaPem;
    // Our own bounds on network waits, so a silent or dawdling peer cannot
    // block the window or the service for ever: the TCP/TLS connect, a stall
    // (no byte moved) during a call, and the call as a whole. The total leaves
    // room for the largest answer (10,000 trips, ~15 MB) on a slow line.
    std::chrono::seconds connectTimeout{30};
    std::chrono::seconds stallLimit{60};
    std::chrono::seconds totalLimit{300};
    // Tests: runs inside the transfer's header and body callbacks before a
    // piece is kept, so a failure there (out of memory) can be staged.
    enum class Piece { Header, Body };
    std::function<void(Piece)> onPiece;

    static TransportOptions defaults();
};

// One HTTP(S) POST per exchange over a connection kept between exchanges.
// Every failure is a TransportError; after one the connection is closed and
// the next exchange opens a new one.
class HttpTransport {
public:
    explicit HttpTransport(TransportOptions options = TransportOptions::defaults());
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Refuses schemes other than http and https; closes an open connection.
    void setEndpoint(const std::string& url);
    const std::string& endpoint() const noexcept { return endpoint_; }
    void setSoapAction(const std::string& action) { soapAction_ = action; }

    // Posts the UTF-8 request body, returns the raw response body.
    std::string execute(const std::string& body);
    void close();

private:
    void open();

    TransportOptions options_;
    std::string endpoint_;
    std::string soapAction_;
    void* curl_ = nullptr;  // CURL*: the connection lives in the handle
};

}  // namespace orvanta::service
