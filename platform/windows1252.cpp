#include "platform/windows1252.h"

namespace orvanta::platform {

namespace {

// 0x80..0x9F; 0 marks the five bytes the code page leaves unassigned.
constexpr char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

int windows1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return 0x80 + i;
    return -1;
}

char32_t windows1252Char(unsigned char byte)
{
    if (byte >= 0x80 && byte < 0xA0 && kHigh[byte - 0x80])
        return kHigh[byte - 0x80];
    return byte;
}

bool inWindows1252(char32_t c)
{
    // Printable characters only: the C1 controls are not text for a column.
    return windows1252Byte(c) >= 0 && !(c >= 0x80 && c < 0xA0);
}

}  // namespace orvanta::platform
