#include "config/settings_file_text.h"

#include <cstdio>

#include "config/utf16_text.h"
#include "platform/windows1252.h"

namespace orvanta::config {
namespace {

// The next code point of UTF-8 text; malformed bytes read as U+FFFD. Overlong
// forms count as malformed: "C0 80" would otherwise put a NUL into the file.
char32_t nextCodePoint(std::string_view s, size_t& i)
{
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    const unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80)
        return c;
    const int extra = c >= 0xF8 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0)
        return 0xFFFD;
    char32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    if (cp < kLeast[extra] || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF)
        return 0xFFFD;
    return cp;
}

// The code page 1252 byte of a character; also the five bytes that code page
// leaves undefined, which read as U+0081, U+008D, ... and so come back the same.
int fileByte(char32_t cp)
{
    const int byte = platform::windows1252Byte(cp);
    if (byte >= 0)
        return byte;
    if (cp >= 0x80 && cp < 0xA0 && platform::windows1252Char(static_cast<unsigned char>(cp)) == cp)
        return int(cp);
    return -1;
}

}  // namespace

std::string decodeSettingsFile(std::string_view bytes)
{
    std::string out;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        // Malformed bytes as U+FFFD now, as the writer would make them: a value
        // reads the same before and after a write-back.
        const std::string_view utf8 = bytes.substr(3);
        out.reserve(utf8.size());
        for (size_t i = 0; i < utf8.size();)
            appendUtf8(out, nextCodePoint(utf8, i));
        return out;
    }
    if (bytes.starts_with("\xFF\xFE"))
        return utf16leToUtf8(bytes.substr(2));
    out.reserve(bytes.size());
    for (unsigned char b : bytes)
        appendUtf8(out, platform::windows1252Char(b));
    return out;
}

std::string decodeSettingsValue(std::string_view raw)
{
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < raw.size();) {
        if (raw[i] != '&') {
            out += raw[i++];
            continue;
        }
        bool done = false;
        for (const auto& [name, c] : kNamed)
            if (raw.substr(i, name.size()) == name) {
                out += c;
                i += name.size();
                done = true;
                break;
            }
        if (done)
            continue;
        if (raw.substr(i, 2) == "&#") {
            const bool hex = raw.substr(i, 3) == "&#x" || raw.substr(i, 3) == "&#X";
            size_t j = i + (hex ? 3 : 2);
            std::uint64_t value = 0;
            const size_t digitsFrom = j;
            while (j < raw.size() && value <= 0x10FFFF) {
                const char c = raw[j];
                int d = -1;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    d = c - 'A' + 10;
                if (d < 0)
                    break;
                value = value * (hex ? 16 : 10) + std::uint64_t(d);
                ++j;
            }
            if (j > digitsFrom && j < raw.size() && raw[j] == ';' && value > 0 && value <= 0x10FFFF) {
                appendUtf8(out, char32_t(value));
                i = j + 1;
                continue;
            }
        }
        out += raw[i++];  // taken literally
    }
    return out;
}

std::string encodeSettingsText(std::string_view utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, i);
        switch (cp) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        case '\'': out += "&apos;"; continue;
        default: break;
        }
        // Past the euro sign as before; and also what code page 1252 cannot
        // hold, which a "?" would lose for good.
        if ((cp >= 0x20AC && cp <= 0xFFFF) || (cp != 0 && fileByte(cp) < 0)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "&#x%02X;", unsigned(cp));
            out += buf;
            continue;
        }
        if (cp == '\r') {
            out += "&#xD;";
            continue;
        }
        if (cp == 0) {  // no XML file can hold it
            out += '?';
            continue;
        }
        const int byte = fileByte(cp);
        out += byte >= 0 ? char(byte) : '?';
    }
    return out;
}

std::string encodeSettingsComment(std::string_view utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, i);
        const int byte = cp == 0 ? -1 : fileByte(cp);
        out += byte >= 0 ? char(byte) : '?';
    }
    return out;
}

std::string normalizeLineEnds(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    return out;
}

}  // namespace orvanta::config
