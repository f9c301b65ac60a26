/*
 * Builds a main window whose timers a test fires by hand and, on request, whose clock and service
 * are replaced. The constructor fills the shell options, lets the caller's configure function
 * change them last, and then creates the window, which asks for its timers through makeTimer.
 */
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/main_window.h"
#include "service/soap_client.h"
#include "tests/support/manual_timer.h"
#include "tests/support/standin.h"

namespace orvanta::test {

// The window with manual timers, the stand-in service and, when given, a fixed clock.
struct WindowUnderTest {
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit WindowUnderTest(const StandIn* standin = nullptr, Clock clock = {},
                             const std::function<void(shell::ShellOptions&)>& configure = {})
    {
        shell::ShellOptions services;
        if (clock)
            services.clock = std::move(clock);
        // The lambda keeps this, so the fixture must stay where it was built. The window's side
        // owns the timers; the list only notes their addresses.
        services.schedule.makeTimer = [this] {
            auto t = std::make_unique<ManualTimer>();
            timers.push_back(t.get());
            return t;
        };
        if (standin) {
            const std::string endpoint = standin->endpoint();
            services.makeClient = [endpoint] {
                return service::GetWebServiceSoap(endpoint,
                                                  std::make_shared<service::SoapClient>(StandIn::trustingOptions()));
            };
        }
        if (configure)
            configure(services);
        window = std::make_unique<app::MainWindow>(std::move(services));
    }
    // The index is the order in which the timers were requested, so a change of that order must be
    // followed here.
    ManualTimer& armingTimer() { return *timers.at(0); }
    ManualTimer& intakeTimer() { return *timers.at(1); }
    ManualTimer& statusFeedbackTimer() { return *timers.at(2); }
    ManualTimer& invoiceFeedbackTimer() { return *timers.at(3); }
    std::vector<std::string> logMessages() const;  // the log's lines without their time stamps

    std::vector<ManualTimer*> timers;
    std::unique_ptr<app::MainWindow> window;
};

}  // namespace orvanta::test
