#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "config/settings_map.h"
#include "jobs/database_connections.h"
#include "service/http_transport.h"
#include "service/web_service_soap.h"

namespace orvanta::tool {

// What the job subcommands share: where the service is, which CAs to trust,
// and the settings (defaults, the settings file, the passwords from
// ORVANTA_DB_PASSWORD / ORVANTA_SOAP_PASSWORD, then NAME=VALUE pairs in order).
struct JobOptions {
    std::string endpoint;
    service::TransportOptions transport = service::TransportOptions::defaults();
    std::string planningOdbc;  // --planning-odbc: link method 0 on another ODBC database
    // --statement-limit: how long one statement may take in this run (the link's own is 30 s).
    std::optional<std::chrono::seconds> statementLimit;
    config::SettingsMap settings;

    std::shared_ptr<service::WebServiceSoap> makeClient() const;
    // Applies what the options change in the run's connections.
    void applyTo(jobs::DatabaseConnections& connections) const;
};

// Parses "[--service-host HOST] [--endpoint URL] [--ca-file FILE] [--planning-odbc STRING]
// [--statement-limit SECONDS] [NAME=VALUE ...]"; throws cli::UsageError.
JobOptions parseJobOptions(const std::vector<std::string>& args);

}  // namespace orvanta::tool
