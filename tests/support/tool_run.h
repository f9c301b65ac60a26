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
// when given, this text on its standard input (else none).
ToolRun runTool(const std::vector<std::string>& args, const std::optional<std::string>& input = std::nullopt);

}  // namespace orvanta::test
