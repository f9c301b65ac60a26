#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Header-only so the version reader, which links nothing of ours, can share it.
namespace orvanta::config {

inline void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// UTF-16LE bytes to UTF-8: surrogate pairs joined, a lone surrogate as U+FFFD,
// an odd last byte dropped; with stopAtNul the text ends at the first U+0000.
inline std::string utf16leToUtf8(std::string_view bytes, bool stopAtNul = false)
{
    const auto unit = [&](size_t i) -> char32_t {
        return static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    };
    std::string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t cp = unit(i);
        if (cp == 0 && stopAtNul)
            break;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(out, cp >= 0xD800 && cp < 0xE000 ? 0xFFFD : cp);
    }
    return out;
}

}  // namespace orvanta::config
