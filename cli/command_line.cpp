#include "cli/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>

#include "service/service_constants.h"

namespace orvanta::cli {

// On a throw, i stays where it was. The result refers into args, so it is valid only as long as
// that vector is unchanged.
const std::string& optionValue(const std::vector<std::string>& args, size_t& i)
{
    if (i + 1 >= args.size())
        throw UsageError{"missing value for " + args[i]};
    return args[++i];
}

namespace {

// Empty text fails, which is how an empty host name, address or port gets refused.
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
        // Stopping at the first excess keeps n small however long the text is: with max 65535,
        // 99999999999 is refused at its fifth digit.
        if (n > max)
            return false;
    }
    return n >= min;
}

}  // namespace

std::optional<int> wholeNumber(const std::string& text, int min, int max)
{
    // stoi can't overflow here, since inRange has already held the value to an int's max. Leading
    // zeros pass: 007 gives 7.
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
    // For [::1]:8443 the address is ::1 and the rest is :8443. A bare colon after the bracket
    // fails, as the port is then empty.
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
    // Splits at the first colon, so an IPv6 address without brackets leaves a port with colons in
    // it and is refused.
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

namespace {

// The bytes of standard base64 text (line ends skipped); none when it is not base64.
std::optional<std::string> base64Bytes(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned bits = 0;
    int count = 0, padding = 0;
    for (const char c : text) {
        if (c == '\n' || c == '\r' || c == ' ' || c == '\t')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const std::size_t v = alphabet.find(c);
        if (v == std::string::npos || padding)
            return std::nullopt;
        bits = (bits << 6) | unsigned(v);
        if ((count += 6) >= 8) {
            count -= 8;
            bytes += char((bits >> count) & 0xFF);
        }
    }
    return bytes;
}

// Whether DER bytes are one whole element: its tag, its length, all of its content.
bool wholeDer(const std::string& der)
{
    if (der.size() < 2 || static_cast<unsigned char>(der[0]) != 0x30)
        return false;
    std::size_t length = static_cast<unsigned char>(der[1]), header = 2;
    if (length & 0x80) {
        const std::size_t octets = length & 0x7F;
        if (octets == 0 || octets > 4 || der.size() < 2 + octets)
            return false;
        length = 0;
        for (std::size_t i = 0; i < octets; ++i)
            length = (length << 8) | static_cast<unsigned char>(der[2 + i]);
        header += octets;
    }
    return der.size() == header + length;
}

}  // namespace

std::string caFileFault(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::is_directory(pathOf(path), ec))
        return "the CA file " + path + " is a folder; give the file of the CA's certificate (PEM) in it";
    std::ifstream in(pathOf(path), std::ios::binary);
    if (!in)
        return "the CA file " + path + " cannot be read (" + std::string(std::strerror(errno))
             + "); give this user read access to it";
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    static const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    if (text.find(begin) == std::string::npos)
        return "the CA file " + path + " holds no certificate"
             + (text.find("PRIVATE KEY-----") != std::string::npos ? " but a private key" : "")
             + "; give the CA's certificate (PEM, -----BEGIN CERTIFICATE-----)";
    for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1)) {
        const std::size_t from = at + begin.size(), to = text.find(end, from);
        const auto der = to == std::string::npos ? std::nullopt : base64Bytes(text.substr(from, to - from));
        if (!der || !wholeDer(*der))
            return "the CA file " + path + " holds a certificate that is cut short or damaged; copy the file "
                                           "again whole";
    }
    return {};
}

void addCaFile(service::TransportOptions& options, const std::string& path)
{
    if (const std::string fault = caFileFault(path); !fault.empty())
        throw UsageError{fault};
    std::ifstream in(pathOf(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    options.extraCaPem += '\n';
    options.extraCaPem += s.str();
}

}  // namespace orvanta::cli
