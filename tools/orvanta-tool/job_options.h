#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "config/settings_map.h"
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
    config::SettingsMap settings;

    std::shared_ptr<service::WebServiceSoap> makeClient() const;
};

// Parses "[--service-host HOST] [--endpoint URL] [--ca-file FILE] [--planning-odbc STRING] [NAME=VALUE ...]"; throws cli::UsageError.
JobOptions parseJobOptions(const std::vector<std::string>& args);

}  // namespace orvanta::tool
