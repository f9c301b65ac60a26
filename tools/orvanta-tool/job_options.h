#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/link_options.h"
#include "config/writable_settings.h"
#include "service/http_transport.h"
#include "service/web_service_soap.h"
#include "shell/link_files.h"

namespace orvanta::tool {

// What the job subcommands share: which link (a settings file, or a unit's
// with --instance/--service), where the service is, which CAs to trust, and
// what this run changes in its settings.
struct JobOptions : cli::LinkOptions {  // settingsFile empty: the defaults
    std::optional<shell::UnitRun> unit;
    std::vector<std::string> assignments;  // NAME=VALUE, in order

    std::shared_ptr<service::WebServiceSoap> makeClient() const;
    // On the settings as loaded: the passwords from ORVANTA_DB_PASSWORD /
    // ORVANTA_SOAP_PASSWORD, then the NAME=VALUE pairs in order. Throws cli::UsageError.
    void applyOverrides(config::WritableSettings& settings) const;
};

// The job commands' usage line.
const std::string& jobUsage();

// Parses "[--settings FILE | --instance NAME | --service] [--service-host HOST] [--endpoint URL]
// [--ca-file FILE] [--planning-odbc STRING] [--statement-limit SECONDS] [NAME=VALUE ...]";
// throws cli::UsageError (with `usage` for --help and an unknown option). --instance and
// --service put the unit's environment in place.
// With `keepCaFaults` a CA file that cannot be used is left out and said in
// caFileFaults instead.
JobOptions parseJobOptions(std::vector<std::string> args, const std::string& usage = jobUsage(),
                           bool keepCaFaults = false);

}  // namespace orvanta::tool
