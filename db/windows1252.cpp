/*
 * Fits Unicode text to an 8-bit column: ansiColumnText walks it by code point and asks
 * inWindows1252 whether each may stay.
 */
#include "db/windows1252.h"

#include <QList>

namespace orvanta::db {

bool inWindows1252(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return true;
    // Code points U+0080 to U+009F themselves come out false; only the characters assigned to
    // those bytes pass.
    switch (c) {  // the printable characters of 0x80..0x9F
    case 0x20AC: case 0x201A: case 0x0192: case 0x201E: case 0x2026: case 0x2020: case 0x2021:
    case 0x02C6: case 0x2030: case 0x0160: case 0x2039: case 0x0152: case 0x017D: case 0x2018:
    case 0x2019: case 0x201C: case 0x201D: case 0x2022: case 0x2013: case 0x2014: case 0x02DC:
    case 0x2122: case 0x0161: case 0x203A: case 0x0153: case 0x017E: case 0x0178:
        return true;
    default:
        return false;
    }
}

QString ansiColumnText(const QString& text, int width)
{
    QString out;
    int count = 0;
    // UCS-4 makes a surrogate pair one step, so it uses up one of width, not two.
    for (const uint c32 : text.toUcs4()) {
        const char32_t c = c32;
        if (count++ == width)
            break;
        if (inWindows1252(c))
            out += QString::fromUcs4(&c, 1);
        else
            out += QLatin1Char('?');
    }
    return out;
}

}  // namespace orvanta::db
