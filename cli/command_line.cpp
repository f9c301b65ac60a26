#include "cli/command_line.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "service/service_constants.h"

namespace orvanta::cli {

const std::string& optionValue(const std::vector<std::string>& args, size_t& i)
{
    if (i + 1 >= args.size())
        throw UsageError{"missing value for " + args[i]};
    return args[++i];
}

void useServiceHostOption(const std::string& host)
{
    if (!std::regex_match(host, std::regex(R"(\[?[A-Za-z0-9.:-]+\]?(:[0-9]{1,5})?)")))
        throw UsageError{"--service-host takes a host name, optionally with :port: " + host};
    service::useServiceHost(host);
}

void addCaFile(service::TransportOptions& options, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw UsageError{"cannot read CA file: " + path};
    std::ostringstream s;
    s << in.rdbuf();
    options.extraCaPem += "\n" + s.str();
}

}  // namespace orvanta::cli
