#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "config/writable_settings.h"
#include "service/http_transport.h"
#include "service/web_service_soap.h"
#include "shell/link_files.h"

namespace orvanta::tool {

// What the job subcommands share: which link (a settings file, or a unit's
// with --instance/--service), where the service is, which CAs to trust, and
// what this run changes in its settings.
struct JobOptions {
    std::optional<shell::UnitRun> unit;
    std::filesystem::path settingsFile;  // empty: the defaults
    std::string endpoint;
    service::TransportOptions transport = service::TransportOptions::defaults();
    std::string planningOdbc;  // --planning-odbc: link method 0 on another ODBC database
    // --statement-limit: how long one statement may take in this run (the link's own is 30 s).
    std::optional<std::chrono::seconds> statementLimit;
    std::vector<std::string> assignments;  // NAME=VALUE, in order
    // CA files left out, each with why (only where the caller keeps them: the check).
    std::vector<std::string> caFileFaults;

    std::shared_ptr<service::WebServiceSoap> makeClient() const;
    // On the settings as loaded: the passwords from ORVANTA_DB_PASSWORD /
    // ORVANTA_SOAP_PASSWORD, then the NAME=VALUE pairs in order. Throws cli::UsageError.
    void applyOverrides(config::WritableSettings& settings) const;
};

// The job commands' usage line.
extern const char* const kJobUsage;

// Parses "[--settings FILE | --instance NAME | --service] [--service-host HOST] [--endpoint URL]
// [--ca-file FILE] [--planning-odbc STRING] [--statement-limit SECONDS] [NAME=VALUE ...]";
// throws cli::UsageError (with `usage` for --help and an unknown option). --instance and
// --service put the unit's environment in place.
// With `keepCaFaults` a CA file that cannot be used is left out and said in
// caFileFaults instead.
JobOptions parseJobOptions(std::vector<std::string> args, const char* usage = kJobUsage, bool keepCaFaults = false);

}  // namespace orvanta::tool
