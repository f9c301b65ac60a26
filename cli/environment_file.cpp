/*
 * Reads a file of NAME=VALUE lines into pairs, following systemd's reading of such files, and
 * splits a value into words. One index and one line counter run through the whole text: the reader
 * takes the name and hands both to the value parser, which moves them past the value's end. A file
 * that can't be opened throws, while a bad line only gives a warning and is skipped.
 */
#include "cli/environment_file.h"

#include <fstream>
#include <sstream>

#include "cli/command_line.h"
#include "platform/journal_stdout.h"

namespace orvanta::cli {
namespace {

// ASCII letters, digits and underscores, not starting with a digit. A line such as "export A=1"
// fails because of the blank inside the name.
bool isVariableName(const std::string& name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (const char c : name)
        if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// Reads one value from `text` at `i` as systemd does: quoted pieces joined,
// a backslash escaping the next character (in double quotes only \ " ` $ and
// a line end), a backslash at a line's end continuing the value, blanks at
// its end dropped unless quoted. Stops after the line end.
std::string readValue(const std::string& text, size_t& i, int& line)
{
    std::string value;
    size_t kept = 0;  // the value's length up to its last quoted or non-blank character
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    // Quotes can open anywhere in the value, so a"b c"d reads as ab cd.
    while (i < text.size() && text[i] != '\n') {
        const char c = text[i++];
        if (c == '\'') {
            // Nothing is escaped in single quotes, and a line end inside them belongs to the
            // value, so it is counted as well.
            while (i < text.size() && text[i] != '\'')
                line += text[i] == '\n', value += text[i++];
            ++i;
            kept = value.size();
        } else if (c == '"') {
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    // Both characters are consumed together, so an escaped quote doesn't end the
                    // piece. A backslash before any other character stays: \n remains two
                    // characters.
                    const char next = text[i + 1];
                    i += 2;
                    if (next == '\n')
                        ++line;
                    else if (next == '"' || next == '\\' || next == '`' || next == '$')
                        value += next;
                    else
                        value += '\\', value += next;
                    continue;
                }
                line += text[i] == '\n';
                value += text[i++];
            }
            ++i;
            kept = value.size();
        } else if (c == '\\' && i < text.size()) {
            const char next = text[i++];
            // A continued line adds nothing to the value, neither the backslash nor the line end.
            if (next == '\n') {
                ++line;
                continue;
            }
            value += next;
            // An escaped blank counts as kept, so it survives at the value's end.
            kept = value.size();
        } else {
            value += c;
            // Blanks inside a value are kept once a later character moves the mark past them. A
            // carriage return counts as blank, so files with CRLF line ends give clean values.
            if (c != ' ' && c != '\t' && c != '\r')
                kept = value.size();
        }
    }
    // At the end of the text this steps past its size, which is why the loops compare with < and
    // not with !=.
    ++i;  // the line end
    ++line;
    value.resize(kept);
    return value;
}

}  // namespace

// Pairs stay in file order and a repeated name appears twice; which one wins is up to the caller.
std::vector<std::pair<std::string, std::string>> readEnvironmentFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw UsageError{"cannot read " + file.string()};
    std::ostringstream all;
    all << in.rdbuf();
    const std::string text = all.str();

    std::vector<std::pair<std::string, std::string>> variables;
    int line = 1;
    for (size_t i = 0; i < text.size();) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
            ++i;
        if (i >= text.size())
            break;
        if (text[i] == '\n' || text[i] == '#' || text[i] == ';') {
            while (i < text.size() && text[i] != '\n')
                ++i;
            ++i;
            ++line;
            continue;
        }
        const size_t start = i;
        while (i < text.size() && text[i] != '=' && text[i] != '\n')
            ++i;
        std::string name = text.substr(start, i - start);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        // Kept because readValue moves line on when a value spans several lines.
        const int at = line;
        if (i >= text.size() || text[i] == '\n' || !isVariableName(name)) {
            // systemd leaves such a line out and starts the unit all the same.
            platform::stderrLine("warning: " + file.string() + ":" + std::to_string(at)
                                     + ": not a NAME=VALUE line, left out as the unit does",
                                 false);
            // The value of a bad name is still parsed and dropped; otherwise its continued or
            // quoted lines would be taken for new variables.
            if (i < text.size() && text[i] == '=') {
                ++i;
                readValue(text, i, line);
            } else {
                ++i;
                ++line;
            }
            continue;
        }
        ++i;  // '='
        variables.emplace_back(name, readValue(text, i, line));
    }
    return variables;
}

std::vector<std::string> splitWords(const std::string& value)
{
    std::vector<std::string> words;
    std::istringstream in(value);
    // Any run of whitespace separates words, so blanks at either end give no empty words. Quotes
    // have no meaning here.
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

}  // namespace orvanta::cli
