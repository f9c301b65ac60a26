#include "cli/command_line.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "service/service_constants.h"

namespace orvanta::cli {

const std::string& optionValue(const std::vector<std::string>& args, size_t& i)
{
    if (i + 1 >= args.size())
        throw UsageError{"missing value for " + args[i]};
    return args[++i];
}

namespace {

bool allOf(const std::string& text, bool (*allowed)(char))
{
    return !text.empty() && std::all_of(text.begin(), text.end(), allowed);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHostNameChar(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
}

bool isIpv6Char(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// Digits only, 1 to max, read without overflow.
bool inRange(const std::string& text, int min, int max)
{
    if (!allOf(text, isDigit))
        return false;
    long long n = 0;
    for (char c : text) {
        n = n * 10 + (c - '0');
        if (n > max)
            return false;
    }
    return n >= min;
}

}  // namespace

std::optional<int> wholeNumber(const std::string& text, int min, int max)
{
    return inRange(text, min, max) ? std::optional(std::stoi(text)) : std::nullopt;
}

int wholeNumberOption(const std::string& option, const std::string& text, int min, int max)
{
    if (const auto n = wholeNumber(text, min, max))
        return *n;
    throw UsageError{option + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ": "
                     + text};
}

bool isServiceHost(const std::string& host)
{
    std::string name = host, port;
    if (host.starts_with("[")) {
        const size_t close = host.find(']');
        if (close == std::string::npos)
            return false;
        const std::string address = host.substr(1, close - 1);
        if (!allOf(address, isIpv6Char) || address.find(':') == std::string::npos)
            return false;
        const std::string rest = host.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(":"))
            return false;
        return rest.empty() || inRange(rest.substr(1), 1, 65535);
    }
    if (const size_t colon = host.find(':'); colon != std::string::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
        if (!inRange(port, 1, 65535))
            return false;
    }
    return allOf(name, isHostNameChar);
}

void useServiceHostOption(const std::string& host)
{
    if (!isServiceHost(host))
        throw UsageError{"--service-host takes a host name or a bracketed IPv6 address, optionally with :port "
                         "(1 to 65535): "
                         + host};
    service::useServiceHost(host);
}

void addCaFile(service::TransportOptions& options, const std::string& path)
{
    std::ifstream in(pathOf(path), std::ios::binary);
    if (!in)
        throw UsageError{"cannot read CA file: " + path};
    std::ostringstream s;
    s << in.rdbuf();
    options.extraCaPem += '\n';
    options.extraCaPem += s.str();
}

}  // namespace orvanta::cli
