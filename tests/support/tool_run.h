#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvanta::test {

// One run of the built orvanta-tool: its exit code and what it printed.
struct ToolRun {
    int exitCode;
    std::string out, err;
};

// Runs orvanta-tool with these words (each passed as one argument) and,
// when given, this text on its standard input (else none), with these
// NAME=VALUE pairs added to its environment.
ToolRun runTool(const std::vector<std::string>& args, const std::optional<std::string>& input = std::nullopt,
                const std::vector<std::string>& environment = {});

}  // namespace orvanta::test
