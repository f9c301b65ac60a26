#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "service/http_transport.h"

namespace orvanta::cli {

// A command line that does not parse: main prints the message and exits with 2
// (status with 3, a monitoring plugin's UNKNOWN).
struct UsageError {
    std::string message;
};

// The value after the option at args[i], moving i onto it; throws UsageError
// when the option is the last word.
const std::string& optionValue(const std::vector<std::string>& args, size_t& i);

// A file named on the command line: its words are UTF-8 on both systems
// (a Windows program takes them from its wide command line).
inline std::filesystem::path pathOf(const std::string& word)
{
    return std::filesystem::path(std::u8string(word.begin(), word.end()));
}

// `text` as a whole number from min to max (digits only: no sign, no other
// character), read without overflow; nothing when it is not one.
std::optional<int> wholeNumber(const std::string& text, int min, int max);
// The whole number `text` given to `option`, from min to max; throws UsageError
// naming the option and the range.
int wholeNumberOption(const std::string& option, const std::string& text, int min, int max);

// Whether `host` is a host name (letters, digits, dots, hyphens) or a
// bracketed IPv6 address, optionally with ":port" (1 to 65535).
bool isServiceHost(const std::string& host);

// The value of --service-host: host[:port] (it is put between "https://" and
// "/"), made the service's host for this process; throws UsageError.
void useServiceHostOption(const std::string& host);

// What keeps a file from being a CA file the transport can use, naming the
// file: a folder, unreadable, no certificate in it (a key, say), or a
// certificate cut short or damaged. Empty when it holds whole certificates.
std::string caFileFault(const std::string& path);
// Adds the contents of a CA file to the trusted set; throws UsageError with its caFileFault.
void addCaFile(service::TransportOptions& options, const std::string& path);

}  // namespace orvanta::cli
