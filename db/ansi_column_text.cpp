/*
 * Builds the column's text code point by code point, so a surrogate pair becomes one question
 * mark.
 */
#include "db/ansi_column_text.h"

#include <QList>

#include "platform/windows1252.h"

namespace orvanta::db {

QString ansiColumnText(const QString& text, int width)
{
    QString out;
    int count = 0;
    for (const uint c32 : text.toUcs4()) {
        const char32_t c = c32;
        // Compared before it is raised: width 3 takes indices 0 to 2.
        if (count++ == width)
            break;
        if (platform::inWindows1252(c))
            out += QString::fromUcs4(&c, 1);
        else
            out += QLatin1Char('?');
    }
    return out;
}

}  // namespace orvanta::db
