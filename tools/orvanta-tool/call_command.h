#pragma once

#include <string>
#include <vector>

namespace orvanta::tool {

// Thrown for wrong usage: the caller prints the text and exits with 2.
struct UsageError {
    std::string message;
};

// "call [--endpoint URL] [--ca-file FILE] OPERATION LOGIN PASSWD [ARG]"; returns the exit code.
int runCall(const std::vector<std::string>& args);

}  // namespace orvanta::tool
