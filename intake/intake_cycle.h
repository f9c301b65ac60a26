#pragma once

#include <functional>
#include <memory>

#include "config/database_connections.h"
#include "config/job_host.h"
#include "config/settings_record.h"
#include "service/web_service_soap.h"

namespace orvanta::intake {

// Makes one service client (the window uses the factory's defaults; the
// command line and the tests point it elsewhere).
using ClientFactory = std::function<std::shared_ptr<service::WebServiceSoap>()>;

// One intake run: fetch the trips, hand each to the writer of the link method,
// confirm it. Errors that end the run are thrown to the caller (the window's
// error hook logs them); db::SilentAbort ends it without a word.
class IntakeCycle {
public:
    IntakeCycle(const config::SettingsRecord& settings, config::JobHost& host,
                config::DatabaseConnections& connections, ClientFactory makeClient,
                std::function<int()> random = {});

    void Rittenophalen();

private:
    const config::SettingsRecord& settings_;
    config::JobHost& host_;
    config::DatabaseConnections& connections_;
    ClientFactory makeClient_;
    std::function<int()> random_;
};

}  // namespace orvanta::intake
