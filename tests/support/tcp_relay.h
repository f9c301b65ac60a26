#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanta::test {

// A TCP relay on loopback in front of a server on 127.0.0.1:targetPort. It
// adds a set latency to every round trip (half on the way in, half on the
// way out) and counts round trips: a burst of client messages answered by
// the server counts one, however many segments either side uses.
class TcpRelay {
public:
    explicit TcpRelay(int targetPort, std::chrono::microseconds latency = {});
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    int port() const { return port_; }
    // For connections and bytes from now on.
    void setLatency(std::chrono::microseconds latency) { latency_ = latency.count(); }
    // Over every connection so far.
    std::uint64_t roundTrips() const { return roundTrips_; }
    int connections() const { return connections_; }

private:
    void acceptLoop();
    void relay(int client, int server);

    int targetPort_;
    int port_ = 0;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::atomic<std::int64_t> latency_;
    std::atomic<std::uint64_t> roundTrips_{0};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::vector<std::thread> pipes_;
    std::thread acceptor_;
};

}  // namespace orvanta::test
