#include "cli/link_options.h"

#include <algorithm>

#include "cli/command_line.h"

namespace orvanta::cli {
namespace {

struct Info {
    LinkOption option;
    const char* word;
    const char* value;
};

constexpr Info kInfo[] = {
    {LinkOption::Settings, "--settings", "FILE"},
    {LinkOption::ServiceHost, "--service-host", "HOST"},
    {LinkOption::Endpoint, "--endpoint", "URL"},
    {LinkOption::CaFile, "--ca-file", "FILE"},
    {LinkOption::PlanningOdbc, "--planning-odbc", "STRING"},
    {LinkOption::StatementLimit, "--statement-limit", "SECONDS"},
};

const Info& infoOf(LinkOption option)
{
    return *std::find_if(std::begin(kInfo), std::end(kInfo), [&](const Info& i) { return i.option == option; });
}

std::string said(LinkOption option)
{
    return std::string(infoOf(option).word) + " " + infoOf(option).value;
}

}  // namespace

bool isLinkOption(const std::string& word, std::span<const LinkOption> options)
{
    return std::any_of(options.begin(), options.end(), [&](LinkOption o) { return word == infoOf(o).word; });
}

bool takeLinkOption(const std::vector<std::string>& args, size_t& i, std::span<const LinkOption> accepted,
                    LinkOptions& into)
{
    const std::string& word = args[i];
    const auto known = std::find_if(std::begin(kInfo), std::end(kInfo),
                                    [&](const Info& info) { return word == info.word; });
    if (known == std::end(kInfo) || (known->option != LinkOption::Settings && !isLinkOption(word, accepted)))
        return false;
    const std::string& value = optionValue(args, i);
    switch (known->option) {
    case LinkOption::Settings:
        // One file or the other would be left without a word.
        if (!into.settingsFile.empty())
            throw UsageError{"--settings given twice"};
        into.settingsFile = pathOf(value);
        break;
    case LinkOption::ServiceHost: useServiceHostOption(value); break;  // another customer's service
    case LinkOption::Endpoint: into.endpoint = value; break;
    case LinkOption::CaFile:
        if (const std::string fault = into.keepCaFileFaults ? caFileFault(value) : ""; !fault.empty())
            into.caFileFaults.push_back(fault);
        else
            addCaFile(into.transport, value);
        break;
    case LinkOption::PlanningOdbc: into.planningOdbc = value; break;
    case LinkOption::StatementLimit:
        into.statementLimit = std::chrono::seconds(wholeNumberOption(word, value, 1, 3600));
        break;
    }
    return true;
}

std::string linkOptionsUsage(std::span<const LinkOption> options)
{
    std::string out;
    for (const LinkOption o : options)
        out += (out.empty() ? "[" : " [") + said(o) + "]";
    return out;
}

std::string linkOptionsSaid(std::span<const LinkOption> options)
{
    std::string out;
    for (size_t k = 0; k < options.size(); ++k)
        out += (k == 0 ? "" : k + 1 == options.size() ? " and " : ", ") + said(options[k]);
    return out;
}

}  // namespace orvanta::cli
