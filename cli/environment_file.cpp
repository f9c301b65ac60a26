#include "cli/environment_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli/command_line.h"

namespace orvanta::cli {
namespace {

bool isVariableName(const std::string& name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// UTF-8 as systemd accepts it: shortest forms only, no surrogates, nothing
// past U+10FFFF, no noncharacters (U+FDD0..U+FDEF, U+xFFFE, U+xFFFF).
bool isValidUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            n = 2, cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            n = 3, cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            n = 4, cp = b & 0x07;
        } else {
            return false;
        }
        if (i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        const size_t shortest = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (shortest != n || cp >= 0x110000 || (cp >= 0xD800 && cp < 0xE000) || (cp >= 0xFDD0 && cp <= 0xFDEF)
            || (cp & 0xFFFE) == 0xFFFE)
            return false;
        i += n;
    }
    return true;
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || isLineEnd(c);
}

// Appends `c`, keeping in `blanksFrom` where the blanks at the text's end begin.
void appendMarkingBlanks(std::string& text, size_t& blanksFrom, char c)
{
    if (!isBlank(c))
        blanksFrom = std::string::npos;
    else if (blanksFrom == std::string::npos)
        blanksFrom = text.size();
    text += c;
}

std::string readWhole(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw UsageError{"cannot read " + file.string()};
    std::ostringstream all;
    all << in.rdbuf();
    if (!in.good() && !in.eof())
        throw UsageError{"cannot read " + file.string()};
    return all.str();
}

}  // namespace

std::vector<std::pair<std::string, std::string>>
readEnvironmentFile(const std::filesystem::path& file, const std::function<void(const std::string&)>& leftOut)
{
    const std::string text = readWhole(file);
    if (text.find('\0') != std::string::npos)
        throw UsageError{file.string() + " holds a NUL byte; systemd refuses the file and the unit would not start"};

    enum class State {
        BeforeName,
        Name,
        BeforeValue,
        Value,
        ValueEscape,
        Single,
        Double,
        DoubleEscape,
        Comment,
        CommentEscape
    };
    State state = State::BeforeName;
    std::vector<std::pair<std::string, std::string>> variables;
    std::string name, value;
    size_t nameEnd = std::string::npos;   // where trailing blanks of the name begin
    size_t valueEnd = std::string::npos;  // where trailing blanks of an unquoted value begin
    int line = 1, nameLine = 1;

    const auto skip = [&](const std::string& why) {
        if (leftOut)
            leftOut(file.string() + ":" + std::to_string(nameLine) + ": " + why + "; the unit leaves the line out");
    };
    const auto assign = [&](bool chompValue) {
        if (nameEnd != std::string::npos)
            name.resize(nameEnd);
        if (chompValue && valueEnd != std::string::npos)
            value.resize(valueEnd);
        const std::string where = file.string() + ":" + std::to_string(nameLine);
        if (!isValidUtf8(name) || !isValidUtf8(value))
            throw UsageError{where + ": not valid UTF-8; systemd refuses the file and the unit would not start"};
        if (!isVariableName(name)) {
            skip("\"" + name + "\" is no variable name");
        } else {
            const auto same = std::find_if(variables.begin(), variables.end(),
                                           [&](const auto& v) { return v.first == name; });
            if (same != variables.end())
                same->second = value;
            else
                variables.emplace_back(name, value);
        }
        name.clear(), value.clear();
        nameEnd = valueEnd = std::string::npos;
    };

    for (const char c : text) {
        switch (state) {
        case State::BeforeName:
            if (c == '#' || c == ';') {
                state = State::Comment;
            } else if (!isBlank(c)) {
                state = State::Name;
                nameLine = line;
                nameEnd = std::string::npos;
                name = c;
            }
            break;
        case State::Name:
            if (isLineEnd(c)) {
                state = State::BeforeName;
                skip("no NAME=VALUE");
                name.clear();
            } else if (c == '=') {
                state = State::BeforeValue;
                valueEnd = std::string::npos;
            } else {
                appendMarkingBlanks(name, nameEnd, c);
            }
            break;
        case State::BeforeValue:
            if (isLineEnd(c)) {
                state = State::BeforeName;
                assign(false);
            } else if (c == '\'') {
                state = State::Single;
            } else if (c == '"') {
                state = State::Double;
            } else if (c == '\\') {
                state = State::ValueEscape;
            } else if (!isBlank(c)) {
                state = State::Value;
                value += c;
            }
            break;
        case State::Value:
            if (isLineEnd(c)) {
                state = State::BeforeName;
                assign(true);
            } else if (c == '\\') {
                state = State::ValueEscape;
                valueEnd = std::string::npos;
            } else {
                appendMarkingBlanks(value, valueEnd, c);
            }
            break;
        case State::ValueEscape:
            state = State::Value;
            if (!isLineEnd(c))
                value += c;
            break;
        case State::Single:
            if (c == '\'')
                state = State::BeforeValue;
            else
                value += c;
            break;
        case State::Double:
            if (c == '"')
                state = State::BeforeValue;
            else if (c == '\\')
                state = State::DoubleEscape;
            else
                value += c;
            break;
        case State::DoubleEscape:
            state = State::Double;
            if (std::strchr("\"\\`$", c))
                value += c;
            else if (c != '\n')
                value += '\\', value += c;
            break;
        case State::Comment:
            if (c == '\\')
                state = State::CommentEscape;
            else if (isLineEnd(c))
                state = State::BeforeName;
            break;
        case State::CommentEscape: state = State::Comment; break;
        }
        if (isLineEnd(c))
            ++line;
    }
    // The last line without its end: an assignment still counts, a bare name does not.
    if (state == State::Name)
        skip("no NAME=VALUE");
    else if (state != State::BeforeName && state != State::Comment && state != State::CommentEscape)
        assign(state == State::Value);
    return variables;
}

std::vector<std::string> splitWords(const std::string& value)
{
    std::vector<std::string> words;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t i = 0;
    while (true) {
        while (i < value.size() && blank(value[i]))
            ++i;
        if (i >= value.size())
            return words;
        std::string word;
        char quote = 0;
        for (; i < value.size(); ++i) {
            const char c = value[i];
            if (c == '\\') {
                if (++i < value.size())
                    word += value[i];  // a backslash at the very end is dropped
            } else if (quote) {
                if (c == quote)
                    quote = 0;
                else
                    word += c;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (blank(c)) {
                break;
            } else {
                word += c;
            }
        }
        words.push_back(std::move(word));
    }
}

}  // namespace orvanta::cli
