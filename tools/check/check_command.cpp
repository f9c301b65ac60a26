#include "tools/check/check_command.h"

#include <algorithm>
#include <iostream>

#include "cli/command_line.h"
#include "platform/user_account.h"
#include "tools/check/check_steps.h"
#include "tools/orvanta-tool/unit_option.h"

namespace orvanta::tool {
namespace {

const char* const kCheckUsage =
    "usage: orvanta-tool check [--settings FILE | --instance NAME | --service] [--service-host HOST]\n"
    "       [--endpoint URL] [--ca-file FILE] [--planning-odbc STRING] [--statement-limit SECONDS]";

// The check's own bounds on the service, so that one silent peer cannot hold
// the check for longer than a step may take.
constexpr auto kServiceConnect = std::chrono::seconds(10);
constexpr auto kServiceStall = std::chrono::seconds(15);
constexpr auto kServiceTotal = std::chrono::seconds(20);
// A longer --statement-limit is cut to this: one step, one bound.
constexpr auto kLongestStatement = std::chrono::seconds(15);

}  // namespace

void CheckReport::line(const char* verdict, const std::string& what, const std::string& found) const
{
    std::string text = verdict;
    text.resize(std::max<size_t>(text.size() + 1, 9), ' ');
    // One line per piece: a driver's message of several lines is joined.
    std::string said = found;
    for (char& c : said)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::cout << text << what << ": " << said << std::endl;
}

int CheckReport::finish() const
{
    if (problems_)
        std::cout << "check: " << problems_ << (problems_ == 1 ? " problem" : " problems")
                  << " that would stop the link"
                  << (warnings_ ? ", " + std::to_string(warnings_) + (warnings_ == 1 ? " warning" : " warnings") : "")
                  << std::endl;
    else if (warnings_)
        std::cout << "check: " << warnings_ << (warnings_ == 1 ? " warning" : " warnings")
                  << ", nothing that would stop the link" << std::endl;
    else
        std::cout << "check: all OK" << std::endl;
    return problems_ ? 2 : warnings_ ? 1 : 0;
}

std::string currentUser()
{
    return platform::currentUserName();
}

std::string joined(const std::vector<std::string>& parts, const char* between)
{
    std::string all;
    for (const std::string& p : parts)
        all += (all.empty() ? "" : between) + p;
    return all;
}

int runCheck(const std::vector<std::string>& args)
{
    CheckedLink link;
    link.options = parseJobOptions(args, kCheckUsage, true);
    JobOptions& options = link.options;
    if (!options.assignments.empty())
        throw cli::UsageError{"check takes no NAME=VALUE: it checks the settings as the link reads them ("
                              + options.assignments.front() + ")\n" + kCheckUsage};
    // As root the check would read root's password key, not the unit's.
    if (options.unit)
        requireUnitUser(*options.unit);
    link.settingsFile = options.settingsFile.empty() ? shell::settingsFileBesideProgram() : options.settingsFile;
    if (options.statementLimit)
        link.statementLimit = std::min(*options.statementLimit, kLongestStatement);
    options.transport.connectTimeout = std::min(options.transport.connectTimeout, kServiceConnect);
    options.transport.stallLimit = std::min(options.transport.stallLimit, kServiceStall);
    options.transport.totalLimit = std::min(options.transport.totalLimit, kServiceTotal);

    CheckReport report;
    checkSettings(link, report);
    checkUnitOptions(link, report);
    checkPasswords(link, report);
    checkDatabase(link, report);
    checkFolders(link, report);
    checkService(link, report);
    return report.finish();
}

}  // namespace orvanta::tool
