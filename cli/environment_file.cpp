#include "cli/environment_file.h"

#include <fstream>
#include <sstream>

#include "cli/command_line.h"

namespace orvanta::cli {
namespace {

std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> readEnvironmentFile(const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in)
        throw UsageError{"cannot read " + file.string()};
    std::vector<std::pair<std::string, std::string>> variables;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        const auto equals = line.find('=');
        const std::string name = equals == std::string::npos ? std::string() : trimmed(line.substr(0, equals));
        if (name.empty() || name.find_first_of(" \t") != std::string::npos)
            throw UsageError{file.string() + ":" + std::to_string(number) + ": not a NAME=VALUE line"};
        std::string value = trimmed(line.substr(equals + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        variables.emplace_back(name, value);
    }
    return variables;
}

std::vector<std::string> splitWords(const std::string& value)
{
    std::vector<std::string> words;
    std::istringstream in(value);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

}  // namespace orvanta::cli
