#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/main_window.h"
#include "service/soap_client.h"
#include "tests/support/standin.h"

namespace orvanta::test {

// A timer that ticks only when the test says so: virtual time.
class ManualTimer : public app::JobTimer {
public:
    void start() override { active_ = true; ++starts; }
    void stop() override { active_ = false; }
    void setInterval(int ms) override { interval_ = ms; }
    int interval() const override { return interval_; }
    bool isActive() const override { return active_; }
    // A tick as the event loop would deliver it: only while running.
    void fire()
    {
        if (active_ && onTimeout)
            onTimeout();
    }
    int starts = 0;

private:
    bool active_ = false;
    int interval_ = 0;
};

// The window with manual timers, the stand-in service and, when given, a fixed clock.
struct WindowUnderTest {
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit WindowUnderTest(const StandIn* standin = nullptr, Clock clock = {})
    {
        app::WindowServices services;
        if (clock)
            services.clock = std::move(clock);
        services.makeTimer = [this] {
            auto t = std::make_unique<ManualTimer>();
            timers.push_back(t.get());
            return t;
        };
        if (standin) {
            const std::string endpoint = standin->endpoint();
            services.makeClient = [endpoint] {
                return service::GetWebServiceSoap(false, endpoint,
                                                  std::make_shared<service::SoapClient>(StandIn::trustingOptions()));
            };
        }
        window = std::make_unique<app::TFOrvanta>(std::move(services));
    }
    ManualTimer& mainTimer() { return *timers.at(0); }
    ManualTimer& updateTimer() { return *timers.at(1); }
    ManualTimer& bestemTimer() { return *timers.at(2); }
    ManualTimer& factuurTimer() { return *timers.at(3); }
    std::vector<std::string> logMessages() const;  // the log's lines without their time stamps

    std::vector<ManualTimer*> timers;
    std::unique_ptr<app::TFOrvanta> window;
};

}  // namespace orvanta::test
