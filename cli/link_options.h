#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "service/http_transport.h"

namespace orvanta::cli {

// What the link's own options set, for serve, the trial runs and check.
struct LinkOptions {
    std::filesystem::path settingsFile;  // empty: not given
    std::string endpoint;
    service::TransportOptions transport = service::TransportOptions::defaults();
    std::string planningOdbc;  // link method 0 on another ODBC database
    // How long one statement may take in this run (the link's own is 30 s).
    std::optional<std::chrono::seconds> statementLimit;
    // With keepCaFileFaults a CA file that cannot be used is left out and said
    // in caFileFaults (the check); else it is a usage error.
    bool keepCaFileFaults = false;
    std::vector<std::string> caFileFaults;
};

enum class LinkOption { Settings, ServiceHost, Endpoint, CaFile, PlanningOdbc, StatementLimit };

// serve's options besides its settings file: all that a unit's
// ORVANTA_SERVE_OPTIONS may give (the unit gives --settings itself).
inline constexpr LinkOption kServeOptions[] = {LinkOption::ServiceHost, LinkOption::Endpoint, LinkOption::CaFile};
// The job commands' (and check's) options besides --settings.
inline constexpr LinkOption kJobOptions[] = {LinkOption::ServiceHost, LinkOption::Endpoint, LinkOption::CaFile,
                                             LinkOption::PlanningOdbc, LinkOption::StatementLimit};

// When args[i] is one of `accepted` (--settings always is), its value goes
// into `into`, i is moved onto it, and true is returned. Throws UsageError for
// a missing or wrong value and for --settings given twice.
bool takeLinkOption(const std::vector<std::string>& args, size_t& i, std::span<const LinkOption> accepted,
                    LinkOptions& into);

// Whether `word` is one of `options`.
bool isLinkOption(const std::string& word, std::span<const LinkOption> options);

// "[--service-host HOST] [--endpoint URL] ...", for a usage line.
std::string linkOptionsUsage(std::span<const LinkOption> options);
// "--service-host HOST, --endpoint URL and --ca-file FILE", for a sentence.
std::string linkOptionsSaid(std::span<const LinkOption> options);

}  // namespace orvanta::cli
